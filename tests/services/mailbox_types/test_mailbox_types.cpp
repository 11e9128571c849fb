// Mailbox entries and tenant connections: defaults, counters, the spare
// session's lifetime, and fields written by a worker while the
// user-interface thread reads them (meant to run under the thread and
// address sanitizers as well).
#include "EwsClient.h"
#include "GraphClient.h"
#include "ProfileTest.h"
#include "uMailboxTypes.h"
#include "uPermissions.h"

#include <atomic>
#include <thread>

// Lets googletest print QString values in failure messages as quoted UTF-8 text instead of raw
// bytes.
static void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// A session that counts its destructions; never connects.
class TCountedSession : public TImapClient
{
public:
    // Points at an .invalid host and only constructs the client, so no network is touched. The
    // counter is held by reference and must outlive the session.
    explicit TCountedSession(std::atomic<int> &AFreed)
        : TImapClient(QStringLiteral("imap.invalid"), 993, true, false, QStringLiteral("u"), QStringLiteral("p")),
          FFreed(AFreed)
    {
    }
    // Each destruction adds one, which the lifetime tests below compare against expected counts.
    ~TCountedSession() override { ++FFreed; }

private:
    std::atomic<int> &FFreed;
};

TEST(MailboxEntry, NewEntryDefaults)
{
    TMailboxEntry e;
    // -1 marks a count that is not known yet, unlike 0, which means known and empty.
    EXPECT_EQ(e.UnreadCount, -1);
    EXPECT_EQ(e.TotalCount, -1);
    EXPECT_EQ(e.JunkUnreadCount, -1);
    EXPECT_EQ(e.NewSinceVisitCount, -1);
    EXPECT_EQ(e.Client, nullptr);
    EXPECT_EQ(e.EwsClient, nullptr);
    EXPECT_EQ(e.ImapClient, nullptr);
    EXPECT_EQ(e.ImapSpare.Get(), nullptr);
    EXPECT_FALSE(e.IsImapAccount());
    EXPECT_FALSE(e.IsJmapAccount || e.ImapOpBusy || e.ImapLoading || e.ImapTrashResolved || e.ImapJunkFolderResolved
                 || e.OAuthReconnectNeeded || e.RestApiDisabled || e.PollAttempted || e.PollOffline
                 || e.NewMailBaselineDone || e.CalendarsLoaded);
    EXPECT_EQ(e.ImapPendingOps, 0);
    EXPECT_EQ(e.PollFailStreak, 0);
    EXPECT_TRUE(e.ImapPending.isEmpty());
    EXPECT_EQ(e.ImapAccount.Get(), TImapAccountConfig());
    EXPECT_FALSE(e.OAuthPromptedAt.Get().isValid());
    EXPECT_FALSE(e.PollLastOk.Get().isValid());
    EXPECT_EQ(e.PollLastError.Get(), QString());
    EXPECT_EQ(e.LastKnownTopMessageId.Get(), QString());
    EXPECT_TRUE(e.Calendars.Get().isEmpty());
}

// The Graph and EWS clients are owned by the tenant; the entry only borrows raw pointers to them,
// so the tenant must outlive it.
TEST(MailboxEntry, AccountKinds)
{
    TTenantConnection tenant;
    tenant.Name = QStringLiteral("Contoso");
    tenant.Client = std::make_unique<TGraphClient>("t", "c", "s");
    tenant.EwsClient = std::make_unique<TEwsClient>("t", "c", "s");

    TMailboxEntry m365;
    m365.Client = tenant.Client.get();
    m365.EwsClient = tenant.EwsClient.get();
    EXPECT_FALSE(m365.IsImapAccount());

    std::atomic<int> freed{0};
    TMailboxEntry imap;
    imap.ImapClient = std::make_unique<TCountedSession>(freed);
    EXPECT_TRUE(imap.IsImapAccount());

    TMailboxEntry jmap;
    jmap.IsJmapAccount = true;
    jmap.ImapClient = std::make_unique<TCountedSession>(freed);
    // IsImapAccount() depends only on ImapClient being set, so a JMAP entry also counts as one
    // here.
    EXPECT_TRUE(jmap.IsImapAccount());
}

TEST(MailboxEntry, DisplayLabels)
{
    // The format is "[tenant] name <email>": an empty name leaves two spaces, and a "%1" in the
    // name is kept as is, not substituted.
    EXPECT_EQ(MailboxDisplayLabel("Contoso", "Anne", "anne@contoso.fr"), "[Contoso] Anne <anne@contoso.fr>");
    EXPECT_EQ(MailboxDisplayLabel("IMAP", "", "a@x.fr"), "[IMAP]  <a@x.fr>");
    EXPECT_EQ(MailboxDisplayLabel("JMAP", "J %1", "j@x.fr"), "[JMAP] J %1 <j@x.fr>");
}

TEST(MailboxEntry, CountersAreNotAdjustedWhileUnknownAndNeverGoBelowZero)
{
    const struct
    {
        int Start, Delta, Expected;
    } cases[] = {{-1, -1, -1}, {-1, 3, -1}, {5, -2, 3}, {1, -3, 0}, {0, -1, 0}, {0, 2, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Start << " + " << c.Delta);
        std::atomic<int> counter{c.Start};
        TMailboxEntry::AdjustCount(counter, c.Delta);
        EXPECT_EQ(counter, c.Expected);
    }
}

// The main session is owned by the entry alone, but the spare is shared, so a load holding a copy
// keeps it alive past the entry.
TEST(MailboxEntry, SpareSessionOutlivesTheEntryWhileALoadHoldsIt)
{
    std::atomic<int> freed{0};
    std::shared_ptr<TImapClient> heldByLoad;
    {
        TMailboxEntry e;
        e.ImapClient = std::make_unique<TCountedSession>(freed);
        e.ImapSpare = std::make_shared<TCountedSession>(freed);
        heldByLoad = e.ImapSpare.Get();
        e.ImapLoading = true;
    }
    EXPECT_EQ(freed, 1) << "the main session goes with the entry";
    ASSERT_NE(heldByLoad, nullptr);
    // A session that never connected reports no selected folder; the call shows the object is
    // still usable.
    EXPECT_EQ(heldByLoad->SelectedFolder(), QString()) << "the load may still use its session";
    heldByLoad.reset();
    EXPECT_EQ(freed, 2);

    // No load: both sessions go with the entry, each once.
    freed = 0;
    {
        TMailboxEntry e;
        e.ImapClient = std::make_unique<TCountedSession>(freed);
        e.ImapSpare = std::make_shared<TCountedSession>(freed);
    }
    EXPECT_EQ(freed, 2);

    // A load that ends after its spare was replaced frees only its own.
    freed = 0;
    TMailboxEntry e;
    e.ImapSpare = std::make_shared<TCountedSession>(freed);
    std::shared_ptr<TImapClient> job = e.ImapSpare.Get();
    // Replacing the spare drops only the entry's reference; the old one lives until job releases
    // it, giving exactly one free.
    e.ImapSpare = std::make_shared<TCountedSession>(freed);
    EXPECT_NE(e.ImapSpare.Get(), job);
    job.reset();
    EXPECT_EQ(freed, 1);
}

// A worker thread writes the entry's fields while this thread reads them and adjusts the counters,
// so the sanitizers can observe any unsynchronised access.
TEST(MailboxEntry, WorkerWritesWhileTheInterfaceThreadReads)
{
    std::atomic<int> freed{0};
    TMailboxEntry e;
    e.Email = "a@x.fr";
    e.UnreadCount = 10;
    std::atomic<bool> stop{false};

    // The poll thread: counters, poll fields, reconnect mark, junk folder;
    // a background load swapping spare sessions.
    std::thread poll([&] {
        for (int i = 0; i < 2000; ++i) {
            e.UnreadCount = 10 + i % 5;
            e.TotalCount = i;
            e.NewSinceVisitCount = i % 3;
            e.JunkUnreadCount = i % 7;
            e.PollAttempted = true;
            e.PollLastError = QStringLiteral("erreur %1").arg(i);
            e.LastKnownTopMessageId = QStringLiteral("id-%1").arg(i);
            e.PollLastOk = QDateTime::currentDateTimeUtc();
            e.OAuthReconnectNeeded = i % 2 == 0;
            e.ImapJunkFolderName = QStringLiteral("Junk");
            e.ImapJunkFolderResolved = true;
            e.Calendars.Update([i](QList<TCalendarInfo> &c) { c = {{QString::number(i), "Agenda", true}}; });
            // Spares are made at i = 0, 100, ..., 1900, which is 20 in all; 19 are replaced and
            // freed, and the last is still held by the entry when checked.
            if (i % 100 == 0)
                e.ImapSpare = std::make_shared<TCountedSession>(freed);
        }
        stop = true;
    });
    // The interface thread: reads everything, adjusts the counters.
    int reads = 0;
    // reads == 0 forces at least one pass even if the worker finishes before this loop starts.
    while (!stop.load() || reads == 0) {
        // Decrements race with the worker's stores; the clamp keeps UnreadCount at zero or above
        // whatever the interleaving.
        TMailboxEntry::AdjustCount(e.UnreadCount, -1);
        TMailboxEntry::AdjustCount(e.NewSinceVisitCount, -1);
        EXPECT_GE(e.UnreadCount, 0);
        // One read each: the value may change between two reads.
        const QString error = e.PollLastError;
        const QString top = e.LastKnownTopMessageId;
        EXPECT_TRUE(error.startsWith("erreur") || error.isEmpty()) << error.toStdString();
        EXPECT_TRUE(top.startsWith("id-") || top.isEmpty()) << top.toStdString();
        const QList<TCalendarInfo> cals = e.Calendars;
        EXPECT_LE(cals.size(), 1);
        if (std::shared_ptr<TImapClient> spare = e.ImapSpare.Get()) {
            EXPECT_EQ(spare->SelectedFolder(), QString());
        }
        (void)e.OAuthReconnectNeeded.load();
        (void)e.PollLastOk.Get();
        ++reads;
    }
    poll.join();
    // The last write comes from i = 1999.
    EXPECT_EQ(e.PollLastError.Get(), "erreur 1999");
    EXPECT_EQ(freed, 19) << "each replaced spare freed once";
}

// Restriction state is reset before and after each test so that settings written by one test
// cannot leak into another.
class MailboxEntryProfile : public ProfileTest
{
protected:
    void SetUp() override
    {
        ProfileTest::SetUp();
        ResetRestrictionState();
    }
    void TearDown() override
    {
        ResetRestrictionState();
        ProfileTest::TearDown();
    }
};

TEST_F(MailboxEntryProfile, MailHiddenIsAskedOnEveryCall)
{
    TMailboxEntry e;
    // The mixed case here, against the lower-case setting below, shows that the address match
    // ignores case.
    e.Email = "Hidden@X.fr";
    ReloadRestrictions();
    EXPECT_FALSE(e.MailHidden());
    WriteSetting("App", "MailboxRestrictions", "hidden@x.fr|0|0|1|");
    ReloadRestrictions();
    // The fourth field marks mail as hidden; MailHidden() reflects each reload, so the result is
    // not cached in the entry.
    EXPECT_TRUE(e.MailHidden());
    WriteSetting("App", "MailboxRestrictions", "hidden@x.fr|0|0|0|");
    ReloadRestrictions();
    EXPECT_FALSE(e.MailHidden());
}

// The entry's address comes from the second argument, not from j.EmailAddress; JmapUrl is stored
// in ImapHost; SendDenied and the OAuth client id and secret are not carried over.
TEST(MailboxEntry, JmapEntryAccountCarriesTheJmapUrlAsHost)
{
    TJmapAccountConfig j;
    j.DisplayName = "Jean";
    j.EmailAddress = "ignored@x.fr";
    j.Aliases = {"al@x.fr"};
    j.JmapUrl = "https://jmap.x.fr/.well-known/jmap";
    j.Login = "jean";
    j.Password = "pw";
    j.SendDenied = true;
    j.CalDavUrl = "https://dav.x.fr/";
    j.CalDavLogin = "cl";
    j.CalDavPassword = "cp";
    j.OAuthClientId = "cid";
    j.OAuthClientSecret = "csecret";
    j.OAuthRefreshToken = "rt";

    TImapAccountConfig expected;
    expected.DisplayName = "Jean";
    expected.EmailAddress = "jean@x.fr";
    expected.Aliases = {"al@x.fr"};
    expected.Login = "jean";
    expected.Password = "pw";
    expected.ImapHost = "https://jmap.x.fr/.well-known/jmap";
    expected.CalDavUrl = "https://dav.x.fr/";
    expected.CalDavLogin = "cl";
    expected.CalDavPassword = "cp";

    for (const char *auth : {"password", "", "OAuth", "oauth"}) {
        SCOPED_TRACE(auth);
        j.AuthType = auth;
        TImapAccountConfig want = expected;
        // "OAuth" and "oauth" map to oauth with provider "jmap" and the refresh token kept;
        // anything else, including an empty string, maps to password with no token.
        const bool oauth = QString(auth).compare("oauth", Qt::CaseInsensitive) == 0;
        want.AuthType = oauth ? "oauth" : "password";
        want.OAuthProvider = oauth ? "jmap" : "";
        want.OAuthRefreshToken = oauth ? "rt" : "";
        EXPECT_EQ(JmapEntryAccount(j, "jean@x.fr"), want);
        EXPECT_EQ(IsOAuthAccount(JmapEntryAccount(j, "jean@x.fr")), oauth);
    }
}

} // namespace
