// The main window's reminders with its real calendar area, a Microsoft 365
// account on a Graph fixture and the fake clock: due reminders in the
// reminder window (once each), the state kept across runs (a second window
// on the same settings), snoozes that come back or vanish with their event,
// snooze markers in the week view and the upcoming-events panel; the
// window's choices while their save fails on a full disk.

#include "CalendarMainWindowTest.h"
#include "FileSizeLimit.h"
#include "QtTestApp.h"
#include "uCalReminderPopup.h"
#include "uMainReminders.h"
#include "uMainUpcoming.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>
#include <QTreeWidget>

#include <ostream>

TOLV_QT_TEST_APPLICATION();

inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

namespace {

const QString kAddress = QStringLiteral("ann@x.fr");
const QString kDefaultView = QStringLiteral("/graph/v1.0/users/ann@x.fr/calendarView");
const QString kCalendarView = QStringLiteral("/graph/v1.0/users/ann@x.fr/calendars/c1/calendarView");

// Today is Thursday 15 January 2026, 12:00 (the fake clock; local time is UTC).
QDateTime T(int ADay, int AHour, int AMinute = 0)
{
    return LocalFromWall(QDate(2026, 1, ADay), QTime(AHour, AMinute));
}

struct TFixtureEvent
{
    QString Id, Subject;
    QDateTime Start, End;
    bool ReminderOn = true;
    int Minutes = 15;
    bool AllDay = false;
};

class MainRemindersTest : public CalendarMainWindowTest
{
protected:
    void SetUp() override
    {
        CalendarMainWindowTest::SetUp();
        // Both views answer the events overlapping the range asked for; a
        // range holding a refused day fails.
        for (const QString &path : {kDefaultView, kCalendarView})
            Web.On(QStringLiteral("GET"), path, [this](const TFixtureRequest &ARequest) { return View(ARequest); });
    }
    TFixtureResponse View(const TFixtureRequest &ARequest)
    {
        const QDateTime s = QDateTime::fromString(ARequest.QueryValue(QStringLiteral("startDateTime")), Qt::ISODate);
        const QDateTime e = QDateTime::fromString(ARequest.QueryValue(QStringLiteral("endDateTime")), Qt::ISODate);
        const QDateTime from(s.date(), s.time(), QTimeZone::utc()), to(e.date(), e.time(), QTimeZone::utc());
        if (Refused.isValid() && from.date() <= Refused && Refused < to.date())
            return TFixtureResponse::Json(400, R"({"error":{"code":"ErrorInvalidRequest","message":"refusé"}})");
        QStringList values;
        const auto stamp = [](const QDateTime &AValue) {
            return AValue.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.0000000"));
        };
        for (const TFixtureEvent &ev : std::as_const(Events))
            if (ev.Start.toUTC() < to && ev.End.toUTC() > from)
                values << QStringLiteral(R"({"id":"%1","subject":"%2","isReminderOn":%3,"reminderMinutesBeforeStart":%4,
                    "isAllDay":%5,"start":{"dateTime":"%6"},"end":{"dateTime":"%7"}})")
                              .arg(ev.Id, ev.Subject, ev.ReminderOn ? "true" : "false")
                              .arg(ev.Minutes)
                              .arg(ev.AllDay ? "true" : "false", stamp(ev.Start), stamp(ev.End));
        return TFixtureResponse::Json(200, (QStringLiteral(R"({"value":[)") + values.join(',') + "]}").toUtf8());
    }

    // A window with its calendar area and the account's default calendar checked.
    TTestMain &Open()
    {
        TTestMain &w = CreateWithCalendar();
        AddAnn();
        w.resize(1300, 900);
        w.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
        RunJobs();
        return w;
    }
    // A second run: a new window on the same settings store.
    TTestMain &Reopen()
    {
        Window.reset();
        Pump();
        return Open();
    }
    void RunJobs()
    {
        for (int round = 0; round < 20 && (!Fakes.HeldJobs.empty() || round == 0); ++round) {
            while (!Fakes.HeldJobs.empty())
                Fakes.RunNextJob();
            Pump();
        }
    }
    void SetNow(const QDateTime &ALocal)
    {
        Fakes.Clock.Advance(Fakes.Clock.NowUtc().msecsTo(ALocal.toUTC()));
    }
    TfrmCalReminderPopup &Popup() { return Area->Reminders().Popup(); }
    QStringList Shown()
    {
        QStringList s;
        for (const TCalReminderItem &i : Popup().Items())
            s << i.Subject;
        return s;
    }
    void Check()
    {
        Window->CalendarArea().CheckCalendarReminders();
        RunJobs();
    }
    int Select(const QString &ASubject)
    {
        for (int i = 0; i < Popup().Items().size(); ++i)
            if (Popup().Items()[i].Subject == ASubject) {
                Popup().lvReminders->setCurrentItem(Popup().lvReminders->topLevelItem(i));
                return i;
            }
        ADD_FAILURE() << "not shown: " << ASubject.toStdString();
        return -1;
    }
    static TCalReminderSnooze Snooze(const QString &AId, const QString &ASubject, const QDateTime &AStart,
                                     const QDateTime &AUntil)
    {
        return TCalReminderSnooze{kAddress, AId, ASubject, AStart, QString(), QString(), AUntil};
    }

    QList<TFixtureEvent> Events;
    QDate Refused;
};

TEST_F(MainRemindersTest, DueOnceAndKeptAcrossRuns)
{
    // "Comité" at 12:20; "Séminaire" since 11:00 until tomorrow, met by
    // three day chunks of the scan.
    Events = {{QStringLiteral("g1"), QStringLiteral("Comité"), T(15, 12, 20), T(15, 13)},
              {QStringLiteral("g2"), QStringLiteral("Séminaire"), T(15, 11), T(16, 13)},
              {QStringLiteral("g3"), QStringLiteral("Muet"), T(15, 12, 10), T(15, 13), false}};
    SetNow(T(15, 12, 4));
    Open();
    Check();
    EXPECT_EQ(Shown(), QStringList{QStringLiteral("Séminaire")});
    EXPECT_TRUE(Popup().isVisible());
    SetNow(T(15, 12, 5));
    Check();
    EXPECT_EQ(Shown(), (QStringList{QStringLiteral("Séminaire"), QStringLiteral("Comité")}));
    Check(); // nothing twice
    EXPECT_EQ(Shown().size(), 2);

    // Dismissed: never again; shown and left: back at the next run.
    Select(QStringLiteral("Séminaire"));
    Popup().btnDismiss->click();
    EXPECT_TRUE(AppSettings::CalendarNotifiedReminders.Get().startsWith(QStringLiteral("ann@x.fr|g2=")));
    Reopen();
    EXPECT_FALSE(Popup().isVisible());
    Check();
    EXPECT_EQ(Shown(), QStringList{QStringLiteral("Comité")});

    // Snoozed for 2 hours: stored, quiet until 14:05, then back once its event is seen.
    Select(QStringLiteral("Comité"));
    Popup().seSnoozeValue->setValue(2);
    Popup().cboSnoozeUnit->setCurrentIndex(1);
    Popup().btnSnooze->click();
    EXPECT_FALSE(Popup().isVisible());
    const TReminderSnoozed stored = ReadSnoozedReminders(AppSettings::CalendarSnoozedReminders.Get());
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().SnoozeUntil, T(15, 14, 5));
    Reopen();
    SetNow(T(15, 14, 4));
    Check();
    EXPECT_TRUE(Shown().isEmpty());
    SetNow(T(15, 14, 5));
    Check();
    EXPECT_EQ(Shown(), QStringList{QStringLiteral("Comité")});
    EXPECT_TRUE(AppSettings::CalendarSnoozedReminders.Get().isEmpty());
    EXPECT_EQ(Window->BackgroundThreadsBusy(), 0);
}

TEST_F(MainRemindersTest, ASnoozeWhoseEventWasDeletedVanishes)
{
    Events = {{QStringLiteral("g1"), QStringLiteral("Comité"), T(15, 12, 20), T(15, 13)}};
    SetNow(T(15, 12, 5));
    AppSettings::CalendarSnoozedReminders.Set(
        WriteSnoozedReminders({{QStringLiteral("ann@x.fr|g1"), Snooze(QStringLiteral("g1"), QStringLiteral("Comité"), T(15, 12, 20), T(15, 14, 5))}}) +
        QStringLiteral(";a|b|c|1|2|n;a|b|c|x|2|n|i"));
    SaveAppSettings();
    Open();
    EXPECT_EQ(Area->Reminders().FCalRemindersSnoozed.size(), 1);
    Events.clear(); // deleted elsewhere
    SetNow(T(15, 14, 6));
    Check();
    EXPECT_TRUE(Shown().isEmpty());
    EXPECT_FALSE(Popup().isVisible());
    EXPECT_TRUE(Area->Reminders().FCalRemindersSnoozed.isEmpty());
    // The unreadable entries are not written back either.
    EXPECT_TRUE(AppSettings::CalendarSnoozedReminders.Get().isEmpty());
}

TEST_F(MainRemindersTest, DeletingAnEventForgetsItsSnoozes)
{
    SetNow(T(15, 12));
    AppSettings::CalendarSnoozedReminders.Set(WriteSnoozedReminders({
        {QStringLiteral("ann@x.fr|occ1"), Snooze(QStringLiteral("occ1"), QStringLiteral("Point"), T(16, 9), T(15, 18))},
        {QStringLiteral("ann@x.fr|series"), Snooze(QStringLiteral("series"), QStringLiteral("Point"), T(17, 9), T(15, 18))},
        {QStringLiteral("ann@x.fr|other"), Snooze(QStringLiteral("other"), QStringLiteral("Revue"), T(17, 9), T(15, 18))},
    }));
    SaveAppSettings();
    Open();
    TMainReminders &rem = Area->Reminders();
    rem.ForgetSnoozedReminders(nullptr, QStringLiteral("occ1"), QString());
    EXPECT_EQ(rem.FCalRemindersSnoozed.size(), 3);
    // By the occurrence's id or by the series the user chose.
    rem.ForgetSnoozedReminders(Entry, QStringLiteral("occ1"), QStringLiteral("series"));
    EXPECT_EQ(rem.FCalRemindersSnoozed.keys(), QStringList{QStringLiteral("ann@x.fr|other")});
    EXPECT_EQ(ReadSnoozedReminders(AppSettings::CalendarSnoozedReminders.Get()).keys(),
              QStringList{QStringLiteral("ann@x.fr|other")});
}

// A choice in the reminder window while the disk is full: the failed save is
// told once for the click, the reminders leave the window and stay dismissed
// or snoozed for this run, and the next save, once there is room, stores them.
struct TFullDiskChoice
{
    const char *Button;
    QStringList Left;          // still in the window
    int Dismissed, Snoozed;    // held by the reminder logic
    QStringList NextRun;       // due again after a restart
};

void PrintTo(const TFullDiskChoice &AChoice, std::ostream *AOut)
{
    *AOut << AChoice.Button;
}

class RemindersOnAFullDisk : public MainRemindersTest, public ::testing::WithParamInterface<TFullDiskChoice>
{
};

TEST_P(RemindersOnAFullDisk, TheChoiceIsToldOnceAndKept)
{
    const TFullDiskChoice &c = GetParam();
    // Ids longer than a page of the database: every save of them needs new pages.
    const QString longId(6000, QLatin1Char('i'));
    Events = {{QStringLiteral("a") + longId, QStringLiteral("Comité"), T(15, 12, 10), T(15, 13)},
              {QStringLiteral("b") + longId, QStringLiteral("Revue"), T(15, 12, 10), T(15, 13)}};
    SetNow(T(15, 12));
    Open();
    Check();
    QStringList shown = Shown();
    shown.sort();
    ASSERT_EQ(shown, (QStringList{QStringLiteral("Comité"), QStringLiteral("Revue")}));
    Dialogs.AnswerAllWith(mrOk);
    TMainReminders &rem = Area->Reminders();
    const QString button = QString::fromUtf8(c.Button);
    {
        testenv::ScopedFileSizeLimit full(DatabaseFileSize());
        ASSERT_TRUE(full.Active());
        Select(QStringLiteral("Comité"));
        for (QPushButton *b : {Popup().btnDismiss, Popup().btnSnooze, Popup().btnDismissAll})
            if (b->text() == button)
                b->click();
        ASSERT_EQ(Dialogs.Messages().size(), 1);
        EXPECT_TRUE(Dialogs.Messages()[0].startsWith(
            QStringLiteral("Enregistrement des options impossible : Erreur de base de données : ")))
            << Dialogs.Messages()[0].toStdString();
        EXPECT_EQ(Shown(), c.Left);
        EXPECT_EQ(Popup().isVisible(), !c.Left.isEmpty());
        EXPECT_EQ(rem.FCalRemindersNotified.size(), c.Dismissed);
        EXPECT_EQ(rem.FCalRemindersSnoozed.size(), c.Snoozed);
        Pump();
    }
    Check(); // nothing chosen comes back in this run
    EXPECT_EQ(Shown(), c.Left);
    rem.SaveReminderState();
    EXPECT_EQ(Dialogs.Messages().size(), 1);
    Reopen();
    Check();
    EXPECT_EQ(Shown(), c.NextRun);
}

INSTANTIATE_TEST_SUITE_P(
    Choices, RemindersOnAFullDisk,
    ::testing::Values(TFullDiskChoice{"Fermer tout", {}, 2, 0, {}},
                      TFullDiskChoice{"Fermer", {QStringLiteral("Revue")}, 1, 0, {QStringLiteral("Revue")}},
                      TFullDiskChoice{"Répéter", {QStringLiteral("Revue")}, 0, 1, {QStringLiteral("Revue")}}),
    [](const ::testing::TestParamInfo<TFullDiskChoice> &AInfo) {
        return std::string(AInfo.index == 0 ? "DismissAll" : AInfo.index == 1 ? "Dismiss" : "Snooze");
    });

class UpcomingTest : public MainRemindersTest
{
protected:
    void SetUp() override
    {
        MainRemindersTest::SetUp();
        Events = {{QStringLiteral("cafe"), QStringLiteral("Café"), T(15, 7), T(15, 7, 30)},
                  {QStringLiteral("revue"), QStringLiteral("Revue"), T(15, 9), T(15, 10)},
                  {QStringLiteral("form"), QStringLiteral("Formation"), T(15, 0), T(16, 0), false, 0, true},
                  {QStringLiteral("atelier2"), QStringLiteral("Atelier court"), T(15, 11), T(15, 11, 30)},
                  {QStringLiteral("atelier"), QStringLiteral("Atelier"), T(16, 14), T(16, 15), false},
                  {QStringLiteral("point"), QStringLiteral("Point"), T(19, 8), T(19, 9), false},
                  {QStringLiteral("panne"), QStringLiteral("Panne"), T(1, 8), T(1, 9)}};
        SetNow(T(15, 12));
        // Snoozed: today's "Revue" until tomorrow 09:00, "Atelier court"
        // until 16:00 today, "Ancien" (deleted, 2 January) and "Panne"
        // (1 January, a day its server refuses) until tomorrow.
        AppSettings::CalendarSnoozedReminders.Set(WriteSnoozedReminders({
            {QStringLiteral("ann@x.fr|revue"), Snooze(QStringLiteral("revue"), QStringLiteral("Revue"), T(15, 9), T(16, 9))},
            {QStringLiteral("ann@x.fr|atelier2"), Snooze(QStringLiteral("atelier2"), QStringLiteral("Atelier court"), T(15, 11), T(15, 16))},
            {QStringLiteral("ann@x.fr|ancien"), Snooze(QStringLiteral("ancien"), QStringLiteral("Ancien"), T(2, 8), T(16, 10))},
            {QStringLiteral("ann@x.fr|panne"), Snooze(QStringLiteral("panne"), QStringLiteral("Panne"), T(1, 8), T(16, 11))},
        }));
        SaveAppSettings();
        Refused = QDate(2026, 1, 1);
    }
    QStringList Markers() const
    {
        QStringList m;
        for (const TCalEventRow &r : Area->FCalendarEvents)
            if (r.SnoozeMarker)
                m << QStringLiteral("%1 %2-%3").arg(r.Subject, r.StartLocal.toString(QStringLiteral("dd HH:mm")),
                                                   r.EndLocal.toString(QStringLiteral("HH:mm")));
        return m;
    }
    QStringList TreeLines(QTreeWidget *ATree) const
    {
        QStringList lines;
        for (int i = 0; i < ATree->topLevelItemCount(); ++i) {
            QTreeWidgetItem *day = ATree->topLevelItem(i);
            lines << day->text(0);
            for (int j = 0; j < day->childCount(); ++j)
                lines << QStringLiteral("  ") + day->child(j)->text(0) +
                             (day->child(j)->background(0).style() != Qt::NoBrush ? QStringLiteral(" [gris]") : QString());
        }
        return lines;
    }
};

TEST_F(UpcomingTest, MarkersInTheWeekViewAndThePanel)
{
    TTestMain &w = Open();
    w.PageControl1->setCurrentWidget(w.tsCalendar);
    w.btnCalViewWeek->click();
    // The view's load, then the checks of the snoozes whose event lies
    // outside the week: "Ancien" is gone, "Panne" could not be checked.
    ASSERT_EQ(Fakes.HeldJobs.size(), 2u); // the tab's load and the week's
    Fakes.RunNextJob();
    Fakes.RunNextJob();
    Pump();
    EXPECT_EQ(Markers(), (QStringList{QStringLiteral("Revue 16 09:00-09:30"), QStringLiteral("Ancien 16 10:00-10:30"),
                                      QStringLiteral("Panne 16 11:00-11:30")}));
    RunJobs();
    EXPECT_EQ(Markers(), (QStringList{QStringLiteral("Revue 16 09:00-09:30"), QStringLiteral("Panne 16 11:00-11:30")}));
    TMainReminders &rem = Area->Reminders();
    EXPECT_TRUE(rem.FSnoozeGone.contains(QStringLiteral("ann@x.fr|ancien")));
    EXPECT_TRUE(rem.FSnoozeVerified.contains(QStringLiteral("ann@x.fr|revue")));
    EXPECT_FALSE(rem.FSnoozeVerified.contains(QStringLiteral("ann@x.fr|panne")));
    EXPECT_FALSE(rem.FSnoozeGone.contains(QStringLiteral("ann@x.fr|panne")));
    EXPECT_TRUE(rem.FSnoozeChecking.isEmpty());
    for (const TCalEventRow &r : Area->FCalendarEvents)
        if (r.SnoozeMarker)
            EXPECT_EQ(r.CalendarId, QStringLiteral("c1")); // the account's default calendar

    // An event selected, then the markers rebuilt: nothing is selected any
    // more, and the commands on the selected event are off.
    const auto commands = [&] {
        return QList<bool>{w.btnCalEditEvent->isEnabled(), w.btnCalDeleteEvent->isEnabled(),
                           w.btnCalEventExportIcs->isEnabled()};
    };
    for (int i = 0; i < Area->FCalendarEvents.size(); ++i)
        if (Area->FCalendarEvents[i].Subject == QStringLiteral("Atelier"))
            Area->FCalSelectedEventIndex = i;
    ASSERT_GE(Area->FCalSelectedEventIndex, 0);
    Area->UpdateCalendarActionButtons();
    EXPECT_EQ(commands(), (QList<bool>{true, true, true}));
    rem.RefreshSnoozeMarkers();
    EXPECT_EQ(Area->FCalSelectedEventIndex, -1);
    EXPECT_EQ(commands(), (QList<bool>{false, false, false}));

    // The panel: shown by its box, filled from a background load.
    w.PageControl1->setCurrentIndex(0);
    w.chkMailUpcoming->click();
    EXPECT_TRUE(w.pnlMailUpcoming->isVisible());
    EXPECT_TRUE(AppSettings::MailUpcomingPanelVisible);
    RunJobs();
    EXPECT_EQ(TreeLines(w.tvMailUpcoming), (QStringList{
                                               QStringLiteral("Aujourd'hui"),
                                               QStringLiteral("  Toute la journée - Formation"),
                                               QStringLiteral("  ⏰ 07:00 - Café [gris]"),
                                               QStringLiteral("  ⏰ 09:00 - Revue"),
                                               QStringLiteral("  ⏰ 11:00 - Atelier court"),
                                               QStringLiteral("Demain"),
                                               QStringLiteral("  ⏰ 09:00 - Revue"),
                                               QStringLiteral("  ⏰ 11:00 - Panne"),
                                               QStringLiteral("  14:00 - Atelier"),
                                               QStringLiteral("lundi 19 janvier"),
                                               QStringLiteral("  08:00 - Point"),
                                           }));
    EXPECT_TRUE(w.tvMailUpcoming->topLevelItem(0)->font(0).bold());
    EXPECT_TRUE(Area->Upcoming().MailUpcomingNodeIsDay(w.tvMailUpcoming->topLevelItem(1)));
    EXPECT_FALSE(Area->Upcoming().MailUpcomingNodeIsDay(w.tvMailUpcoming->topLevelItem(0)->child(0)));

    // A reminder shown in the window takes "Café" off the grey.
    rem.FCalRemindersPending.insert(ReminderKey(kAddress, QStringLiteral("cafe"), QString(), T(15, 7)));
    Area->Upcoming().UpdateLineLook();
    EXPECT_EQ(TreeLines(w.tvMailUpcoming).value(2), QStringLiteral("  ⏰ 07:00 - Café"));
    EXPECT_EQ(w.BackgroundThreadsBusy(), 0);

    // The menu of a line edits or deletes an event line, not a day.
    TMainUpcoming &up = Area->Upcoming();
    const struct
    {
        QTreeWidgetItem *Node;
        bool Enabled;
    } lines[] = {{w.tvMailUpcoming->topLevelItem(1), false}, {w.tvMailUpcoming->topLevelItem(0)->child(1), true}};
    for (const auto &line : lines) {
        w.tvMailUpcoming->setCurrentItem(line.Node);
        up.pmMailUpcomingPopup();
        EXPECT_EQ(up.miMailUpcomingEdit->isEnabled(), line.Enabled) << line.Node->text(0).toStdString();
        EXPECT_EQ(up.miMailUpcomingDelete->isEnabled(), line.Enabled);
    }
}

TEST_F(UpcomingTest, RefreshesWhileOneRunsAndTheTopLine)
{
    AppSettings::CalendarSnoozedReminders.Set(QString());
    SaveAppSettings();
    TTestMain &w = Open();
    w.resize(1800, 900); // room for the mail area's own minimum
    Pump();
    w.chkMailUpcoming->click();
    ASSERT_EQ(Fakes.HeldJobs.size(), 1u);
    Pump();
    EXPECT_EQ(w.pnlMailUpcoming->width(), 260); // the stored width, though hidden at creation
    // Two requests while the load runs: exactly one more refresh.
    w.CalendarArea().RefreshMailUpcomingPanel();
    w.CalendarArea().RefreshMailUpcomingPanel();
    EXPECT_EQ(Fakes.HeldJobs.size(), 1u);
    Fakes.RunNextJob();
    Pump();
    Pump();
    EXPECT_EQ(Fakes.HeldJobs.size(), 1u);
    Fakes.RunNextJob();
    Pump();
    Pump();
    EXPECT_TRUE(Fakes.HeldJobs.empty());
    EXPECT_FALSE(Area->Upcoming().FMailUpcomingRefreshing);

    // The first visible line stays the first after a refresh.
    QTreeWidget *tree = w.tvMailUpcoming;
    tree->setFixedHeight(3 * tree->visualItemRect(tree->topLevelItem(0)).height() + 4);
    Pump();
    QTreeWidgetItem *tomorrow = tree->topLevelItem(1);
    ASSERT_EQ(tomorrow->text(0), QStringLiteral("Demain"));
    tree->scrollToItem(tomorrow, QAbstractItemView::PositionAtTop);
    ASSERT_EQ(tree->itemAt(0, 0), tomorrow);
    Area->Upcoming().btnMailUpcomingRefresh->click();
    RunJobs();
    ASSERT_NE(tree->itemAt(0, 0), nullptr);
    EXPECT_EQ(tree->itemAt(0, 0)->text(0), QStringLiteral("Demain"));

    // "×" hides the panel and stores it.
    Area->Upcoming().btnMailUpcomingClose->click();
    EXPECT_FALSE(w.pnlMailUpcoming->isVisible());
    EXPECT_FALSE(w.chkMailUpcoming->isChecked());
    EXPECT_FALSE(AppSettings::MailUpcomingPanelVisible);
}

} // namespace
