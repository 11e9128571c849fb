// Header lists, previews and message operations against a scripted server:
// the exact commands sent and the answers a real server rarely gives.

#include "ImapTestSupport.h"

namespace {

// Multipart/alternative whose plain-text part 1 is quoted-printable and HTML part 2 is base64.
// Previews of messages with this structure are asked from part 1, and such messages count as
// having no attachment.
const char *const kAlternative =
    R"((("TEXT" "PLAIN" ("CHARSET" "utf-8") NIL NIL "QUOTED-PRINTABLE" 10 1 NIL NIL NIL)("TEXT" "HTML" ("CHARSET" "utf-8") NIL NIL "BASE64" 20 1 NIL NIL NIL) "ALTERNATIVE" ("BOUNDARY" "b1") NIL NIL))";
// Multipart/mixed with an HTML part and a PDF attachment. The quoted NAME parameter holds the text
// `UID 99 (`, so the parser must not take a UID or an open parenthesis from inside a quoted
// string. The preview comes from part 1.
const char *const kMixedHtml =
    R"((("TEXT" "HTML" ("CHARSET" "utf-8") NIL NIL "8BIT" 20 1 NIL NIL NIL)("APPLICATION" "PDF" ("NAME" "UID 99 (x.pdf") NIL NIL "BASE64" 400 NIL ("ATTACHMENT" ("FILENAME" "a.pdf")) NIL) "MIXED" ("BOUNDARY" "b2") NIL NIL))";
// Parts with fewer fields than usual: an image, then a nested alternative of calendar and HTML.
// The preview request for it goes to part 2.2, the HTML, and skips the calendar.
const char *const kNestedHtml =
    R"((("IMAGE" "GIF" NIL NIL NIL "BASE64" 1)(("TEXT" "CALENDAR" NIL NIL NIL "7BIT" 1 1)("TEXT" "HTML" NIL NIL NIL "7BIT" 1 1) "ALTERNATIVE") "MIXED"))";
// A single image part with no text. No preview is asked for a message with only this structure.
const char *const kImageOnly = R"(("IMAGE" "PNG" NIL NIL NIL "BASE64" 100 NIL NIL NIL))";

// Item list of the full header fetch. The light variant expected later is the same list without
// BODYSTRUCTURE.
const QLatin1String kItems(
    "(UID FLAGS RFC822.SIZE INTERNALDATE BODYSTRUCTURE BODY.PEEK[HEADER.FIELDS (SUBJECT FROM TO DATE)])");

// "* n FETCH (<before> BODY[...] {size}" CRLF <header> <after>")" CRLF
QByteArray FetchWithHeader(int ASeq, const QByteArray &ABefore, const QByteArray &AHeader,
                           const QByteArray &AAfter = QByteArray())
{
    // The literal size is the byte count of AHeader. For example, "Subject: nine\r\n\r\n" gives
    // "{17}", so the client must read exactly that many bytes, CRLFs included.
    return "* " + QByteArray::number(ASeq) + " FETCH (" + ABefore + " BODY[HEADER.FIELDS (SUBJECT FROM TO DATE)] {"
           + QByteArray::number(AHeader.size()) + "}\r\n" + AHeader + AAfter + ")\r\n";
}

// Unlike FetchWithHeader, the caller names the item in ABefore, and AAfter can put more items
// after the literal. The test uses this to place the UID after the body text.
QByteArray Partial(int ASeq, const QByteArray &ABefore, const QByteArray &ABytes, const QByteArray &AAfter)
{
    return "* " + QByteArray::number(ASeq) + " FETCH (" + ABefore + " {" + QByteArray::number(ABytes.size())
           + "}\r\n" + ABytes + AAfter + ")\r\n";
}

template <typename F>
QString ImapErrorOf(F AAction)
{
    try {
        AAction();
    } catch (const EImapError &e) {
        return e.Message();
    }
    return QStringLiteral("(no error)");
}

// Exposes the client's protected preview-cache calls. Select sets the selected folder and
// UIDVALIDITY directly, with no server, because the cache lookups below depend on both.
class TCacheProbe : public TImapClient
{
public:
    using TImapClient::TImapClient;
    using TImapClient::CachePreview;
    using TImapClient::TryGetCachedPreview;
    // Counts entries of every folder and UIDVALIDITY. After switching to validity 6, the test
    // still sees the entry stored under 5, which is how it reaches 3001.
    qsizetype CacheSize() const { return FPreviewCache.size(); }
    void Select(const QString &AFolder, const QString &AValidity)
    {
        FSelectedFolder = AFolder;
        FSelectedUidValidity = AValidity;
    }
};

using HeaderListTest = ScriptedSessionTest;

TEST_F(HeaderListTest, PageFieldsComeFromTheirOwnItems)
{
    // The Subject is two RFC 2047 encoded-words folded over two lines, followed by plain text that
    // looks like FETCH items. The From value has parentheses inside quotes. None of this may leak
    // into the UID or flags of message 1.
    const QByteArray header1 = "Subject: =?utf-8?Q?caf=C3=A9?=\r\n =?utf-8?Q?_cr=C3=A8me?= UID 7 FLAGS (\\Flagged)\r\n"
                               "From: \"Bob (Paris)\" <bob@example.org>\r\nTo: alice@example.org\r\n"
                               "Date: Tue, 1 Jul 2025 10:00:00 +0200\r\n\r\n";
    // The header text holds `UID 42`, `FLAGS (\Seen)` and `RFC822.SIZE 9`. Message 2 must still
    // get UID 43, stay unseen and keep size 0.
    const QByteArray header2 = "Subject: UID 42 and FLAGS (\\Seen) RFC822.SIZE 9\r\nTo: x@example.org\r\n\r\n";
    // Message 2 sends no size. Message 3 has no UID and a size too large for the field. An EXISTS
    // line sits between the FETCH lines. Message 5 answers its header with NIL.
    FServer.Line("* PREAUTH ready")
        .Expect(QStringLiteral("A0001 FETCH 1:* ") + kItems)
        .Raw(FetchWithHeader(1,
                             "UID 42 FLAGS (\\Seen $Forwarded Suivi_client Junk ~00C9t~00E9) RFC822.SIZE 1234 "
                             "INTERNALDATE \"17-Jul-1996 02:44:25 -0700\" BODYSTRUCTURE "
                                 + QByteArray(kMixedHtml),
                             header1))
        .Raw(FetchWithHeader(2, "UID 43 FLAGS () BODYSTRUCTURE " + QByteArray(kAlternative), header2))
        .Line("* 3 FETCH (FLAGS (\\Flagged \\Deleted) RFC822.SIZE 99999999999999999999)")
        .Line("* 4 EXISTS")
        .Line("* 5 FETCH (UID 45 BODY[HEADER.FIELDS (SUBJECT FROM TO DATE)] NIL)")
        .Line("A0001 OK done")
        .Expect(QStringLiteral("A0002 FETCH 5:9 ") + kItems)
        .Line("A0002 OK nothing")
        .Expect(QStringLiteral("A0003 FETCH 1:* ") + kItems)
        .Line("A0003 NO [SERVERBUG] broken");
    FServer.Start();
    auto client = MakeClient();
    client->Connect();

    // Start 1 and end 0 are sent as "1:*". The later calls show that (5, 9) becomes "5:9" and (1,
    // -1) also becomes "1:*". False means no previews are fetched.
    const QList<TImapMessageHeader> page = client->FetchMessageList(1, 0, false);
    // Four entries: one per FETCH response, in server order. The EXISTS line adds none.
    ASSERT_EQ(page.size(), 4);
    const TImapMessageHeader &a = page[0];
    EXPECT_EQ(a.Uid, QStringLiteral("42"));
    EXPECT_TRUE(a.Seen);
    // \Flagged appears only inside the Subject text, so it must not set Flagged.
    EXPECT_FALSE(a.Flagged);
    EXPECT_EQ(a.SizeBytes, 1234);
    EXPECT_EQ(a.InternalDate, QStringLiteral("17-Jul-1996 02:44:25 -0700"));
    // Of the keywords, only the two non-system ones other than Junk become categories, joined with
    // "; ". \Seen, $Forwarded and Junk are left out.
    EXPECT_EQ(a.Categories, QString::fromUtf8("Suivi client; Été"));
    EXPECT_TRUE(a.HasAttachment);
    EXPECT_EQ(a.Subject, QString::fromUtf8("café crème UID 7 FLAGS (\\Flagged)"));
    EXPECT_EQ(a.FromAddress, QStringLiteral("\"Bob (Paris)\" <bob@example.org>"));
    EXPECT_EQ(a.ToAddress, QStringLiteral("alice@example.org"));
    EXPECT_EQ(a.DateHeader, QStringLiteral("Tue, 1 Jul 2025 10:00:00 +0200"));
    EXPECT_EQ(a.BodyPreview, QString());

    const TImapMessageHeader &b = page[1];
    EXPECT_EQ(b.Uid, QStringLiteral("43"));
    EXPECT_FALSE(b.Seen);
    // No RFC822.SIZE item gives 0.
    EXPECT_EQ(b.SizeBytes, 0);
    EXPECT_EQ(b.Categories, QString());
    EXPECT_FALSE(b.HasAttachment);
    EXPECT_EQ(b.Subject, QStringLiteral("UID 42 and FLAGS (\\Seen) RFC822.SIZE 9"));
    EXPECT_EQ(b.FromAddress, QString());

    const TImapMessageHeader &c = page[2];
    // With no UID item the Uid stays empty. The overflowing size gives 0 rather than a wrapped
    // value.
    EXPECT_EQ(c.Uid, QString());
    EXPECT_TRUE(c.Flagged);
    EXPECT_TRUE(c.Deleted);
    EXPECT_EQ(c.SizeBytes, 0);
    EXPECT_EQ(page[3].Uid, QStringLiteral("45"));
    EXPECT_EQ(page[3].Subject, QString());

    EXPECT_TRUE(client->FetchMessageList(5, 9, false).isEmpty());
    // A tagged NO becomes an EImapError whose message quotes the whole tagged line.
    EXPECT_EQ(ImapErrorOf([&] { client->FetchMessageList(1, -1, false); }),
              QStringLiteral("Commande IMAP refusée : A0003 NO [SERVERBUG] broken"));
    Finish(client);
}

TEST_F(HeaderListTest, UidSetsLightHeadersAndAttachmentFlags)
{
    FServer.Line("* PREAUTH ready")
        .Expect(QStringLiteral("A0001 UID FETCH 5,9 ") + kItems)
        .Raw(FetchWithHeader(1, "UID 9 FLAGS (\\Flagged)", "Subject: nine\r\n\r\n"))
        .Line("A0001 OK")
        .Expect("A0002 UID FETCH 10:20 (UID FLAGS RFC822.SIZE INTERNALDATE "
                "BODY.PEEK[HEADER.FIELDS (SUBJECT FROM TO DATE)])")
        .Raw(FetchWithHeader(1, "UID 10 RFC822.SIZE 77", "Subject: ten\r\n\r\n"))
        .Line("A0002 OK")
        .Expect("A0003 UID FETCH 1:4 (UID BODYSTRUCTURE)")
        // The structure comes first and names a UID in a file name.
        .Line(QStringLiteral("* 1 FETCH (BODYSTRUCTURE %1 UID 1)").arg(QLatin1String(kMixedHtml)))
        .Line(QStringLiteral("* 2 FETCH (UID 2 BODYSTRUCTURE %1)").arg(QLatin1String(kAlternative)))
        .Line("* 3 FETCH (UID 3)")
        .Line(QStringLiteral("* 4 FETCH (BODYSTRUCTURE %1)").arg(QLatin1String(kImageOnly)))
        .Line("A0003 OK");
    FServer.Start();
    auto client = MakeClient();
    client->Connect();

    // An empty UID set returns at once. The script's first command is for "5,9", so nothing was
    // sent for it.
    EXPECT_TRUE(client->FetchMessagesByUidSet(QString(), false).isEmpty());
    const QList<TImapMessageHeader> byUid = client->FetchMessagesByUidSet(QStringLiteral("5,9"), false);
    // The server answers only for UID 9, so the missing UID 5 produces no entry.
    ASSERT_EQ(byUid.size(), 1);
    EXPECT_EQ(byUid[0].Uid, QStringLiteral("9"));
    EXPECT_TRUE(byUid[0].Flagged);
    EXPECT_EQ(byUid[0].Subject, QStringLiteral("nine"));

    EXPECT_TRUE(client->FetchMessageHeadersLight(QString()).isEmpty());
    const QList<TImapMessageHeader> light = client->FetchMessageHeadersLight(QStringLiteral("10:20"));
    ASSERT_EQ(light.size(), 1);
    EXPECT_EQ(light[0].SizeBytes, 77);
    // The light fetch asks for no BODYSTRUCTURE, so HasAttachment stays false.
    EXPECT_FALSE(light[0].HasAttachment);

    EXPECT_TRUE(client->FetchAttachmentFlags(QString()).isEmpty());
    // Only responses carrying both a UID and a structure give a pair. UID 3 has no structure and
    // message 4 no UID, so both are dropped. UID 1 is found although its structure comes first and
    // its file name holds "UID 99".
    const QList<QPair<QString, bool>> flags = client->FetchAttachmentFlags(QStringLiteral("1:4"));
    const QList<QPair<QString, bool>> expected = {{QStringLiteral("1"), true}, {QStringLiteral("2"), false}};
    EXPECT_EQ(flags, expected);
    Finish(client);
}

TEST_F(HeaderListTest, PreviewsFetchedOncePerPartThenCached)
{
    // Quoted-printable with a soft line break: "=\r\n" joins "crè" and "me". The trailing CRLF
    // does not reach the preview.
    const QByteArray qp = "Premi=C3=A8re ligne cr=C3=A8=\r\nme\r\n";
    // The style block's content must not appear in the preview. The doubled escape is expected to
    // come out as a single "&".
    const QByteArray html = "<html><style>p{}</style><p>Bonjour &amp;amp; merci</p></html>";
    // UIDVALIDITY 77 lets previews be cached. UIDs 1 and 2 share part path 1, so they are asked in
    // one command. UID 3 is image-only and is not asked. UID 4 needs path 2.2 and gets its own
    // command, whose NIL answer is not cached: on the second listing only UID 4 is asked again.
    FServer.Line("* PREAUTH ready")
        .Expect(R"(A0001 SELECT "INBOX")")
        .Line("* 4 EXISTS")
        .Line("* OK [UIDVALIDITY 77] ok")
        .Line("A0001 OK")
        .Expect(QStringLiteral("A0002 UID FETCH 1:4 ") + kItems)
        .Raw(FetchWithHeader(1, "UID 1 BODYSTRUCTURE " + QByteArray(kAlternative), "Subject: a\r\n\r\n"))
        .Raw(FetchWithHeader(2, "UID 2 BODYSTRUCTURE " + QByteArray(kMixedHtml), "Subject: b\r\n\r\n"))
        .Raw(FetchWithHeader(3, "UID 3 BODYSTRUCTURE " + QByteArray(kImageOnly), "Subject: c\r\n\r\n"))
        .Raw(FetchWithHeader(4, "UID 4 BODYSTRUCTURE " + QByteArray(kNestedHtml), "Subject: d\r\n\r\n"))
        .Line("A0002 OK")
        .Expect("A0003 UID FETCH 1:2 (UID BODY.PEEK[1]<0.16384>)")
        .Raw(Partial(1, "UID 1 BODY[1]<0>", qp, ""))
        .Line("* 3 FETCH (FLAGS (\\Seen))")
        // The UID after the literal, and a literal inside the text of it.
        .Raw(Partial(2, "BODY[1]<0>", html + " UID 9 {3}", " UID 2"))
        .Line("A0003 OK")
        .Expect("A0004 UID FETCH 4 (UID BODY.PEEK[2.2]<0.16384>)")
        .Line("* 4 FETCH (UID 4 BODY[2.2]<0> NIL)")
        .Line("A0004 OK")
        // Shown again: the previews come from the cache, only UID 4 is asked again.
        .Expect(QStringLiteral("A0005 UID FETCH 1:4 ") + kItems)
        .Raw(FetchWithHeader(1, "UID 1 BODYSTRUCTURE " + QByteArray(kAlternative), "Subject: a\r\n\r\n"))
        .Raw(FetchWithHeader(2, "UID 2 BODYSTRUCTURE " + QByteArray(kMixedHtml), "Subject: b\r\n\r\n"))
        .Raw(FetchWithHeader(4, "UID 4 BODYSTRUCTURE " + QByteArray(kNestedHtml), "Subject: d\r\n\r\n"))
        .Line("A0005 OK")
        .Expect("A0006 UID FETCH 4 (UID BODY.PEEK[2.2]<0.16384>)")
        .Line("A0006 NO [UNAVAILABLE] later")
        // A folder without UIDVALIDITY neither uses nor fills the cache.
        .Expect(R"(A0007 SELECT "Other")")
        .Line("A0007 OK")
        .Expect(QStringLiteral("A0008 UID FETCH 1 ") + kItems)
        .Raw(FetchWithHeader(1, "UID 1 BODYSTRUCTURE " + QByteArray(kAlternative), "Subject: a\r\n\r\n"))
        .Line("A0008 OK")
        .Expect("A0009 UID FETCH 1 (UID BODY.PEEK[1]<0.16384>)")
        .Line("* 1 FETCH (UID 1 BODY[1]<0> \"quoted text\")")
        .Line("A0009 OK")
        .Expect(QStringLiteral("A0010 UID FETCH 1 ") + kItems)
        .Raw(FetchWithHeader(1, "UID 1 BODYSTRUCTURE " + QByteArray(kAlternative), "Subject: a\r\n\r\n"))
        .Line("A0010 OK")
        .Expect("A0011 UID FETCH 1 (UID BODY.PEEK[1]<0.16384>)")
        .Raw(Partial(1, "UID 1 BODY[1]<0>", "again", ""))
        .Line("A0011 OK");
    FServer.Start();
    auto client = MakeClient();
    client->Connect();
    client->SelectFolder(QStringLiteral("INBOX"));

    const QList<TImapMessageHeader> page = client->FetchMessagesByUidSet(QStringLiteral("1:4"), true);
    ASSERT_EQ(page.size(), 4);
    EXPECT_EQ(page[0].BodyPreview, QString::fromUtf8("Première ligne crème"));
    // The UID arrives after the literal. The text " UID 9 {3}" inside the literal is kept as
    // preview text, not read as an item or a literal size.
    EXPECT_EQ(page[1].BodyPreview, QStringLiteral("Bonjour & merci UID 9 {3}"));
    EXPECT_EQ(page[2].BodyPreview, QString());
    // NIL yields an empty preview, and A0006 shows that this empty result was not cached.
    EXPECT_EQ(page[3].BodyPreview, QString());

    // A refused preview fetch fails the whole listing, not just that one preview.
    EXPECT_EQ(ImapErrorOf([&] { client->FetchMessagesByUidSet(QStringLiteral("1:4"), true); }),
              QStringLiteral("Commande IMAP refusée : A0006 NO [UNAVAILABLE] later"));

    // This SELECT answer has no UIDVALIDITY. Previews are then fetched on every listing, and a
    // quoted string is accepted as the body as well as a literal.
    client->SelectFolder(QStringLiteral("Other"));
    EXPECT_EQ(client->FetchMessagesByUidSet(QStringLiteral("1"), true).value(0).BodyPreview,
              QStringLiteral("quoted text"));
    // "again" shows that the previous "quoted text" was not stored.
    EXPECT_EQ(client->FetchMessagesByUidSet(QStringLiteral("1"), true).value(0).BodyPreview, QStringLiteral("again"));
    Finish(client);
}

TEST(PreviewCache, LimitsAndCopies)
{
    // Two probes with no connection. Only the cache calls are used.
    TCacheProbe a(QStringLiteral("h"), 1, false, false, QString(), QString());
    TCacheProbe b(QStringLiteral("h"), 1, false, false, QString(), QString());
    QString text;

    // Without UIDVALIDITY nothing is stored or found.
    a.CachePreview(QStringLiteral("1"), QStringLiteral("x"));
    EXPECT_EQ(a.CacheSize(), 0);
    EXPECT_FALSE(a.TryGetCachedPreview(QStringLiteral("1"), text));

    a.Select(QStringLiteral("INBOX"), QStringLiteral("5"));
    // An empty preview is not stored.
    a.CachePreview(QStringLiteral("1"), QString());
    EXPECT_EQ(a.CacheSize(), 0);
    for (int i = 0; i < 5000; ++i)
        a.CachePreview(QString::number(i), QStringLiteral("p%1").arg(i));
    EXPECT_EQ(a.CacheSize(), 5000);
    // The entry past 5000 leaves only itself: the cache is emptied, not trimmed entry by entry.
    a.CachePreview(QStringLiteral("x"), QStringLiteral("last"));
    EXPECT_EQ(a.CacheSize(), 1);
    ASSERT_TRUE(a.TryGetCachedPreview(QStringLiteral("x"), text));
    EXPECT_EQ(text, QStringLiteral("last"));
    // Another folder or UIDVALIDITY has other keys.
    a.Select(QStringLiteral("INBOX"), QStringLiteral("6"));
    // The key includes the folder and UIDVALIDITY, so "x" stored under 5 is not found under 6.
    EXPECT_FALSE(a.TryGetCachedPreview(QStringLiteral("x"), text));

    // 3000 own entries and 2500 others: the own ones go first.
    for (int i = 0; i < 3000; ++i)
        a.CachePreview(QStringLiteral("a%1").arg(i), QStringLiteral("a"));
    b.Select(QStringLiteral("INBOX"), QStringLiteral("6"));
    for (int i = 0; i < 2500; ++i)
        b.CachePreview(QStringLiteral("b%1").arg(i), QStringLiteral("b"));
    EXPECT_EQ(a.CacheSize(), 3001);
    // Merging 3001 and 2500 would exceed 5000. The receiver then keeps only the copied entries,
    // 2500, and drops its own, including the one stored under validity 5. The source is left
    // unchanged.
    a.CopyPreviewCacheFrom(&b);
    EXPECT_EQ(a.CacheSize(), 2500);
    EXPECT_EQ(b.CacheSize(), 2500);
    ASSERT_TRUE(a.TryGetCachedPreview(QStringLiteral("b7"), text));
    EXPECT_EQ(text, QStringLiteral("b"));
    // Within the limit both are kept; itself and nothing change nothing.
    b.CachePreview(QStringLiteral("b7"), QStringLiteral("new"));
    TCacheProbe c(QStringLiteral("h"), 1, false, false, QString(), QString());
    c.Select(QStringLiteral("INBOX"), QStringLiteral("6"));
    c.CachePreview(QStringLiteral("c1"), QStringLiteral("c"));
    // 1 plus 2500 fits within the limit, so both sets are kept. Copying from itself or from
    // nullptr leaves the count at 2501.
    c.CopyPreviewCacheFrom(&b);
    c.CopyPreviewCacheFrom(&c);
    c.CopyPreviewCacheFrom(nullptr);
    EXPECT_EQ(c.CacheSize(), 2501);
    ASSERT_TRUE(c.TryGetCachedPreview(QStringLiteral("b7"), text));
    // The copy carries b's value at the time of the call, after b7 was set to "new".
    EXPECT_EQ(text, QStringLiteral("new"));
}

} // namespace
