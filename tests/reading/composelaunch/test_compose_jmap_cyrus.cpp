// Reply to all and forward as attachment of a JMAP message against a real
// Cyrus: the copy list from the message's own headers, and the server's
// bytes carried as the forwarded message.

#include "../../app/imapnav/NavTestHelpers.h"
#include "../../app/mainwindow/JmapCyrusWindowFixture.h"
#include "QtTestApp.h"
#include "uComposeLaunch.h"
#include "uComposeLauncher.h"
#include "uMessageListView.h"

// Runs one end-to-end test against the JMAP server fixture. A message is imported into the inbox
// and a recording compose launcher is installed. The window is then given a JMAP account whose
// address and alias match the message's own recipients. A hand-built row for the imported id is
// selected, and TComposeLaunch is driven first for reply to all, then for forward as attachment.
// The recorder's calls are checked for the derived To and Cc lists and for an attachment whose
// bytes equal the imported message.
TOLV_QT_TEST_APPLICATION();

namespace {

const QByteArray kMessage =
    "From: Bob Martin <bob@example.org>\r\nTo: alice@localhost, =?UTF-8?Q?Ren=C3=A9?= <rene@example.org>\r\n"
    "Cc: Contact <contact@localhost>, dan@example.org\r\nSubject: Budget\r\n"
    "Date: Mon, 07 Dec 2026 10:00:00 +0100\r\nMessage-ID: <budget@example.org>\r\nMIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n\r\nBonjour.\r\n";

class ComposeJmapCyrusTest : public JmapCyrusWindowTest
{
protected:
    // The launch was constructed from *Window, so it is released before the window fixture tears
    // down. The launcher is cleared last, so the next test starts without this recorder.
    void TearDown() override
    {
        Launch.reset();
        JmapCyrusWindowTest::TearDown();
        SetComposeLauncher(nullptr);
    }
    std::unique_ptr<TComposeLaunch> Launch;
};

TEST_F(ComposeJmapCyrusTest, ReplyToAllAndForwardAsAttachment)
{
    const QString id = ImportToInbox({kMessage}).value(0);
    // The raw pointer is kept so the recorded calls can still be read after ownership passes to
    // SetComposeLauncher.
    auto recorder = std::make_unique<TRecordingComposeLauncher>();
    TRecordingComposeLauncher *compose = recorder.get();
    SetComposeLauncher(std::move(recorder));
    Create();
    // alice@localhost and contact@localhost are the two recipients a reply to all must leave out,
    // as the account and its alias.
    auto entry = std::make_unique<TMailboxEntry>();
    entry->Email = QStringLiteral("alice@localhost");
    entry->Aliases = {QStringLiteral("contact@localhost")};
    entry->TenantName = QStringLiteral("JMAP");
    entry->IsJmapAccount = true;
    // The fixture's adapter is set as the account's client, so requests for the row's message go
    // to the server the message was imported into.
    entry->ImapClient = Adapter();
    TMailboxEntry *box = entry.get();
    State().FMailboxes.push_back(std::move(entry));
    SelectAccountNode(*Window, box);
    State().FCurrentFolderIsImap = true;
    State().FCurrentFolderId = QStringLiteral("INBOX");
    // One row is built by hand with the imported id. Selecting all after ApplyMessageSort makes it
    // the selection the launch acts on.
    TMessageRow row;
    row.Mailbox = box;
    row.MsgId = id;
    row.ParentFolderId = QStringLiteral("INBOX");
    row.Subject = QStringLiteral("Budget");
    row.FromName = QStringLiteral("Bob Martin <bob@example.org>");
    State().FCurrentPageRows.append(row);
    Window->ApplyMessageSort();
    Window->lvMessages->selectAll();
    Launch = std::make_unique<TComposeLaunch>(*Window);

    Launch->miReplyAllOptClick();
    // The log lines are printed on failure to show why no compose call was recorded.
    ASSERT_EQ(compose->ImapCalls.size(), 1) << LogLines().join('\n').toStdString();
    EXPECT_EQ(compose->ImapCalls[0].ImapEntry, box);
    // The sender alone goes in To. Cc keeps the other To and Cc entries in header order, joined
    // with "; ", and drops the account and its alias.
    EXPECT_EQ(compose->ImapCalls[0].ToText, QStringLiteral("bob@example.org"));
    EXPECT_EQ(compose->ImapCalls[0].CcText, QStringLiteral("René <rene@example.org>; dan@example.org"));

    Launch->tbForwardAttachClick();
    ASSERT_EQ(compose->ImapCalls.size(), 2) << LogLines().join('\n').toStdString();
    const QList<TMimePartInfo> &parts = compose->ImapCalls[1].InitialAttachments;
    ASSERT_EQ(parts.size(), 1);
    // The attachment's name is the subject plus .eml. Its data must be the exact imported bytes,
    // CRLFs included.
    EXPECT_EQ(parts[0].FileName, QStringLiteral("Budget.eml"));
    EXPECT_EQ(parts[0].ContentType, QStringLiteral("message/rfc822"));
    EXPECT_EQ(parts[0].Data, kMessage);
}

} // namespace
