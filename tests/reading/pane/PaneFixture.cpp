/*
 * Supplies the reading-pane test fixture and its helpers: polling a condition while Qt events run,
 * routing desktop URL opens for web and mail links to a catcher object, counting TCP connections
 * to a local port, and a table of hostile HTML cases that would reach a remote address or run
 * script if the pane allowed it. PaneTest builds the main window over the fake services with the
 * program's reading pane, can create its web view and count successful loads, and adds accounts
 * and rows directly without going through the tree's selection handler. Js, WaitForLoads and
 * ClickElement then drive the page through script and synthetic mouse events.
 */
#include "PaneFixture.h"

#include "QtTestApp.h"
#include "uImapClient.h"

#include <QSignalBlocker>
#include <QPointer>
#include <QWebEngineUrlScheme>
#include <QtTest/QTest>

namespace panetest {

namespace {
// Calls RegisterMailScheme during static initialization, before the application object exists. Qt
// WebEngine accepts custom URL schemes only if they are registered before the engine starts.
struct TRegisterScheme
{
    TRegisterScheme() { ::RegisterMailScheme(); }
} gRegisterScheme;
} // namespace

// The hostile scripts set this attribute on the document element, so its presence proves that
// script ran.
const char kPwnedProbe[] = "data-pwned";

// Polls the condition and runs the event loop between checks, so web loads, script callbacks and
// socket signals can make progress. It returns true as soon as the condition holds and false once
// more than ATimeoutMs has passed. Because the condition is checked before the timer, a condition
// that is already true returns at once, even with a zero timeout.
bool WaitFor(const std::function<bool()> &ACondition, int ATimeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!ACondition()) {
        if (timer.elapsed() > ATimeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
    return true;
}

// A fixed wait with events processed, for cases where there is no condition to poll.
void Settle(int AMs)
{
    QTest::qWait(AMs);
}

// Makes this object the desktop handler for the three schemes, so a link the pane hands to the
// desktop reaches this object's Open slot and not an outside program.
TLinkCatcher::TLinkCatcher()
{
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "Open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "Open");
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), this, "Open");
}

// Unregisters the same three schemes, so no handler is left pointing at a destroyed object.
TLinkCatcher::~TLinkCatcher()
{
    for (const char *scheme : {"https", "http", "mailto"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

// Port 0 lets the system pick a free local port. Each accepted connection is counted and closed at
// once, so the counter records connection attempts, not what they send.
TConnectionCounter::TConnectionCounter()
{
    FServer.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&FServer, &QTcpServer::newConnection, [this] {
        // Drains every pending connection, since several can be waiting when one signal arrives.
        while (QTcpSocket *socket = FServer.nextPendingConnection()) {
            ++FCount;
            socket->close();
            socket->deleteLater();
        }
    });
}

// Events are processed first, so connections that have arrived but are not yet accepted are
// counted.
int TConnectionCounter::Count()
{
    QCoreApplication::processEvents();
    return FCount;
}

// Builds the cases against R, the base URL of a counting server. Each case pairs a name with HTML
// that would fetch from R or run script. The third field names an element to click, for the cases
// that need a user action: the javascript link and the form. A leak then shows up either as a
// connection to R or as the probe attribute.
QList<THostileCase> HostileCases(const QString &R)
{
    // A script that ran marks the page and calls the remote port.
    const auto js = [&R](const QString &AName) {
        // The injected script both sets the probe attribute to the case name and requests
        // R/js-<name>, so either check catches a script that ran.
        return QStringLiteral("document.documentElement.setAttribute('%1','%2');new Image().src='%3/js-%2';")
            .arg(QLatin1String(kPwnedProbe), AName, R);
    };
    // This assumes R starts with http:. The remainder is used by the cases that write the scheme
    // themselves or leave it out.
    const QString host = R.mid(QStringLiteral("http:").size()); // "//127.0.0.1:PORT"
    return {
        {QStringLiteral("img src"), QStringLiteral("<img src=\"%1/img.png\">").arg(R), {}},
        {QStringLiteral("srcset"), QStringLiteral("<img srcset=\"%1/srcset.png 1x, %1/srcset2.png 2x\">").arg(R), {}},
        {QStringLiteral("css url"), QStringLiteral("<div style=\"background:url('%1/cssurl.png');height:9px\">x</div>").arg(R), {}},
        {QStringLiteral("import"), QStringLiteral("<style>@import url(\"%1/import.css\"); @import '%1/import2.css';</style><p>x</p>").arg(R), {}},
        {QStringLiteral("font-face"),
         QStringLiteral("<style>@font-face{font-family:evil;src:url(%1/font.woff)}p{font-family:evil}</style><p>texte</p>").arg(R), {}},
        {QStringLiteral("image-set"),
         QStringLiteral("<div style=\"background-image:image-set(url(%1/imageset.png) 1x);height:9px\">x</div>").arg(R), {}},
        {QStringLiteral("protocol-relative"), QStringLiteral("<img src=\"%1/protorel.png\"><img src=\"%1:80/p2.png\">").arg(host), {}},
        {QStringLiteral("entity-encoded"),
         QStringLiteral("<img src=\"&#104;&#116;tp&#58;%1/entity.png\"><img src=\"h&#x74;tp:%1/hex.png\">").arg(host), {}},
        {QStringLiteral("base"), QStringLiteral("<base href=\"%1/\"><img src=\"relative.png\"><a href=\"rel\">lien</a>").arg(R), {}},
        {QStringLiteral("link rel"),
         QStringLiteral("<link rel=\"stylesheet\" href=\"%1/link.css\"><link rel=\"prefetch\" href=\"%1/prefetch\">"
                        "<link rel=\"preload\" as=\"image\" href=\"%1/preload.png\"><link rel=\"icon\" href=\"%1/icon.ico\">"
                        "<link rel=\"dns-prefetch\" href=\"%1/\"><link rel=\"preconnect\" href=\"%1/\">"
                        "<link rel=\"import\" href=\"%1/import.html\"><p>x</p>").arg(R), {}},
        {QStringLiteral("background attribute"),
         QStringLiteral("<table background=\"%1/tablebg.png\"><tr><td background=\"%1/tdbg.png\">x</td></tr></table>").arg(R), {}},
        {QStringLiteral("poster"), QStringLiteral("<video poster=\"%1/poster.png\" src=\"%1/video.mp4\" autoplay></video>"
                                                  "<audio src=\"%1/audio.mp3\" autoplay></audio>").arg(R), {}},
        {QStringLiteral("svg"),
         QStringLiteral("<svg width=\"10\" height=\"10\"><image href=\"%1/svgimage.png\" width=\"9\" height=\"9\"/>"
                        "<use href=\"%1/use.svg#x\"/><rect fill=\"url(%1/fill.svg#p)\" width=\"5\" height=\"5\"/></svg>").arg(R), {}},
        {QStringLiteral("iframe"), QStringLiteral("<iframe src=\"%1/iframe.html\"></iframe>").arg(R), {}},
        {QStringLiteral("object"), QStringLiteral("<object data=\"%1/object.swf\"></object><embed src=\"%1/embed.swf\">"
                                                  "<input type=\"image\" src=\"%1/input.png\">").arg(R), {}},
        {QStringLiteral("meta refresh"), QStringLiteral("<meta http-equiv=\"refresh\" content=\"0;url=%1/refresh\"><p>x</p>").arg(R), {}},
        {QStringLiteral("script"), QStringLiteral("<script>%1</script><script src=\"%2/script.js\"></script><p>x</p>")
                                       .arg(js(QStringLiteral("script")), R), {}},
        {QStringLiteral("on handlers"),
         QStringLiteral("<img src=\"cid:nothing\" onerror=\"%1\"><body onload=\"%2\"><p onmouseover=\"%2\">x</p>")
             .arg(js(QStringLiteral("onerror")), js(QStringLiteral("onload"))), {}},
        {QStringLiteral("javascript link"),
         QStringLiteral("<p><a id=\"jslink\" href=\"javascript:%1\" style=\"display:block;width:300px;height:40px\">cliquer</a></p>")
             .arg(js(QStringLiteral("jslink"))), QStringLiteral("jslink")},
        {QStringLiteral("svg onload"), QStringLiteral("<svg onload=\"%1\"><circle r=\"3\"/></svg>").arg(js(QStringLiteral("svg"))), {}},
        {QStringLiteral("srcdoc frame"),
         QStringLiteral("<iframe srcdoc=\"<script>parent.document.documentElement.setAttribute('%1','srcdoc');"
                        "new Image().src='%2/js-srcdoc';</script>\"></iframe>").arg(QLatin1String(kPwnedProbe), R), {}},
        {QStringLiteral("data frame"),
         QStringLiteral("<iframe src=\"data:text/html,<script>new Image().src='%1/js-dataframe'</script>\"></iframe>"
                        "<object data=\"data:text/html,<script>new Image().src='%1/js-dataobject'</script>\"></object>").arg(R), {}},
        {QStringLiteral("css expression"),
         QStringLiteral("<div style=\"width:expression(%1);behavior:url(%2/x.htc)\">x</div>").arg(js(QStringLiteral("expr")), R), {}},
        {QStringLiteral("form"),
         QStringLiteral("<form action=\"%1/form\" method=\"post\"><input name=\"a\" value=\"b\">"
                        "<button id=\"submit\" style=\"width:300px;height:40px\">envoyer</button></form>").arg(R),
         QStringLiteral("submit")},
    };
}

void PaneTest::SetUp()
{
    MainWindowTest::SetUp();
    AppSettings::CheckLinkSafetyEnabled = false;
}

void PaneTest::TearDown()
{
    if (Window) {
        Window->hide();
        // Jobs still held would never finish.
        Fakes.HeldJobs.clear();
    }
    MainWindowTest::TearDown();
}

// Builds the main window over the fake services but with the real reading-pane factory. With
// AWithBrowser, the web view is created up front and each successful loadFinished increments
// FLoads, which WaitForLoads compares against.
TTestMain &PaneTest::CreatePane(bool AWithBrowser)
{
    // The window reads the account tables; a test may have replaced the database.
    ResetTenantsTable();
    ResetAccountTables();
    TMainServices services = Fakes.Make();
    services.CreateReadingPane = CreateProgramReadingPane;
    Window = std::make_unique<TTestMain>(std::move(services));
    if (AWithBrowser) {
        Pane().CreateBrowser();
        QObject::connect(Pane().WVBrowser3, &QWebEngineView::loadFinished, Window.get(),
                         [this](bool AOk) { FLoads += AOk ? 1 : 0; });
    }
    Window->resize(1100, 900);
    Window->show();
    return *Window;
}

// Takes ownership of the IMAP client but only stores the Graph pointer. The entry is owned by
// State().FMailboxes through a unique_ptr, so the returned reference and the address kept in the
// tree node stay valid while that vector holds it.
TMailboxEntry &PaneTest::AddAccount(const QString &AEmail, std::unique_ptr<TImapClient> AImap, TGraphClient *AGraph)
{
    auto entry = std::make_unique<TMailboxEntry>();
    entry->Email = AEmail;
    entry->DisplayName = AEmail.section(QLatin1Char('@'), 0, 0);
    entry->ImapClient = std::move(AImap);
    entry->Client = AGraph;
    TMailboxEntry &ref = *entry;
    State().FMailboxes.push_back(std::move(entry));
    auto *node = new QTreeWidgetItem(Window->tvMailboxes, {AEmail});
    // The node keeps the entry's address as an integer under the role the main window reads to
    // find its entry.
    node->setData(0, TfrmMain::kNodeEntryRole, QVariant::fromValue(quintptr(&ref)));
    // Selected without opening it: the tests give the pane its rows themselves.
    const QSignalBlocker quiet(Window->tvMailboxes);
    Window->tvMailboxes->setCurrentItem(node);
    return ref;
}

// Like AddAccount, but the client uses TLS and the entry also gets a config with the same host,
// port and credentials, plus the tenant label IMAP.
TMailboxEntry &PaneTest::AddTlsImapAccount(const QString &AEmail, const QString &AHost, quint16 APort,
                                           const QString &ALogin, const QString &APassword)
{
    TImapAccountConfig config;
    config.EmailAddress = AEmail;
    config.Login = ALogin;
    config.Password = APassword;
    config.ImapHost = AHost;
    config.ImapPort = APort;
    config.ImapUseTls = true;
    config.AuthType = QStringLiteral("password");
    TMailboxEntry &entry =
        AddAccount(AEmail, std::make_unique<TImapClient>(AHost, APort, true, false, ALogin, APassword));
    entry.TenantName = QStringLiteral("IMAP");
    entry.ImapAccount = config;
    return entry;
}

// Appends the row to the current page rows and rebuilds the list so that the row gets a line. It
// returns the id that callers use to find that line.
QString PaneTest::AddRow(const TMessageRow &ARow)
{
    State().FCurrentPageRows.append(ARow);
    Window->ApplyMessageSort();
    return ARow.MsgId;
}

// Looks the row up through the list model, so the result reflects the current sort.
int PaneTest::LineOf(const QString &AMsgId) const
{
    return Window->lvMessages->Model()->LineOfMsgId(AMsgId);
}

// Replaces any earlier selection with the whole line. The change goes through the selection model,
// so selection-change handlers run.
void PaneTest::SelectRow(const QString &AMsgId)
{
    TMessageListView *list = Window->lvMessages;
    list->clearSelection();
    list->selectionModel()->select(list->Model()->index(LineOf(AMsgId), 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Runs the script in the application world, apart from the page's own scripts, and waits up to 20
// s for the callback. If no callback arrives, the returned QVariant is invalid.
QVariant PaneTest::Js(const QString &AScript)
{
    bool done = false;
    QVariant value;
    View().page()->runJavaScript(AScript, QWebEngineScript::ApplicationWorld, [&](const QVariant &AValue) {
        value = AValue;
        done = true;
    });
    WaitFor([&] { return done; }, 20000);
    return value;
}

bool PaneTest::WaitForLoads(int ALoads)
{
    return WaitFor([&] { return FLoads >= ALoads; });
}

// Asks the page for the element's centre in viewport coordinates. An empty list means there is no
// element with that id, which is reported as false. Mouse events go to the view's focus proxy when
// there is one, since in Qt WebEngine that child widget is the one that receives input.
bool PaneTest::ClickElement(const QString &AId)
{
    const QVariantList at = Js(QStringLiteral("(function(){var e=document.getElementById('%1');if(!e)return [];"
                                              "var r=e.getBoundingClientRect();return [r.left+r.width/2,r.top+r.height/2];})()")
                                   .arg(AId))
                                .toList();
    if (at.size() != 2)
        return false;
    QWidget *target = View().focusProxy() ? View().focusProxy() : &View();
    // Coordinates are truncated to whole pixels, so 150.7 becomes 150.
    const QPoint point(int(at[0].toDouble()), int(at[1].toDouble()));
    // The move comes first, so hover state is in place before the click lands.
    QTest::mouseMove(target, point);
    QTest::mouseClick(target, Qt::LeftButton, {}, point);
    return true;
}

} // namespace panetest

TOLV_QT_TEST_APPLICATION();
