// Unread polling in the main window with fake services: a cycle and its
// completion, the fail streak up to offline, the back-off of the timer, the
// retries, the status panel and the account status dialog with its reconnect
// button, new-mail balloons, the expired-access notice and the account menu.
#include "../mainwindow/MainWindowFixture.h"
#include "GraphClient.h"
#include "GraphFixtureEndpoints.h"
#include "HttpsFixture.h"
#include "TestPki.h"
#include "uAppSettings.h"
#include "QtTestApp.h"
#include "uImapClient.h"
#include "uMailboxTypes.h"
#include "uOAuthReconnect.h"
#include "uPollStatus.h"
#include "uPollStatusDialog.h"
#include "uStatusPanel.h"
#include "uUnreadPoll.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMutex>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

TOLV_QT_TEST_APPLICATION();

inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

namespace {

// Counts scripted per login; a login in Refused fails at Connect.
struct TFakeImapWorld
{
    QHash<QString, int> Unseen;
    QSet<QString> Refused;
};

class TFakeImap : public TImapClient
{
public:
    TFakeImap(TFakeImapWorld &AWorld, const QString &ALogin)
        : TImapClient(QStringLiteral("127.0.0.1"), 1, true, false, ALogin, QString()), FWorld(AWorld), FLogin(ALogin)
    {
    }
    void Connect() override
    {
        if (FWorld.Refused.contains(FLogin))
            throw EImapError(QStringLiteral("NO Connexion refusée"));
        SetSessionState(true, QString());
    }
    void Logout() override { SetSessionState(false, QString()); }
    // An account with an empty inbox, for its opening.
    QList<TImapFolder> ListFolders() override
    {
        if (FWorld.Refused.contains(FLogin))
            throw EImapError(QStringLiteral("NO Connexion refusée"));
        TImapFolder inbox;
        inbox.Name = QStringLiteral("INBOX");
        inbox.Delimiter = QStringLiteral("/");
        return {inbox};
    }
    TImapFolderStatus SelectFolder(const QString &AFolder) override
    {
        SetSessionState(true, AFolder);
        return {};
    }
    qint32 GetUnseenCount(const QString &) override { return FWorld.Unseen.value(FLogin); }
    qint64 GetUidNext(const QString &) override { return 10; }
    qint32 GetUnseenCountFromUid(const QString &, qint64) override { return 0; }
    QString FindJunkFolderName() override { return QString(); }

private:
    TFakeImapWorld &FWorld;
    QString FLogin;
};

class PollWindowTest : public MainWindowTest
{
protected:
    TTestMain &CreatePolling()
    {
        TTestMain &w = Create();
        // Sessions of the cycle come from the fake world.
        w.Services().CreateImapClient = [this](const TImapAccountConfig &c) {
            return std::unique_ptr<TImapClient>(std::make_unique<TFakeImap>(World, c.Login));
        };
        w.tmrCountdown->stop(); // the tests tick the countdown themselves
        // The tests place their own account nodes: the tree built at start
        // (its empty favourites group) goes.
        w.tvMailboxes->clear();
        State().FFavoritesNode = nullptr;
        w.Services().ShowTrayBalloon = [this](const QString &t, const QString &x) { Balloons << t + " / " + x; };
        return w;
    }

    TMailboxEntry *AddImap(const QString &ALogin, int AUnseen = 0)
    {
        TImapAccountConfig c;
        c.Login = ALogin;
        c.EmailAddress = ALogin + QStringLiteral("@example.org");
        c.DisplayName = ALogin;
        auto entry = std::make_unique<TMailboxEntry>();
        entry->Email = c.EmailAddress;
        entry->DisplayName = ALogin;
        entry->TenantName = QStringLiteral("IMAP");
        entry->ImapAccount = c;
        entry->ImapClient = std::make_unique<TFakeImap>(World, ALogin);
        World.Unseen.insert(ALogin, AUnseen);
        TMailboxEntry *raw = entry.get();
        State().FMailboxes.push_back(std::move(entry));
        auto *node = new QTreeWidgetItem(Window->tvMailboxes, {ALogin});
        node->setData(0, TfrmMain::kNodeEntryRole, QVariant::fromValue(reinterpret_cast<quintptr>(raw)));
        return raw;
    }

    // Starts a cycle, runs its job and its completion.
    void RunCycle()
    {
        Window->RefreshUnreadCount();
        ASSERT_TRUE(State().FUnreadCheckBusy);
        Fakes.RunNextJob();
        for (int i = 0; i < 5 && State().FUnreadCheckBusy; ++i)
            Pump();
        ASSERT_FALSE(State().FUnreadCheckBusy);
    }

    TFakeImapWorld World;
    QStringList Balloons;
};

TEST_F(PollWindowTest, CycleCompletionStatusErrorsOnceAndRetries)
{
    TTestMain &w = CreatePolling();
    TMailboxEntry *a = AddImap(QStringLiteral("anne"), 4);
    TMailboxEntry *b = AddImap(QStringLiteral("bruno"));
    World.Refused.insert(QStringLiteral("bruno"));
    EXPECT_TRUE(w.UnreadPoll().PollStatusText().isEmpty());

    w.RefreshUnreadCount();
    EXPECT_EQ(w.BackgroundThreadsBusy(), 1);
    w.RefreshUnreadCount(); // dropped while a cycle runs
    EXPECT_EQ(Fakes.HeldJobs.size(), 1u);
    Fakes.RunNextJob();
    Pump();
    Pump();
    EXPECT_FALSE(State().FUnreadCheckBusy);
    EXPECT_EQ(w.BackgroundThreadsBusy(), 0);
    EXPECT_TRUE(State().FStartupUnreadDone);

    EXPECT_EQ(a->UnreadCount.load(), 4);
    EXPECT_EQ(b->UnreadCount.load(), -1);
    EXPECT_EQ(b->PollFailStreak.load(), 1);
    EXPECT_EQ(b->PollLastError.Get(), QStringLiteral("NO Connexion refusée"));
    EXPECT_EQ(a->PollLastOk.Get(), Fakes.Clock.NowUtc());
    const QString stamp = Fakes.Clock.NowUtc().toLocalTime().toString(QStringLiteral("HH:mm"));
    EXPECT_EQ(w.UnreadPoll().PollStatusText(), QStringLiteral("Dernier relevé ") + stamp);
    EXPECT_TRUE(w.UnreadPoll().PollStatusErrors());
    const QString line = QStringLiteral("Non-lus (IMAP) : echec pour bruno@example.org (NO Connexion refusée).");
    EXPECT_EQ(LogCount(line), 1);
    EXPECT_EQ(w.tmrUnreadCheck->interval(), 60000) << "an IMAP failure never backs off";
    EXPECT_EQ(State().FSecondsUntilUnreadCheck, 60);

    // Bruno's count is unknown: up to three retries 15 s apart, no more.
    for (int retry = 1; retry <= 3; ++retry) {
        ASSERT_TRUE(State().FUnreadRetryTimer->isActive()) << retry;
        w.UnreadPoll().UnreadRetryTimerTick();
        EXPECT_FALSE(State().FUnreadRetryTimer->isActive());
        Fakes.RunNextJob();
        Pump();
        Pump();
        EXPECT_EQ(w.UnreadPoll().UnreadRetryCount(), std::min(retry + 1, 3)) << "the first cycle set the first retry";
    }
    EXPECT_FALSE(State().FUnreadRetryTimer->isActive());
    EXPECT_EQ(LogCount(line), 1) << "the same failure is logged once per run";
    EXPECT_EQ(b->PollFailStreak.load(), 1) << "retry cycles never raise a streak above 1";

    // A clean cycle, then the failure again: logged again.
    World.Refused.clear();
    RunCycle();
    EXPECT_EQ(b->PollFailStreak.load(), 0);
    EXPECT_FALSE(w.UnreadPoll().PollStatusErrors());
    EXPECT_EQ(w.UnreadPoll().UnreadRetryCount(), 0);
    World.Refused.insert(QStringLiteral("bruno"));
    RunCycle();
    EXPECT_EQ(LogCount(line), 2);
}

TEST_F(PollWindowTest, ThirdOrdinaryFailureMakesOfflineAndTheDialogReconnects)
{
    TTestMain &w = CreatePolling();
    AddImap(QStringLiteral("anne"), 2);
    TMailboxEntry *b = AddImap(QStringLiteral("bruno"));
    World.Refused.insert(QStringLiteral("bruno"));
    for (int i = 0; i < 3; ++i)
        RunCycle();
    EXPECT_TRUE(b->PollOffline.load());
    EXPECT_EQ(LogCount(QStringLiteral("Compte hors ligne après 3 relevés en échec : bruno@example.org - clic droit > "
                                      "Reconnecter pour le remettre en service.")),
              1);
    RunCycle();
    EXPECT_FALSE(b->PollAttempted.load()) << "an offline account is not polled";
    EXPECT_EQ(b->PollFailStreak.load(), 3);

    // The poll text is drawn; a click on it opens the dialog.
    w.StatusBar1->grab();
    const QRect pollRect = w.PollStatus().FPollStatusRect;
    ASSERT_FALSE(pollRect.isEmpty());
    GraphBreaker().NoteFailure(QStringLiteral("bruno@example.org"));
    ASSERT_GT(GraphBreaker().RemainingMs(QStringLiteral("bruno@example.org"), QString()), 0);

    QStringList rows;
    bool redRow = false;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<TfrmPollStatus *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Statut des comptes"));
        QTreeWidget *list = dialog->List();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QStringList cells;
            for (int c = 0; c < 4; ++c)
                cells << list->topLevelItem(i)->text(c);
            rows << cells.join(QStringLiteral(" | "));
        }
        QTreeWidgetItem *offline = list->topLevelItem(1);
        redRow = offline->foreground(2).color() == QColor(204, 0, 0);
        list->setCurrentItem(offline);
        dialog->ReconnectSelectedButton()->click();
    });
    QTest::mouseClick(w.StatusBar1, Qt::LeftButton, {}, pollRect.center());

    const QString okTime = Fakes.Clock.NowUtc().toLocalTime().toString(QStringLiteral("dd/MM HH:mm"));
    EXPECT_EQ(rows, QStringList({QStringLiteral("anne <anne@example.org> | IMAP | OK | ") + okTime,
                                 QStringLiteral("bruno <bruno@example.org> | IMAP | Hors ligne - reconnexion manuelle | -")}));
    EXPECT_TRUE(redRow);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the dialog closed";
    EXPECT_FALSE(b->PollOffline.load());
    EXPECT_EQ(b->PollFailStreak.load(), 0);
    EXPECT_EQ(GraphBreaker().RemainingMs(QStringLiteral("bruno@example.org"), QString()), 0);
    EXPECT_EQ(LogCount(QStringLiteral("Reconnexion du compte : bruno@example.org")), 1);
    EXPECT_TRUE(State().FUnreadCheckBusy) << "a cycle starts at once";
    Fakes.RunNextJob();
    Pump();
    Pump();
}

// An account opened while its server refused: the list stays empty until a
// poll reaches the server again, which opens the account anew (once).
TEST_F(PollWindowTest, AnAccountWhoseOpeningFailedOpensAgainAfterAGoodPoll)
{
    CreatePolling();
    TMailboxEntry *alice = AddImap(QStringLiteral("alice"));
    World.Refused.insert(QStringLiteral("alice"));
    Window->tvMailboxes->setCurrentItem(Window->tvMailboxes->topLevelItem(0));
    ASSERT_EQ(Window->SelectedMailboxEntry(), alice);
    ASSERT_NE(State().FMailboxRootNode, nullptr);
    EXPECT_EQ(State().FMailboxRootNode->childCount(), 0) << "the opening failed";
    EXPECT_GE(LogCount(QStringLiteral("Erreur chargement des dossiers IMAP")), 1);

    RunCycle(); // still refused: nothing is opened again
    EXPECT_EQ(LogCount(QStringLiteral("Compte de nouveau joignable")), 0);

    World.Refused.clear();
    RunCycle();
    EXPECT_EQ(LogCount(QStringLiteral("Compte de nouveau joignable, réouverture : alice@example.org")), 1);
    for (int i = 0; i < 5 && !Fakes.HeldJobs.empty(); ++i) {
        Fakes.RunNextJob();
        Pump();
    }
    ASSERT_NE(State().FMailboxRootNode, nullptr);
    EXPECT_EQ(State().FMailboxRootNode->childCount(), 1) << "the folder tree came with the server";
    EXPECT_EQ(State().FCurrentFolderId, "INBOX");

    RunCycle(); // opened: the next good poll opens nothing more
    EXPECT_EQ(LogCount(QStringLiteral("Compte de nouveau joignable")), 1);
}

TEST_F(PollWindowTest, ClickOutsideThePollTextOrBeforeTheFirstCycleOpensNothing)
{
    TTestMain &w = CreatePolling();
    AddImap(QStringLiteral("anne"));
    w.StatusBar1->grab();
    EXPECT_TRUE(w.PollStatus().FPollStatusRect.isEmpty());
    QTest::mouseClick(w.StatusBar1, Qt::LeftButton, {}, QPoint(w.StatusBar1->width() - 20, 5));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(PollWindowTest, NetworkOnlyCyclesBackOffTheTimerAndTheCountdownSaysSo)
{
    // A tenant whose Graph service cannot be reached at all.
    SetGraphEndpoints({QStringLiteral("https://127.0.0.1:9"), QStringLiteral("https://127.0.0.1:9")});
    ResetGraphBreakers();
    TTestMain &w = CreatePolling();
    auto tenant = std::make_unique<TTenantConnection>();
    tenant->Name = QStringLiteral("Contoso");
    tenant->Client = std::make_unique<TGraphClient>(QStringLiteral("t"), QStringLiteral("c"), QStringLiteral("s"));
    auto entry = std::make_unique<TMailboxEntry>();
    entry->Client = tenant->Client.get();
    entry->Email = QStringLiteral("a@contoso.test");
    TMailboxEntry *a = entry.get();
    State().FTenants.push_back(std::move(tenant));
    State().FMailboxes.push_back(std::move(entry));

    const int periods[] = {120, 240};
    for (int period : periods) {
        RunCycle();
        EXPECT_EQ(w.tmrUnreadCheck->interval(), period * 1000);
        EXPECT_EQ(State().FSecondsUntilUnreadCheck, period);
    }
    EXPECT_EQ(a->PollFailStreak.load(), 1) << "a network outage never makes an account offline";
    EXPECT_EQ(LogCount(QStringLiteral("Connexion perdue - nouvelles tentatives espacées automatiquement.")), 1);
    EXPECT_FALSE(State().FUnreadRetryTimer->isActive()) << "no retry while offline";
    w.PollStatus().tmrCountdownTimer();
    EXPECT_EQ(w.StatusBar1->Text(), QStringLiteral("Hors ligne - nouvelle tentative dans 239s"));

    LeaveGraphFixture();
}

TEST_F(PollWindowTest, CountdownCountsDownAndShowsARunningCycle)
{
    TTestMain &w = CreatePolling();
    AddImap(QStringLiteral("anne"));
    State().FSecondsUntilUnreadCheck = 2;
    const char *texts[] = {"Relevé des comptes dans 1s", "Relevé des comptes dans 0s", "Relevé des comptes dans 0s"};
    for (const char *text : texts) {
        w.PollStatus().tmrCountdownTimer();
        EXPECT_EQ(w.StatusBar1->Text(), QString::fromUtf8(text));
    }
    w.RefreshUnreadCount();
    w.PollStatus().tmrCountdownTimer();
    EXPECT_EQ(w.StatusBar1->Text(), QStringLiteral("Relevé en cours..."));
    EXPECT_EQ(State().FSecondsUntilUnreadCheck, 60);
    Fakes.RunNextJob();
    Pump();
}

TEST_F(PollWindowTest, ExpiredAccessNoticeOncePerClient)
{
    TTestMain &w = CreatePolling();
    TGraphClient one(QStringLiteral("t1"), QStringLiteral("c"), QStringLiteral("s"));
    TGraphClient two(QStringLiteral("t2"), QStringLiteral("c"), QStringLiteral("s"));
    Dialogs.AnswerAllWith(mrNo);
    w.NotifyAuthExpired(&one, QStringLiteral("Contoso"));
    w.NotifyAuthExpired(&one, QStringLiteral("Contoso"));
    w.NotifyAuthExpired(&two, QStringLiteral("Fabrikam"));
    w.NotifyAuthExpired(nullptr, QStringLiteral("Rien"));
    ASSERT_EQ(Dialogs.Asked().size(), 2u);
    EXPECT_EQ(Dialogs.Asked()[0].DlgType, mtWarning);
    EXPECT_EQ(Dialogs.Asked()[0].Text,
              QStringLiteral("Votre accès est expiré, veuillez vous identifier à nouveau sur l'application afin de le "
                             "mettre à jour.\r\n\r\n(Compte concerné : Contoso)\r\n\r\nOuvrir la fiche d'identification "
                             "maintenant ?"));
    EXPECT_TRUE(Dialogs.Asked()[1].Text.contains(QStringLiteral("(Compte concerné : Fabrikam)")));
}

TEST_F(PollWindowTest, AccountMenuFollowsTheAccountsState)
{
    TTestMain &w = CreatePolling();
    w.tvMailboxes->resize(300, 400); // laid out without showing the window
    TMailboxEntry *a = AddImap(QStringLiteral("anne"));
    TMailboxEntry *b = AddImap(QStringLiteral("bruno"));
    TMailboxEntry *c = AddImap(QStringLiteral("carla"));
    TImapAccountConfig oauth = a->ImapAccount.Get();
    oauth.AuthType = QStringLiteral("oauth");
    oauth.OAuthProvider = QStringLiteral("google");
    oauth.OAuthRefreshToken = QStringLiteral("rt-1");
    a->ImapAccount = oauth;
    AppSettings::FavoritesEnabled = false;
    // Selecting Anne opens her account, whose sign-in has no OAuth client here.
    Dialogs.AnswerAllWith(mrOk);

    auto menuFor = [&](int row) {
        QTreeWidgetItem *node = w.tvMailboxes->topLevelItem(row);
        const QPoint pos = w.tvMailboxes->visualItemRect(node).center();
        QTest::mouseClick(w.tvMailboxes->viewport(), Qt::RightButton, {}, pos);
        EXPECT_EQ(w.tvMailboxes->currentItem(), node) << "a right click selects the node";
        QStringList captions;
        for (QAction *action : w.OAuthReconnect().pmMailboxFavorite->actions())
            captions << (action->isSeparator() ? QStringLiteral("-") : action->text());
        w.OAuthReconnect().pmMailboxFavorite->hide();
        return captions.join(QStringLiteral(" | "));
    };
    const QString tail = QStringLiteral("Renommer... | Aller aux Éléments envoyés | Aller aux Éléments supprimés");
    EXPECT_EQ(menuFor(0), tail + QStringLiteral(" | Se reconnecter avec Google..."));
    b->PollOffline = true;
    c->PollOffline = true;
    EXPECT_EQ(menuFor(0), QStringLiteral("Reconnecter tous les comptes hors ligne (2) | - | ") + tail +
                              QStringLiteral(" | Se reconnecter avec Google..."));
    EXPECT_EQ(menuFor(1),
              QStringLiteral("Reconnecter ce compte | Reconnecter tous les comptes hors ligne (2) | - | ") + tail);

    // "Reconnecter tous les comptes hors ligne" brings both back.
    menuFor(1);
    w.OAuthReconnect().pmMailboxFavorite->actions()[1]->trigger();
    EXPECT_FALSE(b->PollOffline.load());
    EXPECT_FALSE(c->PollOffline.load());
    EXPECT_EQ(LogCount(QStringLiteral("Reconnexion de tous les comptes hors ligne.")), 1);
    EXPECT_TRUE(State().FUnreadCheckBusy);
    Fakes.RunNextJob();
    Pump();

    AppSettings::FavoritesEnabled = true;
    AppSettings::FavoriteMailboxes.Set(QStringLiteral("BRUNO@example.org"));
    EXPECT_EQ(menuFor(1), QStringLiteral("Retirer des favoris | ") + tail);
    EXPECT_EQ(menuFor(2), QStringLiteral("Ajouter aux favoris | ") + tail);
}


TEST_F(PollWindowTest, NewMailBalloonsAfterTheFirstSightingAndWithoutATrayNone)
{
    TestPki::ScopedTrust trust;
    HttpsFixture web;
    QString top = QStringLiteral("m-1");
    QMutex lock;
    UseGraphFixture(web, QStringLiteral("t"));
    web.On(QStringLiteral("GET"), QStringLiteral("/graph/v1.0/users/*"), [&](const TFixtureRequest &r) {
        QMutexLocker hold(&lock);
        if (r.Path.endsWith(QStringLiteral("/mailFolders/inbox/messages")))
            return TFixtureResponse::Json(200, "{\"value\":[{\"id\":\"" + top.toUtf8() +
                                                   "\",\"subject\":\"Relance\",\"from\":{\"emailAddress\":"
                                                   "{\"address\":\"anne@x.test\"}}}]}");
        return TFixtureResponse::Json(200, R"({"unreadItemCount":1,"totalItemCount":1})");
    });
    CreatePolling();
    auto tenant = std::make_unique<TTenantConnection>();
    tenant->Name = QStringLiteral("Contoso");
    tenant->Client = std::make_unique<TGraphClient>(QStringLiteral("t"), QStringLiteral("c"), QStringLiteral("s"));
    auto entry = std::make_unique<TMailboxEntry>();
    entry->Client = tenant->Client.get();
    entry->Email = QStringLiteral("b@contoso.test");
    entry->DisplayLabel = QStringLiteral("[Contoso] B <b@contoso.test>");
    TMailboxEntry *b = entry.get();
    State().FTenants.push_back(std::move(tenant));
    State().FMailboxes.push_back(std::move(entry));
    SetMailboxNotifications(b->Email, true);

    RunCycle();
    EXPECT_TRUE(Balloons.isEmpty()) << "the first sighting only sets the baseline";
    {
        QMutexLocker hold(&lock);
        top = QStringLiteral("m-2");
    }
    RunCycle();
    EXPECT_EQ(Balloons, QStringList({QStringLiteral("Nouveau message - anne@x.test / Relance\r\n([Contoso] B <b@contoso.test>)")}));
    EXPECT_EQ(State().FLastNotifiedMailbox, b);

    State().FLastNotifiedMailbox = nullptr;
    Fakes.Tray = false;
    {
        QMutexLocker hold(&lock);
        top = QStringLiteral("m-3");
    }
    RunCycle();
    EXPECT_EQ(Balloons.size(), 1) << "no tray, no balloon";
    EXPECT_EQ(State().FLastNotifiedMailbox, b);
    LeaveGraphFixture();
}

} // namespace

