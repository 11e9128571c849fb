#pragma once
// HTML character references (&eacute;, &#233;, &#xE9;) turned into characters.

#include <QString>

// Fills the table of named references. Called once at start; decoding fills
// it on first use as well, so calling it is optional.
void InitHtmlEntityTable();

// The text with every named, decimal and hexadecimal character reference
// replaced by its character. The semicolon is required; unknown names,
// zero, surrogates and values above U+10FFFF stay as written. One level only:
// "&amp;lt;" gives "&lt;".
QString DecodeHtmlEntities(const QString &text);
// The same inside the string's own buffer (copied first only when it is
// shared and holds a reference to decode).
void DecodeHtmlEntitiesInPlace(QString &text);
