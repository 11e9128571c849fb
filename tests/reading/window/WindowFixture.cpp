#include "WindowFixture.h"

#include "GraphClient.h"
#include "QtTestApp.h"
#include "uAppSettings.h"
#include "uImapClient.h"

#include <QElapsedTimer>
#include <QTreeWidget>
#include <QWebEngineScript>
#include <QtTest/QTest>

namespace windowtest {

namespace {
struct TRegisterScheme
{
    TRegisterScheme() { ::RegisterMailScheme(); }
} gRegisterScheme;
} // namespace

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

TFakeGraph::TFakeGraph(HttpsFixture &AWeb) : Web(AWeb)
{
    ResetGraphBreakers();
    SetGraphEndpoints({Web.Url(QStringLiteral("/graph")), Web.Url(QStringLiteral("/login"))});
    Web.On(QStringLiteral("POST"), QStringLiteral("/login/*"), [](const TFixtureRequest &) {
        return TFixtureResponse::Json(200, R"({"token_type":"Bearer","expires_in":3600,"access_token":"tok"})");
    });
    Web.On(QStringLiteral("*"), QStringLiteral("/graph/*"), [this](const TFixtureRequest &r) { return Answer(r); });
    Client = std::make_unique<TGraphClient>(QStringLiteral("t"), QStringLiteral("c"), QStringLiteral("s"));
}

TFakeGraph::~TFakeGraph()
{
    Client.reset();
    SetGraphEndpoints({});
    ResetGraphBreakers();
}

QList<TFixtureRequest> TFakeGraph::Requests(const QString &AMethod, const QString &APathEnd) const
{
    QList<TFixtureRequest> found;
    for (const TFixtureRequest &r : Web.Requests())
        if (r.Method == AMethod && r.Path.endsWith(APathEnd))
            found << r;
    return found;
}

TFixtureResponse TFakeGraph::Answer(const TFixtureRequest &r)
{
    // /graph/v1.0/users/<box>/messages/<id>/<tail>
    const QString id = r.Path.section(QLatin1Char('/'), 6, 6);
    const QString tail = r.Path.section(QLatin1Char('/'), 7);
    const QString what = tail.isEmpty() ? (r.Path.endsWith(QStringLiteral("/messages")) ? QStringLiteral("messages")
                                                                                      : QStringLiteral("message"))
                                        : tail;
    const QString failure = Failures.value(r.Method + QLatin1Char(' ') + what);
    if (!failure.isEmpty())
        return TFixtureResponse::Json(400, R"({"error":{"code":")" + failure.toUtf8() + R"(","message":"refus du serveur"}})");
    if (r.Method == QLatin1String("POST") && r.Path.endsWith(QStringLiteral("/messages")))
        return TFixtureResponse::Json(201, R"({"id":"draft-)" + QByteArray::number(++FDrafts) + R"("})");
    if (r.Method == QLatin1String("POST") && (tail == QLatin1String("createReply") || tail == QLatin1String("createReplyAll")
                                              || tail == QLatin1String("createForward")))
        return TFixtureResponse::Json(201, Drafts.value(tail, R"({"id":"draft-x"})"));
    if (r.Method == QLatin1String("POST") && tail == QLatin1String("attachments"))
        return TFixtureResponse::Json(201, R"({"id":"att-new"})");
    if (r.Method == QLatin1String("POST"))
        return TFixtureResponse::Json(200, "{}");
    if (tail == QLatin1String("$value"))
        return Mime.contains(id) ? TFixtureResponse::Text(200, Mime.value(id), "message/rfc822")
                                 : TFixtureResponse::Json(404, R"({"error":{"code":"ErrorItemNotFound","message":"absent"}})");
    if (tail.startsWith(QLatin1String("attachments/")) && tail.endsWith(QLatin1String("/$value")))
        return TFixtureResponse::Text(200, "contenu " + tail.section(QLatin1Char('/'), 1, 1).toUtf8(),
                                      "application/octet-stream");
    if (tail == QLatin1String("attachments"))
        return TFixtureResponse::Json(200, R"({"value":)" + Attachments.value(id, "[]") + "}");
    if (Messages.contains(id))
        return TFixtureResponse::Json(200, Messages.value(id));
    return TFixtureResponse::Json(404, R"({"error":{"code":"ErrorItemNotFound","message":"absent"}})");
}

void WindowTest::SetUp()
{
    ProfileTest::SetUp();
    AppSettings::CheckLinkSafetyEnabled = false;
    AppSettings::AllowExternalContent = false;
    auto recorder = std::make_unique<TRecordingComposeLauncher>();
    Compose = recorder.get();
    SetComposeLauncher(std::move(recorder));
    auto accounts = std::make_shared<TMailDetailAccounts>();
    accounts->Mailboxes = [this] { return &Mailboxes; };
    Accounts = accounts;
}

void WindowTest::TearDown()
{
    for (const QPointer<TfrmMailDetail> &w : Windows)
        delete w.data();
    Windows.clear();
    QCoreApplication::processEvents();
    SetComposeLauncher(nullptr);
    Compose = nullptr;
    Mailboxes.clear();
    ProfileTest::TearDown();
}

TfrmMailDetail &WindowTest::NewWindow()
{
    auto *w = new TfrmMailDetail(Accounts);
    Windows << w;
    return *w;
}

TMailboxEntry &WindowTest::AddAccount(const QString &AEmail, TGraphClient *AGraph, TEwsClient *AEws,
                                      std::unique_ptr<TImapClient> AImap)
{
    auto entry = std::make_unique<TMailboxEntry>();
    entry->Email = AEmail;
    entry->DisplayName = AEmail.section(QLatin1Char('@'), 0, 0);
    entry->Client = AGraph;
    entry->EwsClient = AEws;
    entry->ImapClient = std::move(AImap);
    Mailboxes.push_back(std::move(entry));
    return *Mailboxes.back();
}

bool WindowTest::WaitForPage(TfrmMailDetail &AWindow, int ATimeoutMs)
{
    return WaitFor([&] { return AWindow.WVBrowser1->PageLoaded(); }, ATimeoutMs);
}

QVariant WindowTest::Js(TfrmMailDetail &AWindow, const QString &AScript)
{
    bool done = false;
    QVariant value;
    AWindow.WVBrowser1->page()->runJavaScript(AScript, QWebEngineScript::ApplicationWorld, [&](const QVariant &AValue) {
        value = AValue;
        done = true;
    });
    WaitFor([&] { return done; }, 20000);
    return value;
}

QStringList WindowTest::ContactRows(const TfrmMailDetail &AWindow) const
{
    QStringList rows;
    for (int i = 0; i < AWindow.lvContacts->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = AWindow.lvContacts->topLevelItem(i);
        rows << item->text(0) + QLatin1Char('|') + item->text(1) + QLatin1Char('|') + item->text(2);
    }
    return rows;
}

QStringList WindowTest::ListRows(QTreeWidget *AList) const
{
    QStringList rows;
    for (int i = 0; i < AList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = AList->topLevelItem(i);
        rows << item->text(0) + QLatin1Char('|') + item->text(1) + QLatin1Char('|') + item->text(2);
    }
    return rows;
}

QStringList WindowTest::Notices() const
{
    return Dialogs.Messages();
}

} // namespace windowtest

TOLV_QT_TEST_APPLICATION();
