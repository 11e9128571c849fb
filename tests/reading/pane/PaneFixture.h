#pragma once
// The program's reading pane inside a main window built with fake services
// (MainWindowFixture.h), shown offscreen with its real browser; helpers to
// select an account, put rows in the list, wait for the browser and run our
// own scripts in the page (in the application's world, which the page cannot
// reach).

#include "MainWindowFixture.h"
#include "uMessageList.h"
#include "uMessageListView.h"
#include "uMessageView.h"
#include "uReadingPane.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTreeWidget>
#include <QUrl>
#include <QVariant>
#include <QWebEngineScript>

inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

namespace panetest {

bool WaitFor(const std::function<bool()> &ACondition, int ATimeoutMs = 30000);
// Lets the browser work for a while (what it would still fetch after a load).
void Settle(int AMs = 400);

// Records the links handed to the desktop (the fake browser).
class TLinkCatcher : public QObject
{
    Q_OBJECT
public:
    TLinkCatcher();
    ~TLinkCatcher() override;
    QList<QUrl> Opened;
public Q_SLOTS:
    void Open(const QUrl &AUrl) { Opened.append(AUrl); }
};

// A loopback port that counts the connections made to it and answers nothing.
class TConnectionCounter
{
public:
    TConnectionCounter();
    quint16 Port() const { return FServer.serverPort(); }
    QString Base() const { return QStringLiteral("http://127.0.0.1:%1").arg(Port()); }
    int Count();

private:
    QTcpServer FServer;
    int FCount = 0;
};

// One hostile message body: what it tries, and the element a test clicks or
// submits ("" for none).
struct THostileCase
{
    QString Name;
    QString Html;
    QString ClickId;
};
// Remote references of every form and script of every form; ARemote is the
// http base (no slash at the end) that no byte may reach.
QList<THostileCase> HostileCases(const QString &ARemote);
// A page whose scripts or remote loads ran leaves this attribute on <html>.
extern const char kPwnedProbe[];

class PaneTest : public MainWindowTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // AWithBrowser: the browser made at once, as the window does after its first paint.
    TTestMain &CreatePane(bool AWithBrowser = true);
    TReadingPane &Pane() { return static_cast<TReadingPane &>(Window->ReadingPane()); }
    TMessageView &View() { return *Pane().WVBrowser3; }
    // An account of the window, selected in the account tree.
    TMailboxEntry &AddAccount(const QString &AEmail, std::unique_ptr<TImapClient> AImap = {},
                              TGraphClient *AGraph = nullptr);
    // An IMAP account on an implicit-TLS server, selected in the account tree,
    // its settings given too (for the spare session of the account's runner).
    TMailboxEntry &AddTlsImapAccount(const QString &AEmail, const QString &AHost, quint16 APort, const QString &ALogin,
                                     const QString &APassword);
    // A row of the current page, shown in the list; its message id.
    QString AddRow(const TMessageRow &ARow);
    int LineOf(const QString &AMsgId) const;
    // Selects the row's line alone in the list (which shows it in the pane).
    void SelectRow(const QString &AMsgId);
    // True once the message last chosen is prepared (its held jobs run) and
    // the page last asked of the view has loaded.
    bool WaitForPage(int ATimeoutMs = 120000)
    {
        return WaitFor(
            [this] {
                RunPreparations();
                return !Pane().PreviewPending() && View().PageLoaded();
            },
            ATimeoutMs);
    }
    // Runs the held jobs while the pane waits for a message's preparation.
    void RunPreparations()
    {
        while (Pane().PreviewPending() && !Fakes.HeldJobs.empty()) {
            Fakes.RunNextJob();
            Pump();
        }
    }

    // Runs AScript in our own world of the view's page; its value.
    QVariant Js(const QString &AScript);
    // Waits until that many pages have finished loading in the view.
    bool WaitForLoads(int ALoads);
    int Loads() const { return FLoads; }
    // The page's text as shown.
    QString PageText() { return Js(QStringLiteral("document.body ? document.body.innerText : ''")).toString(); }
    // Clicks the element with that id as a user would.
    bool ClickElement(const QString &AId);

    int FLoads = 0;
};

} // namespace panetest
