#pragma once
// The HTML and plain texts of a whole MIME message, as the program's parser
// reads them (for tests that look at what was sent).

#include "uMimeParser.h"

#include <QByteArray>
#include <QList>
#include <QString>

inline void TextsOf(const QByteArray &AMime, QString &AHtml, QString &APlain)
{
    TMimeHeaders headers;
    QByteArray body;
    SplitHeaderBody(AMime, headers, body);
    QList<TMimePartInfo> parts;
    WalkMimePart(headers, body, AHtml, APlain, parts, 0);
}
