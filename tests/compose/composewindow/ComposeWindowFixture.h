#pragma once
// Compose windows on fake accounts: a Microsoft 365 mailbox with two aliases
// and a second one of the same tenant (Graph on the loopback fixture), an
// IMAP and a JMAP account held in memory; every dialog scripted; the
// suggestions' background jobs held until the test runs them.

#include "../../app/transfer/MemoryMailSession.h"
#include "../../reading/window/FakeGraph.h"
#include "EwsClient.h"
#include "EwsTestServer.h"
#include "ProfileTest.h"
#include "ScriptedDialogs.h"
#include "TestPki.h"
#include "uComposeMail.h"
#include "uMailboxTypes.h"

#include <QPointer>
#include <functional>
#include <memory>

namespace composetest {

bool WaitFor(const std::function<bool()> &ACondition, int ATimeoutMs = 30000);

// Runs the expression in the host's page, whether or not the host took the
// page as ready yet, and returns its JSON result ("" when it never answered).
QString RunJs(TEditorHost &AHost, const QString &AScript);
// Lets the page answer what was asked of it before: three calls in a row,
// each sent once the one before answered, so that a call made in the answer
// to an earlier one has been answered too.
void SettlePage(TEditorHost &AHost);

// While it lives, every editor page that loads starts its editor but tells
// its host that it is not ready, until Release(): a page that works while
// its window has not filled it yet, held as long as a test needs.
class THeldEditorPages
{
public:
    THeldEditorPages();
    ~THeldEditorPages();
    // The page's own editor has started (the host does not know it yet).
    static bool EditorStarted(TEditorHost &AHost);
    static void Release(TEditorHost &AHost);
};

class ComposeWindowTest : public ProfileTest
{
protected:
    static inline const QString kBox = QStringLiteral("alice@contoso.test");
    static inline const QString kOtherBox = QStringLiteral("bruno@contoso.test");
    static inline const QString kImapBox = QStringLiteral("imap@example.org");
    static inline const QString kJmapBox = QStringLiteral("jmap@example.org");

    void SetUp() override;
    void TearDown() override;

    TMailboxEntry &AddAccount(const QString &AEmail, TGraphClient *AGraph, std::unique_ptr<TImapClient> AImap = {});
    // A Microsoft 365 window on a new draft of kBox (or the given arguments).
    TGraphComposeArgs GraphArgs(const QString &ADraftId = QStringLiteral("draft-9")) const;
    TImapComposeArgs ImapArgs(TMailboxEntry *AEntry) const;
    TfrmCompose *Open(const TGraphComposeArgs &AArgs);
    TfrmCompose *Open(const TImapComposeArgs &AArgs);
    // The window shown and active, so that focus moves as a user's would.
    void Activate(TfrmCompose &AWindow);
    // DELETE requests of a draft on the Graph fixture.
    int DraftDeletes(const QString &ADraftId) const;

    // The jobs handed to the background, held in order. Send marks a send's
    // job: the window's other jobs (recipient suggestions, contact groups)
    // may be handed over before or after it.
    struct THeldJob
    {
        std::function<void()> Work, Completion;
        bool Send = false;
    };
    // Runs job AIndex's work and then its completion, on this thread.
    void RunJob(int AIndex);
    // The index in Jobs of the ANth send's job (from 0), -1 while there is none.
    int SendJobIndex(int ANth = 0) const;
    int SendJobCount() const;

    // The mailbox's contact groups on the EWS peer ("Direction", two
    // members) and the number of lookups made; the mailbox gets its EWS
    // client (the other tests have none, so no group lookup runs).
    void EwsForGroups();
    int GroupCalls() const;

    // EWS and Graph on one loopback server, with the global clock held still.
    std::unique_ptr<EwsTestServer> Ews;
    HttpsFixture *Web = nullptr;
    std::unique_ptr<windowtest::TFakeGraph> Graph;
    std::unique_ptr<TEwsClient> EwsClient;
    TScriptedDialogs Dialogs;
    TComposeMailboxList Mailboxes;
    TMailboxEntry *Box = nullptr, *Other = nullptr, *Imap = nullptr, *Jmap = nullptr;
    QStringList LogLines;
    QList<THeldJob> Jobs;
    // The sends under way as the held jobs know them.
    int SendsUnderWay = 0;
    QList<QPointer<TfrmCompose>> Windows;
};

} // namespace composetest
