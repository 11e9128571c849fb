// The display parser over any message: headers, parameters, transfer
// encodings, charsets, multipart bodies nested without end; and the HTML to
// plain text conversion of the builder.

#include "FuzzCheck.h"
#include "uMimeBuilder.h"
#include "uMimeParser.h"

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
    for (const char *encoding : {"base64", "quoted-printable", "7bit"})
        (void)DecodeTransferEncoding(body, encoding);
    for (const char *charset : {"utf-8", "iso-8859-1", "windows-1252", "x-unknown"})
        (void)DecodeCharsetText(body, QString::fromLatin1(charset));
    const QByteArray boundary = GetHeaderParam(contentType, "boundary");
    if (!boundary.isEmpty())
        (void)SplitMultipartBody(body, boundary);

    (void)HtmlToPlainText(QString::fromUtf8(bytes));
    return 0;
}
