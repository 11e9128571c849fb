// Messages made by the builder, read back by our display parser and by GMime:
// both must find the same bodies and the same parts, with the same names,
// content ids, dispositions and decoded bytes.

#include "MimeTestUtil.h"
#include "uMimeBuilder.h"
#include "uMimeParser.h"
#include "uSmtpMime.h"

#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <vector>

namespace {

struct TLeaf
{
    QString ContentType, FileName, ContentId;
    bool IsInline = false;
    QByteArray Data;
};

struct TGMimeReading
{
    bool Parsed = false;
    QString Subject, Html, Plain;
    QList<TLeaf> Parts;
    std::vector<TGMimeReading> Messages; // attached messages, read the same way
};

void ReadGMimeMessage(GMimeMessage *AMessage, TGMimeReading &AReading);

// Writes the part's content into a memory stream and copies the stream's bytes out. Writing
// through the data wrapper undoes the Content-Transfer-Encoding, so Base64 or quoted-printable
// input comes back as the original bytes. A part without content, or with an empty body, yields an
// empty array, which is what the zero-byte attachment in the first test expects.
QByteArray DecodedContent(GMimePart *APart)
{
    GMimeDataWrapper *content = g_mime_part_get_content(APart);
    if (!content)
        return QByteArray();
    GMimeStream *sink = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(content, sink);
    GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(sink));
    // The copy has to be made before the stream is released, because bytes belongs to the stream.
    QByteArray out(reinterpret_cast<const char *>(bytes->data), qsizetype(bytes->len));
    g_object_unref(sink);
    return out;
}

// Callback for g_mime_message_foreach, which passes each object together with its parent; the
// parent is not used here. AData is the TGMimeReading being filled.
void CollectLeaf(GMimeObject *, GMimeObject *AObject, gpointer AData)
{
    auto *reading = static_cast<TGMimeReading *>(AData);
    // An attached message gets its own reading, appended before the inner message is fetched, so
    // Messages gains one entry even when GMime returns no inner message (that entry then keeps
    // Parsed false). The early return keeps the message/rfc822 part itself out of Parts.
    if (GMIME_IS_MESSAGE_PART(AObject)) {
        reading->Messages.emplace_back();
        if (GMimeMessage *inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(AObject)))
            ReadGMimeMessage(inner, reading->Messages.back());
        return;
    }
    // Multipart containers have no data of their own and are skipped; only their leaves are read.
    if (!GMIME_IS_PART(AObject))
        return;
    GMimePart *part = GMIME_PART(AObject);
    char *type = g_mime_content_type_get_mime_type(g_mime_object_get_content_type(AObject));
    // Lowercased so the comparisons below, and those against our parser, do not depend on how the
    // header spells the type.
    const QString mediaType = QString::fromUtf8(type).toLower();
    g_free(type);
    const char *name = g_mime_part_get_filename(part);
    const char *disposition = g_mime_object_get_disposition(AObject);
    // A text leaf with no file name counts as a message body. A named text/plain file, such as
    // server.log in the first test, falls through and is listed as a part. If two bodies of one
    // kind appear, the later one overwrites the earlier.
    if (!name && GMIME_IS_TEXT_PART(AObject) &&
        (mediaType == QLatin1String("text/html") || mediaType == QLatin1String("text/plain"))) {
        char *text = g_mime_text_part_get_text(GMIME_TEXT_PART(AObject));
        (mediaType == QLatin1String("text/html") ? reading->Html : reading->Plain) = QString::fromUtf8(text);
        g_free(text);
        return;
    }
    TLeaf leaf;
    leaf.ContentType = mediaType;
    leaf.FileName = QString::fromUtf8(name);
    leaf.ContentId = QString::fromUtf8(g_mime_part_get_content_id(part));
    // A part with no Content-Disposition counts as not inline; the comparison ignores case.
    leaf.IsInline = disposition && g_ascii_strcasecmp(disposition, "inline") == 0;
    leaf.Data = DecodedContent(part);
    reading->Parts.append(leaf);
}

void ReadGMimeMessage(GMimeMessage *AMessage, TGMimeReading &AReading)
{
    AReading.Parsed = true;
    AReading.Subject = QString::fromUtf8(g_mime_message_get_subject(AMessage));
    g_mime_message_foreach(AMessage, CollectLeaf, &AReading);
}

// Parses a whole message from bytes with GMime and reads it into a TGMimeReading. When parsing
// fails, the result has Parsed false and nothing else set.
TGMimeReading ReadWithGMime(const QByteArray &AMessage)
{
    // g_mime_init runs once per process, on the first call, through this function-local static;
    // later calls skip it.
    static const bool initialised = [] {
        g_mime_init();
        return true;
    }();
    (void)initialised;
    TGMimeReading reading;
    GMimeStream *stream = g_mime_stream_mem_new_with_buffer(AMessage.constData(), size_t(AMessage.size()));
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage *message = g_mime_parser_construct_message(parser, nullptr);
    if (message) {
        ReadGMimeMessage(message, reading);
        g_object_unref(message);
    }
    g_object_unref(parser);
    g_object_unref(stream);
    return reading;
}

// Seeded random bytes covering all 256 values, so a transfer encoding that mishandles any byte
// value shows up as a data mismatch. The same seed gives the same bytes on every run.
QByteArray Noise(int ASize, quint32 ASeed)
{
    QRandomGenerator random(ASeed);
    QByteArray b(ASize, Qt::Uninitialized);
    for (int i = 0; i < ASize; ++i)
        b[i] = char(random.bounded(256));
    return b;
}

// Builds one message per shape and checks that our display parser and GMime agree with each other
// and with the inputs. Both must see the same HTML body and a plain alternative equal to
// HtmlToPlainText of the HTML. Both must also list parts in the same order, inline images first
// and then attachments.
TEST(MimeRoundTrip, BuilderMessagesReadTheSameByGMime)
{
    // The body mixes two-, three- and four-byte UTF-8 sequences with the entities &nbsp; and
    // &amp;, and refers to the first image by its cid.
    const QString htmlBody = U8("<p>Bonjour \xC3\xA0 tous&nbsp;: le r\xC3\xA9sum\xC3\xA9 &amp; les chiffres</p>"
                                "<p><img src=\"cid:logo@tolvane\"> \xE2\x82\xAC \xF0\x9F\x98\x80</p>");
    const QList<TInlineImage> images{{QStringLiteral("logo@tolvane"), QStringLiteral("image/png"), Noise(5000, 1)},
                                     {QStringLiteral("photo.1@tolvane"), QStringLiteral("image/jpeg"), Noise(777, 2)}};
    // The attachments cover a 100000-byte binary, a long non-ASCII file name, a three-byte file,
    // an empty file, and two text/plain files, one with CR LF line ends and one with bare LF. The
    // data must come back byte for byte in each case.
    const QList<TMimeAttachment> attachments{
        {U8("\xC3\xA9t\xC3\xA9 2025.pdf"), QStringLiteral("application/pdf"), Noise(100000, 3)},
        {U8("tr\xC3\xA8s long nom de fichier pour voir si les noms longs passent bien.txt"),
         QStringLiteral("text/plain"), QByteArray("ligne 1\r\nligne 2\r\n")},
        {U8("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.docx"),
         QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"), Noise(3, 4)},
        {QStringLiteral("vide.bin"), QStringLiteral("application/octet-stream"), QByteArray()},
        {QStringLiteral("server.log"), QStringLiteral("text/plain"), QByteArray("12:00 start\n12:01 error\n")},
    };
    // Four shapes, from a bare HTML/plain alternative to images plus attachments, so that each
    // multipart nesting the builder produces is read back.
    const struct
    {
        const char *Shape;
        QList<TInlineImage> Images;
        QList<TMimeAttachment> Attachments;
    } shapes[] = {{"alternative only", {}, {}},
                  {"inline images", images, {}},
                  {"attachments", {}, attachments},
                  {"inline images and attachments", images, attachments}};
    for (const auto &shape : shapes) {
        SCOPED_TRACE(shape.Shape);
        const QByteArray m = BuildMimeMessage(QStringLiteral("me@x.org"), U8("Zo\xC3\xA9 <zoe@x.org>"), QString(),
                                              U8("R\xC3\xA9union"), htmlBody, shape.Images, shape.Attachments,
                                              false, false);
        QString ourHtml;
        const QList<TMimePartInfo> ours = ParseMimeForDisplay(m, ourHtml);
        const TGMimeReading theirs = ReadWithGMime(m);
        ASSERT_TRUE(theirs.Parsed);
        EXPECT_EQ(ourHtml, htmlBody);
        EXPECT_EQ(theirs.Html, htmlBody);
        EXPECT_EQ(theirs.Plain, HtmlToPlainText(htmlBody));
        EXPECT_FALSE(theirs.Plain.contains(QLatin1String("&nbsp;")));
        // Both readers must list the same number of parts, equal to images plus attachments; the
        // two bodies never appear among the parts.
        ASSERT_EQ(ours.size(), theirs.Parts.size());
        ASSERT_EQ(ours.size(), shape.Images.size() + shape.Attachments.size());
        for (qsizetype i = 0; i < ours.size(); ++i) {
            SCOPED_TRACE(ours[i].FileName.toStdString());
            EXPECT_EQ(ours[i].ContentType, theirs.Parts[i].ContentType);
            EXPECT_EQ(ours[i].ContentId, theirs.Parts[i].ContentId);
            EXPECT_EQ(ours[i].IsInline, theirs.Parts[i].IsInline);
            EXPECT_EQ(ours[i].Data.size(), theirs.Parts[i].Data.size());
            EXPECT_EQ(ours[i].Data, theirs.Parts[i].Data);
            // GMime names an inline image by nothing; we name it by its id.
            if (i < shape.Images.size()) {
                EXPECT_EQ(ours[i].FileName, shape.Images[i].ContentId);
                EXPECT_EQ(ours[i].Data, shape.Images[i].Data);
            } else {
                EXPECT_EQ(ours[i].FileName, theirs.Parts[i].FileName);
                // Attachments are indexed from zero after the images: with two images, part 3 is
                // attachments[1].
                EXPECT_EQ(ours[i].FileName, shape.Attachments[i - shape.Images.size()].FileName);
                EXPECT_EQ(ours[i].Data, shape.Attachments[i - shape.Images.size()].Data);
            }
        }
    }
}

// A message forwarded as an attachment travels as its own bytes (7bit, or
// 8bit for a server that takes it), never Base64, which RFC 2046 forbids for
// message/rfc822 and which readers then do not open. What the SMTP client
// sends is read back by GMime and by Python: the attached message with its
// subject, body and attachment; one that cannot travel as itself (a header
// line no reader could take) arrives as an .eml file, byte for byte.
TEST(MimeRoundTrip, AttachedMessagesTravelAsThemselves)
{
    // A 3000-byte PDF whose Base64 form, 4000 characters, is cut into 76-character lines with LF
    // ends: 52 full lines and a last one of 48.
    const QByteArray pdf = Noise(3000, 9);
    QByteArray pdfLines;
    for (qsizetype at = 0; at < pdf.toBase64().size(); at += 76)
        pdfLines += pdf.toBase64().mid(at, 76) + "\n";
    // An attached message made of a body part and a PDF, LF line ends.
    auto message = [&](const QByteArray &AHeaders, const QByteArray &ABodyPart) {
        // The attached message puts the extra header lines first (used to add an overlong one),
        // then From, To, an encoded-word Subject, a Message-ID, and a multipart/mixed holding the
        // given body part and the PDF. The Subject decodes to the text compared later against
        // Python's and GMime's readings.
        return AHeaders + "From: Alice <alice@example.org>\nTo: bob@example.org\n"
                          "Subject: =?UTF-8?B?" + U8("R\xC3\xA9union \xC3\xA9t\xC3\xA9").toUtf8().toBase64() +
               "?=\nMessage-ID: <a1@example.org>\nMIME-Version: 1.0\n"
               "Content-Type: multipart/mixed; boundary=\"inner\"\n\n--inner\n" + ABodyPart +
               "\n--inner\nContent-Type: application/pdf; name=\"budget.pdf\"\nContent-Transfer-Encoding: base64\n"
               "Content-Disposition: attachment; filename=\"budget.pdf\"\n\n" + pdfLines + "--inner--\n";
    };
    // 1500 octets, above the 998-octet line limit; used once in a body line and once in a header
    // line.
    const QByteArray longText = QByteArray(1500, 'x');
    // Each case is sent both to a server with 8BITMIME and to one without. An empty Body means the
    // message must arrive as an .eml file. FileWhen7Bit makes it a file only on the server without
    // 8BITMIME, as for the 8-bit text under the unknown x-maison encoding, which is built as 8bit.
    const struct
    {
        const char *Name;
        QByteArray Message;
        bool CrLf;          // sent with CR LF line ends (else as written, LF)
        QString Body;       // what the attached message's body shows; empty: it goes as a file
        const char *Built;  // the attachment's encoding in the built message
        bool FileWhen7Bit = false; // what it holds cannot be made 7-bit
    } cases[] = {
        {"7-bit", message("", "Content-Type: text/plain; charset=us-ascii\n\nVoici le budget."), true,
         QStringLiteral("Voici le budget."), "7bit"},
        {"8-bit", message("", "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n\n"
                              "R\xC3\xA9union \xC3\xA0 10 h, salle \xC3\x89t\xC3\xA9."),
         true, U8("R\xC3\xA9union \xC3\xA0 10 h, salle \xC3\x89t\xC3\xA9."), "8bit"},
        {"8-bit, LF line ends as in a saved file",
         message("", "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n\n\xC3\x80 bient\xC3\xB4t."),
         false, U8("\xC3\x80 bient\xC3\xB4t."), "8bit"},
        {"a body line over 998 octets",
         message("", "Content-Type: text/html; charset=us-ascii\n\n<p>" + longText + "</p>"), true,
         QString::fromLatin1("<p>" + longText + "</p>"), "7bit"},
        {"a header line over 998 octets", message("X-Trace: " + longText + "\n", "Content-Type: text/plain\n\nTrace."),
         true, QString(), "base64"},
        {"8-bit under an encoding no one can undo",
         message("", "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: x-maison\n\nR\xC3\xA9sum\xC3\xA9."),
         true, U8("R\xC3\xA9sum\xC3\xA9."), "8bit", true},
    };
    for (const auto &c : cases) {
        // Line ends are converted on a copy. With CrLf false the LF text goes as written, as a
        // saved .eml file would.
        const QByteArray attached = c.CrLf ? QByteArray(c.Message).replace("\n", "\r\n") : c.Message;
        const QByteArray built = BuildMimeMessage(QStringLiteral("me@x.org"), QStringLiteral("bob@x.org"), QString(),
                                                  U8("Tr : R\xC3\xA9union"), QStringLiteral("<p>Pour info.</p>"), {},
                                                  {{U8("R\xC3\xA9union.eml"), QStringLiteral("message/rfc822"),
                                                    attached}},
                                                  false, false);
        // The built message, before any SMTP fitting, must already give the attachment the
        // encoding the case names.
        EXPECT_TRUE(built.contains("\r\nContent-Transfer-Encoding: " + QByteArray(c.Built) + "\r\n")) << c.Name;
        for (const bool eightBitMime : {true, false}) {
            SCOPED_TRACE(std::string(c.Name) + (eightBitMime ? ", server with 8BITMIME" : ", server without 8BITMIME"));
            // Fitting must leave no line over the length limit for either server. Without
            // 8BITMIME, every byte must also be 7-bit.
            const QByteArray sent = FitMimeForSmtp(built, eightBitMime);
            EXPECT_FALSE(MimeHasLongLine(sent));
            if (!eightBitMime) {
                EXPECT_FALSE(MimeHasEightBit(sent)) << "every byte sent is 7-bit";
            }

            QString error;
            // ReadWithPython returns an empty object on failure and puts the reason in error.
            // defects counts the problems Python's email package found; it must be zero.
            const QJsonObject py = ReadWithPython(sent, error);
            ASSERT_FALSE(py.isEmpty()) << error.toStdString();
            EXPECT_EQ(py["defects"].toInt(), 0);
            const QJsonArray pyAttachments = py["attachments"].toArray();
            ASSERT_EQ(pyAttachments.size(), 1);
            const QJsonObject pyAttachment = pyAttachments[0].toObject();
            const TGMimeReading gm = ReadWithGMime(sent);
            ASSERT_TRUE(gm.Parsed);
            // This is the file path: a case with empty Body, or an 8-bit case with an encoding no
            // one can undo sent without 8BITMIME. The file keeps the attachment's name and holds
            // exactly the bytes handed to the builder, CR LF conversion included. The continue
            // skips the message checks, which do not apply to a file.
            if (c.Body.isEmpty() || (c.FileWhen7Bit && !eightBitMime)) {
                EXPECT_EQ(pyAttachment["type"].toString(), QStringLiteral("application/octet-stream"));
                EXPECT_EQ(pyAttachment["filename"].toString(), U8("R\xC3\xA9union.eml"));
                EXPECT_EQ(QByteArray::fromBase64(pyAttachment["data"].toString().toLatin1()), attached);
                ASSERT_EQ(gm.Parts.size(), 1);
                EXPECT_EQ(gm.Parts[0].Data, attached);
                continue;
            }
            EXPECT_EQ(pyAttachment["type"].toString(), QStringLiteral("message/rfc822"));
            // A message/rfc822 attachment must not travel as Base64.
            EXPECT_NE(pyAttachment["encoding"].toString(), QStringLiteral("base64"));
            const QJsonObject pyMessage = pyAttachment["message"].toObject();
            EXPECT_EQ(pyMessage["subject"].toString(), U8("R\xC3\xA9union \xC3\xA9t\xC3\xA9"));
            // Python reports the plain body as a string when one exists. Otherwise the HTML body
            // is used, as in the long-line case, which is text/html.
            const QString pyBody = pyMessage["plain"].isString() ? pyMessage["plain"].toString()
                                                                 : pyMessage["html"].toString();
            EXPECT_TRUE(pyBody.contains(c.Body)) << pyBody.toStdString();
            const QJsonArray pyInner = pyMessage["attachments"].toArray();
            ASSERT_EQ(pyInner.size(), 1);
            EXPECT_EQ(pyInner[0]["filename"].toString(), QStringLiteral("budget.pdf"));
            EXPECT_EQ(QByteArray::fromBase64(pyInner[0]["data"].toString().toLatin1()), pdf);

            // GMime must find exactly one attached message, read the same way: its subject, a body
            // containing c.Body, and the PDF as its only part.
            ASSERT_EQ(gm.Messages.size(), 1u);
            const TGMimeReading &inner = gm.Messages[0];
            ASSERT_TRUE(inner.Parsed);
            EXPECT_EQ(inner.Subject, U8("R\xC3\xA9union \xC3\xA9t\xC3\xA9"));
            EXPECT_TRUE((inner.Plain + inner.Html).contains(c.Body));
            ASSERT_EQ(inner.Parts.size(), 1);
            EXPECT_EQ(inner.Parts[0].FileName, QStringLiteral("budget.pdf"));
            EXPECT_EQ(inner.Parts[0].Data, pdf);
        }
    }
}

} // namespace
