// A JMAP account driven through the mail-session interface, against a real
// Cyrus server with a seeded account.

#include "TestEnv.h"
#include "CyrusJmapServer.h"
#include "SmtpTestServer.h"
#include "TestPki.h"
#include "uJmapImapAdapter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDateTime>

using ::testing::HasSubstr;

namespace {

// Number of messages seeded into alice's inbox once for the whole suite. Expected counts are
// derived from it: indices 0, 3, …, 297 are read, so 300 / 3 = 100 are seen and 200 are unseen.
constexpr int Seeded = 300;

// Builds a minimal plain-text message. The Message-ID is the subject in hex, so two calls with the
// same subject, body and recipient give identical bytes. The copy lookup and the same-bytes draft
// checks depend on that.
QByteArray Message(const QByteArray &subject, const QByteArray &body = "Bonjour.",
                   const QByteArray &to = "alice@localhost")
{
    // Every line ends in CRLF. The fixed Date header is what the tests later read back as
    // DateHeader, with its +0100 offset kept.
    return "From: Bob Martin <bob@example.org>\r\n"
           "To: " + to + "\r\n"
           "Subject: " + subject + "\r\n"
           "Date: Mon, 07 Dec 2026 10:00:00 +0100\r\n"
           "Message-ID: <" + subject.toHex() + "@example.org>\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n"
           "Content-Transfer-Encoding: 8bit\r\n"
           "\r\n" + body + "\r\n";
}

QByteArray SeedSubject(int i)
{
    // Pads the number to three digits, for example 7 gives "Message 007" and 123 gives "Message
    // 123".
    return "Message " + QByteArray::number(i).rightJustified(3, '0');
}

// Seed message i arrived i minutes after 2026-01-01 00:00 UTC.
QString SeedReceived(int i)
{
    // Seed i arrives i minutes after midnight UTC. For example, i = 1 gives 00:01:00, which is the
    // InternalDate checked later. The value is formatted by the adapter's own converter so it
    // matches what the adapter parses back.
    return TJmapImapAdapter::UnixSecondsToIso(QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch()
                                              + qint64(i) * 60);
}

// Keeps the order of the headers, so tests can compare subjects in folder order.
QStringList Subjects(const QList<TImapMessageHeader> &headers)
{
    QStringList out;
    for (const TImapMessageHeader &h : headers)
        out << h.Subject;
    return out;
}

QStringList Names(const QList<TImapFolder> &folders)
{
    QStringList out;
    for (const TImapFolder &f : folders)
        out << f.Name;
    return out;
}

// Runs f and returns the text of the EJmapError it throws. Tests use this to compare the exact
// French error messages.
QString ErrorOf(const std::function<void()> &f)
{
    return testenv::ErrorOf<EJmapError>(f);
}

// Fixture that shares one SMTP sink, one Cyrus server and the seeded inbox across every test in
// the suite. Because the state is shared, INBOX must still hold Seeded messages in later tests.
// Tests that add mail mostly do it in folders they create and delete themselves.
class CyrusAdapter : public ::testing::Test
{
protected:
    // The SMTP sink starts first, in plain mode with no authentication, because the Cyrus server
    // is configured with its port to relay submissions.
    static void SetUpTestSuite()
    {
        SmtpOptions o;
        o.Mode = SmtpOptions::EMode::Plain;
        o.RequireAuth = false;
        Smtp = new SmtpTestServer(o);
        Cyrus = new CyrusJmapServer({.SmtpPort = Smtp->Port()});
        Cyrus->AddUser(QStringLiteral("alice"));

        // Seeded inbox: every third message read, every tenth flagged.
        TJmapClient c(Cyrus->BaseUrl(), QStringLiteral("alice"), QStringLiteral("pw"));
        // A raw JMAP client does the seeding. It trusts the test CA and uses the longer seeding
        // timeout, since it makes hundreds of uploads and imports.
        c.SetCaFile(TestPki::Instance().CaFile());
        c.SetResponseTimeoutMs(CyrusJmapServer::SeedingResponseMs);
        c.Connect();
        // The inbox is found by its role, not by its display name.
        QString inbox;
        for (const TJmapMailbox &m : c.GetMailboxes())
            if (m.Role == u"inbox")
                inbox = m.Id;
        // Keywords come from the index. i = 0 and i = 30 get both $seen and $flagged, so of the 30
        // flagged messages, the 10 that are multiples of 30 are read and 20 are unread. Only index
        // 123 gets the rare word for the text search.
        for (int i = 0; i < Seeded; ++i) {
            QStringList keywords;
            if (i % 3 == 0)
                keywords << QStringLiteral("$seen");
            if (i % 10 == 0)
                keywords << QStringLiteral("$flagged");
            const QByteArray body = i == 123 ? "Le mot rare est zanzibar." : "Bonjour.";
            // SeedIds[i] keeps the email id of seed i. The adapter reports this id as the
            // message's Uid, so tests compare Uids against it.
            SeedIds.append(c.ImportEmail(c.UploadBlob(Message(SeedSubject(i), body)), inbox, keywords,
                                         SeedReceived(i)));
        }
    }
    // The Cyrus server is deleted before the SMTP sink it relays to. The pointers are then reset
    // and the ids cleared.
    static void TearDownTestSuite()
    {
        delete Cyrus;
        delete Smtp;
        Cyrus = nullptr;
        Smtp = nullptr;
        SeedIds.clear();
    }
    std::unique_ptr<TJmapImapAdapter> Adapter()
    {
        // Each test gets a fresh adapter, connected as alice over TLS with the test CA. The
        // unique_ptr destroys it when the test ends.
        auto a = std::make_unique<TJmapImapAdapter>(Cyrus->BaseUrl(), QStringLiteral("alice"), QStringLiteral("pw"));
        a->SetCaFile(TestPki::Instance().CaFile());
        a->Connect();
        return a;
    }
    // Messages in a folder, by subject, oldest first.
    static QStringList SubjectsIn(TJmapImapAdapter &a, const QString &folder)
    {
        // An empty folder gives an empty list without a fetch. Otherwise the range (1, 0) reads
        // the whole folder, as shown by the 300-message fetch below.
        const TImapFolderStatus s = a.SelectFolder(folder);
        return s.ExistsCount == 0 ? QStringList() : Subjects(a.FetchMessageList(1, 0, false));
    }

    // Static members, because they are built in SetUpTestSuite and shared by every test instance.
    static SmtpTestServer *Smtp;
    static CyrusJmapServer *Cyrus;
    static QStringList SeedIds;
};

SmtpTestServer *CyrusAdapter::Smtp = nullptr;
CyrusJmapServer *CyrusAdapter::Cyrus = nullptr;
QStringList CyrusAdapter::SeedIds;

} // namespace

TEST_F(CyrusAdapter, SessionAndSpecialFolders)
{
    auto a = Adapter();
    EXPECT_TRUE(a->LoggedIn());
    const QStringList names = Names(a->ListFolders());
    // The special folders are expected under these exact names in the folder list.
    for (const char *n : {"INBOX", "Sent", "Drafts", "Trash", "Junk"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(n))) << n << " in " << names.join(u',').toStdString();
    EXPECT_EQ(a->FindSentFolderName(), QStringLiteral("Sent"));
    EXPECT_EQ(a->FindTrashFolderName(), QStringLiteral("Trash"));
    EXPECT_EQ(a->FindJunkFolderName(), QStringLiteral("Junk"));
    EXPECT_EQ(a->FindDraftsFolderName(), QStringLiteral("Drafts"));
    // After Logout, LoggedIn turns false.
    a->Logout();
    EXPECT_FALSE(a->LoggedIn());
}

TEST_F(CyrusAdapter, PagesOfTheSeededInbox)
{
    auto a = Adapter();
    // Lowercase "inbox" is accepted, and SelectedFolder echoes back the spelling that was passed.
    const TImapFolderStatus s = a->SelectFolder(QStringLiteral("inbox"));
    EXPECT_EQ(s.ExistsCount, Seeded);
    EXPECT_EQ(s.UidValidity, QStringLiteral("1"));
    // UidNext is one more than the Unix time of the newest seed. Seed 299 arrived 17940 seconds
    // after midnight on 2026-01-01, so UidNext is that time plus 1. UidValidity is fixed at "1".
    EXPECT_EQ(s.UidNext, TJmapImapAdapter::IsoToUnixSeconds(SeedReceived(Seeded - 1)) + 1);
    EXPECT_EQ(a->SelectedFolder(), QStringLiteral("inbox"));
    EXPECT_EQ(a->GetUidNext(QStringLiteral("INBOX")), s.UidNext);
    // 300 - 300 / 3 = 200 unread messages. The uppercase folder name gives the same folder as the
    // lowercase one above.
    EXPECT_EQ(a->GetUnseenCount(QStringLiteral("INBOX")), Seeded - Seeded / 3);

    // The range (1, 0) returns all 300 messages, in seed order, with Uid, Seen and Flagged
    // matching what was seeded.
    const QList<TImapMessageHeader> all = a->FetchMessageList(1, 0, false);
    ASSERT_EQ(all.size(), Seeded);
    for (int i = 0; i < Seeded; ++i) {
        ASSERT_EQ(all[i].Subject, QString::fromLatin1(SeedSubject(i)));
        EXPECT_EQ(all[i].Uid, SeedIds[i]);
        EXPECT_EQ(all[i].Seen, i % 3 == 0);
        EXPECT_EQ(all[i].Flagged, i % 10 == 0);
    }
    // InternalDate is the received time in IMAP form, in UTC. DateHeader comes from the message's
    // own Date header.
    EXPECT_EQ(all[1].InternalDate, QStringLiteral("01-Jan-2026 00:01:00 +0000"));
    EXPECT_EQ(all[1].DateHeader, QStringLiteral("07-Dec-2026 10:00:00 +0100"));
    EXPECT_EQ(all[1].FromAddress, QStringLiteral("Bob Martin <bob@example.org>"));
    EXPECT_EQ(all[1].BodyPreview.trimmed(), QStringLiteral("Bonjour."));

    // from and to are 1-based positions. {250, 400} is cut off at 300, giving 51 messages starting
    // at index 249. {0, 3} returns the first three, like 1..3. A reversed range {10, 5} and a
    // range past the end {400, 500} return nothing.
    struct { int from, to; int first, count; } pages[] = {
        {1, 100, 0, 100}, {101, 200, 100, 100}, {250, 400, 249, 51}, {0, 3, 0, 3}, {10, 5, 0, 0}, {400, 500, 0, 0}};
    for (const auto &p : pages) {
        const QList<TImapMessageHeader> page = a->FetchMessageList(p.from, p.to, true);
        ASSERT_EQ(page.size(), p.count) << p.from << ".." << p.to;
        if (p.count > 0) {
            EXPECT_EQ(page.first().Uid, SeedIds[p.first]);
            EXPECT_EQ(page.last().Uid, SeedIds[p.first + p.count - 1]);
        }
    }

    // Counting unseen messages received after a time, and the IMAP-style refusal.
    EXPECT_EQ(a->GetUnseenCountFromUid(QStringLiteral("INBOX"), 5000), 0);
    // The threshold is 30 seconds after seed 269 arrived, so only seeds 270 to 299 count. Of those
    // 30, the ten multiples of 3 are read, which leaves 20 expected.
    const qint64 after = TJmapImapAdapter::IsoToUnixSeconds(SeedReceived(Seeded - 31)) + 30;
    int expected = 0;
    for (int i = Seeded - 30; i < Seeded; ++i)
        expected += i % 3 != 0;
    EXPECT_EQ(a->GetUnseenCountFromUid(QStringLiteral("INBOX"), after), expected);
}

TEST_F(CyrusAdapter, SearchesAndUidSets)
{
    auto a = Adapter();
    a->SelectFolder(QStringLiteral("INBOX"));
    // Counts the ids that match an IMAP-style criteria string in the selected folder.
    auto count = [&](const QString &criteria) { return a->SearchUidsByCriteria(criteria).size(); };
    EXPECT_EQ(count(QStringLiteral("ALL")), Seeded);
    EXPECT_EQ(count(QStringLiteral("SEEN")), Seeded / 3);
    EXPECT_EQ(count(QStringLiteral("unseen")), Seeded - Seeded / 3);
    // Case and surrounding spaces are ignored.
    EXPECT_EQ(count(QStringLiteral("  FLAGGED  ")), Seeded / 10);
    // Combined criteria must all match: 30 flagged minus the 10 that are also read gives 20.
    EXPECT_EQ(count(QStringLiteral("flagged unseen")), Seeded / 10 - Seeded / 30);
    // Every seed is a single text/plain part, so none has an attachment.
    EXPECT_EQ(count(QStringLiteral("NOATTACHMENT")), Seeded);
    EXPECT_EQ(count(QStringLiteral("HASATTACHMENT")), 0);
    // An unsupported token is refused and named in the error, whether it is a bare word or a date
    // criterion.
    EXPECT_EQ(ErrorOf([&] { a->SearchUidsByCriteria(QStringLiteral("UNSEEN keyword")); }),
              QStringLiteral("Critère de recherche non pris en charge pour JMAP : keyword"));
    EXPECT_EQ(ErrorOf([&] { a->SearchUidsByCriteria(QStringLiteral("SINCE 1-Jan-2026")); }),
              QStringLiteral("Critère de recherche non pris en charge pour JMAP : SINCE"));

    // Subject, sender and text searches are the server's index: they are
    // accepted here, and what they find is only checked to be in the folder.
    for (const QStringList &found : {a->SearchSubjectFromUids(QStringLiteral("Message 042")),
                                     a->SearchTextUids(QStringLiteral("zanzibar"))})
        for (const QString &id : found)
            EXPECT_TRUE(SeedIds.contains(id));

    // The set has a space after a comma, an empty element and a repeated id. The result keeps the
    // order and the duplicate and skips the empty element, giving 3 headers.
    const QString set = SeedIds[7] + QStringLiteral(", ") + SeedIds[9] + QStringLiteral(",,") + SeedIds[7];
    const QList<TImapMessageHeader> byId = a->FetchMessagesByUidSet(set, false);
    ASSERT_EQ(byId.size(), 3);
    EXPECT_EQ(Subjects(byId), QStringList({QStringLiteral("Message 007"), QStringLiteral("Message 009"),
                                           QStringLiteral("Message 007")}));
    // IMAP range syntax such as 1:* is refused with its own error.
    EXPECT_EQ(ErrorOf([&] { a->FetchMessagesByUidSet(QStringLiteral("1:*"), false); }),
              QStringLiteral("Plage d'identifiants non prise en charge pour JMAP."));

    // Copies of a message by its Message-ID and size.
    const QByteArray seven = Message(SeedSubject(7));
    // Rebuilds the Message-ID that Message() wrote for seed 7.
    const QString sevenId = QStringLiteral("<") + QString::fromLatin1(SeedSubject(7).toHex()) + QStringLiteral("@example.org>");
    // A copy must match both the Message-ID and the exact byte size. One byte more matches
    // nothing, and so do an unknown id or an empty id.
    EXPECT_EQ(a->FindMessageCopies(sevenId, seven.size()), QStringList{SeedIds[7]});
    EXPECT_TRUE(a->FindMessageCopies(sevenId, seven.size() + 1).isEmpty()) << "same id, other bytes";
    EXPECT_TRUE(a->FindMessageCopies(QStringLiteral("<nobody@example.org>"), seven.size()).isEmpty());
    EXPECT_TRUE(a->FindMessageCopies(QString(), seven.size()).isEmpty());

    // Whether a message is in the selected folder.
    EXPECT_TRUE(a->MessageExists(SeedIds[7]));
    // An unknown id and an empty id are both reported as absent.
    EXPECT_FALSE(a->MessageExists(QStringLiteral("Mabsent0000000000000000")));
    EXPECT_FALSE(a->MessageExists(QString()));
    // MessageExists only looks in the selected folder, and seed 7 lives only in INBOX.
    a->SelectFolder(QStringLiteral("Trash"));
    EXPECT_FALSE(a->MessageExists(SeedIds[7])) << "in another folder only";
    a->SelectFolder(QStringLiteral("INBOX"));
}

TEST_F(CyrusAdapter, FoldersWithNonAsciiNamesCreateRenameDelete)
{
    auto a = Adapter();
    // Folder paths given to the adapter use IMAP modified UTF-7 for each level, joined with "/".
    const QString ete = TImapClient::ImapUtf7Encode(QStringLiteral("Été 2026"));
    // Folders are created from parent to child, one level per call.
    a->CreateFolder(QStringLiteral("Archives"));
    a->CreateFolder(QStringLiteral("Archives/") + ete);
    a->CreateFolder(QStringLiteral("Archives/") + ete + QStringLiteral("/Reçus"));
    QList<TImapFolder> folders = a->ListFolders();
    QStringList names = Names(folders);
    const QString recus = QStringLiteral("Archives/") + ete + u'/' + TImapClient::ImapUtf7Encode(QStringLiteral("Reçus"));
    EXPECT_TRUE(names.contains(QStringLiteral("Archives/") + ete)) << names.join(u',').toStdString();
    EXPECT_TRUE(names.contains(recus));
    // Every folder reports "/" as its delimiter. HasChildren is true for the top folder and false
    // for the leaf.
    for (const TImapFolder &f : folders) {
        EXPECT_EQ(f.Delimiter, QStringLiteral("/"));
        if (f.Name == u"Archives")
            EXPECT_TRUE(f.HasChildren);
        if (f.Name == recus)
            EXPECT_FALSE(f.HasChildren);
    }

    // A message filed into the nested folder is found there.
    a->SelectFolder(QStringLiteral("INBOX"));
    // The copy comes from the selected INBOX into the nested folder, and the seed stays in INBOX.
    a->CopyMessageGetUid(SeedIds[5], recus);
    EXPECT_EQ(SubjectsIn(*a, recus), QStringList({QStringLiteral("Message 005")}));

    // Renaming A/B to C moves B to the top level with its child and mail.
    a->RenameFolder(QStringLiteral("Archives/") + ete, QStringLiteral("Classement"));
    names = Names(a->ListFolders());
    EXPECT_FALSE(names.contains(QStringLiteral("Archives/") + ete));
    const QString moved = QStringLiteral("Classement/") + TImapClient::ImapUtf7Encode(QStringLiteral("Reçus"));
    EXPECT_TRUE(names.contains(moved)) << names.join(u',').toStdString();
    EXPECT_EQ(SubjectsIn(*a, moved), QStringList({QStringLiteral("Message 005")}));

    // Renaming within a parent keeps the parent.
    a->RenameFolder(moved, QStringLiteral("Classement/") + ete);
    EXPECT_TRUE(Names(a->ListFolders()).contains(QStringLiteral("Classement/") + ete));

    // Folders are deleted from the leaf up to the root.
    a->DeleteFolder(QStringLiteral("Classement/") + ete);
    a->DeleteFolder(QStringLiteral("Classement"));
    a->DeleteFolder(QStringLiteral("Archives"));
    names = Names(a->ListFolders());
    EXPECT_FALSE(names.contains(QStringLiteral("Classement")));
    EXPECT_FALSE(names.contains(QStringLiteral("Archives")));
    // Deleting or selecting a folder that doesn't exist throws a not-found error naming it. The
    // count queries below instead return 0 unread and a UidNext of 1.
    EXPECT_EQ(ErrorOf([&] { a->DeleteFolder(QStringLiteral("Archives")); }),
              QStringLiteral("Dossier JMAP introuvable : Archives"));
    EXPECT_EQ(ErrorOf([&] { a->SelectFolder(QStringLiteral("Nulle part")); }),
              QStringLiteral("Dossier JMAP introuvable : Nulle part"));
    EXPECT_EQ(a->GetUnseenCount(QStringLiteral("Nulle part")), 0);
    EXPECT_EQ(a->GetUidNext(QStringLiteral("Nulle part")), 1);
}

TEST_F(CyrusAdapter, MarksMovesDeletesAndAppends)
{
    auto a = Adapter();
    a->CreateFolder(QStringLiteral("Tri"));
    a->CreateFolder(QStringLiteral("Tri2"));
    const QByteArray mime = Message("Ajout", "Un texte assez long pour être coupé.");
    // Appending as read with an explicit date makes that date the internal date, converted to UTC:
    // 10:00 +0100 becomes 09:00 +0000.
    const QString id = a->AppendMessage(QStringLiteral("Tri"), mime, true, QStringLiteral("Mon, 07 Dec 2026 10:00:00 +0100"));
    QList<TImapMessageHeader> h = a->FetchMessagesByUidSet(id, false);
    ASSERT_EQ(h.size(), 1);
    EXPECT_TRUE(h[0].Seen);
    EXPECT_EQ(h[0].InternalDate, QStringLiteral("07-Dec-2026 09:00:00 +0000"));
    // An empty section with limit 0 gives back the exact bytes that were appended. "HEADER" with a
    // limit of 10 gives the first 10 bytes.
    EXPECT_EQ(a->FetchMessageMimeBytes(id, QString(), 0), mime);
    EXPECT_EQ(a->FetchMessageMimeBytes(id, QStringLiteral("HEADER"), 10), mime.left(10));

    a->SetSeen(id, false);
    a->SetFlagged(id, true);
    // Category names are stored lowercased, so "Projet Été" is read back as "projet été". The
    // Categories text joins them with "; ", and the test sorts them so it doesn't depend on their
    // order.
    a->SetCategoryKeyword(id, QStringLiteral("Projet Été"), true);
    a->SetCategoryKeyword(id, QStringLiteral("Urgent"), true);
    h = a->FetchMessagesByUidSet(id, false);
    EXPECT_FALSE(h[0].Seen);
    EXPECT_TRUE(h[0].Flagged);
    QStringList categories = h[0].Categories.split(QStringLiteral("; "));
    categories.sort();
    EXPECT_EQ(categories, QStringList({QStringLiteral("projet été"), QStringLiteral("urgent")}));
    // Removal ignores case: "URGENT" removes "urgent" and leaves only the other category.
    a->SetCategoryKeyword(id, QStringLiteral("URGENT"), false);
    EXPECT_EQ(a->FetchMessagesByUidSet(id, false)[0].Categories, QStringLiteral("projet été"));
    a->SelectFolder(QStringLiteral("Tri"));
    // The KEYWORD criterion accepts the encoded form of a category and finds the message in the
    // selected folder.
    EXPECT_EQ(a->SearchUidsByCriteria(QStringLiteral("KEYWORD ") + TImapClient::EncodeCategoryKeyword(QStringLiteral("projet été"))),
              QStringList({id}));

    // Moves keep the id.
    EXPECT_EQ(a->MoveMessageGetUid(id, QStringLiteral("Tri2")), id);
    EXPECT_EQ(SubjectsIn(*a, QStringLiteral("Tri")), QStringList());
    EXPECT_EQ(SubjectsIn(*a, QStringLiteral("Tri2")), QStringList({QStringLiteral("Ajout")}));

    // A copy outlives the deletion of its original (this server knows a
    // message by its content, so both folders share one message).
    const QString copy = a->CopyMessageGetUid(id, QStringLiteral("Tri"));
    EXPECT_EQ(a->FetchMessageMimeBytes(copy, QString(), 0), mime);
    EXPECT_TRUE(a->FetchMessagesByUidSet(copy, false)[0].Flagged);
    a->SelectFolder(QStringLiteral("Tri2"));
    a->DeleteMessage(id, true);
    EXPECT_EQ(SubjectsIn(*a, QStringLiteral("Tri2")), QStringList());
    EXPECT_EQ(SubjectsIn(*a, QStringLiteral("Tri")), QStringList({QStringLiteral("Ajout")}));
    EXPECT_EQ(a->FetchMessageMimeBytes(copy, QString(), 0), mime);

    // An empty date string is accepted when appending unread messages.
    const QString other = a->AppendMessage(QStringLiteral("Tri2"), Message("Autre"), false, QString());
    const QString third = a->AppendMessage(QStringLiteral("Tri2"), Message("Troisième"), false, QString());
    a->SelectFolder(QStringLiteral("Tri2"));
    // A bulk move returns the ids in input order. An empty list returns an empty list with no
    // error, even though the target folder doesn't exist.
    EXPECT_EQ(a->MoveMessagesGetUids({other, third}, QStringLiteral("Tri")), QStringList({other, third}));
    EXPECT_EQ(a->MoveMessagesGetUids({}, QStringLiteral("Nulle part")), QStringList());
    // Tri now holds the copy plus the two moved messages.
    EXPECT_EQ(SubjectsIn(*a, QStringLiteral("Tri")).size(), 3);

    a->DeleteMessage(copy, true);
    a->DeleteMessage(copy, true);  // already gone: silent
    a->DeleteMessages({other, third}, true);
    EXPECT_EQ(SubjectsIn(*a, QStringLiteral("Tri")), QStringList());
    // A set made only of deleted ids gives an empty list, not an error.
    EXPECT_TRUE(a->FetchMessagesByUidSet(copy + u',' + other, false).isEmpty());
    a->DeleteFolder(QStringLiteral("Tri"));
    a->DeleteFolder(QStringLiteral("Tri2"));
}

TEST_F(CyrusAdapter, EmptyFolderDestroysOnlyThatFolder)
{
    auto a = Adapter();
    a->CreateFolder(QStringLiteral("Corbeille pleine"));
    for (int i = 0; i < 130; ++i)
        a->AppendMessage(QStringLiteral("Corbeille pleine"), Message("Vieux " + QByteArray::number(i)), false, QString());
    // EmptyFolder returns how many messages it removed: 130 here and 0 on the second call. The
    // emptied folder reports 0 messages and a UidNext of 1, and INBOX keeps all 300.
    EXPECT_EQ(a->EmptyFolder(QStringLiteral("Corbeille pleine")), 130);
    EXPECT_EQ(a->SelectFolder(QStringLiteral("Corbeille pleine")).ExistsCount, 0);
    EXPECT_EQ(a->SelectFolder(QStringLiteral("Corbeille pleine")).UidNext, 1);
    EXPECT_EQ(a->SelectFolder(QStringLiteral("INBOX")).ExistsCount, Seeded);
    EXPECT_EQ(a->EmptyFolder(QStringLiteral("Corbeille pleine")), 0);
    a->DeleteFolder(QStringLiteral("Corbeille pleine"));
}

// Two sibling mailboxes whose names give the same path: each stays reachable
// under a path of its own and no operation lands on the other one.
TEST_F(CyrusAdapter, SiblingsWithTheSamePathNeverSwap)
{
    auto a = Adapter();
    // The raw client creates mailboxes directly, bypassing the adapter's path mapping, to produce
    // names that clash.
    TJmapClient &c = a->Jmap();
    const QString parent = c.CreateMailbox(QStringLiteral("Projets"), QString());
    QString slash;
    // The adapter maps '/' in a name to '-', so "2024/a" and "2024-a" give the same path. If the
    // server refuses the first name, "Devis" and "DEVIS" are expected to clash instead.
    try {
        slash = c.CreateMailbox(QStringLiteral("2024/a"), parent);
    } catch (const EJmapError &) {
        // The server may refuse the separator in a name; capitals then make the clash.
    }
    const QString first = slash.isEmpty() ? c.CreateMailbox(QStringLiteral("Devis"), parent) : slash;
    const QString second = c.CreateMailbox(slash.isEmpty() ? QStringLiteral("DEVIS") : QStringLiteral("2024-a"), parent);
    // The first in the server's order keeps the plain path.
    QString idOfPlain, idOfOther, plainName, otherName;
    // The server's mailbox order decides the paths. The first sibling found gets the plain path
    // and the second gets the " (2)" suffix, both using names with '/' replaced by '-'.
    for (const TJmapMailbox &m : c.GetMailboxes())
        if (m.Id == first || m.Id == second) {
            QString name = m.Name;
            name.replace(u'/', u'-');
            if (idOfPlain.isEmpty()) {
                idOfPlain = m.Id;
                plainName = name;
            } else {
                idOfOther = m.Id;
                otherName = name;
            }
        }
    // Both siblings must be seen, otherwise the paths below are meaningless.
    ASSERT_FALSE(idOfOther.isEmpty());
    const QString plain = QStringLiteral("Projets/") + plainName;
    const QString other = QStringLiteral("Projets/") + otherName + QStringLiteral(" (2)");

    const QStringList names = Names(a->ListFolders());
    ASSERT_TRUE(names.contains(plain)) << names.join(u',').toStdString();
    ASSERT_TRUE(names.contains(other)) << names.join(u',').toStdString();

    a->AppendMessage(plain, Message("Dans le premier"), false, QString());
    a->AppendMessage(other, Message("Dans le second"), false, QString());
    auto countIn = [&](const QString &id) {
        int total = 0;
        // Counts a mailbox's mail by its id through the raw query's total, so the check doesn't go
        // through the adapter's path mapping.
        c.QueryEmails(std::make_unique<TJmapJson>(TJmapJson{{"inMailbox", id.toStdString()}}), 0, 10, true, total);
        return total;
    };
    EXPECT_EQ(countIn(idOfPlain), 1);
    EXPECT_EQ(countIn(idOfOther), 1);

    // Emptying the suffixed path removes only the second sibling's message.
    EXPECT_EQ(a->EmptyFolder(other), 1);
    EXPECT_EQ(countIn(idOfPlain), 1);
    EXPECT_EQ(countIn(idOfOther), 0);

    // Renaming by the suffixed path changes the second sibling's server name, checked by its id.
    a->RenameFolder(other, QStringLiteral("Projets/Renommé"));
    bool renamedRight = false;
    for (const TJmapMailbox &m : c.GetMailboxes())
        if (m.Id == idOfOther)
            renamedRight = m.Name == u"Renommé";
    EXPECT_TRUE(renamedRight);

    // Deleting the plain path removes only the first sibling. The second one survives.
    a->DeleteFolder(plain);
    bool otherLives = false, plainGone = true;
    for (const TJmapMailbox &m : c.GetMailboxes()) {
        otherLives = otherLives || m.Id == idOfOther;
        plainGone = plainGone && m.Id != idOfPlain;
    }
    EXPECT_TRUE(otherLives);
    EXPECT_TRUE(plainGone);
    // The renamed folder is deleted by its encoded path before the parent.
    a->DeleteFolder(QStringLiteral("Projets/") + TImapClient::ImapUtf7Encode(QStringLiteral("Renommé")));
    a->DeleteFolder(QStringLiteral("Projets"));
}

TEST_F(CyrusAdapter, DraftsAndSending)
{
    auto a = Adapter();
    // An empty id creates a draft. Saving with d1 replaces it under a new id, so Drafts holds only
    // v2.
    const QString d1 = a->SaveDraft(QString(), Message("Brouillon v1"));
    const QString d2 = a->SaveDraft(d1, Message("Brouillon v2"));
    EXPECT_NE(d1, d2);
    EXPECT_EQ(SubjectsIn(*a, QStringLiteral("Drafts")), QStringList({QStringLiteral("Brouillon v2")}));

    // Composition sends through a twin on another thread.
    Smtp->Clear();
    // The twin is built from the adapter and needs its own Connect before use.
    auto twin = TJmapImapAdapter::CreateTwin(*a);
    twin->Connect();
    twin->SendMime(QStringLiteral("alice@localhost"), {QStringLiteral("carol@example.net")},
                   Message("Envoi final", "Bonjour.", "carol@example.net"));
    twin->DiscardDraft(d2);
    // Waits up to 20 seconds for Cyrus to relay the message. The envelope recipients come from the
    // explicit list.
    ASSERT_TRUE(Smtp->WaitForMessages(1, std::chrono::seconds(20))) << Smtp->Log().toStdString();
    const TSmtpMessage m = Smtp->Messages().at(0);
    EXPECT_EQ(m.RcptTos, QStringList({QStringLiteral("carol@example.net")}));
    EXPECT_TRUE(m.Content.contains("Subject: Envoi final"));
    EXPECT_EQ(SubjectsIn(*a, QStringLiteral("Drafts")), QStringList());

    // Exactly one Sent copy has the subject. It has no $draft keyword and is marked read.
    a->SelectFolder(QStringLiteral("Sent"));
    QStringList sentIds;
    for (const TImapMessageHeader &h : a->FetchMessageList(1, 0, false))
        if (h.Subject == u"Envoi final")
            sentIds << h.Uid;
    ASSERT_EQ(sentIds.size(), 1);
    const QList<TJmapEmailFull> sent = a->Jmap().GetEmails(sentIds);
    EXPECT_FALSE(sent[0].Keywords.contains(QStringLiteral("$draft")));
    EXPECT_TRUE(sent[0].Seen);

    // A refused submission leaves no copy behind.
    const int sentCount = int(SubjectsIn(*a, QStringLiteral("Sent")).size());
    // A malformed address makes the server refuse the submission, and the error text includes
    // "invalidRecipients".
    EXPECT_THAT(ErrorOf([&] {
                    a->SendMime(QStringLiteral("alice@localhost"), {QStringLiteral("a@b@c")}, Message("Refus"));
                }).toStdString(),
                HasSubstr("invalidRecipients"));
    EXPECT_EQ(SubjectsIn(*a, QStringLiteral("Sent")).size(), sentCount);
    // An empty recipient list is refused with its own message.
    EXPECT_EQ(ErrorOf([&] { a->SendMime(QStringLiteral("alice@localhost"), {}, Message("Vide")); }),
              QStringLiteral("Aucun destinataire."));

    // This server knows a message by its bytes: saving the same draft again
    // gives the same id and keeps it, and a message sent with the very bytes
    // of its draft keeps its Sent copy when the draft is discarded.
    const QByteArray same = Message("Identique", "Bonjour.", "carol@example.net");
    const QString d3 = a->SaveDraft(QString(), same);
    EXPECT_EQ(a->SaveDraft(d3, same), d3);
    EXPECT_EQ(SubjectsIn(*a, QStringLiteral("Drafts")), QStringList({QStringLiteral("Identique")}));
    a->SendMime(QStringLiteral("alice@localhost"), {QStringLiteral("carol@example.net")}, same);
    a->DiscardDraft(d3);
    EXPECT_EQ(SubjectsIn(*a, QStringLiteral("Drafts")), QStringList());
    EXPECT_TRUE(SubjectsIn(*a, QStringLiteral("Sent")).contains(QStringLiteral("Identique")));
    // After DiscardDraft, d3 still names an existing email, now without $draft.
    const QList<TJmapEmailFull> kept = a->Jmap().GetEmails({d3});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_FALSE(kept[0].Keywords.contains(QStringLiteral("$draft")));
}
