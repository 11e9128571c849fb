#pragma once
// The HTML editor of every window where the user writes formatted text
// (compose window, signatures, quick parts, event editor, automatic replies):
// an embedded browser on a parent widget showing our page "editor.html",
// which runs the rich-text editor. The host writes the page and the editor's
// files to a folder of its own ("TolviEditor_" + GUID in the profile's Temp
// folder), serves it under tolv-editor://HOST/KEY/, waits until the editor is
// ready, then runs page functions for its owner and passes on the page's
// messages. Remote (http/https) loads are blocked unless the user allowed
// external content.
//
// User-interface thread only. Owners delete the host when their window closes;
// the browser, the loading panel and the folder go with it.

#include "uEditorPage.h"

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWebEngineView>
#include <functional>

class QLabel;
class QTimer;
class QWidget;


// Host names, one per kind of window; the page knows the compose window's.
extern const QString kEditorHostCompose;     // "compose"
extern const QString kEditorHostSignatures;  // "signatures"
extern const QString kEditorHostQuickParts;  // "quickparts"
extern const QString kEditorHostEvent;       // "evenement"
extern const QString kEditorHostAutoReply;   // "absence"

using TEditorReadyEvent = std::function<void()>;
// The script's result as JSON text, and whether the script ran without error.
using TEditorScriptCallback = std::function<void(const QString &AResult, bool ASuccess)>;
using TEditorLogEvent = std::function<void(const QString &ALine)>;
using TEditorMessageEvent = std::function<void(const QString &AMessage)>;

class TEditorHost : public QObject
{
    Q_OBJECT
public:
    // Builds the controls on AParentControl (nothing is written or loaded yet).
    TEditorHost(QWidget *AParentControl, const QString &AVirtualHostName);
    ~TEditorHost() override;

    // Calls AOnReady now when the editor is ready; otherwise keeps it (callbacks
    // run in call order once ready) and starts the browser if not yet started.
    void Initialize(TEditorReadyEvent AOnReady = {});
    // Runs AScript (an expression) in the page under a new execution id; the
    // callback, when given, later receives the value as JSON text, or success
    // false when the script threw or the page could not run it.
    void ExecJS(const QString &AScript, TEditorScriptCallback ACallback = {});

    bool Ready() const { return FReady; }
    TEditorLogEvent OnLog() const { return FOnLog; }
    void SetOnLog(TEditorLogEvent AEvent) { FOnLog = std::move(AEvent); }
    TEditorMessageEvent OnWebMessage() const { return FOnWebMessage; }
    void SetOnWebMessage(TEditorMessageEvent AEvent) { FOnWebMessage = std::move(AEvent); }

    // The folder the page was written to (empty before) and the page's address.
    QString TempDir() const { return FTempDir; }
    QString VirtualHostName() const { return FVirtualHostName; }
    QWebEngineView *View() const { return FView; }

    // Called by the page's message channel.
    void WebMessageReceived(const QString &AMessage);

private:
    void Log(const QString &ALine) const;
    void CreateBrowser();
    void BrowserAfterCreated();
    bool ExtractEditorResources();
    void ReadyPollTimerTick();
    void ScriptCompleted(int AExecutionId, const QString &AResult, bool ASuccess);
    void InitializationError(int ACode, const QString &AMessage);
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

    QPointer<QWidget> FParentControl;
    QPointer<QWebEngineView> FView; // the browser on the parent control
    QPointer<TEditorPage> FPage;
    QPointer<QLabel> FLoadingPanel;
    QString FVirtualHostName;
    QString FInstanceKey; // tells apart the editors of one host name
    QString FTempDir;
    bool FReady = false;
    bool FDestroying = false;
    bool FPolling = false;
    bool FBrowserQueued = false;
    bool FSlowReadyLogged = false;
    QElapsedTimer FSinceNavigate;
    QTimer *FReadyPollTimer = nullptr;
    QList<TEditorReadyEvent> FPendingReadyCallbacks;
    QMap<int, TEditorScriptCallback> FPendingScriptCallbacks;
    int FNextExecutionId = 1;
    TEditorLogEvent FOnLog;
    TEditorMessageEvent FOnWebMessage;
};
