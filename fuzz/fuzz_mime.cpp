// The display parser over any message: headers, parameters, transfer
// encodings (uuencode too), charsets, flowed text, multipart bodies nested
// without end; the HTML to plain text conversion of the builder; the
// re-encoding of a message before it is sent, and of a message attached to
// another.

#include "FuzzCheck.h"
#include "uMimeBuilder.h"
#include "uMimeParser.h"
#include "uSmtpMime.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    QString html;
    const QList<TMimePartInfo> parts = ParseMimeForDisplay(bytes, html);
    FUZZ_CHECK(!html.isEmpty());
    (void)parts;

    TMimeHeaders headers;
    QByteArray body;
    SplitHeaderBody(bytes, headers, body);
    const QByteArray contentType = MimeHeaderValue(headers, "Content-Type");
    (void)GetMediaType(contentType);
    (void)GetHeaderParam(contentType, "charset");
    (void)GetHeaderParam(MimeHeaderValue(headers, "Content-Disposition"), "filename");
    for (const char *encoding : {"base64", "quoted-printable", "x-uuencode", "7bit"})
        (void)DecodeTransferEncoding(body, encoding);
    const QString text = QString::fromUtf8(body);
    (void)UnflowText(text, false);
    (void)UnflowText(text, true);
    for (const char *charset : {"utf-8", "iso-8859-1", "windows-1252", "x-unknown"})
        (void)DecodeCharsetText(body, QString::fromLatin1(charset));
    const QByteArray boundary = GetHeaderParam(contentType, "boundary");
    if (!boundary.isEmpty())
        (void)SplitMultipartBody(body, boundary);

    (void)HtmlToPlainText(QString::fromUtf8(bytes));

    // Made fit for sending: a message with no line over 998 octets goes to
    // an 8BITMIME server unchanged.
    const QByteArray sevenBit = SevenBitMime(bytes);
    (void)sevenBit;
    if (!MimeHasLongLine(bytes))
        FUZZ_CHECK(FitMimeForSmtp(bytes, true) == bytes);

    // Attached to another message: its own bytes made fit to travel as
    // they are, or nothing (it then goes as a file).
    const QByteArray attached = FitAttachedMessage(bytes);
    FUZZ_CHECK(attached.isEmpty() || (!MimeHasLongLine(attached) && !attached.contains('\0')));
    FUZZ_CHECK(attached.count('\r') == attached.count("\r\n") && attached.count('\n') == attached.count("\r\n"));
    return 0;
}
