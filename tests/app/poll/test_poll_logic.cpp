// The rules of unread polling, its status display and the OAuth reconnection,
// without widgets: back-off, fail streaks, retries, error lines, new-mail
// notices, status texts, the status panel's layout and the account menu.
#include "uImapClient.h"
#include "uOAuthClient.h"
#include "uOAuthReconnectLogic.h"
#include "uPollStatusLogic.h"
#include "uUnreadPollLogic.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

std::string S(const QString &AText)
{
    return AText.toStdString();
}

// ---- Back-off ----

TEST(PollBackoff, PeriodsDoubleUpTo600AndComeBackAfterAFirstMixedCycle)
{
    TPollBackoffState state;
    const int expected[] = {120, 240, 480, 600, 600, 600};
    int lostLines = 0;
    for (int period : expected) {
        const TPollBackoffStep step = ApplyBackoff(state, 3, 3, 60);
        ASSERT_TRUE(step.Applied);
        EXPECT_TRUE(state.IsOffline);
        EXPECT_EQ(step.PeriodSec, period);
        EXPECT_FALSE(step.LogConnectionBack);
        lostLines += step.LogConnectionLost ? 1 : 0;
    }
    EXPECT_EQ(lostLines, 1) << "the lost-connection line is written once per outage";

    // One account answering (or one IMAP failure) ends the outage.
    const TPollBackoffStep back = ApplyBackoff(state, 3, 2, 60);
    EXPECT_FALSE(state.IsOffline);
    EXPECT_TRUE(back.LogConnectionBack);
    EXPECT_EQ(back.PeriodSec, 60);
    EXPECT_EQ(state.ConsecutiveNetworkFailures, 0);

    const TPollBackoffStep again = ApplyBackoff(state, 3, 0, 60);
    EXPECT_FALSE(again.LogConnectionBack) << "nothing to announce when nothing was lost";
}

TEST(PollBackoff, CycleWithoutAttemptsChangesNothingAndShortIntervalsCapAt32Times)
{
    TPollBackoffState state{true, 2};
    EXPECT_FALSE(ApplyBackoff(state, 0, 0, 60).Applied);
    EXPECT_TRUE(state.IsOffline);
    EXPECT_EQ(state.ConsecutiveNetworkFailures, 2);

    struct Case {
        int interval, n, period;
    } cases[] = {{20, 1, 40}, {20, 4, 320}, {20, 5, 600}, {15, 5, 480}, {15, 9, 480}, {300, 1, 600}, {60, 0, 60}};
    for (const Case &c : cases)
        EXPECT_EQ(BackoffPeriodSec(c.interval, c.n), c.period) << c.interval << " x " << c.n;
}

// ---- Fail streak and offline mark ----

TEST(PollFailStreak, OfflineAtTheThirdOrdinaryFailureNeverFromMildCycles)
{
    struct Step {
        bool ok, mild;
        int streak;
        bool offline, becameOffline;
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
    } cases[] = {
        {"three ordinary failures",
         {{false, false, 1, false, false}, {false, false, 2, false, false}, {false, false, 3, true, true},
          {false, false, 4, true, false}}},
        {"network-only or retry cycles lift 0 to 1 and hold",
         {{false, true, 1, false, false}, {false, true, 1, false, false}, {false, true, 1, false, false},
          {false, true, 1, false, false}}},
        {"a mild cycle leaves 2 alone",
         {{false, false, 1, false, false}, {false, false, 2, false, false}, {false, true, 2, false, false},
          {false, true, 2, false, false}, {false, false, 3, true, true}}},
        {"success resets the streak",
         {{false, false, 1, false, false}, {false, false, 2, false, false}, {true, false, 0, false, false},
          {false, false, 1, false, false}}},
    };
    for (const Case &c : cases) {
        TAccountPollState state;
        int i = 0;
        for (const Step &s : c.steps) {
            bool became = false;
            state = NextAccountPollState(state, s.ok, s.mild, &became);
            EXPECT_EQ(state.FailStreak, s.streak) << c.name << " step " << i;
            EXPECT_EQ(state.Offline, s.offline) << c.name << " step " << i;
            EXPECT_EQ(became, s.becameOffline) << c.name << " step " << i;
            ++i;
        }
    }
}

// ---- Retries ----

TEST(PollRetry, AtMostThreeInARowAndTheCounterRestartsOnlyWhenNothingIsPendingOrOffline)
{
    int count = 0;
    EXPECT_TRUE(SchedulePollRetryRule(false, true, count));
    EXPECT_TRUE(SchedulePollRetryRule(false, true, count));
    EXPECT_TRUE(SchedulePollRetryRule(false, true, count));
    EXPECT_FALSE(SchedulePollRetryRule(false, true, count)) << "a fourth retry never follows";
    EXPECT_FALSE(SchedulePollRetryRule(false, true, count));
    EXPECT_EQ(count, 3);

    EXPECT_FALSE(SchedulePollRetryRule(false, false, count));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(SchedulePollRetryRule(false, true, count));

    EXPECT_FALSE(SchedulePollRetryRule(true, true, count)) << "offline: the back-off times the next cycle";
    EXPECT_EQ(count, 0);
}

// ---- Error lines ----

TEST(PollErrorLines, RepeatedErrorIsLoggedOnceAndAgainAfterACleanCycle)
{
    QHash<QString, bool> seen;
    const QString a = QStringLiteral("Non-lus : echec pour a@x (boom).");
    const QString b = QStringLiteral("Non-lus (IMAP) : echec pour b@x (refus).");
    EXPECT_EQ(FreshPollErrorLines({a, b}, seen), QStringList({a, b}));
    EXPECT_EQ(FreshPollErrorLines({a, b}, seen), QStringList());
    EXPECT_EQ(FreshPollErrorLines({a}, seen), QStringList());
    EXPECT_EQ(FreshPollErrorLines({a, b}, seen), QStringList({b})) << "b missed one cycle";
    EXPECT_EQ(FreshPollErrorLines({}, seen), QStringList());
    EXPECT_EQ(FreshPollErrorLines({a, a}, seen), QStringList({a})) << "one line per cycle";
}

// ---- New mail ----

TEST(NewMailNotice, SenderAndSubjectFallBacksAndBalloonTexts)
{
    struct Case {
        const char *json, *sender, *subject;
    } cases[] = {
        {R"({"subject":"Devis","from":{"emailAddress":{"name":"Anne","address":"a@x"}}})", "Anne", "Devis"},
        {R"({"subject":"","from":{"emailAddress":{"name":"","address":"a@x"}}})", "a@x", "(sans objet)"},
        {R"({"id":"1"})", "(inconnu)", "(sans objet)"},
        // A subject holding the old separator character stays whole.
        {"{\"subject\":\"un\\u0003deux\",\"from\":{\"emailAddress\":{\"name\":\"B\"}}}", "B", "un\x03" "deux"},
    };
    for (const Case &c : cases) {
        const TNewMailNotice n =
            NewMailNoticeFromMessage(ParseJson(QByteArray(c.json)), QStringLiteral("[T] Boîte <b@x>"), nullptr);
        EXPECT_EQ(S(n.Sender), c.sender) << c.json;
        EXPECT_EQ(S(n.Subject), std::string(c.subject)) << c.json;
    }
    TNewMailNotice n{QStringLiteral("Anne"), QStringLiteral("Devis"), QStringLiteral("[T] Boîte <b@x>"), nullptr};
    EXPECT_EQ(NewMailBalloonTitle(n), QStringLiteral("Nouveau message - Anne"));
    EXPECT_EQ(NewMailBalloonText(n), QStringLiteral("Devis\r\n([T] Boîte <b@x>)"));
}

// ---- New since the last visit ----

TEST(NewSinceVisit, ImapFirstVisitStoresUidNextAndLaterCountsFromTheStoredUid)
{
    struct Case {
        qint64 stored, uidNext;
        int expected;
        bool store, asked;
    } cases[] = {
        {0, 57, 0, true, false},   // first poll: UIDNEXT becomes the visit, nothing new
        {40, 57, 5, false, true},  // counted from the stored UID
        {57, 57, 0, false, false}, // nothing arrived
        {60, 57, 0, false, false}, // a stored UID past UIDNEXT (mailbox recreated)
    };
    for (const Case &c : cases) {
        bool store = false, asked = false;
        const int n = ImapNewSinceVisit(c.stored, c.uidNext, store, [&](qint64 from) {
            asked = true;
            EXPECT_EQ(from, c.stored);
            return 5;
        });
        EXPECT_EQ(n, c.expected) << c.stored;
        EXPECT_EQ(store, c.store) << c.stored;
        EXPECT_EQ(asked, c.asked) << c.stored;
    }
    EXPECT_EQ(CapNewSinceVisit(7, 3), 3);
    EXPECT_EQ(CapNewSinceVisit(2, 3), 2);
    EXPECT_EQ(CapNewSinceVisit(7, -1), 7) << "an unknown unread count caps nothing";
}

TEST(NewSinceVisit, GraphFilterIsUtcWithMilliseconds)
{
    const QDateTime visit(QDate(2026, 3, 5), QTime(14, 7, 9, 42), QTimeZone(3600));
    EXPECT_EQ(GraphNewSinceFilter(visit), QStringLiteral("receivedDateTime gt 2026-03-05T13:07:09.042Z and isRead eq false"));
}

TEST(InboxView, InboxIdOrRealIdOutsideArchiveAndSearch)
{
    struct Case {
        const char *current, *real;
        bool ews, search, expected;
    } cases[] = {
        {"inbox", "", false, false, true},       {"INBOX", "", false, false, true},
        {"AAMkAD=", "aamkad=", false, false, true}, {"AAMkAD=", "", false, false, false},
        {"", "", false, false, false},            {"inbox", "", true, false, false},
        {"inbox", "", false, true, false},        {"sentitems", "AAMkAD=", false, false, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsInboxFolder(QString::fromUtf8(c.current), QString::fromUtf8(c.real), c.ews, c.search), c.expected)
            << c.current << " / " << c.real;
}

TEST(UserActivity, ActiveOnlyInTheForegroundWindowWithRecentInput)
{
    struct Case {
        bool app, visible, minimised, active;
        qint64 idle;
        bool expected;
    } cases[] = {
        {true, true, false, true, 0, true},      {true, true, false, true, 14999, true},
        {true, true, false, true, 15000, false}, {true, true, false, true, -1, true},
        {false, true, false, true, 0, false},    {true, false, false, true, 0, false},
        {true, true, true, true, 0, false},      {true, true, false, false, 0, false},
    };
    for (const Case &c : cases) {
        TUserActivityInputs in{c.app, c.visible, c.minimised, c.active, c.idle};
        EXPECT_EQ(UserIsActiveRule(in), c.expected) << c.app << c.visible << c.minimised << c.active << " " << c.idle;
    }
}

// ---- Poll status display ----

TEST(PollStatusTexts, CountdownAndAccountRows)
{
    EXPECT_EQ(PollCountdownText(true, true, 12), QStringLiteral("Relevé en cours..."));
    EXPECT_EQ(PollCountdownText(false, true, 240), QStringLiteral("Hors ligne - nouvelle tentative dans 240s"));
    EXPECT_EQ(PollCountdownText(false, false, 0), QStringLiteral("Relevé des comptes dans 0s"));
    EXPECT_EQ(PollStatusTextAt(QTime(9, 5, 59)), QStringLiteral("Dernier relevé 09:05"));

    struct Case {
        TPollStatusRowInputs in;
        const char *type, *state;
        bool inError;
    } cases[] = {
        {{true, true, false, false, false, false, 0, 4}, "JMAP", "OK", false},
        {{true, false, false, false, false, false, 0, -1}, "IMAP", "En attente du premier relevé", false},
        {{false, false, true, true, true, true, 2, -1}, "Microsoft 365", "Non concerné (boîte non éligible)", true},
        {{false, false, false, false, false, true, 3, -1}, "Microsoft 365", "Hors ligne - reconnexion manuelle", true},
        {{false, false, false, true, false, false, 1, -1}, "EWS", "En erreur (relevé 1/3)", true},
        {{false, false, true, true, false, false, 2, 0}, "Microsoft 365", "En erreur (relevé 2/3)", true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(S(PollStatusTypeText(c.in)), c.type);
        EXPECT_EQ(S(PollStatusStateText(c.in)), c.state);
        EXPECT_EQ(PollRowInError(c.in), c.inError) << c.state;
    }
    EXPECT_EQ(PollLastOkText(QDateTime()), QStringLiteral("-"));
    EXPECT_EQ(PollLastOkText(QDateTime(QDate(2026, 2, 3), QTime(7, 4))), QStringLiteral("03/02 07:04"));
}

TEST(PollStatusPanel, RightAlignedPartsAndNarrowSendStatusLeftOut)
{
    // Panel 0..599; countdown 100 px, poll text 80 px, separator 20 px.
    TStatusPanelInputs in;
    in.Panel = QRect(0, 0, 600, 20);
    in.TextWidth = 100;
    in.SeparatorWidth = 20;

    TStatusPanelLayout only = LayoutStatusPanel(in);
    EXPECT_TRUE(only.PollRect.isEmpty()) << "before the first cycle there is no poll text";
    EXPECT_EQ(only.TextX, 600 - 100 - 6);
    EXPECT_FALSE(only.DrawSend);

    in.PollWidth = 80;
    TStatusPanelLayout both = LayoutStatusPanel(in);
    EXPECT_EQ(both.PollRect, QRect(394, 0, 80, 20));
    EXPECT_EQ(both.PollSeparatorX, 474);
    EXPECT_EQ(both.TextX, 494);

    struct Case {
        int sendWidth, leftLimit;
        bool drawn;
        int width;
    } cases[] = {
        {200, 0, true, 200},   // room enough: the whole text
        {400, 0, true, 374},   // clipped at the left limit
        {400, 313, true, 61},  // 61 px left: still drawn
        {400, 314, false, 0},  // 60 px: not drawn
        {60, 0, false, 0},     // a text of 60 px is not drawn either
    };
    for (const Case &c : cases) {
        in.SendWidth = c.sendWidth;
        in.SendLeftLimit = c.leftLimit;
        const TStatusPanelLayout l = LayoutStatusPanel(in);
        EXPECT_EQ(l.DrawSend, c.drawn) << c.sendWidth << " limit " << c.leftLimit;
        if (c.drawn) {
            EXPECT_EQ(l.SendRect.width(), c.width);
            EXPECT_EQ(l.SendRect.right() + 1, 374) << "right-aligned to the poll text's separator";
            EXPECT_EQ(l.SendSeparatorX, 374);
        }
    }

    in.Panel = QRect(0, 0, 150, 20); // too narrow: the parts start at the left edge + 2
    in.SendWidth = 0;
    EXPECT_EQ(LayoutStatusPanel(in).PollRect.left(), 2);
}

// ---- OAuth reconnection ----

TEST(OAuthReconnectRules, FailureKinds)
{
    struct Case {
        std::function<void()> raise;
        TOAuthFailureKind kind;
    } cases[] = {
        {[] { throw EOAuthError(QStringLiteral("invalid_grant")); }, TOAuthFailureKind::OAuth},
        {[] { throw EImapError(QStringLiteral("NO [AUTHENTICATIONFAILED] Authentication failed.")); },
         TOAuthFailureKind::AuthRejected},
        {[] { throw Exception(QStringLiteral("Echec de authenticate XOAUTH2")); }, TOAuthFailureKind::AuthRejected},
        {[] { throw std::runtime_error("AUTHENTICATE failed"); }, TOAuthFailureKind::AuthRejected},
        {[] { throw Exception(QStringLiteral("Connexion refusée")); }, TOAuthFailureKind::Other},
    };
    int i = 0;
    for (const Case &c : cases) {
        try {
            c.raise();
        } catch (const std::exception &e) {
            EXPECT_EQ(ClassifyOAuthFailure(e), c.kind) << i;
        }
        ++i;
    }
}

TEST(OAuthReconnectRules, QuestionEveryTwoHoursAtMostAndItsText)
{
    const QDateTime t0(QDate(2026, 1, 1), QTime(10, 0), Qt::UTC);
    EXPECT_TRUE(OAuthPromptDue(QDateTime(), t0));
    EXPECT_FALSE(OAuthPromptDue(t0, t0.addSecs(60)));
    EXPECT_FALSE(OAuthPromptDue(t0, t0.addSecs(2 * 3600 - 1)));
    EXPECT_TRUE(OAuthPromptDue(t0, t0.addSecs(2 * 3600)));
    EXPECT_EQ(OAuthPromptText(false, QStringLiteral("a@gmail.com")),
              QStringLiteral("La connexion Google du compte a@gmail.com a expiré ou a été révoquée.\r\n\r\n"
                             "Se reconnecter maintenant ?"));
    EXPECT_TRUE(OAuthPromptText(true, QStringLiteral("j@x")).startsWith(QStringLiteral("La connexion OAuth2 du compte j@x")));
}

TEST(OAuthReconnectRules, RefreshTokenReachesEveryMatchingRowWhateverTheCase)
{
    QList<TImapAccountConfig> imap(3);
    imap[0].EmailAddress = QStringLiteral("Anne@Gmail.com");
    imap[1].EmailAddress = QStringLiteral("autre@gmail.com");
    imap[2].EmailAddress = QStringLiteral("anne@gmail.com");
    EXPECT_EQ(SetImapRowsRefreshToken(imap, QStringLiteral("ANNE@gmail.com"), QStringLiteral("rt-9")), 2);
    EXPECT_EQ(imap[0].OAuthRefreshToken, QStringLiteral("rt-9"));
    EXPECT_TRUE(imap[1].OAuthRefreshToken.isEmpty());
    EXPECT_EQ(imap[2].OAuthRefreshToken, QStringLiteral("rt-9"));

    QList<TJmapAccountConfig> jmap(3);
    jmap[0].EmailAddress = QStringLiteral("j@x.org");
    jmap[1].EmailAddress = QStringLiteral("alias@x.org");
    jmap[1].Login = QStringLiteral("J@X.org");
    jmap[2].EmailAddress = QStringLiteral("k@x.org");
    EXPECT_EQ(SetJmapRowsRefreshToken(jmap, QStringLiteral("j@x.org"), QStringLiteral("rt-2")), 2);
    EXPECT_TRUE(jmap[2].OAuthRefreshToken.isEmpty());
}

TEST(AccountMenu, ItemsFollowPollStateFavouritesAndSignIn)
{
    auto captions = [](const TAccountMenuInputs &in) {
        QStringList out;
        for (const TAccountMenuItem &item : AccountMenuItems(in))
            out << item.Caption;
        return out.join(QStringLiteral(" | "));
    };
    const QString tail = QStringLiteral("Renommer... | Aller aux Éléments envoyés | Aller aux Éléments supprimés");
    struct Case {
        TAccountMenuInputs in;
        QString expected;
    } cases[] = {
        {{false, 0, 0, true, false, false, false, {}}, QStringLiteral("Ajouter aux favoris | ") + tail},
        {{false, 0, 0, false, true, false, false, {}}, tail},
        {{false, 0, 0, true, true, false, false, {}}, QStringLiteral("Retirer des favoris | ") + tail},
        {{false, 2, 1, false, false, false, false, {}}, QStringLiteral("Reconnecter ce compte | - | ") + tail},
        {{true, 3, 2, false, false, false, false, {}},
         QStringLiteral("Reconnecter ce compte | Reconnecter tous les comptes hors ligne (2) | - | ") + tail},
        {{false, 0, 3, false, false, false, false, {}},
         QStringLiteral("Reconnecter tous les comptes hors ligne (3) | - | ") + tail},
        {{false, 0, 0, false, false, true, false, QStringLiteral("rt-1")},
         tail + QStringLiteral(" | Se reconnecter avec Google...")},
        {{false, 0, 0, false, false, true, false, QStringLiteral("  ")},
         tail + QStringLiteral(" | Se connecter avec Google...")},
        {{false, 0, 0, false, false, true, true, QStringLiteral("rt-1")},
         tail + QStringLiteral(" | Se reconnecter (OAuth2)...")},
        {{false, 0, 0, false, false, true, true, {}}, tail + QStringLiteral(" | Se connecter (OAuth2)...")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(S(captions(c.in)), S(c.expected));
}

} // namespace
