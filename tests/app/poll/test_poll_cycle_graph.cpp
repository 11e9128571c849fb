// Poll cycles over Microsoft 365 mailboxes, against a Graph-like fixture
// server: counts, junk, new since the last visit, new-mail notices, and the
// three kinds of failure (network, mailbox not eligible, expired tenant token).
#include "GraphClient.h"
#include "HttpsFixture.h"
#include "TestPki.h"
#include "uClock.h"
#include "uMailboxTypes.h"
#include "uPermissions.h"
#include "uUnreadPollCycle.h"

#include <QHash>
#include <QTimeZone>
#include <QMutex>
#include <gtest/gtest.h>

#include <memory>

namespace {

// What one fixture mailbox answers.
struct TBox
{
    enum EMode { Ok, Gateway, NotEnabled, Broken } Mode = Ok;
    int Unread = 0;
    int Total = 0;
    bool TotalPresent = true;
    int Junk = 0;
    int NewCount = 0;
    QString TopId;
    QString TopSubject;
};

TBox Box(TBox::EMode AMode, int AUnread = 0, int ATotal = 0, bool ATotalPresent = true, int AJunk = 0,
         int ANewCount = 0, const QString &ATopId = QString(), const QString &ATopSubject = QString())
{
    return TBox{AMode, AUnread, ATotal, ATotalPresent, AJunk, ANewCount, ATopId, ATopSubject};
}

class PollCycleGraphTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetGlobalClock(&Clock);
        ResetGraphBreakers();
        ResetRestrictionState();
        SetGraphEndpoints({Web.Url(QStringLiteral("/graph")), Web.Url(QStringLiteral("/login"))});
        Web.On(QStringLiteral("POST"), QStringLiteral("/login/*"), [this](const TFixtureRequest &) {
            QMutexLocker lock(&Lock);
            if (TokenRefused)
                return TFixtureResponse::Json(400, R"({"error":"invalid_client","error_description":"expired"})");
            return TFixtureResponse::Json(200, R"({"token_type":"Bearer","expires_in":3600,"access_token":"t"})");
        });
        Web.On(QStringLiteral("GET"), QStringLiteral("/graph/v1.0/users/*"),
               [this](const TFixtureRequest &r) { return Answer(r); });
        Tenant.Name = QStringLiteral("Contoso");
        Tenant.Client = std::make_unique<TGraphClient>(QStringLiteral("tenant-1"), QStringLiteral("client-1"),
                                                       QStringLiteral("secret"));
    }
    void TearDown() override
    {
        Entries.clear();
        SetGraphEndpoints({});
        ResetGraphBreakers();
        ResetRestrictionState();
        SetGlobalClock(nullptr);
    }

    TMailboxEntry *AddMailbox(const QString &AEmail, TBox ABox = {})
    {
        auto entry = std::make_unique<TMailboxEntry>();
        entry->Client = Tenant.Client.get();
        entry->TenantName = Tenant.Name;
        entry->Email = AEmail;
        entry->DisplayLabel = QStringLiteral("[Contoso] ") + AEmail;
        {
            QMutexLocker lock(&Lock);
            Boxes.insert(AEmail, ABox);
        }
        Entries.push_back(std::move(entry));
        return Entries.back().get();
    }
    void SetBox(const QString &AEmail, const TBox &ABox)
    {
        QMutexLocker lock(&Lock);
        Boxes[AEmail] = ABox;
    }

    TPollCycleEnv Env()
    {
        TPollCycleEnv env;
        env.Clock = &Clock;
        env.MailboxNotifications = [this](const QString &e) { return Notify.value(e); };
        env.GetInboxActivity = [this](const QString &e) { return Visits.value(e); };
        env.TouchInboxActivity = [this](const QString &e) { Visits.insert(e, Clock.NowUtc()); };
        env.NotifyAuthExpired = [this](TGraphClient *c, const QString &t) { Expired.append({c, t}); };
        env.SyncAccountContacts = [this](TMailboxEntry *e) { Synced << e->Email; };
        return env;
    }
    TPollCycleResult Cycle(bool ARetry = false)
    {
        std::vector<TMailboxEntry *> snapshot;
        for (const auto &e : Entries)
            snapshot.push_back(e.get());
        const TPollCycleEnv env = Env();
        TPollCycleResult r = RunPollCycle(snapshot, env, ARetry);
        Clock.Advance(60000); // the next cycle a period later, past the breaker's holds
        return r;
    }
    QStringList PathsFor(const QString &AEmail) const
    {
        QStringList out;
        for (const TFixtureRequest &r : Web.Requests())
            if (r.Path.contains(QStringLiteral("/users/") + AEmail + QLatin1Char('/')))
                out << r.Path.section(AEmail, 1);
        return out;
    }

    TestPki::ScopedTrust Trust;
    TManualClock Clock;
    HttpsFixture Web;
    TTenantConnection Tenant;
    std::vector<std::unique_ptr<TMailboxEntry>> Entries;
    QHash<QString, bool> Notify;
    QHash<QString, QDateTime> Visits;
    QList<QPair<TGraphClient *, QString>> Expired;
    QStringList Synced;
    QMutex Lock;
    QHash<QString, TBox> Boxes;
    bool TokenRefused = false;

private:
    TFixtureResponse Answer(const TFixtureRequest &ARequest)
    {
        const QString rest = ARequest.Path.mid(QStringLiteral("/graph/v1.0/users/").size());
        const QString email = rest.section(QLatin1Char('/'), 0, 0);
        const QString what = rest.section(QLatin1Char('/'), 1);
        QMutexLocker lock(&Lock);
        const TBox box = Boxes.value(email);
        switch (box.Mode) {
        case TBox::Gateway:
            return TFixtureResponse::Json(503, "{}");
        case TBox::NotEnabled:
            return TFixtureResponse::Json(
                404, R"({"error":{"code":"MailboxNotEnabledForRESTAPI","message":"REST API is not yet supported"}})");
        case TBox::Broken:
            return TFixtureResponse::Json(500, R"({"error":{"code":"InternalServerError","message":"boom"}})");
        case TBox::Ok:
            break;
        }
        if (what == QLatin1String("mailFolders/inbox")) {
            QByteArray json = "{\"unreadItemCount\":" + QByteArray::number(box.Unread);
            if (box.TotalPresent)
                json += ",\"totalItemCount\":" + QByteArray::number(box.Total);
            return TFixtureResponse::Json(200, json + "}");
        }
        if (what == QLatin1String("mailFolders/junkemail"))
            return TFixtureResponse::Json(200, "{\"unreadItemCount\":" + QByteArray::number(box.Junk) + "}");
        if (what == QLatin1String("mailFolders/inbox/messages") &&
            ARequest.QueryValue(QStringLiteral("$filter")).isEmpty()) {
            if (box.TopId.isEmpty())
                return TFixtureResponse::Json(200, R"({"value":[]})");
            return TFixtureResponse::Json(200, "{\"value\":[{\"id\":\"" + box.TopId.toUtf8() + "\",\"subject\":\"" +
                                                   box.TopSubject.toUtf8() +
                                                   "\",\"from\":{\"emailAddress\":{\"name\":\"Anne\"}}}]}");
        }
        if (what == QLatin1String("mailFolders/inbox/messages"))
            return TFixtureResponse::Json(200, "{\"@odata.count\":" + QByteArray::number(box.NewCount) +
                                                   ",\"value\":[{\"id\":\"x\"}]}");
        return TFixtureResponse::Json(404, R"({"error":{"code":"ErrorItemNotFound","message":"?"}})");
    }
};

TEST_F(PollCycleGraphTest, CountsJunkAndNewSinceTheLastVisit)
{
    TMailboxEntry *a = AddMailbox(QStringLiteral("a@contoso.test"), Box(TBox::Ok, 7, 40, true, 2, 9));
    TMailboxEntry *b = AddMailbox(QStringLiteral("b@contoso.test"), Box(TBox::Ok, 0, 3, true, 0, 0));
    Visits.insert(a->Email, QDateTime(QDate(2026, 1, 15), QTime(8, 30), Qt::UTC));

    TPollCycleResult r = Cycle();
    EXPECT_EQ(r.AttemptedCount, 2);
    EXPECT_EQ(r.NetworkErrorCount, 0);
    EXPECT_TRUE(r.Errors.isEmpty());
    EXPECT_TRUE(r.UnreadChanges.isEmpty()) << "a first count is no change";
    EXPECT_EQ(a->UnreadCount.load(), 7);
    EXPECT_EQ(a->TotalCount.load(), 40);
    EXPECT_EQ(a->JunkUnreadCount.load(), 2);
    EXPECT_EQ(a->NewSinceVisitCount.load(), 7) << "9 new since the visit, capped at the 7 unread";
    EXPECT_EQ(b->NewSinceVisitCount.load(), 0) << "never visited: the visit starts now";
    EXPECT_TRUE(Visits.contains(b->Email));
    EXPECT_TRUE(a->PollAttempted.load());
    EXPECT_EQ(Synced, QStringList({a->Email, b->Email}));

    QString filter;
    for (const TFixtureRequest &req : Web.Requests())
        if (!req.QueryValue(QStringLiteral("$filter")).isEmpty())
            filter = req.QueryValue(QStringLiteral("$filter"));
    EXPECT_EQ(filter, QStringLiteral("receivedDateTime gt 2026-01-15T08:30:00.000Z and isRead eq false"));
    EXPECT_EQ(PathsFor(b->Email).size(), 2) << "inbox and junk; no filtered count without a visit, no newest "
                                               "message without notifications";

    // A changed count is reported; an answer without the total keeps the old one.
    SetBox(a->Email, Box(TBox::Ok, 8, 0, false, 2, 1));
    r = Cycle();
    EXPECT_EQ(r.UnreadChanges, QStringList({a->Email}));
    EXPECT_EQ(a->UnreadCount.load(), 8);
    EXPECT_EQ(a->TotalCount.load(), 40);
    EXPECT_EQ(a->NewSinceVisitCount.load(), 1);
}

TEST_F(PollCycleGraphTest, FirstSightingOfTheNewestMessageGivesNoNoticeTheNextOneDoes)
{
    TMailboxEntry *a =
        AddMailbox(QStringLiteral("a@contoso.test"), Box(TBox::Ok, 1, 1, true, 0, 0, QStringLiteral("m-1"), QStringLiteral("Devis")));
    TMailboxEntry *quiet =
        AddMailbox(QStringLiteral("q@contoso.test"), Box(TBox::Ok, 1, 1, true, 0, 0, QStringLiteral("q-1"), QStringLiteral("X")));
    Notify.insert(a->Email, true);

    EXPECT_TRUE(Cycle().NewMail.isEmpty()) << "the first sighting only sets the baseline";
    EXPECT_TRUE(a->NewMailBaselineDone.load());
    EXPECT_EQ(a->LastKnownTopMessageId.Get(), QStringLiteral("m-1"));
    EXPECT_TRUE(Cycle().NewMail.isEmpty()) << "same newest message";

    SetBox(a->Email, Box(TBox::Ok, 2, 2, true, 0, 0, QStringLiteral("m-2"), QStringLiteral("Relance")));
    SetBox(quiet->Email, Box(TBox::Ok, 2, 2, true, 0, 0, QStringLiteral("q-2"), QStringLiteral("Y")));
    const TPollCycleResult r = Cycle();
    ASSERT_EQ(r.NewMail.size(), 1) << "the mailbox without notifications is never asked";
    EXPECT_EQ(r.NewMail[0].Entry, a);
    EXPECT_EQ(r.NewMail[0].Sender, QStringLiteral("Anne"));
    EXPECT_EQ(r.NewMail[0].Subject, QStringLiteral("Relance"));
    EXPECT_EQ(r.NewMail[0].AccountLabel, a->DisplayLabel);
    EXPECT_FALSE(quiet->NewMailBaselineDone.load());
}

TEST_F(PollCycleGraphTest, FailuresAreToldApart)
{
    TMailboxEntry *net = AddMailbox(QStringLiteral("net@contoso.test"), Box(TBox::Gateway));
    TMailboxEntry *off = AddMailbox(QStringLiteral("off@contoso.test"), Box(TBox::NotEnabled));
    TMailboxEntry *bad = AddMailbox(QStringLiteral("bad@contoso.test"), Box(TBox::Broken));
    TMailboxEntry *ok = AddMailbox(QStringLiteral("ok@contoso.test"), Box(TBox::Ok, 3, 3));
    ok->UnreadCount = 1;

    TPollCycleResult r = Cycle();
    EXPECT_EQ(r.AttemptedCount, 4);
    EXPECT_EQ(r.NetworkErrorCount, 1);
    for (TMailboxEntry *e : {net, off, bad})
        EXPECT_EQ(e->UnreadCount.load(), -1) << e->Email.toStdString();
    EXPECT_EQ(r.PollErrors.size(), 3);
    EXPECT_TRUE(r.PollErrors.value(off).contains(QStringLiteral("MailboxNotEnabledForRESTAPI")));
    ASSERT_EQ(r.Errors.size(), 2) << r.Errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(r.Errors[0].startsWith(QStringLiteral("Non-lus : connexion impossible pour net@contoso.test (")));
    EXPECT_TRUE(r.Errors[1].startsWith(QStringLiteral("Non-lus : echec pour bad@contoso.test (")));
    EXPECT_TRUE(off->RestApiDisabled.load());
    EXPECT_EQ(r.UnreadChanges, QStringList({ok->Email}));
    EXPECT_EQ(Synced, QStringList({ok->Email})) << "failed mailboxes are not synchronised";

    Web.ClearRequests();
    r = Cycle();
    EXPECT_EQ(r.AttemptedCount, 3) << "a mailbox that is not eligible is never polled again";
    EXPECT_FALSE(off->PollAttempted.load());
    EXPECT_TRUE(PathsFor(off->Email).isEmpty());
}

TEST_F(PollCycleGraphTest, NetworkErrorsOnEveryMailboxMakeAnAllNetworkCycle)
{
    for (const char *e : {"a@contoso.test", "b@contoso.test", "c@contoso.test"})
        AddMailbox(QString::fromLatin1(e), Box(TBox::Gateway));
    for (int i = 0; i < 2; ++i) {
        const TPollCycleResult r = Cycle();
        EXPECT_EQ(r.AttemptedCount, 3);
        EXPECT_EQ(r.NetworkErrorCount, 3) << "cycle " << i;
    }
}

TEST_F(PollCycleGraphTest, ExpiredTenantTokenIsReportedForTheNoticeWithoutAnErrorLine)
{
    TokenRefused = true;
    AddMailbox(QStringLiteral("a@contoso.test"));
    AddMailbox(QStringLiteral("b@contoso.test"));
    const TPollCycleResult r = Cycle();
    EXPECT_TRUE(r.Errors.isEmpty());
    EXPECT_EQ(r.PollErrors.size(), 2);
    EXPECT_EQ(r.ClientRef, Tenant.Client.get());
    EXPECT_EQ(r.TenantNameRef, QStringLiteral("Contoso"));
    ASSERT_FALSE(Expired.isEmpty());
    EXPECT_EQ(Expired[0].first, Tenant.Client.get());
    EXPECT_EQ(Expired[0].second, QStringLiteral("Contoso"));
}

TEST_F(PollCycleGraphTest, SkippedAccountsStillWaitTheirPause)
{
    TMailboxEntry *offline = AddMailbox(QStringLiteral("a@contoso.test"));
    offline->PollOffline = true;
    offline->PollAttempted = true;
    AddMailbox(QStringLiteral("b@contoso.test"));
    const qint64 before = Clock.TickMs();
    std::vector<TMailboxEntry *> snapshot{Entries[0].get(), Entries[1].get()};
    const TPollCycleResult r = RunPollCycle(snapshot, Env(), false);
    EXPECT_EQ(r.AttemptedCount, 1);
    EXPECT_FALSE(offline->PollAttempted.load()) << "every account of the snapshot starts unattempted";
    EXPECT_EQ(Clock.TickMs() - before, 2 * kPollAccountPauseMs);
}

} // namespace
