/*
 * TransferTest builds on MainWindowTest. SetUp puts a reading pane and an auto-reply hook into the
 * window's services, points Graph at the loopback server, and creates the shared Graph and EWS
 * clients and the fake Graph mailbox before it creates the window. Tests add accounts with AddImap
 * or AddGraph, which both go through Keep into the account tree and the window state. They then
 * call ShowRows to fill and select the list, Pick to script the next destination dialog, and
 * RunJobs to run the held background jobs. TearDown releases the accounts before the base
 * tear-down and clears the endpoints after it.
 */
#pragma once
// A main window with accounts of both kinds for the transfer tests: IMAP
// accounts on in-memory sessions, Microsoft 365 mailboxes on a loopback Graph
// (and EWS) server, rows shown in the list and selected, the destination
// dialog answered, and the background jobs run.

#include "../mainwindow/MainWindowFixture.h"
#include "../../services/ews/EwsTestServer.h"
#include "FakeGraphMail.h"
#include "GraphClient.h"
#include "MemoryMailSession.h"
#include "ModalAction.h"
#include "EwsClient.h"
#include "uFolderPicker.h"
#include "uMailboxTypes.h"
#include "uMessageListView.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

// A message with an attachment, 8-bit text and encoded headers.
inline const QByteArray kSampleMime =
    "From: =?UTF-8?B?w4lsb2R5?= <elody@example.org>\r\n"
    "To: moi@example.org\r\n"
    "Subject: =?UTF-8?Q?R=C3=A9union_d=C3=A9cal=C3=A9e?=\r\n"
    "Date: Mon, 30 Nov 2026 08:15:00 +0000\r\n"
    "Message-ID: <sample@example.org>\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
    "\r\n"
    "--b1\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Content-Transfer-Encoding: 8bit\r\n"
    "\r\n"
    "Caf\xc3\xa9 cr\xc3\xa8me \xe2\x82\xac\r\n"
    "--b1\r\n"
    "Content-Type: application/octet-stream; name=\"a.bin\"\r\n"
    "Content-Disposition: attachment; filename=\"a.bin\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "AAECAwQF/w==\r\n"
    "--b1--\r\n";

// The reading pane as far as the commands ask it: the message on show and its sender.
class TShownMessagePane : public TReadingPaneArea
{
public:
    // Holds references, not copies, so a test that changes ShownMsgId or ShownSender after the
    // window exists changes what the commands see on their next call.
    TShownMessagePane(const QString &AMsgId, const QString &ASender, int &AClears)
        : FMsgId(AMsgId), FSender(ASender), FClears(AClears)
    {
    }
    QString LastPreviewMsgId() const override { return FMsgId; }
    QString PreviewFromRawAddress() const override { return FSender; }
    // Counts the clears into the counter it was given (the fixture's Fakes.PreviewClears), so a
    // test can check how many times a command emptied the preview.
    void ClearPreview() override { ++FClears; }

private:
    const QString &FMsgId;
    const QString &FSender;
    int &FClears;
};

class TransferTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // Installed before Create() so the window is built with this pane and with the auto-reply
        // hook; the hook only records the entry and opens no real dialog.
        Fakes.ExtraServices = [this](TMainServices &s) {
            s.CreateReadingPane = [this](TfrmMain &) {
                return std::make_unique<TShownMessagePane>(ShownMsgId, ShownSender, Fakes.PreviewClears);
            };
            s.ShowAutoReplyDialog = [this](TMailboxEntry *e) { AutoReplyDialogs << e; };
        };
        ResetGraphBreakers();
        // Graph requests go to the loopback server's /graph path and the other endpoint to its
        // root, before any client or window exists.
        SetGraphEndpoints({Ews.Web().Url(QStringLiteral("/graph")), Ews.Web().Url()});
        Graph = std::make_unique<TGraphClient>(kTenant, QStringLiteral("c"), QStringLiteral("s"));
        EwsClient = std::make_unique<TEwsClient>(kTenant, QStringLiteral("c"), QStringLiteral("s"));
        Mail = std::make_unique<TFakeGraphMail>(Ews.Web());
        Create();
        Window->resize(1100, 700);
    }
    // Accounts are released before the base tear-down and the endpoints are cleared after it, and
    // the breakers are reset on both sides, so neither endpoint nor breaker state carries into the
    // next test.
    void TearDown() override
    {
        ReleaseTestAccounts();
        MainWindowTest::TearDown();
        SetGraphEndpoints({});
        ResetGraphBreakers();
    }

    TMailboxEntry *AddImap(const QString &AName, bool AJmap = false)
    {
        auto e = std::make_unique<TMailboxEntry>();
        e->TenantName = AJmap ? QStringLiteral("JMAP") : QStringLiteral("IMAP");
        e->IsJmapAccount = AJmap;
        e->DisplayName = AName;
        e->Email = AName + QStringLiteral("@mail.example");
        e->DisplayLabel = MailboxDisplayLabel(e->TenantName, AName, e->Email);
        auto session = std::make_unique<TMemoryMailSession>();
        // Indexing creates the two folders empty in the in-memory session.
        session->Folders[QStringLiteral("INBOX")];
        session->Folders[QStringLiteral("Archive")];
        e->ImapClient = std::move(session);
        return Keep(std::move(e));
    }
    TMailboxEntry *AddGraph(const QString &AName, bool AWithEws = false)
    {
        auto e = std::make_unique<TMailboxEntry>();
        e->TenantName = QStringLiteral("Contoso");
        e->DisplayName = AName;
        e->Email = AName + QStringLiteral("@contoso.example");
        e->DisplayLabel = MailboxDisplayLabel(e->TenantName, AName, e->Email);
        // Every Graph account shares the one fixture client, and when asked the one EWS client, so
        // these members must outlive the entries that point at them.
        e->Client = Graph.get();
        if (AWithEws)
            e->EwsClient = EwsClient.get();
        return Keep(std::move(e));
    }
    TMailboxEntry *Keep(std::unique_ptr<TMailboxEntry> AEntry)
    {
        // The raw pointer is taken before ownership moves into the window state; it stays valid as
        // long as State().FMailboxes holds the entry.
        TMailboxEntry *e = AEntry.get();
        auto *node = new QTreeWidgetItem(Window->tvMailboxes, {e->Email});
        // The entry pointer is stored as an integer under kNodeEntryRole; TfrmMain::NodeEntry
        // reads it back in ShowRows.
        node->setData(0, TfrmMain::kNodeEntryRole, QVariant::fromValue(quintptr(e)));
        State().FMailboxes.push_back(std::move(AEntry));
        return e;
    }
    static TMemoryMailSession &Session(TMailboxEntry *AEntry)
    {
        // The cast is only valid for entries made by AddImap, whose client is a
        // TMemoryMailSession.
        return static_cast<TMemoryMailSession &>(*AEntry->ImapClient);
    }

    // Selects the account (without opening it), shows the rows and selects them all.
    void ShowRows(TMailboxEntry *ASelected, const TMessageRows &ARows, const QString &AFolder = QStringLiteral("INBOX"))
    {
        for (int i = 0; i < Window->tvMailboxes->topLevelItemCount(); ++i) {
            QTreeWidgetItem *node = Window->tvMailboxes->topLevelItem(i);
            if (TfrmMain::NodeEntry(node) == ASelected) {
                // The blocker stops the tree's signals while the current item changes, so
                // selecting the account does not open it.
                const QSignalBlocker block(Window->tvMailboxes);
                Window->tvMailboxes->setCurrentItem(node);
            }
        }
        State().FCurrentFolderId = AFolder;
        State().FCurrentFolderIsImap = ASelected->IsImapAccount();
        State().FCurrentPageRows = ARows;
        // The rows are set in the state first and then sorted into the list, and only after that
        // does selectAll select every row.
        Window->ApplyMessageSort();
        Window->lvMessages->selectAll();
    }
    // A row of a message read, flagged, with two categories, received on 30 November.
    static TMessageRow Row(TMailboxEntry *AEntry, const QString &AId, const QString &AFolder)
    {
        TMessageRow r;
        r.Mailbox = AEntry;
        r.MsgId = AId;
        r.ParentFolderId = AFolder;
        r.Subject = QStringLiteral("Réunion décalée");
        // Read and flagged here match Seen and Flagged in StoreImap, so a row and its stored
        // message agree.
        r.Unread = false;
        r.Categories = QStringLiteral("Rouge; Client");
        r.FlagStatus = QStringLiteral("flagged");
        r.ReceivedRaw = QStringLiteral("2026-11-30T08:15:00Z");
        return r;
    }
    // An IMAP message stored as the row describes it.
    static QString StoreImap(TMailboxEntry *AEntry, const QString &AFolder = QStringLiteral("INBOX"))
    {
        TStoredMessage &m = Session(AEntry).Add(AFolder, kSampleMime);
        m.Seen = true;
        m.Flagged = true;
        // The UID is the one the in-memory session gave the message; tests pass it to Row as the
        // message id.
        return m.Uid;
    }

    // The destination dialog answers with that account and folder.
    void Pick(TMailboxEntry *ADest, const QString &AFolderId)
    {
        ActOnModal<TfrmFolderPicker>([ADest, AFolderId](TfrmFolderPicker *f) {
            // The account is found by the same pointer-as-integer data the combo box holds.
            f->cboMailbox->setCurrentIndex(f->cboMailbox->findData(QVariant::fromValue(quintptr(ADest))));
            for (QTreeWidgetItemIterator it(f->tvFolders); *it; ++it) {
                const TFolderPickerNodeData *d = TfrmFolderPicker::NodeData(*it);
                // Every node is walked, so if several carry the id the last one stays selected.
                if (d && d->Id == AFolderId)
                    f->tvFolders->setCurrentItem(*it);
            }
            f->btnOKClick();
            // The dialog stays open when the chosen node cannot be a destination or no node had
            // the id, and the message then names the folder.
            EXPECT_FALSE(f->isVisible()) << "no folder " << AFolderId.toStdString();
        });
    }
    // TOLV_SCREENSHOT_DIR=folder keeps a picture of the window (run under Xvfb to see it).
    void Snap(const QString &AName)
    {
        const QString dir = qEnvironmentVariable("TOLV_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        Window->show();
        Pump();
        Window->grab().save(QStringLiteral("%1/%2.png").arg(dir, AName));
    }
    void RunJobs()
    {
        // Each job is followed by a Pump so its completion reaches the window; at most 20 jobs
        // run, which bounds a loop where jobs queue further jobs.
        for (int guard = 0; guard < 20 && !Fakes.HeldJobs.empty(); ++guard) {
            Fakes.RunNextJob();
            Pump();
        }
        Pump();
    }

    // Read through references by TShownMessagePane; empty means no message on show.
    QString ShownMsgId, ShownSender;
    QList<TMailboxEntry *> AutoReplyDialogs;
    // One loopback server answers both the Graph path and the EWS root.
    EwsTestServer Ews;
    std::unique_ptr<TGraphClient> Graph;
    std::unique_ptr<TEwsClient> EwsClient;
    std::unique_ptr<TFakeGraphMail> Mail;
};
