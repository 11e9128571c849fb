// The filtered UID list of an IMAP folder against a real Dovecot: every
// combination of the filter choices is a search the server accepts and that
// finds exactly the messages it should, newest first.
#include "../mainwindow/MainWindowFixture.h"
#include "DovecotServer.h"
#include "QtTestApp.h"
#include "TestPki.h"
#include "uImapClient.h"
#include "uListFilterBar.h"
#include "uMailboxTypes.h"

#include <QComboBox>
#include <QTreeWidget>

TOLV_QT_TEST_APPLICATION();

namespace {

// Every test seeds the mailbox of this user and logs in as this user.
const QString kUser = QStringLiteral("alice");

// Builds a minimal message numbered n. Every message has the same Date, so the newest-first order
// expected below follows the seeding order, not the dates.
QByteArray Message(int n, bool attachment)
{
    const QByteArray head = "From: bob@example.org\r\nTo: alice@example.org\r\nSubject: Message " + QByteArray::number(n)
                            + "\r\nDate: Tue, 1 Jul 2025 10:00:00 +0200\r\nMIME-Version: 1.0\r\n";
    if (!attachment)
        return head + "Content-Type: text/plain; charset=utf-8\r\n\r\nBonjour.\r\n";
    // The attachment form is multipart/mixed, with a PDF part marked as an attachment in its
    // Content-Disposition.
    return head + "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\nContent-Type: text/plain\r\n\r\n"
                  "Voir la pièce.\r\n--b1\r\nContent-Type: application/pdf; name=\"a.pdf\"\r\n"
                  "Content-Disposition: attachment; filename=\"a.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                  "JVBERi0xLjQK\r\n--b1--\r\n";
}

class FilterDovecotTest : public MainWindowTest
{
protected:
    // One Dovecot server and one scoped trust serve the whole suite. Each test only resets the
    // user's mailbox in SetUp.
    static void SetUpTestSuite()
    {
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
        MainWindowTest::SetUp();
        FImap->Reset(kUser);
    }
    void TearDown() override
    {
        // The tree is cleared first because its nodes point at Box, a fixture member.
        if (Window)
            Window->tvMailboxes->clear();
        if (Box.ImapClient)
            Box.ImapClient->Logout();
        MainWindowTest::TearDown();
    }
    // Connects a real client to INBOX and hooks a tree node to Box. It fills the flag choices for
    // an IMAP account and registers "Mon projet", so the category combo has an item for it.
    TTestMain &OpenInbox()
    {
        Create();
        Box.Email = QStringLiteral("alice@example.org");
        Box.ImapClient = std::make_unique<TImapClient>(FImap->Host(), FImap->ImapsPort(), true, false, kUser,
                                                       QStringLiteral("secret"));
        Box.ImapClient->Connect();
        Box.ImapClient->SelectFolder(QStringLiteral("INBOX"));
        auto *node = new QTreeWidgetItem(Window->tvMailboxes, {Box.Email});
        node->setData(0, TfrmMain::kNodeEntryRole, QVariant::fromValue(quintptr(&Box)));
        Window->SelectMailboxNode(&Box);
        Window->UpdateFlagFilterChoices(&Box);
        Window->RegisterCategoryNames(QStringLiteral("Mon projet"));
        State().FCurrentFolderId = QStringLiteral("INBOX");
        return *Window;
    }

    TMailboxEntry Box;
    static inline TestPki::ScopedTrust *FTrust = nullptr;
    static inline DovecotServer *FImap = nullptr;
};

TEST_F(FilterDovecotTest, EveryCombinationFindsItsMessagesNewestFirst)
{
    // Eight messages: every mix of read, flagged, the category and an attachment.
    struct Seeded {
        QString uid;
        bool seen, flagged, category, attachment;
    };
    QList<Seeded> seeded;
    for (int i = 0; i < 8; ++i) {
        // The bits of i give read (bit 0), flagged (bit 1) and the category (bit 2). Only messages
        // 1, 2 and 7 have an attachment, so message 7 is read, flagged, in the category and has an
        // attachment.
        const bool seen = i & 1, flagged = i & 2, category = i & 4, attachment = (i == 1 || i == 2 || i == 7);
        QStringList flags;
        if (seen)
            flags << QStringLiteral("\\Seen");
        if (flagged)
            flags << QStringLiteral("\\Flagged");
        if (category)
            flags << TImapClient::EncodeCategoryKeyword(QStringLiteral("Mon projet"));
        seeded.append({QString::number(FImap->Seed(kUser, QStringLiteral("INBOX"), Message(i, attachment), flags)),
                       seen, flagged, category, attachment});
    }
    TTestMain &w = OpenInbox();
    int combinations = 0;
    for (int read = 0; read < 3; ++read) {
        for (int flag : {0, 1, 2}) { // items of the IMAP list: "Tous", "À suivre", "Sans suivi"
            for (int category : {0, 1}) {
                for (int attach = 0; attach < 3; ++attach) {
                    w.cboFilterRead->setCurrentIndex(read);
                    w.cboFilterFlag->setCurrentIndex(flag);
                    w.cboFilterCategory->setCurrentIndex(category);
                    w.cboFilterAttach->setCurrentIndex(attach);
                    QStringList expected;
                    for (const Seeded &s : seeded) {
                        // Read choice 1 keeps unseen messages and 2 keeps seen ones, and the
                        // attachment choices work the same way. For example, read 2, flag 1,
                        // category 1 and attach 1 keep only message 7.
                        const bool ok = (read == 0 || (read == 1) != s.seen)
                                        && (flag == 0 || (flag == 1) == s.flagged) && (category == 0 || s.category)
                                        && (attach == 0 || (attach == 1) == s.attachment);
                        if (ok)
                            expected.prepend(s.uid);
                    }
                    const QString criteria = w.ListFilters().ImapSearchCriteria();
                    // The search criteria are traced, so a failure names the IMAP search that
                    // produced it.
                    SCOPED_TRACE(criteria.toStdString() + " attach " + std::to_string(attach));
                    w.ListFilters().BuildImapFilteredUidList(&Box);
                    EXPECT_EQ(State().FImapFilteredUids, expected);
                    EXPECT_EQ(State().FImapFilteredFolder, QStringLiteral("INBOX"));
                    EXPECT_FALSE(State().FImapFilteredTruncated);
                    ++combinations;
                }
            }
        }
    }
    // 3 read × 3 flag × 2 category × 3 attachment choices make 54 combinations.
    EXPECT_EQ(combinations, 54);
}

TEST_F(FilterDovecotTest, AttachmentTestByHeadersStopsAfterAThousandMessages)
{
    QList<QByteArray> bulk;
    // Of the 1030 messages, every tenth, from 0 through 1020, has an attachment: 103 in all.
    for (int i = 0; i < 1030; ++i)
        bulk.append(Message(i, i % 10 == 0));
    const QList<quint32> uids = FImap->SeedMany(kUser, QStringLiteral("INBOX"), bulk);
    TTestMain &w = OpenInbox();
    w.cboFilterAttach->setCurrentIndex(1);
    // Only the attachment filter is set. The result is marked truncated because the 30 oldest
    // messages were not examined.
    w.ListFilters().BuildImapFilteredUidList(&Box);
    EXPECT_TRUE(State().FImapFilteredTruncated);
    // The newest thousand examined: messages 30 to 1029, every tenth with an attachment.
    ASSERT_EQ(State().FImapFilteredUids.size(), 100);
    // The examined attachment messages run from index 1020 down to 30 in steps of ten: (1020 − 30)
    // / 10 + 1 = 100 UIDs, newest first.
    EXPECT_EQ(State().FImapFilteredUids.front(), QString::number(uids[1020]));
    EXPECT_EQ(State().FImapFilteredUids.back(), QString::number(uids[30]));
}

} // namespace
