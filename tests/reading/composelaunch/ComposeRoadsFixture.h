#pragma once
// A main window with a Microsoft 365 mailbox (Graph and its archive on the
// loopback fixtures), a second mailbox of the same tenant and an IMAP account
// held in memory, the compose launch of the reading layer on it and a
// recording compose launcher. Each call the launcher receives is summed up in
// one line of its arguments.

#include "../../app/imapnav/NavTestHelpers.h"
#include "../../app/mainwindow/MainWindowFixture.h"
#include "../../app/transfer/MemoryMailSession.h"
#include "../window/FakeGraph.h"
#include "EwsClient.h"
#include "EwsTestServer.h"
#include "uComposeLaunch.h"
#include "uComposeLauncher.h"
#include "uMessageListView.h"

#include <QItemSelectionModel>

class ComposeRoadsTest : public MainWindowTest
{
public:
    static inline const QString kBox = QStringLiteral("alice@contoso.test");
    static inline const QString kOtherBox = QStringLiteral("bruno@contoso.test");
    static inline const QString kImapBox = QStringLiteral("imap@example.org");

    void SetUp() override
    {
        MainWindowTest::SetUp();
        Ews = std::make_unique<EwsTestServer>();
        // Graph answers on the same loopback server as EWS.
        Graph = std::make_unique<windowtest::TFakeGraph>(Ews->Web());
        EwsClient = std::make_unique<TEwsClient>(kTenant, QStringLiteral("client-1"), QStringLiteral("secret"));
        auto recorder = std::make_unique<TRecordingComposeLauncher>();
        Compose = recorder.get();
        SetComposeLauncher(std::move(recorder));
    }
    void TearDown() override
    {
        Launch.reset();
        if (Window)
            State().FCurrentPageRows.clear();
        MainWindowTest::TearDown();
        SetComposeLauncher(nullptr);
        Graph.reset();
        EwsClient.reset();
        Ews.reset();
    }

    TMailboxEntry *AddMailbox(const QString &AEmail, TGraphClient *AGraph, std::unique_ptr<TImapClient> AImap = {})
    {
        auto entry = std::make_unique<TMailboxEntry>();
        entry->Email = AEmail;
        entry->Client = AGraph;
        entry->ImapClient = std::move(AImap);
        entry->TenantName = AGraph ? QStringLiteral("Contoso") : QStringLiteral("IMAP");
        State().FMailboxes.push_back(std::move(entry));
        return State().FMailboxes.back().get();
    }
    // The window with the three accounts; the compose launch on it.
    void Open()
    {
        Create();
        Box = AddMailbox(kBox, Graph->Client.get());
        Box->EwsClient = EwsClient.get();
        Box->Aliases = {QStringLiteral("contact@contoso.test")};
        Other = AddMailbox(kOtherBox, Graph->Client.get());
        auto imap = std::make_unique<TMemoryMailSession>();
        Imap = imap.get();
        ImapBox = AddMailbox(kImapBox, nullptr, std::move(imap));
        Launch = std::make_unique<TComposeLaunch>(*Window);
    }
    // Selects the account and shows a folder of its kind.
    void ShowFolder(TMailboxEntry *AEntry, const QString &AFolderId, bool AArchive = false)
    {
        SelectAccountNode(*Window, AEntry);
        State().FCurrentFolderIsImap = AEntry->IsImapAccount();
        State().FCurrentFolderIsEws = AArchive;
        State().FCurrentFolderId = AFolderId;
        State().FCurrentFolderLabel = QStringLiteral("Dossier ") + AFolderId;
    }
    // A row of the page, shown and selected alone.
    void ShowRow(TMailboxEntry *AEntry, const QString &AId, const QString &ASubject, const QString &AFrom,
                 const QString &AFolder = {})
    {
        TMessageRow r;
        r.Mailbox = AEntry;
        r.MsgId = AId;
        r.Subject = ASubject;
        r.FromName = AFrom;
        r.Received = QStringLiteral("01/07/2025 - 10:00:00");
        r.ReceivedRaw = QStringLiteral("2025-07-01T08:00:00Z");
        r.ParentFolderId = AFolder;
        State().FCurrentPageRows.append(r);
        Window->ApplyMessageSort();
        TMessageListView *view = Window->lvMessages;
        view->clearSelection();
        view->selectionModel()->select(view->Model()->index(view->Model()->LineOfMsgId(AId), 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    static QString Names(const QList<TMimePartInfo> &AParts)
    {
        QStringList names;
        for (const TMimePartInfo &p : AParts)
            names << p.FileName + QLatin1Char(':') + p.ContentType;
        return names.join(QLatin1Char(','));
    }
    // "Graph | account | draft | caption | subject | to | cc | bcc | folder | alias | callback | files"
    // or "IMAP | account | caption | subject | to | cc | bcc | files"; "" when no call or more than one.
    QString OnlyCall() const
    {
        if (Compose->GraphCalls.size() + Compose->ImapCalls.size() != 1)
            return QStringLiteral("%1 appel(s)").arg(Compose->GraphCalls.size() + Compose->ImapCalls.size());
        if (!Compose->ImapCalls.isEmpty()) {
            const TImapComposeArgs &a = Compose->ImapCalls.front();
            return QStringList{QStringLiteral("IMAP"), a.ImapEntry ? a.ImapEntry->Email : QString(), a.Caption,
                               a.Subject, a.ToText, a.CcText, a.BccText, Names(a.InitialAttachments)}
                .join(QStringLiteral(" | "));
        }
        const TGraphComposeArgs &a = Compose->GraphCalls.front();
        return QStringList{QStringLiteral("Graph"), a.UserEmail, a.DraftId, a.Caption, a.Subject, a.ToText, a.CcText,
                           a.BccText, a.CurrentFolderId + QLatin1Char('/') + a.CurrentFolderLabel,
                           a.PreferredFromAlias, a.OnSentSuccessfully ? QStringLiteral("rappel") : QString(),
                           Names(a.InitialAttachments)}
            .join(QStringLiteral(" | "));
    }
    // The quote of the only window opened (a reply's, a forward's).
    QString OnlyBody() const
    {
        if (!Compose->ImapCalls.isEmpty())
            return Compose->ImapCalls.front().QuotedBodyHtml;
        return Compose->GraphCalls.isEmpty() ? QString() : Compose->GraphCalls.front().QuotedBodyHtml;
    }
    // Its own text (a new message's).
    QString OnlyOwnBody() const
    {
        if (!Compose->ImapCalls.isEmpty())
            return Compose->ImapCalls.front().BodyHtml;
        return Compose->GraphCalls.isEmpty() ? QString() : Compose->GraphCalls.front().BodyHtml;
    }

    std::unique_ptr<EwsTestServer> Ews;
    std::unique_ptr<windowtest::TFakeGraph> Graph;
    std::unique_ptr<TEwsClient> EwsClient;
    TRecordingComposeLauncher *Compose = nullptr;
    std::unique_ptr<TComposeLaunch> Launch;
    TMailboxEntry *Box = nullptr, *Other = nullptr, *ImapBox = nullptr;
    TMemoryMailSession *Imap = nullptr;
};
