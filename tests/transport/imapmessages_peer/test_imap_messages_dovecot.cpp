// Header lists, previews and message operations against a real Dovecot on
// 127.0.0.1, with seeded multipart messages and folders of hundreds.

#include "DovecotServer.h"
#include "TestPki.h"
#include "uClock.h"
#include "uImapClient.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QTimeZone>

#include <iostream>
#include <memory>
#include <ostream>

// Used by gtest when a failed assertion prints a QString. It wraps the text in quotes so that
// empty or blank values stay visible.
inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

namespace {

const QString kUser = QStringLiteral("alice");

// Builds a one-part quoted-printable text message with CRLF line ends. ASubject and ABody go in as
// given, so callers pass encoded words, folded lines or QP escapes such as "=C3=A8" themselves.
// The byte size of the result is the exact RFC822.SIZE the first test expects.
QByteArray Plain(const QByteArray &ASubject, const QByteArray &ABody = "Bonjour.")
{
    return "From: Bob <bob@example.org>\r\nTo: alice@example.org\r\nSubject: " + ASubject
           + "\r\nDate: Tue, 1 Jul 2025 10:00:00 +0200\r\nMIME-Version: 1.0\r\n"
             "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
           + ABody + "\r\n";
}

// Multipart/mixed with the HTML text as part 1 and a base64 PDF as part 2. The attachment name
// holds "UID 99 (" inside a quoted string, so a response parser that splits on bare tokens or
// parentheses would misread it. For the HTML, which has a style block and the double-escaped
// "&amp;amp;", the tests expect the preview "Voir & signer".
QByteArray WithAttachment(const QByteArray &ASubject)
{
    return "From: =?utf-8?Q?Ren=C3=A9e?= <renee@example.org>\r\nTo: alice@example.org\r\nSubject: " + ASubject
           + "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
             "--b1\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
             "<html><style>p{color:red}</style><p>Voir &amp;amp; signer</p></html>\r\n"
             "--b1\r\nContent-Type: application/pdf; name=\"UID 99 (copie.pdf\"\r\n"
             "Content-Disposition: attachment; filename=\"UID 99 (copie.pdf\"\r\n"
             "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n--b1--\r\n";
}

// With ABase64Bytes 100: the text starts at 18 bytes and grows by 19 per step (37, 56, 75, 94,
// 113), stopping at 113. Base64 makes that 152 characters, wrapped into two lines of 76.
QByteArray Alternative(const QByteArray &ASubject, int ABase64Bytes)
{
    // A base64 text part larger than what a preview fetches.
    QByteArray text = "Texte en base64 : ";
    // The loop stops at the first size that reaches ABase64Bytes, so the text can exceed it by up
    // to 18 bytes.
    while (text.size() < ABase64Bytes)
        text += "la suite du texte. ";
    QByteArray encoded = text.toBase64();
    QByteArray wrapped;
    // Lines of 76 characters keep each encoded line within the MIME limit. The final line may be
    // shorter.
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        wrapped += encoded.mid(i, 76) + "\r\n";
    return "From: bob@example.org\r\nSubject: " + ASubject
           + "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=\"b2\"\r\n\r\n"
             "--b2\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
           + wrapped + "--b2\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>html</p>\r\n--b2--\r\n";
}

// Prints the current test's name and then every debug log entry that mentions "IMAP ". Each entry
// loses its first 14 characters and is cut to 200, so the protocol exchange of a test can be read
// after a run.
void PrintTrace(const TImapClient &AClient)
{
    std::cout << "---- " << ::testing::UnitTest::GetInstance()->current_test_info()->name() << '\n';
    for (const QString &line : AClient.DebugLog()) {
        if (line.contains(QStringLiteral("IMAP ")))
            std::cout << "  " << line.mid(14).left(200).toStdString() << '\n';
    }
}

// Counts log entries, not occurrences: an entry holding AText twice still adds one. The tests use
// it to assert how many commands of a given form went to the server.
qsizetype CountTrace(const TImapClient &AClient, const QString &AText)
{
    qsizetype n = 0;
    for (const QString &line : AClient.DebugLog())
        n += line.contains(AText) ? 1 : 0;
    return n;
}

// Turns UIDs into an IMAP UID set such as "3,7,9". An empty list gives an empty string.
QString Join(const QList<quint32> &AUids)
{
    QStringList parts;
    for (quint32 uid : AUids)
        parts.append(QString::number(uid));
    return parts.join(QLatin1Char(','));
}

// Keys headers by their UID string. A duplicate UID replaces the earlier entry, so the size checks
// on the result count distinct UIDs.
QHash<QString, TImapMessageHeader> ByUid(const QList<TImapMessageHeader> &AHeaders)
{
    QHash<QString, TImapMessageHeader> map;
    for (const TImapMessageHeader &h : AHeaders)
        map.insert(h.Uid, h);
    return map;
}

// One Dovecot server and one trust scope are shared by every test of the suite. Each test gets its
// own clock, a Reset mailbox for kUser and at most one traced client.
class DovecotMessagesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The trust scope is created before the server and deleted after it, in the reverse order
        // in TearDownTestSuite.
        FTrust = new TestPki::ScopedTrust();
        FImap = new DovecotServer();
    }
    static void TearDownTestSuite()
    {
        delete FImap;
        delete FTrust;
    }
    void SetUp() override
    {
        // The global clock points at this test's FClock only while the test runs. TearDown clears
        // it after the last client call.
        SetGlobalClock(&FClock);
        // The tests assert exact counts in INBOX (23, 458, ...). This relies on Reset giving each
        // test the same starting mailbox.
        FImap->Reset(kUser);
    }
    void TearDown() override
    {
        // Only the session made by Connect is traced and logged out here. Sessions built inline
        // inside a test (spare, other) handle their own logout.
        if (FClient) {
            PrintTrace(*FClient);
            FClient->Logout();
        }
        SetGlobalClock(nullptr);
    }

    TImapClient &Connect()
    {
        // The two flags pick implicit TLS without STARTTLS on the IMAPS port, with the same fixed
        // password the inline sessions use.
        FClient = std::make_unique<TImapClient>(FImap->Host(), FImap->ImapsPort(), true, false, kUser,
                                                QStringLiteral("secret"));
        FClient->Connect();
        return *FClient;
    }

    TManualClock FClock;
    std::unique_ptr<TImapClient> FClient;
    static inline TestPki::ScopedTrust *FTrust = nullptr;
    static inline DovecotServer *FImap = nullptr;
};

TEST_F(DovecotMessagesTest, PagesFlagsCategoriesAndAttachmentMarks)
{
    // 20 plain messages, then three special ones, give the 23 the SELECT must report.
    QList<QByteArray> bulk;
    for (int i = 1; i <= 20; ++i)
        bulk.append(Plain("Message " + QByteArray::number(i)));
    // The test takes plain[i] to be the UID of "Message i+1", relying on SeedMany returning UIDs
    // in seeding order.
    const QList<quint32> plain = FImap->SeedMany(kUser, QStringLiteral("INBOX"), bulk);
    // The subject imitates FETCH response items (UID, FLAGS, RFC822.SIZE, BODYSTRUCTURE). The
    // checks below prove it is read only as a subject and changes neither the UID, the flags, the
    // size nor the attachment mark.
    const quint32 hostile = FImap->Seed(kUser, QStringLiteral("INBOX"),
                                        Plain("Re: UID 42 FLAGS (\\Seen) RFC822.SIZE 7 BODYSTRUCTURE (\"x\")"));
    // Two Q-encoded words folded over a CRLF and a space: the folding whitespace between them is
    // dropped and "_" stands for a space, giving "Pièce jointe". The keyword "Suivi_client" is
    // expected back as the category "Suivi client". The internal date 02:44:25 -0700 is 09:44:25
    // UTC.
    const quint32 attached = FImap->Seed(kUser, QStringLiteral("INBOX"), WithAttachment("=?utf-8?Q?Pi=C3=A8ce?=\r\n "
                                                                                        "=?utf-8?Q?_jointe?="),
                                         {QStringLiteral("\\Seen"), QStringLiteral("\\Flagged"),
                                          QStringLiteral("Suivi_client"), QStringLiteral("$Forwarded")},
                                         QStringLiteral("17-Jul-2024 02:44:25 -0700"));
    const quint32 alternative = FImap->Seed(kUser, QStringLiteral("INBOX"), Alternative("Alternative", 100));

    TImapClient &client = Connect();
    const TImapFolderStatus status = client.SelectFolder(QStringLiteral("INBOX"));
    ASSERT_EQ(status.ExistsCount, 23);

    // Pages by sequence numbers: the first ten, then from 21 to the end.
    const QList<TImapMessageHeader> first = client.FetchMessageList(1, 10, false);
    ASSERT_EQ(first.size(), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(first[i].Uid, QString::number(plain[i]));
        EXPECT_EQ(first[i].Subject, QStringLiteral("Message %1").arg(i + 1));
        EXPECT_EQ(first[i].FromAddress, QStringLiteral("Bob <bob@example.org>"));
        EXPECT_FALSE(first[i].Seen);
        EXPECT_FALSE(first[i].HasAttachment);
        // Each Plain message is well over 100 bytes from its headers alone.
        EXPECT_GT(first[i].SizeBytes, 100);
    }
    const QList<TImapMessageHeader> last = client.FetchMessageList(21, 0, false);
    ASSERT_EQ(last.size(), 3);

    const TImapMessageHeader &h = last[0];
    EXPECT_EQ(h.Uid, QString::number(hostile));
    EXPECT_FALSE(h.Seen);
    EXPECT_FALSE(h.HasAttachment);
    EXPECT_EQ(h.Subject, QStringLiteral("Re: UID 42 FLAGS (\\Seen) RFC822.SIZE 7 BODYSTRUCTURE (\"x\")"));
    // The reported size must equal the seeded bytes exactly, so 7 in the subject must not be taken
    // as the size.
    EXPECT_EQ(h.SizeBytes, Plain("Re: UID 42 FLAGS (\\Seen) RFC822.SIZE 7 BODYSTRUCTURE (\"x\")").size());

    const TImapMessageHeader &a = last[1];
    EXPECT_EQ(a.Uid, QString::number(attached));
    EXPECT_TRUE(a.Seen);
    EXPECT_TRUE(a.Flagged);
    EXPECT_TRUE(a.HasAttachment);
    EXPECT_EQ(a.Categories, QStringLiteral("Suivi client"));
    EXPECT_EQ(a.Subject, QString::fromUtf8("Pièce jointe"));
    EXPECT_EQ(a.FromAddress, QString::fromUtf8("Renée <renee@example.org>"));
    // Dovecot keeps the instant and reports it in UTC.
    EXPECT_EQ(a.InternalDate, QStringLiteral("17-Jul-2024 09:44:25 +0000"));
    EXPECT_FALSE(last[2].HasAttachment);

    // By UID set, light headers and the attachment scan.
    const QString set = Join({plain[3], hostile, attached, alternative});
    const QHash<QString, TImapMessageHeader> byUid = ByUid(client.FetchMessagesByUidSet(set, false));
    ASSERT_EQ(byUid.size(), 4);
    EXPECT_EQ(byUid.value(QString::number(plain[3])).Subject, QStringLiteral("Message 4"));
    EXPECT_TRUE(byUid.value(QString::number(attached)).HasAttachment);
    // Light headers do not work out attachments: even the message with a PDF comes back with
    // HasAttachment false.
    const QList<TImapMessageHeader> light = client.FetchMessageHeadersLight(set);
    ASSERT_EQ(light.size(), 4);
    for (const TImapMessageHeader &l : light)
        EXPECT_FALSE(l.HasAttachment);
    QHash<QString, bool> marks;
    // FetchAttachmentFlags yields one (UID, mark) pair per message of the sequence set, 23 for
    // "1:*". Only the mixed message with the PDF is marked. The alternative with an HTML part is
    // not.
    for (const auto &pair : client.FetchAttachmentFlags(QStringLiteral("1:*")))
        marks.insert(pair.first, pair.second);
    ASSERT_EQ(marks.size(), 23);
    EXPECT_TRUE(marks.value(QString::number(attached)));
    // The default of true makes a UID missing from the result fail the check instead of passing as
    // false.
    EXPECT_FALSE(marks.value(QString::number(alternative), true));
    EXPECT_FALSE(marks.value(QString::number(hostile), true));
}

TEST_F(DovecotMessagesTest, PreviewsFetchedOnceThenFromTheCache)
{
    // The "=\r\n" soft line break joins "crè" and "me", so the preview reads "crème".
    const quint32 qp = FImap->Seed(kUser, QStringLiteral("INBOX"), Plain("QP", "Premi=C3=A8re ligne cr=C3=A8=\r\nme"));
    const quint32 html = FImap->Seed(kUser, QStringLiteral("INBOX"), WithAttachment("HTML"));
    // Its base64 text part, about 53 000 characters for 40 000 bytes of text, is larger than the
    // 16384-byte window the partial fetch below asks for.
    const quint32 big = FImap->Seed(kUser, QStringLiteral("INBOX"), Alternative("Base64", 40000));
    const quint32 other = FImap->Seed(kUser, QStringLiteral("INBOX"), Plain("Autre"));

    TImapClient &client = Connect();
    client.SelectFolder(QStringLiteral("INBOX"));
    const QString set = Join({qp, html, big});
    const QHash<QString, TImapMessageHeader> page = ByUid(client.FetchMessagesByUidSet(set, true));
    ASSERT_EQ(page.size(), 3);
    EXPECT_EQ(page.value(QString::number(qp)).BodyPreview, QString::fromUtf8("Première ligne crème"));
    EXPECT_EQ(page.value(QString::number(html)).BodyPreview, QStringLiteral("Voir & signer"));
    const QString bigPreview = page.value(QString::number(big)).BodyPreview;
    EXPECT_TRUE(bigPreview.startsWith(QStringLiteral("Texte en base64 : la suite du texte."))) << bigPreview.toStdString();
    // The preview is cut to 220 characters even though far more text was fetched.
    EXPECT_EQ(bigPreview.size(), 220);
    // For these three messages, exactly one command carries the 16384-byte partial body fetch.
    const qsizetype partialFetches = CountTrace(client, QStringLiteral("BODY.PEEK[1]<0.16384>"));
    EXPECT_EQ(partialFetches, 1);

    // Shown again: no second fetch of the bodies; the new message gets its own.
    const QHash<QString, TImapMessageHeader> again =
        ByUid(client.FetchMessagesByUidSet(set + QLatin1Char(',') + QString::number(other), true));
    EXPECT_EQ(again.value(QString::number(html)).BodyPreview, QStringLiteral("Voir & signer"));
    EXPECT_EQ(again.value(QString::number(other)).BodyPreview, QStringLiteral("Bonjour."));
    // One more partial fetch after the second call: the three cached messages are not fetched
    // again.
    EXPECT_EQ(CountTrace(client, QStringLiteral("BODY.PEEK[1]<0.16384>")), 2);
    // The message not yet seen gets a UID FETCH of its own.
    EXPECT_EQ(CountTrace(client, QStringLiteral("UID FETCH %1 (UID BODY.PEEK").arg(other)), 1);

    // A spare session takes the cache over and fetches nothing either.
    TImapClient spare(FImap->Host(), FImap->ImapsPort(), true, false, kUser, QStringLiteral("secret"));
    // The cache is copied before Connect. The spare session then sends no BODY.PEEK[1] at all for
    // the same set.
    spare.CopyPreviewCacheFrom(&client);
    spare.Connect();
    spare.SelectFolder(QStringLiteral("INBOX"));
    EXPECT_EQ(ByUid(spare.FetchMessagesByUidSet(set, true)).value(QString::number(qp)).BodyPreview,
              QString::fromUtf8("Première ligne crème"));
    EXPECT_EQ(CountTrace(spare, QStringLiteral("BODY.PEEK[1]")), 0);
    spare.Logout();

    // Previews never mark a message seen.
    for (const TImapMessageHeader &h : client.FetchMessageList(1, 0, false))
        EXPECT_FALSE(h.Seen) << h.Uid.toStdString();
}

TEST_F(DovecotMessagesTest, FlagsSearchesBytesAndAppend)
{
    const QByteArray mime = WithAttachment("Octets exacts");
    const quint32 uid = FImap->Seed(kUser, QStringLiteral("INBOX"), mime);
    FImap->Seed(kUser, QStringLiteral("INBOX"), Plain("Autre sujet"));
    TImapClient &client = Connect();
    client.SelectFolder(QStringLiteral("INBOX"));
    const QString u = QString::number(uid);

    client.SetSeen(u, true);
    client.SetFlagged(u, true);
    // A category with a non-ASCII letter and a space goes through the keyword encoding. It is read
    // back as "Été 2025", joined to the other by "; ".
    client.SetCategoryKeyword(u, QString::fromUtf8("Été 2025"), true);
    client.SetCategoryKeyword(u, QStringLiteral("Suivi client"), true);
    TImapMessageHeader h = client.FetchMessagesByUidSet(u, false).value(0);
    EXPECT_TRUE(h.Seen);
    EXPECT_TRUE(h.Flagged);
    EXPECT_EQ(h.Categories, QString::fromUtf8("Été 2025; Suivi client"));
    // SEARCH takes the encoded keyword, so the search must use EncodeCategoryKeyword with the same
    // display name.
    EXPECT_EQ(client.SearchUidsByCriteria(QStringLiteral("KEYWORD ")
                                          + TImapClient::EncodeCategoryKeyword(QStringLiteral("Suivi client"))),
              QStringList({u}));
    // Removing one category leaves the other in place, and clearing \Seen takes effect.
    client.SetCategoryKeyword(u, QString::fromUtf8("Été 2025"), false);
    client.SetSeen(u, false);
    h = client.FetchMessagesByUidSet(u, false).value(0);
    EXPECT_FALSE(h.Seen);
    EXPECT_EQ(h.Categories, QStringLiteral("Suivi client"));

    EXPECT_EQ(client.SearchSubjectFromUids(QStringLiteral("exacts")), QStringList({u}));
    EXPECT_EQ(client.SearchTextUids(QStringLiteral("signer")), QStringList({u}));
    EXPECT_EQ(client.SearchUidsByCriteria(QStringLiteral("SUBJECT \"absent\"")), QStringList());

    // An empty section means the whole message, and 0 means no limit: the bytes must equal what
    // was seeded. A limit of 10 returns only the first 10 bytes.
    EXPECT_EQ(client.FetchMessageMimeBytes(u, QString(), 0), mime);
    EXPECT_EQ(client.FetchMessageMimeBytes(u, QString(), 10), mime.left(10));
    // Section "2" is the PDF part, returned still base64-encoded, not decoded.
    EXPECT_EQ(client.FetchMessageMimeBytes(u, QStringLiteral("2"), 0), QByteArray("JVBERi0xLjQK"));
    // \Seen was cleared above and stays cleared, so these raw fetches do not mark the message
    // read.
    EXPECT_FALSE(client.FetchMessagesByUidSet(u, false).value(0).Seen);
    try {
        // No message has UID 9999. The client raises EImapError rather than returning empty bytes.
        client.FetchMessageMimeBytes(QStringLiteral("9999"), QString(), 0);
        ADD_FAILURE() << "no error";
    } catch (const EImapError &e) {
        EXPECT_TRUE(e.Message().startsWith(QString::fromUtf8("FETCH UID 9999 : aucun contenu reçu ("))) << e.Message().toStdString();
    }

    // APPEND gives the new UID, with the seen flag and the date asked for.
    const QByteArray sent = Plain("Envoi", "Le texte envoy=C3=A9.");
    // 2024-03-05 08:09:10 UTC, which Dovecot must report back unchanged as "05-Mar-2024 08:09:10
    // +0000".
    QDateTime when(QDate(2024, 3, 5), QTime(8, 9, 10), QTimeZone::utc());
    const QString newUid = client.AppendMessage(QStringLiteral("Sent"), sent, true, FormatImapInternalDate(when));
    ASSERT_FALSE(newUid.isEmpty());
    // APPEND to another folder leaves the selected folder unchanged.
    EXPECT_EQ(client.SelectedFolder(), QStringLiteral("INBOX"));
    client.SelectFolder(QStringLiteral("Sent"));
    const TImapMessageHeader appended = client.FetchMessagesByUidSet(newUid, false).value(0);
    EXPECT_EQ(appended.Uid, newUid);
    EXPECT_TRUE(appended.Seen);
    EXPECT_EQ(appended.InternalDate, QStringLiteral("05-Mar-2024 08:09:10 +0000"));
    EXPECT_EQ(client.FetchMessageMimeBytes(newUid, QString(), 0), sent);
    const QString plainUid = client.AppendMessage(QStringLiteral("Sent"), Plain("Sans drapeau"), false, QString());
    // A second APPEND to the same folder gets the next UID, newUid + 1.
    EXPECT_EQ(plainUid.toLongLong(), newUid.toLongLong() + 1);
    EXPECT_FALSE(client.FetchMessagesByUidSet(plainUid, false).value(0).Seen);
    try {
        // Appending to a folder that does not exist fails, and the error text carries the server's
        // TRYCREATE code. Afterwards the session is still logged in.
        client.AppendMessage(QStringLiteral("Absent"), sent, false, QString());
        ADD_FAILURE() << "no error";
    } catch (const EImapError &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("TRYCREATE"))) << e.Message().toStdString();
    }
    EXPECT_TRUE(client.LoggedIn());
}

TEST_F(DovecotMessagesTest, MessageDeliveredAfterTheSelectIsFetched)
{
    FImap->Seed(kUser, QStringLiteral("INBOX"), Plain("Avant"));
    TImapClient &client = Connect();
    client.SelectFolder(QStringLiteral("INBOX"));
    // Another session lists the new message; this one was selected before it came.
    const QByteArray late = Plain("Arrivé après");
    // Seeded after the SELECT, so this session has not been told of it when the fetch by UID is
    // sent.
    const quint32 uid = FImap->Seed(kUser, QStringLiteral("INBOX"), late);
    EXPECT_EQ(client.FetchMessageMimeBytes(QString::number(uid), QString(), 0), late);
    // Reaching the late message does not leave the client on another folder.
    EXPECT_EQ(client.SelectedFolder(), QStringLiteral("INBOX"));
}

// Whether a message is still there, after another connection removed it.
TEST_F(DovecotMessagesTest, MessageExistsFollowsAnExpungeOfAnotherConnection)
{
    const QString kept = QString::number(FImap->Seed(kUser, QStringLiteral("INBOX"), Plain("Reste")));
    const QString gone = QString::number(FImap->Seed(kUser, QStringLiteral("INBOX"), Plain("Part")));
    TImapClient &client = Connect();
    client.SelectFolder(QStringLiteral("INBOX"));
    // The message exists before the other session removes it.
    EXPECT_TRUE(client.MessageExists(gone));
    {
        TImapClient other(FImap->Host(), FImap->ImapsPort(), true, false, kUser, QStringLiteral("secret"));
        other.Connect();
        other.SelectFolder(QStringLiteral("INBOX"));
        // The second argument true expunges at once, unlike the false used in the bulk test below.
        other.DeleteMessage(gone, true);
        other.Logout();
    }
    EXPECT_FALSE(client.MessageExists(gone));
    EXPECT_TRUE(client.MessageExists(kept));
    // An unknown UID, an empty string, letters, text shaped like extra FETCH items and a signed
    // number all give false. None of them ends the session.
    for (const char *uid : {"9999", "", "abc", "1 (BODY[])", "+1"})
        EXPECT_FALSE(client.MessageExists(QString::fromLatin1(uid))) << uid;
    EXPECT_TRUE(client.LoggedIn());
}

TEST_F(DovecotMessagesTest, CopyMoveAndDeleteSingleAndInBulk)
{
    QList<QByteArray> messages;
    // 460 messages, so the 400-message move below needs more than one chunk.
    for (int i = 0; i < 460; ++i)
        messages.append(Plain("Lot " + QByteArray::number(i)));
    const QList<quint32> uids = FImap->SeedMany(kUser, QStringLiteral("INBOX"), messages);
    QHash<QString, QString> subjectOf;
    for (int i = 0; i < uids.size(); ++i)
        subjectOf.insert(QString::number(uids[i]), QStringLiteral("Lot %1").arg(i));

    TImapClient &client = Connect();
    client.SelectFolder(QStringLiteral("INBOX"));

    // Single message: copy, move, delete.
    const QString first = QString::number(uids[0]);
    const QString copied = client.CopyMessageGetUid(first, QStringLiteral("Junk"));
    ASSERT_FALSE(copied.isEmpty());
    const QString moved = client.MoveMessageGetUid(QString::number(uids[1]), QStringLiteral("Junk"));
    ASSERT_FALSE(moved.isEmpty());
    // After one copy (which keeps the original), one move and one delete, 460 - 2 = 458 remain.
    client.DeleteMessage(QString::number(uids[2]), true);
    EXPECT_EQ(client.SelectFolder(QStringLiteral("INBOX")).ExistsCount, 458);

    // Another client marks a message deleted without expunging it: our
    // expunges leave it alone.
    {
        TImapClient other(FImap->Host(), FImap->ImapsPort(), true, false, kUser, QStringLiteral("secret"));
        other.Connect();
        other.SelectFolder(QStringLiteral("INBOX"));
        // False marks uids[459] \Deleted without an expunge. The UID EXPUNGEs of this session must
        // not remove it.
        other.DeleteMessage(QString::number(uids[459]), false);
        other.Logout();
    }

    // Bulk move of 400 in an order of our own, then bulk delete of 50.
    QStringList toMove;
    // Descending order from 402 to 3, 400 UIDs. The returned new UIDs must follow this order and
    // not UID order, which the loop over the Trash checks.
    for (int i = 402; i >= 3; --i)
        toMove.append(QString::number(uids[i]));
    const QStringList newUids = client.MoveMessagesGetUids(toMove, QStringLiteral("Trash"));
    ASSERT_EQ(newUids.size(), 400);
    QStringList toDelete;
    // uids[403] to uids[452], 50 messages.
    for (int i = 403; i < 453; ++i)
        toDelete.append(QString::number(uids[i]));
    client.DeleteMessages(toDelete, true);

    const TImapFolderStatus inbox = client.SelectFolder(QStringLiteral("INBOX"));
    // 8 remain: uids[0] plus uids[453] to uids[459], including the one marked by the other
    // session.
    EXPECT_EQ(inbox.ExistsCount, 458 - 400 - 50);
    const QHash<QString, TImapMessageHeader> left = ByUid(client.FetchMessageList(1, 0, false));
    EXPECT_TRUE(left.contains(first));
    EXPECT_TRUE(left.value(QString::number(uids[459])).Deleted);

    // Every new UID in the Trash holds the message that was moved there.
    client.SelectFolder(QStringLiteral("Trash"));
    const QHash<QString, TImapMessageHeader> trash = ByUid(client.FetchMessageList(1, 0, false));
    ASSERT_EQ(trash.size(), 400);
    // newUids[i] must be the Trash UID of toMove[i]. Subjects are compared through subjectOf,
    // built from the seeding order.
    for (qsizetype i = 0; i < toMove.size(); ++i) {
        ASSERT_FALSE(newUids[i].isEmpty()) << i;
        EXPECT_EQ(trash.value(newUids[i]).Subject, subjectOf.value(toMove[i])) << i;
    }
    client.SelectFolder(QStringLiteral("Junk"));
    const QHash<QString, TImapMessageHeader> junk = ByUid(client.FetchMessageList(1, 0, false));
    EXPECT_EQ(junk.value(copied).Subject, QStringLiteral("Lot 0"));
    EXPECT_EQ(junk.value(moved).Subject, QStringLiteral("Lot 1"));
    // Two moves at most of 200 each, with one expunge each for the move and
    // one per chunk for the delete, each naming its own messages.
    EXPECT_EQ(CountTrace(*FClient, QStringLiteral(" UID COPY ")), 4);
    EXPECT_EQ(CountTrace(*FClient, QStringLiteral(" UID EXPUNGE ")), 2 + 2 + 1);
}

} // namespace
