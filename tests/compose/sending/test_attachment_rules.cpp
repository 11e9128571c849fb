// The attachment rules of the compose window: content types, tile sizes,
// the threshold question, the Graph request for a size and the web space's
// addresses.

#include "uComposeAttachmentsLogic.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

// Members are initialised before the constructor body, so `previous` holds the old default locale
// before French is set. The destructor puts it back, so tests that follow keep their locale.
struct FrenchLocale
{
    QLocale previous;
    FrenchLocale() { QLocale::setDefault(QLocale(QLocale::French, QLocale::France)); }
    ~FrenchLocale() { QLocale::setDefault(previous); }
};

// The threshold rules look only at size and the web-link flag, so every attachment here is named
// "f.bin".
TComposeAttachment File(qint64 ASize, bool AWebLink = false)
{
    TComposeAttachment a;
    a.DisplayName = QStringLiteral("f.bin");
    a.SizeBytes = ASize;
    a.IsWebLink = AWebLink;
    return a;
}

constexpr qint64 MiB = 1048576;

} // namespace

TEST(AttachmentRules, ContentTypeByExtension)
{
    // Only the last extension counts, ignoring case: "archive.tar.gz", "x.pdf.exe" and "x.eml.txt"
    // fall back to octet-stream, as does "pdf" with no dot.
    const std::pair<const char *, const char *> cases[] = {
        {"photo.jpg", "image/jpeg"},      {"PHOTO.JPEG", "image/jpeg"},      {"a.Png", "image/png"},
        {"a.gif", "image/gif"},           {"a.bmp", "image/bmp"},            {"Rapport.PDF", "application/pdf"},
        {"archive.tar.gz", "application/octet-stream"}, {"sans-extension", "application/octet-stream"},
        {"pdf", "application/octet-stream"}, {"x.pdf.exe", "application/octet-stream"}, {"", "application/octet-stream"},
        {"Tr Budget 2027.eml", "message/rfc822"}, {"ANCIEN.EML", "message/rfc822"}, {"x.eml.txt", "application/octet-stream"},
    };
    for (const auto &[name, type] : cases)
        EXPECT_EQ(ContentTypeForFileName(QString::fromUtf8(name)), QLatin1String(type)) << name;
}

TEST(AttachmentRules, FormatSizeUsesTheUserDecimalSeparator)
{
    FrenchLocale french;
    // Below 1024 bytes the size is given in "o". Below 1 MiB it is whole Ko, rounded: 1535/1024 ≈
    // 1.499 gives 1 and 1536 gives 2, while 1048575 rounds up to "1024 Ko" yet stays in Ko. From 1
    // MiB on it is Mo with one decimal and the locale's comma: 1572864 is "1,5 Mo".
    const std::pair<qint64, const char *> cases[] = {
        {0, "0 o"},         {1023, "1023 o"},       {1024, "1 Ko"},        {1535, "1 Ko"},
        {1536, "2 Ko"},     {1048575, "1024 Ko"},   {1048576, "1,0 Mo"},   {1572864, "1,5 Mo"},
        {10 * MiB + 1, "10,0 Mo"},
    };
    for (const auto &[size, text] : cases)
        EXPECT_EQ(FormatAttachmentSize(size), QString::fromUtf8(text)) << size;
}

TEST(AttachmentRules, ThresholdQuestion)
{
    const QString url = QStringLiteral("https://web.example.org/upload.php");
    struct Case
    {
        const char *name;
        bool graph;
        QList<TComposeAttachment> existing;
        qint64 added;
        int threshold;
        QString uploadUrl;
        TAttachThresholdAsk expected;
    };
    // Only non-link files count, plus the added size, and only a total strictly over threshold ×
    // MiB asks: 8 + 2 = 10 MiB does not ask, one byte more does. A threshold of 0 never asks. A
    // blank upload address gives AttachAnyway, and a non-Graph account never asks.
    const Case cases[] = {
        {"no threshold", true, {File(80 * MiB)}, 30 * MiB, 0, url, TAttachThresholdAsk::None},
        {"8 + 3 over 10", true, {File(8 * MiB)}, 3 * MiB, 10, url, TAttachThresholdAsk::WebSpaceOrAttach},
        {"8 + 2 is not over 10", true, {File(8 * MiB)}, 2 * MiB, 10, url, TAttachThresholdAsk::None},
        {"one byte over", true, {File(8 * MiB)}, 2 * MiB + 1, 10, url, TAttachThresholdAsk::WebSpaceOrAttach},
        {"web links do not count", true, {File(8 * MiB, true), File(1 * MiB)}, 3 * MiB, 10, url,
         TAttachThresholdAsk::None},
        {"no web space", true, {File(8 * MiB)}, 3 * MiB, 10, QStringLiteral("  "), TAttachThresholdAsk::AttachAnyway},
        {"IMAP never asks", false, {File(8 * MiB)}, 30 * MiB, 10, url, TAttachThresholdAsk::None},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AttachThresholdAsk(c.graph, c.existing, c.added, c.threshold, c.uploadUrl), c.expected) << c.name;

    // The question names the threshold in Mo and breaks lines with "\r\n".
    EXPECT_EQ(AttachThresholdQuestion(TAttachThresholdAsk::WebSpaceOrAttach, 10),
              QStringLiteral("Vous avez atteint le seuil de 10 Mo pour les pièces jointes de ce message.\r\n\r\n"
                             "Voulez-vous utiliser un espace web de stockage pour la pièce jointe ou la joindre au "
                             "message ?"));
    EXPECT_TRUE(AttachThresholdQuestion(TAttachThresholdAsk::AttachAnyway, 10)
                    .contains(QStringLiteral("L'envoi via un espace web n'est pas configuré pour ce compte.\r\n")));
}

TEST(AttachmentRules, ThreeMebibytesIsTheLastSimpleRequest)
{
    // 3145728 is 3 × 1048576; one byte more needs an upload session.
    EXPECT_FALSE(NeedsUploadSession(3145728));
    EXPECT_TRUE(NeedsUploadSession(3145729));
}

TEST(AttachmentRules, WebSpaceAddresses)
{
    // Everything after the last '/' is replaced by the given name, so a trailing '/' simply takes
    // the name. Without any '/' the address comes back unchanged, and empty stays empty.
    const std::tuple<const char *, const char *, const char *> cases[] = {
        {"https://web.example.org/ws/upload.php", "download.php", "https://web.example.org/ws/download.php"},
        {"https://web.example.org/", "delete.php", "https://web.example.org/delete.php"},
        {"upload.php", "delete.php", "upload.php"},
        {"", "delete.php", ""},
    };
    for (const auto &[url, name, expected] : cases)
        EXPECT_EQ(UploadSiblingUrl(QString::fromUtf8(url), QString::fromUtf8(name)), QString::fromUtf8(expected)) << url;

    // The key travels in the link; the file name is URL-encoded.
    EXPECT_EQ(WebSpaceDownloadLink(QStringLiteral("https://w.example/u/upload.php"), QStringLiteral("a b&c.bin"),
                                   QStringLiteral("K-_y")),
              QStringLiteral("https://w.example/u/download.php?f=a%20b%26c.bin&k=K-_y"));
    // Without a '/', the base stays "upload" and only the query is added.
    EXPECT_EQ(WebSpaceDownloadLink(QStringLiteral("upload"), QStringLiteral("f1"), QStringLiteral("k")),
              QStringLiteral("upload?f=f1&k=k"));
}

TEST(AttachmentRules, KeyInBase64Url)
{
    // 32 bytes are 256 bits, which need 43 six-bit characters when no '=' padding is written (256
    // / 6 ≈ 42.7, rounded up).
    const QByteArray key(32, char(0xfb));
    const QString text = EncodeKeyBase64Url(key);
    EXPECT_EQ(text.size(), 43);
    EXPECT_FALSE(text.contains(u'+') || text.contains(u'/') || text.contains(u'='));
    EXPECT_EQ(QByteArray::fromBase64(text.toLatin1(), QByteArray::Base64UrlEncoding), key);
}

TEST(AttachmentRules, LinkParagraphIsEscaped)
{
    FrenchLocale french;
    // Both the href and the name are HTML-escaped ('&' to "&amp;", '<' to "&lt;"), and 3 MiB / 2 =
    // 1572864 bytes shows as "1,5 Mo".
    EXPECT_EQ(WebSpaceLinkHtml(QStringLiteral("https://w/download.php?f=x&k=y"), QStringLiteral("<b>.pdf"), 3 * MiB / 2),
              QStringLiteral("<p><a href=\"https://w/download.php?f=x&amp;k=y\">&lt;b&gt;.pdf</a> "
                             "(https://w/download.php?f=x&amp;k=y, 1,5 Mo)</p>"));
}

TEST(AttachmentRules, InlineImageNames)
{
    // The index is padded to three digits, and 1000 keeps its four. The type is read ignoring case
    // and jpeg gives "jpg". Other types, and an empty one, give "png".
    const std::tuple<int, const char *, const char *> cases[] = {
        {1, "image/jpeg", "image001.jpg"}, {2, "IMAGE/GIF", "image002.gif"}, {12, "image/bmp", "image012.bmp"},
        {3, "image/png", "image003.png"},  {4, "image/webp", "image004.png"}, {1000, "", "image1000.png"},
    };
    for (const auto &[i, type, name] : cases)
        EXPECT_EQ(InlineImageFileName(i, QString::fromUtf8(type)), QString::fromUtf8(name)) << name;
}

TEST(AttachmentRules, BareAddress)
{
    // The address is taken from the last '<' to the '>' after it, then trimmed, so the quoted
    // "<b>" is passed over. With no '>' after the last '<', the text comes back as it was.
    const std::pair<const char *, const char *> cases[] = {
        {"Zoé Martin <zoe@example.org>", "zoe@example.org"},
        {"  bob@example.org ", "bob@example.org"},
        {"\"A <b>\" < c@example.org >", "c@example.org"},
        {"x> <y", "x> <y"},
        {"<only@example.org>", "only@example.org"},
    };
    for (const auto &[text, address] : cases)
        EXPECT_EQ(ExtractBareAddress(QString::fromUtf8(text)), QString::fromUtf8(address)) << text;
}

TEST(AttachmentRules, CopiedFilesTakeTheirNewIdsByNameAndWebLinksKeepTheirs)
{
    QList<TComposeAttachment> list(3);
    list[0].DisplayName = QStringLiteral("plan.pdf");
    list[0].IsWebLink = true;
    list[0].AttachmentId = QStringLiteral("link");
    list[1].DisplayName = QStringLiteral("Plan.PDF");
    list[1].AttachmentId = QStringLiteral("old-1");
    list[2].DisplayName = QStringLiteral("devis.xlsx");
    list[2].AttachmentId = QStringLiteral("old-2");
    // Names match ignoring case and web links are passed over, so "plan.pdf" skips the link and
    // lands on "Plan.PDF". The call returns false when no tile matches.
    EXPECT_TRUE(RemapAttachmentId(list, QStringLiteral("plan.pdf"), QStringLiteral("new-1")));
    EXPECT_TRUE(RemapAttachmentId(list, QStringLiteral("DEVIS.xlsx"), QStringLiteral("new-2")));
    EXPECT_FALSE(RemapAttachmentId(list, QStringLiteral("absent.txt"), QStringLiteral("new-3")));
    EXPECT_EQ(list[0].AttachmentId, QStringLiteral("link"));
    EXPECT_EQ(list[1].AttachmentId, QStringLiteral("new-1"));
    EXPECT_EQ(list[2].AttachmentId, QStringLiteral("new-2"));
}

TEST(AttachmentRules, ADraftsListGivesTheFilesTheUserAttached)
{
    const TJson list = ParseJson(R"([
      {"@odata.type":"#microsoft.graph.fileAttachment","id":"a1","name":"Devis.pdf","size":2048,"isInline":false,
       "contentType":"application/pdf","contentBytes":"JVBERi0="},
      {"@odata.type":"#microsoft.graph.fileAttachment","id":"a2","name":"logo.png","size":10,"isInline":true},
      {"@odata.type":"#microsoft.graph.fileAttachment","id":"a3","size":10,"isInline":false},
      {"@odata.type":"#microsoft.graph.fileAttachment","id":"a4","name":"Gros.bin","size":9000000000,"contentBytes":""},
      {"@odata.type":"#microsoft.graph.itemAttachment","id":"a5","name":"Réunion","size":"12"},
      {"@odata.type":"#microsoft.graph.referenceAttachment","id":"a6","name":"Budget.xlsx"},
      "pas un objet"
    ])");
    // Only objects count. The inline a2 and the nameless a3 are dropped, leaving a1, a4, a5 and a6
    // in order, with the kind read from "@odata.type".
    const QList<TDraftAttachment> found = DraftUserAttachments(&list);
    ASSERT_EQ(found.size(), 4);
    EXPECT_EQ(found[0].Name, QStringLiteral("Devis.pdf"));
    EXPECT_EQ(found[0].Size, 2048);
    EXPECT_TRUE(found[0].HasContent);
    // contentBytes is base64 and "JVBERi0=" becomes "%PDF-".
    EXPECT_EQ(found[0].Content, QByteArray("%PDF-"));
    EXPECT_EQ(found[0].ContentType, QStringLiteral("application/pdf"));
    // An empty text for a file that is not empty: to be fetched.
    EXPECT_EQ(found[1].Size, 9000000000LL);
    EXPECT_FALSE(found[1].HasContent);
    EXPECT_EQ(found[2].Kind, TDraftAttachmentKind::Item);
    EXPECT_EQ(found[2].Size, 0); // a size written as text is not taken
    EXPECT_EQ(found[3].Kind, TDraftAttachmentKind::Reference);
    // One tile per attachment, carrying its id and size but no bytes, even for a1, whose content
    // was read.
    const QList<TComposeAttachment> tiles = TilesOfDraftAttachments(found);
    ASSERT_EQ(tiles.size(), 4);
    EXPECT_EQ(tiles[0].AttachmentId, QStringLiteral("a1"));
    EXPECT_EQ(tiles[0].SizeBytes, 2048);
    EXPECT_TRUE(tiles[0].RawBytes.isEmpty());
    EXPECT_TRUE(DraftUserAttachments(nullptr).isEmpty());
    const TJson notAList = ParseJson(R"({"value":[]})");
    EXPECT_TRUE(DraftUserAttachments(&notAList).isEmpty());
}

TEST(AttachmentRules, CarriedAttachmentsTakeTheirNewIdsAndUnseenOnesGetATile)
{
    QList<TComposeAttachment> tiles(4);
    tiles[0].DisplayName = QStringLiteral("plan.pdf");
    tiles[0].IsWebLink = true;
    tiles[1].DisplayName = QStringLiteral("Plan.pdf");
    tiles[1].AttachmentId = QStringLiteral("old-1");
    tiles[2].DisplayName = QStringLiteral("Réunion");
    tiles[2].AttachmentId = QStringLiteral("old-2");
    tiles[3].DisplayName = QStringLiteral("plan.pdf"); // a second file of the same name
    tiles[3].AttachmentId = QStringLiteral("old-3");
    // An entry with an old id goes to the tile holding that id and may rename it: old-2 becomes
    // "Réunion.eml". The entry with no old id matches by name ignoring case, skips the web link
    // and lands on tile 1. Tile 3 already took old-3's entry despite sharing the name. old-9
    // matches no tile and becomes a new tile with its name, id and size.
    CarryAttachmentTiles(tiles, {{QStringLiteral("old-3"), QStringLiteral("new-3"), QStringLiteral("plan.pdf"), 5},
                                 {QStringLiteral("old-2"), QStringLiteral("new-2"), QStringLiteral("Réunion.eml"), 7},
                                 {QString(), QStringLiteral("new-1"), QStringLiteral("PLAN.PDF"), 5},
                                 {QStringLiteral("old-9"), QStringLiteral("new-9"), QStringLiteral("Annexe.txt"), 3}});
    ASSERT_EQ(tiles.size(), 5);
    EXPECT_TRUE(tiles[0].AttachmentId.isEmpty()); // the web link stays as it was
    EXPECT_EQ(tiles[0].DisplayName, QStringLiteral("plan.pdf"));
    EXPECT_EQ(tiles[1].AttachmentId, QStringLiteral("new-1"));
    EXPECT_EQ(tiles[2].AttachmentId, QStringLiteral("new-2"));
    EXPECT_EQ(tiles[2].DisplayName, QStringLiteral("Réunion.eml"));
    EXPECT_EQ(tiles[3].AttachmentId, QStringLiteral("new-3"));
    EXPECT_EQ(tiles[4].DisplayName, QStringLiteral("Annexe.txt"));
    EXPECT_EQ(tiles[4].AttachmentId, QStringLiteral("new-9"));
    EXPECT_EQ(tiles[4].SizeBytes, 3);
}
