#pragma once
// Reading an Internet message (RFC 5322 with MIME) for display: the HTML to
// show and every other leaf part (attachments, inline images, further text
// parts). Lenient: malformed input is skipped or passed through, never raised.
//
// Bodies are handled as bytes; "raw text" below is bytes read one to one as
// characters 0-255 (QByteArray here), so no byte is ever altered by splitting.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct TMimePartInfo
{
    QString ContentType; // media type, lower case, no parameters
    QString ContentId;   // without angle brackets; empty when absent
    QString FileName;
    bool IsInline = false;
    QByteArray Data;     // after transfer decoding
};

// Unfolded header fields ("Name: value", raw text) in message order.
using TMimeHeaders = QList<QByteArray>;

// Header lines up to the first empty line, continuations unfolded; ABody gets
// the lines after it joined with LF (empty without an empty line). A line
// that is neither a field (no colon) nor a continuation ends the header
// block and is the first line of the body.
void SplitHeaderBody(const QByteArray &AText, TMimeHeaders &AHeaders, QByteArray &ABody);
// The trimmed value of the first field AName (ignoring case), or empty.
QByteArray MimeHeaderValue(const TMimeHeaders &AHeaders, const char *AName);
// A parameter of a header value ("boundary", "charset", "filename"...),
// unquoted; empty when absent. The RFC 2231 forms (name*=charset'lang'%XX,
// sections name*0*, name*1...) are read too and win over the plain form;
// their value is given as UTF-8.
QByteArray GetHeaderParam(const QByteArray &AValue, const char *AParam);
// "type/subtype" in lower case; "text/plain" for an empty value, for "text"
// alone and for a value that is no media type.
QString GetMediaType(const QByteArray &AContentType);
// Content after base64, quoted-printable or uuencode (x-uuencode, uuencode,
// x-uue) decoding; other encodings as is. Base64 skips whatever is outside
// its alphabet; a quoted-printable soft break at the very end goes.
QByteArray DecodeTransferEncoding(const QByteArray &AData, const QByteArray &AEncoding);
// Text of a part in its declared charset, mislabelled UTF-8 read as UTF-8.
QString DecodeCharsetText(const QByteArray &AData, const QString &ACharset);
// format=flowed text (RFC 3676) for display: lines ending in a space joined
// to the next line of the same quote depth, that space removed with ADelSp
// (delsp=yes); space-stuffing undone; quoted paragraphs keep their depth
// ("> " and the text); the signature separator "-- " stays a line of its own.
QString UnflowText(const QString &AText, bool ADelSp);
// The parts of a multipart body: delimiters are whole lines, the preamble
// and the epilogue are not parts.
QList<QByteArray> SplitMultipartBody(const QByteArray &AData, const QByteArray &ABoundary);
// Walks one part: the first HTML and plain texts go to AHtml and APlain,
// every other leaf is appended to AParts. A multipart whose boundary never
// occurs is read as one plain text.
void WalkMimePart(const TMimeHeaders &AHeaders, const QByteArray &ABody, QString &AHtml, QString &APlain,
                  QList<TMimePartInfo> &AParts, int ADepth);

// The HTML to show (the HTML body, the plain body in a <pre> block, or a
// note) and the message's other parts in document order.
QList<TMimePartInfo> ParseMimeForDisplay(const QByteArray &AData, QString &AHtml);
