#pragma once
// "mailto:" links (RFC 6068) turned into the fields of a new message: the
// addresses of the path and of "to", "cc", "bcc", the subject and the body.
// Every value is cleaned and bounded; only plain addresses are kept.

#include "uOpenArgument.h"

#include <QString>
#include <QStringList>

struct TMailtoMessage
{
    QString ToText;  // accepted addresses joined by "; "
    QString CcText;
    QString BccText;
    QString Subject; // one line, at most 998 characters
    QString Body;    // at most 65536 characters, line breaks kept
};

// IsMailtoUrl() is shared with the start-up's argument check (uOpenArgument.h).

// "%" + two hexadecimal digits is that byte; every other character (a lone
// "%" and "+" included) stands for its own UTF-8 bytes; the bytes are then
// read as UTF-8. "+" is not a space.
QString PercentDecodeUtf8(const QString &text);

// Adds the addresses of one list value (split on "," and ";", each piece
// decoded and cleaned) to a list: at most 100 entries, no address twice
// (ignoring case), nothing with a display name, a quote or a blank.
void AddMailtoAddresses(const QString &text, QStringList &list);

// True when the trimmed text is a mailto URL; the message is always reset.
bool ParseMailtoUrl(const QString &url, TMailtoMessage &message);
