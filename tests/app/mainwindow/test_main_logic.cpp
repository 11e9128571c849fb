// Close decisions, the close-wait limit, the crash guard and the texts of the
// main window, without widgets.
#include "uMainLogic.h"
#include "uMainState.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Table test of DecideClose. With the tray option on, no real quit and a tray present, the window
// hides whatever work runs. Otherwise any positive busy or send count turns a close into Wait, and
// a tray option without a tray minimises instead. The last row shows a negative busy count is
// treated as no work and allows the close.
TEST(MainCloseDecision, TrayOptionRealQuitTrayAndRunningWork)
{
    struct Case {
        bool toTray, realQuit, tray;
        int busy, sends;
        TCloseAction expected;
    } cases[] = {
        {true, false, true, 0, 0, TCloseAction::HideToTray},
        {true, false, true, 3, 1, TCloseAction::HideToTray}, // hiding never waits
        {true, false, false, 0, 0, TCloseAction::Minimise},  // no tray to come back from
        {true, true, true, 0, 0, TCloseAction::Allow},
        {true, true, false, 2, 0, TCloseAction::Wait},
        {false, false, true, 0, 0, TCloseAction::Allow},
        {false, false, true, 1, 0, TCloseAction::Wait},
        {false, false, true, 0, 1, TCloseAction::Wait},
        {false, false, true, -1, 0, TCloseAction::Allow},
    };
    for (const Case &c : cases) {
        TCloseInputs in;
        in.MinimizeToTrayOnClose = c.toTray;
        in.RealQuitRequested = c.realQuit;
        in.TrayAvailable = c.tray;
        in.BackgroundThreadsBusy = c.busy;
        in.PendingBackgroundSends = c.sends;
        // The booleans stream as 0 and 1, so a failure message identifies the row by its five
        // inputs.
        EXPECT_EQ(DecideClose(in), c.expected)
            << c.toTray << c.realQuit << c.tray << " busy " << c.busy << " sends " << c.sends;
    }
}

// The limit is 75000 ticks: 74999 elapsed is not expired and 75000 is. This is checked from 1000
// and from a start 256 ticks below the 32-bit wrap.
TEST(MainCloseDecision, WaitLimitIsMeasuredAcrossTheTickWrap)
{
    EXPECT_FALSE(CloseWaitExpired(1000, 1000 + 74999));
    EXPECT_TRUE(CloseWaitExpired(1000, 1000 + 75000));
    // A 32-bit tick count that wrapped during the wait.
    const uint32_t start = 0xFFFFFF00u;
    // From 0xFFFFFF00, adding 75000 wraps to 74744, smaller than the start. These asserts pass
    // only if expiry follows the wrapped difference, 75000, rather than a comparison of raw
    // values.
    EXPECT_FALSE(CloseWaitExpired(start, start + 74999u));
    EXPECT_TRUE(CloseWaitExpired(start, start + 75000u));
}

// The stored values tested here other than a spelling of true leave the panel on and ask for the
// guard to be written as true. These are false, empty, a French word and "1". The three casings of
// true mean the previous start never cleared the guard. Then the panel is switched off and no true
// is written.
TEST(MainCrashGuard, SecondStartWithoutFinishingSwitchesThePanelOff)
{
    for (const char *stored : {"False", "", "faux", "1"}) {
        const TCrashGuardResult r = EvaluateUpcomingCrashGuard(QString::fromLatin1(stored));
        EXPECT_TRUE(r.PanelStaysVisible) << stored;
        EXPECT_TRUE(r.WriteGuardTrue) << stored;
        EXPECT_FALSE(r.SwitchPanelOff) << stored;
    }
    for (const char *stored : {"True", "TRUE", "true"}) {
        const TCrashGuardResult r = EvaluateUpcomingCrashGuard(QString::fromLatin1(stored));
        EXPECT_FALSE(r.PanelStaysVisible) << stored;
        EXPECT_FALSE(r.WriteGuardTrue) << stored;
        EXPECT_TRUE(r.SwitchPanelOff) << stored;
    }
}

TEST(MainTexts, LogTrayStatusAndPreviewFolder)
{
    // Each time field is padded to two digits. Two spaces separate the time from the text, even
    // when the text is empty.
    EXPECT_EQ(FormatLogLine(QTime(7, 5, 9), QStringLiteral("Bonjour")), QStringLiteral("07:05:09  Bonjour"));
    EXPECT_EQ(FormatLogLine(QTime(23, 0, 0), QString()), QStringLiteral("23:00:00  "));
    // The ampersand is doubled so a menu caption shows it literally instead of taking it as a
    // shortcut marker.
    EXPECT_EQ(TrayProfileCaption(QStringLiteral("R&D")), QStringLiteral("Profil : R&&D"));
    EXPECT_EQ(TrayProfileCaption(QString()), QStringLiteral("Profil : (aucun)"));
    EXPECT_EQ(UnreadCountdownText(60), QStringLiteral("Relevé des comptes dans 60s"));
    // The name must be the fixed prefix followed by an uppercase GUID-shaped string, and a second
    // call must give a different name.
    const QString dir = NewPreviewTempDirName();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Wendmoor_preview_[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                    .match(dir)
                    .hasMatch())
        << dir.toStdString();
    EXPECT_NE(dir, NewPreviewTempDirName());
}

// StampLoad adds one to the counter by default and keeps the new value: 4 becomes 5. With false as
// the last argument it takes the current value as is, 6 after the manual raise. LoadIsCurrent gets
// no counter argument, yet the first stamp turns stale once seq moves. So a stamp stays tied to
// the counter it came from as well as to its entry.
TEST(MainLoadStamps, StaleWhenTheCounterMovesOnOrAnotherAccountIsSelected)
{
    std::atomic<int> seq{4};
    TMailboxEntry a, b;
    const TLoadStamp first = TMainState::StampLoad(seq, &a);
    EXPECT_EQ(first.Value, 5);
    EXPECT_TRUE(TMainState::LoadIsCurrent(first, &a));
    EXPECT_FALSE(TMainState::LoadIsCurrent(first, &b)) << "another account selected";

    // A clearing step raised the counter already: the stamp takes it as is.
    seq.fetch_add(1);
    const TLoadStamp second = TMainState::StampLoad(seq, &a, false);
    EXPECT_EQ(second.Value, 6);
    EXPECT_FALSE(TMainState::LoadIsCurrent(first, &a)) << "an earlier load of the same account is stale";
    EXPECT_TRUE(TMainState::LoadIsCurrent(second, &a));
    // A default stamp with a null entry fails too, so a completion holding an unset stamp never
    // applies its rows.
    EXPECT_FALSE(TMainState::LoadIsCurrent(TLoadStamp{}, nullptr)) << "an empty stamp is never current";
}

} // namespace
