/*
 * Test support for the compose-window suite: a test application whose editor scheme is registered
 * by a global before the application object, helpers that run a script in an editor host and wait
 * for its answer, and a profile script that holds an editor page's readiness until the test
 * releases it. Each test's setup builds a fake web, Graph and EWS world with four accounts (Graph,
 * second Graph, IMAP, JMAP). It also installs a job runner that stores every compose job in Jobs
 * instead of running it and marks the ones that are sends. Tests then pick jobs with SendJobIndex
 * and run them with RunJob, and TearDown undoes the setup in reverse.
 */
#include "ComposeWindowFixture.h"

#include "../editorhost/EditorScheme.h"
#include "QtTestApp.h"
#include "uCollectedContacts.h"
#include "uComposeRecipientsLogic.h"
#include "uComposeSendLogic.h"
#include "uContactsStore.h"
#include "uEditorHost.h"
#include "uPermissions.h"
#include "uWebView2Init.h"

#include <QApplication>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QtTest/QTest>

#include <algorithm>

TOLV_QT_TEST_APPLICATION();

namespace composetest {

namespace {
// Before the application object, like the program's start-up.
struct TRegisterScheme
{
    TRegisterScheme() { editortest::RegisterEditorScheme(); }
} gRegisterScheme;
} // namespace

bool WaitFor(const std::function<bool()> &ACondition, int ATimeoutMs)
{
    return QTest::qWaitFor(ACondition, ATimeoutMs);
}

// Returns the script's answer as text, or an empty string when none arrives within 30 seconds; the
// callback's flag argument is ignored.
QString RunJs(TEditorHost &AHost, const QString &AScript)
{
    QString result;
    bool answered = false;
    AHost.ExecJS(AScript, [&](const QString &AResult, bool) {
        result = AResult;
        answered = true;
    });
    WaitFor([&] { return answered; }, 30000);
    return result;
}

// Each trivial script is a full round trip to the page, so work the page had queued before them
// has had three turns to run.
void SettlePage(TEditorHost &AHost)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(RunJs(AHost, QStringLiteral("true")), QStringLiteral("true"));
}

namespace {
const QString kHoldScriptName = QStringLiteral("tolvi-test-held-ready");

// The page's readiness answer, replaced before the page defines it: false
// while held, the page's own answer afterwards.
const char *const kHoldScript = R"JS(
(function () {
  var held = true, real = null;
  window.__tolviTestRelease = function () { held = false; return true; };
  Object.defineProperty(window, "IsEditorReady", {
    configurable: true,
    get: function () { return function () { return !held && real !== null && real(); }; },
    set: function (f) { real = f; }
  });
})();
)JS";
} // namespace

// Injected at document creation in the main frame's main world, so it runs before the page's
// scripts define IsEditorReady; it sits on the shared profile, so every editor page created while
// this object lives is held.
THeldEditorPages::THeldEditorPages()
{
    EnsureWebView2Loader();
    QWebEngineScript script;
    script.setName(kHoldScriptName);
    script.setSourceCode(QString::fromLatin1(kHoldScript));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    BrowserProfile()->scripts()->insert(script);
}

// Removes every script of that name, so pages created afterwards are not held; a page already
// loaded keeps its hook.
THeldEditorPages::~THeldEditorPages()
{
    QWebEngineScriptCollection *scripts = BrowserProfile()->scripts();
    for (const QWebEngineScript &script : scripts->find(kHoldScriptName))
        scripts->remove(script);
}

// True only when the page has set window.__editorReady to exactly true, whether or not its
// readiness is still held.
bool THeldEditorPages::EditorStarted(TEditorHost &AHost)
{
    return RunJs(AHost, QStringLiteral("window.__editorReady === true")) == QLatin1String("true");
}

// The release function returns true, so any other answer (including none, when the hold script was
// not injected) fails the expectation.
void THeldEditorPages::Release(TEditorHost &AHost)
{
    EXPECT_EQ(RunJs(AHost, QStringLiteral("window.__tolviTestRelease()")), QStringLiteral("true"));
}

void ComposeWindowTest::SetUp()
{
    ProfileTest::SetUp();
    ResetRestrictionState();
    ResetCollectedContactsState();
    ResetContactsTable(); // each test has a profile of its own
    ContactGroupCache().Clear();
    Ews = std::make_unique<EwsTestServer>();
    Web = &Ews->Web();
    Graph = std::make_unique<windowtest::TFakeGraph>(*Web);
    EwsClient = std::make_unique<TEwsClient>(kTenant, QStringLiteral("client-1"), QStringLiteral("secret"));
    Box = &AddAccount(kBox, Graph->Client.get());
    Box->Aliases = {QStringLiteral("contact@contoso.test"), QStringLiteral("ventes@contoso.test")};
    Box->DisplayLabel = QStringLiteral("[Contoso] Alice <alice@contoso.test>");
    Other = &AddAccount(kOtherBox, Graph->Client.get());
    Imap = &AddAccount(kImapBox, nullptr, std::make_unique<TMemoryMailSession>());
    Imap->Aliases = {QStringLiteral("alias@example.org")};
    Jmap = &AddAccount(kJmapBox, nullptr, std::make_unique<TMemoryMailSession>());
    Jmap->IsJmapAccount = true;
    // Baseline of sends already counted, so only sends begun after setup mark a job as a send.
    SendsUnderWay = PendingBackgroundSendCount();
    SetComposeJobRunner([this](std::function<void()> &AWork, std::function<void()> &ACompletion) {
        // A send counts itself under way just before it hands its job over.
        const bool send = PendingBackgroundSendCount() > SendsUnderWay;
        if (send) {
            SendsUnderWay = PendingBackgroundSendCount();
            ACompletion = [this, completion = std::move(ACompletion)] {
                if (completion)
                    completion();
                // Re-read after the completion, since a finished send lowers the count and the
                // baseline must follow it down.
                SendsUnderWay = PendingBackgroundSendCount();
            };
        }
        Jobs.append({std::move(AWork), std::move(ACompletion), send});
        // Taking the job means nothing runs until a test calls RunJob.
        return true;
    });
}

void ComposeWindowTest::TearDown()
{
    // Windows already destroyed leave null pointers, and deleting null does nothing.
    for (const QPointer<TfrmCompose> &w : Windows)
        delete w.data();
    Windows.clear();
    QCoreApplication::processEvents();
    // Cleared before Jobs, so no new job can be stored after the list is emptied.
    SetComposeJobRunner({});
    Jobs.clear();
    ContactGroupCache().Clear();
    ResetCollectedContactsState();
    ResetRestrictionState();
    // Mailbox entries hold raw pointers to Graph's client, so they go before Graph; Web points
    // into Ews, so it is cleared before Ews.
    Mailboxes.clear();
    Graph.reset();
    EwsClient.reset();
    Web = nullptr;
    Ews.reset();
    ProfileTest::TearDown();
}

TMailboxEntry &ComposeWindowTest::AddAccount(const QString &AEmail, TGraphClient *AGraph,
                                             std::unique_ptr<TImapClient> AImap)
{
    auto entry = std::make_unique<TMailboxEntry>();
    entry->Email = AEmail;
    entry->DisplayName = AEmail.section(QLatin1Char('@'), 0, 0);
    entry->DisplayLabel = AEmail;
    entry->TenantName = AGraph ? QStringLiteral("Contoso") : QStringLiteral("IMAP");
    entry->Client = AGraph;
    entry->ImapClient = std::move(AImap);
    Mailboxes.push_back(std::move(entry));
    return *Mailboxes.back();
}

TGraphComposeArgs ComposeWindowTest::GraphArgs(const QString &ADraftId) const
{
    TGraphComposeArgs a;
    a.Client = Graph->Client.get();
    a.UserEmail = kBox;
    a.DraftId = ADraftId;
    a.Caption = QStringLiteral("Nouveau message");
    a.Mailboxes = &Mailboxes;
    return a;
}

TImapComposeArgs ComposeWindowTest::ImapArgs(TMailboxEntry *AEntry) const
{
    TImapComposeArgs a;
    a.ImapEntry = AEntry;
    a.Caption = QStringLiteral("Nouveau message");
    a.Mailboxes = &Mailboxes;
    return a;
}

TfrmCompose *ComposeWindowTest::Open(const TGraphComposeArgs &AArgs)
{
    // Only Graph windows get a log callback; their lines collect in LogLines.
    TfrmCompose *w = TfrmCompose::ShowCompose(AArgs, {}, [this](const QString &ALine) { LogLines << ALine; });
    Windows << w;
    return w;
}

TfrmCompose *ComposeWindowTest::Open(const TImapComposeArgs &AArgs)
{
    TfrmCompose *w = TfrmCompose::ShowCompose(AArgs);
    Windows << w;
    return w;
}

void ComposeWindowTest::Activate(TfrmCompose &AWindow)
{
    AWindow.show();
    AWindow.activateWindow();
    QApplication::setActiveWindow(&AWindow);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&AWindow));
}

int ComposeWindowTest::DraftDeletes(const QString &ADraftId) const
{
    return int(Graph->Requests(QStringLiteral("DELETE"), QStringLiteral("/messages/") + ADraftId).size());
}

void ComposeWindowTest::EwsForGroups()
{
    Box->EwsClient = EwsClient.get();
    Ews->On(QStringLiteral("FindItem"), [](const TEwsCall &) {
        return EwsOk(QStringLiteral("FindItem"),
                     QStringLiteral("<m:RootFolder TotalItemsInView=\"1\"><t:Items><t:DistributionList>"
                                    "<t:ItemId Id=\"DL1\" ChangeKey=\"K1\"/></t:DistributionList></t:Items>"
                                    "</m:RootFolder>"));
    });
    Ews->On(QStringLiteral("GetItem"), [](const TEwsCall &) {
        const QString member = QStringLiteral("<t:Member Key=\"k\"><t:Mailbox><t:Name>%1</t:Name><t:EmailAddress>%2"
                                              "</t:EmailAddress></t:Mailbox></t:Member>");
        return EwsOk(QStringLiteral("GetItem"),
                     QStringLiteral("<m:Items><t:DistributionList><t:ItemId Id=\"DL1\" ChangeKey=\"K1\"/>"
                                    "<t:DisplayName>Direction</t:DisplayName><t:Members>")
                         + member.arg(QStringLiteral("Dir"), QStringLiteral("dir@x.fr"))
                         + member.arg(QStringLiteral("Adj"), QStringLiteral("adj@x.fr"))
                         + QStringLiteral("</t:Members></t:DistributionList></m:Items>"));
    });
}

int ComposeWindowTest::GroupCalls() const
{
    return int(Ews->CallsOf(QStringLiteral("FindItem")).size());
}

// Example: jobs [plain, send, plain, send] with ANth 1 give 3; n counts sends only, and -1 means
// fewer than ANth+1 sends.
int ComposeWindowTest::SendJobIndex(int ANth) const
{
    for (int i = 0, n = 0; i < Jobs.size(); ++i)
        if (Jobs[i].Send && n++ == ANth)
            return i;
    return -1;
}

int ComposeWindowTest::SendJobCount() const
{
    return int(std::count_if(Jobs.cbegin(), Jobs.cend(), [](const THeldJob &AJob) { return AJob.Send; }));
}

void ComposeWindowTest::RunJob(int AIndex)
{
    ASSERT_GE(AIndex, 0);
    ASSERT_LT(AIndex, Jobs.size());
    // A copy, so work that stores new jobs cannot disturb the one running; the job stays in Jobs
    // and can be run again.
    THeldJob job = Jobs[AIndex];
    job.Work();
    if (job.Completion)
        job.Completion();
}

} // namespace composetest
