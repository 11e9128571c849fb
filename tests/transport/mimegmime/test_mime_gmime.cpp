// Messages made by the builder, read back by our display parser and by GMime:
// both must find the same bodies and the same parts, with the same names,
// content ids, dispositions and decoded bytes.

#include "MimeTestUtil.h"
#include "uMimeBuilder.h"
#include "uMimeParser.h"

#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <QRandomGenerator>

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
    QString Html, Plain;
    QList<TLeaf> Parts;
};

QByteArray DecodedContent(GMimePart *APart)
{
    GMimeDataWrapper *content = g_mime_part_get_content(APart);
    if (!content)
        return QByteArray();
    GMimeStream *sink = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(content, sink);
    GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(sink));
    QByteArray out(reinterpret_cast<const char *>(bytes->data), qsizetype(bytes->len));
    g_object_unref(sink);
    return out;
}

void CollectLeaf(GMimeObject *, GMimeObject *AObject, gpointer AData)
{
    auto *reading = static_cast<TGMimeReading *>(AData);
    if (!GMIME_IS_PART(AObject))
        return;
    GMimePart *part = GMIME_PART(AObject);
    char *type = g_mime_content_type_get_mime_type(g_mime_object_get_content_type(AObject));
    const QString mediaType = QString::fromUtf8(type).toLower();
    g_free(type);
    const char *name = g_mime_part_get_filename(part);
    const char *disposition = g_mime_object_get_disposition(AObject);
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
    leaf.IsInline = disposition && g_ascii_strcasecmp(disposition, "inline") == 0;
    leaf.Data = DecodedContent(part);
    reading->Parts.append(leaf);
}

TGMimeReading ReadWithGMime(const QByteArray &AMessage)
{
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
        reading.Parsed = true;
        g_mime_message_foreach(message, CollectLeaf, &reading);
        g_object_unref(message);
    }
    g_object_unref(parser);
    g_object_unref(stream);
    return reading;
}

QByteArray Noise(int ASize, quint32 ASeed)
{
    QRandomGenerator random(ASeed);
    QByteArray b(ASize, Qt::Uninitialized);
    for (int i = 0; i < ASize; ++i)
        b[i] = char(random.bounded(256));
    return b;
}

TEST(MimeRoundTrip, BuilderMessagesReadTheSameByGMime)
{
    const QString htmlBody = U8("<p>Bonjour \xC3\xA0 tous&nbsp;: le r\xC3\xA9sum\xC3\xA9 &amp; les chiffres</p>"
                                "<p><img src=\"cid:logo@tolvane\"> \xE2\x82\xAC \xF0\x9F\x98\x80</p>");
    const QList<TInlineImage> images{{QStringLiteral("logo@tolvane"), QStringLiteral("image/png"), Noise(5000, 1)},
                                     {QStringLiteral("photo.1@tolvane"), QStringLiteral("image/jpeg"), Noise(777, 2)}};
    const QList<TMimeAttachment> attachments{
        {U8("\xC3\xA9t\xC3\xA9 2025.pdf"), QStringLiteral("application/pdf"), Noise(100000, 3)},
        {U8("tr\xC3\xA8s long nom de fichier pour voir si les noms longs passent bien.txt"),
         QStringLiteral("text/plain"), QByteArray("ligne 1\r\nligne 2\r\n")},
        {U8("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.docx"),
         QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"), Noise(3, 4)},
        {QStringLiteral("vide.bin"), QStringLiteral("application/octet-stream"), QByteArray()},
        {QStringLiteral("server.log"), QStringLiteral("text/plain"), QByteArray("12:00 start\n12:01 error\n")},
    };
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
                EXPECT_EQ(ours[i].FileName, shape.Attachments[i - shape.Images.size()].FileName);
                EXPECT_EQ(ours[i].Data, shape.Attachments[i - shape.Images.size()].Data);
            }
        }
    }
}

} // namespace
