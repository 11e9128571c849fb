// Poll cycles over IMAP accounts against a real Dovecot on 127.0.0.1: the
// inbox's unseen count, UIDNEXT and the unseen messages since the stored
// last-visit UID, the junk folder found once and counted, and a failed
// sign-in reported without stopping the cycle.
#include "DovecotServer.h"
#include "TestPki.h"
#include "uClock.h"
#include "uImapClient.h"
#include "uMailboxTypes.h"
#include "uUnreadPollCycle.h"

#include <QHash>
#include <gtest/gtest.h>

#include <memory>

namespace {

QByteArray Message(int AIndex)
{
    return QByteArray("From: Bob <bob@example.org>\r\nTo: alice@example.org\r\nSubject: n") + QByteArray::number(AIndex) +
           "\r\nDate: Tue, 1 Jul 2025 10:00:00 +0200\r\n\r\nBody\r\n";
}

class PollCycleDovecotTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        FTrust = new TestPki::ScopedTrust();
        DovecotOptions options;
        options.Users = {{QStringLiteral("alice"), QStringLiteral("secret")},
                         {QStringLiteral("bob"), QStringLiteral("secret")}};
        FImap = new DovecotServer(options);
    }
    static void TearDownTestSuite()
    {
        delete FImap;
        delete FTrust;
    }
    void SetUp() override { FImap->ResetAll(); }

    TMailboxEntry *AddAccount(const QString &ALogin, const QString &APassword)
    {
        TImapAccountConfig c;
        c.EmailAddress = ALogin + QStringLiteral("@example.org");
        c.Login = ALogin;
        c.Password = APassword;
        c.ImapHost = FImap->Host();
        c.ImapPort = FImap->ImapsPort();
        c.ImapUseTls = true;
        c.AuthType = QStringLiteral("password");
        auto entry = std::make_unique<TMailboxEntry>();
        entry->Email = c.EmailAddress;
        entry->TenantName = QStringLiteral("IMAP");
        entry->ImapAccount = c;
        // The account's main session; the cycle never touches it.
        entry->ImapClient = std::make_unique<TImapClient>(c.ImapHost, quint16(c.ImapPort), true, false, c.Login,
                                                          c.Password);
        Entries.push_back(std::move(entry));
        return Entries.back().get();
    }

    TPollCycleResult Cycle(bool AShowJunk = true)
    {
        TPollCycleEnv env;
        env.Clock = &Clock;
        env.ShowJunkUnreadCount = AShowJunk;
        env.CreateImapClient = [](const TImapAccountConfig &c) {
            return std::make_unique<TImapClient>(c.ImapHost, quint16(c.ImapPort), c.ImapUseTls, c.ImapUseStartTls,
                                                 c.Login, c.Password);
        };
        env.GetImapLastVisitUid = [this](const QString &e) { return LastVisit.value(e); };
        env.SetImapLastVisitUid = [this](const QString &e, qint64 uid) { LastVisit.insert(e, uid); };
        env.NoteOAuthFailure = [this](TMailboxEntry *e, const std::exception &ex) {
            Noted << e->Email + QStringLiteral(": ") + QString::fromUtf8(ex.what());
        };
        std::vector<TMailboxEntry *> snapshot;
        for (const auto &e : Entries)
            snapshot.push_back(e.get());
        return RunPollCycle(snapshot, env, false);
    }

    static TestPki::ScopedTrust *FTrust;
    static DovecotServer *FImap;
    TManualClock Clock;
    std::vector<std::unique_ptr<TMailboxEntry>> Entries;
    QHash<QString, qint64> LastVisit;
    QStringList Noted;
};

TestPki::ScopedTrust *PollCycleDovecotTest::FTrust = nullptr;
DovecotServer *PollCycleDovecotTest::FImap = nullptr;

TEST_F(PollCycleDovecotTest, CountsInboxNewSinceVisitAndJunk)
{
    const QString alice = QStringLiteral("alice");
    FImap->SeedMany(alice, QStringLiteral("INBOX"), {Message(1), Message(2), Message(3)});
    const quint32 seen = FImap->Seed(alice, QStringLiteral("INBOX"), Message(4), {QStringLiteral("\\Seen")});
    FImap->SeedMany(alice, QStringLiteral("Junk"), {Message(5), Message(6)});
    FImap->Seed(alice, QStringLiteral("Junk"), Message(7), {QStringLiteral("\\Seen")});
    TMailboxEntry *a = AddAccount(alice, QStringLiteral("secret"));

    // First poll: UIDNEXT becomes the last visit and nothing is new.
    TPollCycleResult r = Cycle();
    EXPECT_EQ(r.AttemptedCount, 1);
    EXPECT_TRUE(r.Errors.isEmpty()) << r.Errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(a->UnreadCount.load(), 3);
    EXPECT_EQ(a->NewSinceVisitCount.load(), 0);
    EXPECT_EQ(LastVisit.value(a->Email), qint64(seen) + 1);
    EXPECT_TRUE(a->ImapJunkFolderResolved.load());
    EXPECT_EQ(a->ImapJunkFolderName.Get(), QStringLiteral("Junk"));
    EXPECT_EQ(a->JunkUnreadCount.load(), 2);
    EXPECT_TRUE(r.UnreadChanges.isEmpty());
    EXPECT_FALSE(a->OAuthReconnectNeeded.load());

    // Two arrive, one of them already read: counted from the stored UID.
    FImap->Seed(alice, QStringLiteral("INBOX"), Message(8));
    FImap->Seed(alice, QStringLiteral("INBOX"), Message(9), {QStringLiteral("\\Seen")});
    FImap->Seed(alice, QStringLiteral("INBOX"), Message(10));
    r = Cycle();
    EXPECT_EQ(a->UnreadCount.load(), 5);
    EXPECT_EQ(a->NewSinceVisitCount.load(), 2);
    EXPECT_EQ(r.UnreadChanges, QStringList({a->Email}));
    EXPECT_EQ(LastVisit.value(a->Email), qint64(seen) + 1) << "the visit moves only when the user looks";

    // Junk count switched off.
    Cycle(false);
    EXPECT_EQ(a->JunkUnreadCount.load(), -1);
}

TEST_F(PollCycleDovecotTest, RefusedSignInFailsThatAccountOnly)
{
    FImap->Seed(QStringLiteral("bob"), QStringLiteral("INBOX"), Message(1));
    TMailboxEntry *a = AddAccount(QStringLiteral("alice"), QStringLiteral("wrong"));
    TMailboxEntry *b = AddAccount(QStringLiteral("bob"), QStringLiteral("secret"));
    a->UnreadCount = 4;
    a->JunkUnreadCount = 1;

    const TPollCycleResult r = Cycle();
    EXPECT_EQ(r.AttemptedCount, 2);
    EXPECT_EQ(r.NetworkErrorCount, 0) << "an IMAP failure is never a network failure";
    EXPECT_EQ(a->UnreadCount.load(), -1);
    EXPECT_EQ(a->JunkUnreadCount.load(), 1) << "only the inbox count is dropped";
    EXPECT_EQ(b->UnreadCount.load(), 1);
    ASSERT_EQ(r.Errors.size(), 1);
    EXPECT_TRUE(r.Errors[0].startsWith(QStringLiteral("Non-lus (IMAP) : echec pour alice@example.org (")))
        << r.Errors[0].toStdString();
    EXPECT_TRUE(r.Errors[0].endsWith(QStringLiteral(").")));
    EXPECT_FALSE(r.PollErrors.value(a).isEmpty());
    ASSERT_EQ(Noted.size(), 1);
    EXPECT_TRUE(Noted[0].startsWith(QStringLiteral("alice@example.org: ")));
    EXPECT_TRUE(r.UnreadChanges.isEmpty()) << "a failed count is no change";
}

} // namespace
