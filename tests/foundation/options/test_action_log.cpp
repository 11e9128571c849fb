/*
 * Tests the action log table and two per-mailbox inbox settings, with time taken from a
 * TManualClock installed as the global clock. Log rows keep every column as given. Purging drops
 * rows older than ActionLogRetentionDays, measured against that clock. The fixture empties the
 * ActionLog table before and after each test and restores default settings afterwards, so tests
 * never see each other's rows.
 */
#include "ProfileTest.h"
#include "uActionLog.h"
#include "uAppSettings.h"
#include "uClock.h"
#include "uInboxActivity.h"

namespace {

class ActionLogTest : public ProfileTest
{
protected:
    void SetUp() override
    {
        ProfileTest::SetUp();
        ResetActionLogTable();
        SetGlobalClock(&FClock);
    }
    void TearDown() override
    {
        // Unhooks the clock before the fixture that owns it is destroyed.
        SetGlobalClock(nullptr);
        AppSettings::ResetToDefaults();
        ResetActionLogTable();
        ProfileTest::TearDown();
    }
    static QStringList Subjects()
    {
        QStringList out;
        for (const TRow &r : TTable(AppDatabase(), "ActionLog").Rows())
            out << r.AsString("Subject");
        return out;
    }
    TManualClock FClock;
};

TEST_F(ActionLogTest, AppendKeepsEveryColumn)
{
    AppendActionLog("a@x.fr", "AAMkFolder", "Boîte de réception", "Delete", "<id@x>", "Réunion");
    const QList<TRow> rows = TTable(AppDatabase(), "ActionLog").Rows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].AsString("Mailbox"), "a@x.fr");
    EXPECT_EQ(rows[0].AsString("FolderId"), "AAMkFolder");
    EXPECT_EQ(rows[0].AsString("FolderName"), "Boîte de réception");
    EXPECT_EQ(rows[0].AsString("ActionType"), "Delete");
    EXPECT_EQ(rows[0].AsString("MessageId"), "<id@x>");
    EXPECT_EQ(rows[0].AsString("Subject"), "Réunion");
    // LogTime reads back in local time, hence the conversion of the clock's UTC value.
    EXPECT_EQ(rows[0].AsDateTime("LogTime"), FClock.NowUtc().toLocalTime());
}

TEST_F(ActionLogTest, PurgeByAgeAroundTheLimit)
{
    AppSettings::ActionLogRetentionDays.store(7);
    const qint64 day = 24 * 3600 * 1000LL;
    const qint64 minute = 60 * 1000LL;
    const QDateTime start = FClock.NowUtc();
    AppendActionLog("a", "f", "F", "Move", "1", "just over");     // 7 days + 1 minute old at purge
    FClock.Advance(minute);
    AppendActionLog("a", "f", "F", "Move", "2", "exactly");       // 7 days old at purge
    FClock.Advance(60 * minute);
    AppendActionLog("a", "f", "F", "Copy", "3", "just under");    // 6 days 23 hours old
    FClock.Advance(7 * day - 61 * minute + minute);
    ASSERT_EQ(start.msecsTo(FClock.NowUtc()), 7 * day + minute);
    PurgeActionLog();
    // Trace: rows are written at start, at start plus 1 minute and at start plus 61 minutes, and
    // the purge runs at start plus 7 days and 1 minute. Their ages are 7 days 1 minute, exactly 7
    // days, and 6 days 23 hours, so a row exactly at the limit is kept.
    EXPECT_EQ(Subjects(), (QStringList{"exactly", "just under"}));
}

TEST_F(ActionLogTest, InboxActivityAndLastVisitUid)
{
    EXPECT_FALSE(GetInboxActivity("a@x.fr").isValid());
    // Reading an absent key writes it with an empty value, which reads as an invalid time.
    EXPECT_TRUE(SectionRows("InboxActivity").contains("a@x.fr="));

    WriteSetting("InboxActivity", "a@x.fr", "0");
    // Values are seconds since the epoch in UTC; text that is not a number gives an invalid time.
    EXPECT_EQ(GetInboxActivity("a@x.fr"), QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
    WriteSetting("InboxActivity", "a@x.fr", "hier");
    EXPECT_FALSE(GetInboxActivity("a@x.fr").isValid());

    TouchInboxActivity("a@x.fr");
    EXPECT_EQ(GetInboxActivity("a@x.fr"), FClock.NowUtc());
    EXPECT_EQ(GetInboxActivity("a@x.fr").timeSpec(), Qt::UTC);

    EXPECT_EQ(GetImapInboxLastVisitUid("a@x.fr"), 0);
    // 2^31 + 12345 = 2147495993, which is beyond a 32-bit signed int; it is stored as text and
    // read back whole.
    const qint64 big = (qint64(1) << 31) + 12345;
    SetImapInboxLastVisitUid("a@x.fr", big);
    EXPECT_EQ(ReadSetting("ImapInboxLastVisitUid", "a@x.fr", ""), "2147495993");
    EXPECT_EQ(GetImapInboxLastVisitUid("a@x.fr"), big);
}

} // namespace
