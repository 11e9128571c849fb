/*
 * Hosts the HTML editor page in a web view that fills a given widget. The constructor covers that
 * widget with a loading label and follows its resizes. Initialize queues the browser's creation,
 * which extracts the editor's files from Qt resources into a per-instance temporary folder,
 * registers that folder under the virtual host name and loads the page. A timer then polls
 * IsEditorReady() until it answers true, removes the label and runs the callbacks that Initialize
 * queued. ExecJS runs scripts in the page and routes each answer to its callback by an execution
 * id, while page messages and log lines go to the owner's handlers.
 */
#include "uEditorHost.h"

#include "uEditorPage.h"
#include "uEditorScheme.h"
#include "uException.h"
#include "uJsonUtils.h"
#include "uWebView2Init.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>
#include <QUuid>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <utility>

// Virtual host names, one per editor use; together with the instance key, each gives its own
// folder registration and page address.
const QString kEditorHostCompose = QStringLiteral("compose");
const QString kEditorHostSignatures = QStringLiteral("signatures");
const QString kEditorHostQuickParts = QStringLiteral("quickparts");
const QString kEditorHostEvent = QStringLiteral("evenement");
const QString kEditorHostAutoReply = QStringLiteral("absence");

namespace {

const QString kPageName = QStringLiteral("editor.html");
// Readiness is checked every 100 ms, and a single log line is written when it takes longer than 20
// s.
constexpr int kReadyPollMs = 100;
constexpr qint64 kSlowReadyMs = 20000;

// Runs the owner's expression and returns "1" + its value as JSON text, or
// "0" + the error when it throws. The line break keeps a trailing line
// comment of the script from swallowing the rest.
QString WrapScript(const QString &AScript)
{
    // For the script "1+1" the page returns "12", and ExecJS strips the leading "1" to get "2". A
    // throw returns "0" plus the message, which ExecJS reports as "null" with failure.
    return QStringLiteral("(function(){try{var __tolviR=(") + AScript
           + QStringLiteral("\n);var __tolviJ=JSON.stringify(__tolviR);"
                            "return \"1\"+(__tolviJ===undefined?\"null\":__tolviJ);}"
                            "catch(e){return \"0\"+String(e&&e.message||e);}})()");
}

} // namespace

TEditorHost::TEditorHost(QWidget *AParentControl, const QString &AVirtualHostName)
    : QObject(nullptr), FParentControl(AParentControl), FVirtualHostName(AVirtualHostName),
      FInstanceKey(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    FReadyPollTimer = new QTimer(this);
    FReadyPollTimer->setInterval(kReadyPollMs);
    connect(FReadyPollTimer, &QTimer::timeout, this, &TEditorHost::ReadyPollTimerTick);

    // The label covers the parent widget until the editor is ready; the event filter keeps it
    // sized.
    auto *panel = new QLabel(QStringLiteral("Chargement de l'éditeur..."), AParentControl);
    panel->setAlignment(Qt::AlignCenter);
    panel->setAutoFillBackground(true);
    panel->setBackgroundRole(QPalette::Window);
    QFont font = panel->font();
    font.setPointSize(11);
    panel->setFont(font);
    panel->setGeometry(AParentControl->rect());
    panel->raise();
    panel->show();
    FLoadingPanel = panel;
    AParentControl->installEventFilter(this);

    EnsureWebView2Loader();
}

TEditorHost::~TEditorHost()
{
    // Set first, so that queued calls, page signals and poll answers arriving during teardown do
    // nothing.
    FDestroying = true;
    FReadyPollTimer->stop();
    if (FPage)
        FPage->disconnect(this);
    // Pending callbacks are dropped without being called.
    FPendingScriptCallbacks.clear();
    FPendingReadyCallbacks.clear();
    if (FParentControl)
        FParentControl->removeEventFilter(this);
    UnregisterEditorFolder(FVirtualHostName, FInstanceKey);
    // The page cannot outlive its folder: it would show a dead editor. Later,
    // because the host may be deleted from one of the page's own signals.
    if (FView)
        FView->deleteLater();
    delete FLoadingPanel;
    // The temporary folder is removed only if it exists, since extraction may never have run.
    if (!FTempDir.isEmpty() && QFileInfo(FTempDir).isDir())
        QDir(FTempDir).removeRecursively();
}

void TEditorHost::Log(const QString &ALine) const
{
    if (FOnLog)
        FOnLog(ALine);
}

bool TEditorHost::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // Keeps the view and the label filling the parent on every resize; the event is not consumed.
    if (AWatched == FParentControl && AEvent->type() == QEvent::Resize) {
        const QRect area = FParentControl->rect();
        if (FView)
            FView->setGeometry(area);
        if (FLoadingPanel)
            FLoadingPanel->setGeometry(area);
    }
    return QObject::eventFilter(AWatched, AEvent);
}

void TEditorHost::Initialize(TEditorReadyEvent AOnReady)
{
    // Once the editor is ready, the callback runs at once. Before that it waits for
    // ReadyPollTimerTick, and the browser is created only once however often this is called.
    if (FReady) {
        if (AOnReady)
            AOnReady();
        return;
    }
    if (AOnReady)
        FPendingReadyCallbacks.append(std::move(AOnReady));
    if (FBrowserQueued)
        return;
    FBrowserQueued = true;
    // Creation is deferred to the event loop, so Initialize returns first; a host torn down before
    // then creates nothing.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (FDestroying)
                return;
            Log(QStringLiteral("TEditorHost.Initialize : CreateBrowser..."));
            CreateBrowser();
        },
        Qt::QueuedConnection);
}

void TEditorHost::CreateBrowser()
{
    if (!FParentControl)
        return;
    EnsureEditorSchemeHandler();
    QWebEngineProfile *profile = BrowserProfile();
    // The browser's own spell checker, in French (dictionary converted at build time).
    profile->setSpellCheckLanguages({QStringLiteral("fr_FR")});
    profile->setSpellCheckEnabled(true);

    // The page callbacks hold a guarded pointer because the view, and with it the page, is deleted
    // later than the host.
    const QPointer<TEditorHost> self(this);
    FView = new QWebEngineView(FParentControl);
    FPage = new TEditorPage(
        profile, EditorPageUrl(FVirtualHostName, FInstanceKey, kPageName),
        [self](const QString &AMessage) {
            if (self)
                self->WebMessageReceived(AMessage);
        },
        [self](const QString &ALine) {
            if (self && !self->FDestroying)
                self->Log(ALine);
        },
        FView);
    FView->setPage(FPage);
    FView->setGeometry(FParentControl->rect());
    // A failed load or an ended render process is only logged: polling goes on and the loading
    // label stays.
    connect(FPage, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &AInfo) {
        if (AInfo.status() == QWebEngineLoadingInfo::LoadFailedStatus)
            InitializationError(AInfo.errorCode(), AInfo.errorString());
    });
    connect(FPage, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus AStatus, int AExitCode) {
                InitializationError(AExitCode,
                                    QStringLiteral("processus de rendu termine (etat %1)").arg(int(AStatus)));
            });
    FView->show();
    BrowserAfterCreated();
}

void TEditorHost::BrowserAfterCreated()
{
    Log(QStringLiteral("BrowserAfterCreated."));
    // Raised above the view, which was created after it.
    if (FLoadingPanel)
        FLoadingPanel->raise();
    // When extraction fails, no page is loaded and the timer never starts, so queued ready
    // callbacks never run.
    if (!ExtractEditorResources())
        return; // the page never becomes ready; the loading panel stays
    RegisterEditorFolder(FVirtualHostName, FInstanceKey, FTempDir);
    FPage->load(EditorPageUrl(FVirtualHostName, FInstanceKey, kPageName));
    FSinceNavigate.start();
    FReadyPollTimer->start();
}

bool TEditorHost::ExtractEditorResources()
{
    try {
        // EnsureProfileTempDir may throw; the exception is logged and extraction stops.
        FTempDir = QDir(EnsureProfileTempDir()).filePath(QStringLiteral("TolviEditor_") + FInstanceKey);
    } catch (const Exception &e) {
        Log(QStringLiteral("Extraction impossible : %1").arg(e.Message()));
        return false;
    }
    if (!QDir().mkpath(FTempDir)) {
        Log(QStringLiteral("Extraction impossible : dossier %1 non cree.").arg(FTempDir));
        return false;
    }
    Log(QStringLiteral("Extraction des ressources editeur vers : ") + FTempDir);
    QFile manifest(QStringLiteral(":/editor/WE_MANIFEST"));
    if (!manifest.open(QIODevice::ReadOnly)) {
        Log(QStringLiteral("Extraction impossible : ressource WE_MANIFEST absente."));
        return false;
    }
    int written = 0;
    // Each manifest line reads "name=relative path". For example, "a.js = js\a.js" copies
    // ":/editor/a.js" to FTempDir/js/a.js. Blank lines and lines without '=' are skipped, and the
    // first missing resource or failed write stops the extraction.
    const QStringList lines = QString::fromUtf8(manifest.readAll()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (line.trimmed().isEmpty() || eq < 0)
            continue;
        const QString name = line.left(eq).trimmed();
        const QString relative = line.mid(eq + 1).trimmed().replace(QLatin1Char('\\'), QLatin1Char('/'));
        QFile resource(QStringLiteral(":/editor/") + name);
        if (!resource.open(QIODevice::ReadOnly)) {
            Log(QStringLiteral("Extraction interrompue : ressource %1 absente.").arg(name));
            return false;
        }
        const QString target = QDir(FTempDir).filePath(relative);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(resource.readAll()) < 0) {
            Log(QStringLiteral("Extraction interrompue : ecriture de %1 impossible.").arg(target));
            return false;
        }
        ++written;
    }
    Log(QStringLiteral("Extraction terminee (%1 fichiers).").arg(written));
    return true;
}

void TEditorHost::ReadyPollTimerTick()
{
    // FPolling keeps only one check in flight; ticks after readiness or during teardown are
    // skipped.
    if (FPolling || FReady || FDestroying)
        return;
    if (!FSlowReadyLogged && FSinceNavigate.isValid() && FSinceNavigate.elapsed() > kSlowReadyMs) {
        FSlowReadyLogged = true;
        Log(QStringLiteral("Editeur toujours pas pret apres 20 s ; l'attente continue."));
    }
    FPolling = true;
    ExecJS(QStringLiteral("IsEditorReady()"), [this](const QString &AResult, bool ASuccess) {
        FPolling = false;
        // A failed call or any answer without "true" (in any case) keeps the polling going.
        if (FDestroying || FReady || !ASuccess || !AResult.toLower().contains(QLatin1String("true")))
            return;
        FReadyPollTimer->stop();
        FReady = true;
        delete FLoadingPanel;
        Log(QStringLiteral("Editeur pret (IsEditorReady=true)."));
        // The list is taken out first, so Initialize calls made by a callback run directly (FReady
        // is already true), and the destructor's clearing does not touch this copy.
        const QList<TEditorReadyEvent> callbacks = std::exchange(FPendingReadyCallbacks, {});
        const QPointer<TEditorHost> self(this);
        for (const TEditorReadyEvent &callback : callbacks) {
            // A callback may close the window and free the host.
            if (!self || self->FDestroying)
                return;
            callback();
        }
    });
}

void TEditorHost::ExecJS(const QString &AScript, TEditorScriptCallback ACallback)
{
    // Ids increase with each call. A call with no callback still uses an id, and its answer is
    // ignored in ScriptCompleted.
    const int id = FNextExecutionId++;
    if (ACallback)
        FPendingScriptCallbacks.insert(id, std::move(ACallback));
    if (!FPage) {
        // No page yet: the call fails, later, as it would in the page.
        QMetaObject::invokeMethod(
            this, [this, id] { ScriptCompleted(id, QStringLiteral("null"), false); }, Qt::QueuedConnection);
        return;
    }
    const QPointer<TEditorHost> self(this);
    FPage->runJavaScript(WrapScript(AScript), [self, id](const QVariant &AValue) {
        if (!self)
            return;
        // A result that is not a string, or text not starting with '1', counts as failure with
        // "null".
        const QString text = AValue.typeId() == QMetaType::QString ? AValue.toString() : QString();
        if (text.startsWith(QLatin1Char('1'))) {
            self->ScriptCompleted(id, text.mid(1), true);
            return;
        }
        self->ScriptCompleted(id, QStringLiteral("null"), false);
    });
}

void TEditorHost::ScriptCompleted(int AExecutionId, const QString &AResult, bool ASuccess)
{
    if (FDestroying)
        return;
    const auto it = FPendingScriptCallbacks.find(AExecutionId);
    if (it == FPendingScriptCallbacks.end())
        return;
    // Copied and erased before the call, so the callback may call ExecJS again or free the host.
    const TEditorScriptCallback callback = it.value();
    FPendingScriptCallbacks.erase(it);
    callback(AResult, ASuccess);
}

void TEditorHost::WebMessageReceived(const QString &AMessage)
{
    // Empty messages are dropped, as are all messages when no handler is set.
    if (FDestroying || !FOnWebMessage || AMessage.isEmpty())
        return;
    FOnWebMessage(AMessage);
}

void TEditorHost::InitializationError(int ACode, const QString &AMessage)
{
    if (FDestroying)
        return;
    // Only logged; pending callbacks are neither failed nor dropped here.
    Log(QStringLiteral("*** ERREUR D'INITIALISATION WEBVIEW2 *** Code=%1 Message=%2").arg(ACode).arg(AMessage));
}
