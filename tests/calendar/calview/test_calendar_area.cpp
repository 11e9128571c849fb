// The calendar tab of the main window with its real area: the tree and its
// checks and colours, the view modes and navigation, loads held back and
// run by the test (only the latest applied, not during a menu or a pressed
// button), the mouse on the view (days, Ctrl + click, day list, drag-out of
// an event) and the tooltip. Events come from a Microsoft Graph fixture.

#include "CalendarMainWindowTest.h"
#include "ModalAction.h"
#include "QtTestApp.h"
#include "uCalTooltip.h"
#include "uCalendarDayList.h"
#include "uCalendarList.h"
#include "uCalendarViewLogic.h"
#include "uIcs.h"

#include <QApplication>
#include <QColorDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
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
const QString kViewPath = QStringLiteral("/graph/v1.0/users/ann@x.fr/calendars/c1/calendarView");

class CalendarAreaTest : public CalendarMainWindowTest
{
protected:
    void SetUp() override
    {
        CalendarMainWindowTest::SetUp();
        // Three events in the week of Wednesday 14 January 2026 (two that
        // overlap, one all day), and one telling which range was asked for.
        Web.On(QStringLiteral("GET"), kViewPath, [](const TFixtureRequest &ARequest) {
            const QString start = ARequest.QueryValue(QStringLiteral("startDateTime"));
            const QString marker = QDateTime::fromString(start, Qt::ISODate).addDays(1).toString(Qt::ISODate);
            const QString body = QStringLiteral(
                R"({"value":[{"id":"e1","subject":"Revue","start":{"dateTime":"2026-01-14T09:00:00.0000000"},
                    "end":{"dateTime":"2026-01-14T10:00:00.0000000"},"location":{"displayName":"Salle A"}},
                  {"id":"e2","subject":"Atelier","start":{"dateTime":"2026-01-14T09:30:00.0000000"},
                    "end":{"dateTime":"2026-01-14T10:30:00.0000000"}},
                  {"id":"e3","subject":"Formation","isAllDay":true,"start":{"dateTime":"2026-01-13T00:00:00.0000000"},
                    "end":{"dateTime":"2026-01-14T00:00:00.0000000"}},
                  {"id":"v","subject":"Vue %1","start":{"dateTime":"%2"},"end":{"dateTime":"%2"}}]})")
                                     .arg(start, marker);
            return TFixtureResponse::Json(200, body.toUtf8());
        });
        Web.On(QStringLiteral("GET"), QStringLiteral("/graph/v1.0/users/ann@x.fr/calendars/c1/events/e1"),
               [](const TFixtureRequest &) {
                   return TFixtureResponse::Json(200, R"({"id":"e1","subject":"Revue","type":"singleInstance",
                       "body":{"contentType":"html","content":"<p>Ordre du jour</p>"},
                       "location":{"displayName":"Salle A"},
                       "attendees":[{"emailAddress":{"address":"bob@x.fr","name":"Bob"}}]})");
               });
    }

    // The window with its calendar area, an account with two activated
    // calendars of which the default one is checked, on the calendar tab.
    TTestMain &Open()
    {
        TTestMain &w = CreateWithCalendar();
        AddAnn({{QStringLiteral("c1"), QStringLiteral("Calendrier"), true},
                {QStringLiteral("c2"), QStringLiteral("Projets"), false}});
        w.resize(1300, 900);
        w.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.PageControl1->setCurrentWidget(w.tsCalendar);
        RunHeldJobs();
        return w;
    }
    int ViewRequests() const
    {
        int n = 0;
        for (const TFixtureRequest &r : Web.Requests())
            n += r.Path == kViewPath ? 1 : 0;
        return n;
    }
    QString LastViewStart() const
    {
        QString start;
        for (const TFixtureRequest &r : Web.Requests())
            if (r.Path == kViewPath)
                start = r.QueryValue(QStringLiteral("startDateTime"));
        return start;
    }
    QStringList Subjects() const
    {
        QStringList s;
        for (const TCalEventRow &e : Area->FCalendarEvents)
            s << e.Subject;
        return s;
    }
    int EventIndex(const QString &ASubject) const
    {
        for (int i = 0; i < Area->FCalendarEvents.size(); ++i)
            if (Area->FCalendarEvents[i].Subject == ASubject)
                return i;
        return -1;
    }
    // The rectangle the last paint drew the event in.
    QRect HitOf(const QString &ASubject)
    {
        Pump(); // the paint box takes the view's width first
        Area->pbCalendarBody->repaint();
        const int index = EventIndex(ASubject);
        for (int i = 0; i < Area->FCalHitRects.size(); ++i)
            if (Area->FCalHitEventIndex[i] == index)
                return Area->FCalHitRects[i];
        return QRect();
    }
    static bool WaitFor(const std::function<bool()> &ACondition)
    {
        return QTest::qWaitFor(ACondition, 30000);
    }

};

TEST_F(CalendarAreaTest, ModeButtonsAndNavigation)
{
    TTestMain &w = Open();
    // Today is Thursday 15 January 2026 (the fake clock); the month grid starts on Monday 29 December.
    EXPECT_TRUE(w.btnCalViewMonth->isChecked());
    EXPECT_EQ(w.lblCalPeriod->text(), QStringLiteral("janvier 2026"));
    EXPECT_EQ(LastViewStart(), QStringLiteral("2025-12-29T00:00:00"));
    EXPECT_EQ(Area->pbCalendarBody->height(), w.sbCalendarBody->viewport()->height());
    EXPECT_TRUE(Subjects().contains(QStringLiteral("Revue")));

    struct TStep
    {
        std::function<void()> Click;
        QString Label, ViewStart;
        TCalViewMode Mode;
    } steps[] = {
        {[&] { w.btnCalViewWeek->click(); }, QStringLiteral("Semaine du 12 janvier au 18 janvier 2026"),
         QStringLiteral("2026-01-12T00:00:00"), cvmWeek},
        {[&] { w.btnCalNext->click(); }, QStringLiteral("Semaine du 19 janvier au 25 janvier 2026"),
         QStringLiteral("2026-01-19T00:00:00"), cvmWeek},
        // The day view shows the anchor, a week after today.
        {[&] { w.btnCalViewDay->click(); }, QStringLiteral("jeudi 22 janvier 2026"), QStringLiteral("2026-01-22T00:00:00"),
         cvmDay},
        {[&] { w.btnCalPrev->click(); }, QStringLiteral("mercredi 21 janvier 2026"), QStringLiteral("2026-01-21T00:00:00"),
         cvmDay},
        {[&] { w.btnCalToday->click(); }, QStringLiteral("jeudi 15 janvier 2026"), QStringLiteral("2026-01-15T00:00:00"),
         cvmDay},
        {[&] { w.btnCalViewMonth->click(); }, QStringLiteral("janvier 2026"), QStringLiteral("2025-12-29T00:00:00"),
         cvmMonth},
        {[&] { w.btnCalNext->click(); }, QStringLiteral("février 2026"), QStringLiteral("2026-01-26T00:00:00"), cvmMonth},
    };
    for (const TStep &s : steps) {
        SCOPED_TRACE(s.Label.toStdString());
        s.Click();
        // The load runs in the background: the label says so meanwhile.
        EXPECT_EQ(w.lblCalPeriod->text(), s.Label + QStringLiteral("  (chargement...)"));
        RunHeldJobs();
        EXPECT_EQ(w.lblCalPeriod->text(), s.Label);
        EXPECT_EQ(LastViewStart(), s.ViewStart);
        EXPECT_EQ(Area->CalendarViewMode(), s.Mode);
        EXPECT_EQ(w.btnCalViewMonth->isChecked(), s.Mode == cvmMonth);
        EXPECT_EQ(w.btnCalViewWeek->isChecked(), s.Mode == cvmWeek);
        EXPECT_EQ(w.btnCalViewDay->isChecked(), s.Mode == cvmDay);
        EXPECT_EQ(Area->pbCalendarBody->height(),
                  s.Mode == cvmMonth ? w.sbCalendarBody->viewport()->height() : kTimeGridHeight);
        EXPECT_EQ(w.BackgroundThreadsBusy(), 0);
    }
}

TEST_F(CalendarAreaTest, OnlyTheLatestOfQuickLoadsIsApplied)
{
    TTestMain &w = Open();
    Web.ClearRequests();
    for (int i = 0; i < 3; ++i)
        w.btnCalNext->click();
    EXPECT_EQ(Fakes.HeldJobs.size(), 3u);
    EXPECT_EQ(w.BackgroundThreadsBusy(), 3);
    // The rows of the calendars still checked stay on show meanwhile.
    EXPECT_TRUE(Subjects().contains(QStringLiteral("Revue")));
    RunHeldJobs();
    // The two older loads stopped before their first calendar.
    EXPECT_EQ(ViewRequests(), 1);
    EXPECT_EQ(LastViewStart(), QStringLiteral("2026-03-30T00:00:00")); // April's grid
    EXPECT_TRUE(Subjects().contains(QStringLiteral("Vue 2026-03-30T00:00:00")));
    EXPECT_EQ(Subjects().filter(QStringLiteral("Vue")).size(), 1);
    EXPECT_EQ(w.lblCalPeriod->text(), QStringLiteral("avril 2026"));
    EXPECT_EQ(w.BackgroundThreadsBusy(), 0);

    // Unchecking the only checked calendar empties the view at once, without a load.
    const QTreeWidgetItem *checked = nullptr;
    for (int i = 0; i < w.tvCalendarMailboxes->topLevelItemCount(); ++i)
        if (Area->NodeChecked(w.tvCalendarMailboxes->topLevelItem(i)))
            checked = w.tvCalendarMailboxes->topLevelItem(i);
    ASSERT_NE(checked, nullptr);
    const QRect line = w.tvCalendarMailboxes->visualItemRect(checked);
    QTest::mouseClick(w.tvCalendarMailboxes->viewport(), Qt::LeftButton, {}, QPoint(line.left() + 5, line.center().y()));
    EXPECT_TRUE(Area->FCalendarEvents.isEmpty());
    EXPECT_TRUE(Fakes.HeldJobs.empty());
    EXPECT_EQ(w.lblCalPeriod->text(), QStringLiteral("avril 2026"));
}

TEST_F(CalendarAreaTest, AResultWaitsForTheEndOfAMenuOrAPressedButton)
{
    TTestMain &w = Open();
    w.btnCalNext->click();
    // A menu is open when the result comes.
    QMenu menu(&w);
    menu.addAction(QStringLiteral("Quelque chose"));
    menu.popup(w.mapToGlobal(QPoint(100, 100)));
    ASSERT_TRUE(WaitFor([&] { return QApplication::activePopupWidget() == &menu; }));
    RunHeldJobs();
    EXPECT_FALSE(Subjects().contains(QStringLiteral("Vue 2026-01-26T00:00:00")));
    EXPECT_TRUE(State().FCalApplyTimer->isActive());
    EXPECT_EQ(w.lblCalPeriod->text(), QStringLiteral("février 2026  (chargement...)"));
    menu.close();
    // The next tick of the 300 ms timer applies it.
    ASSERT_TRUE(WaitFor([&] { return Subjects().contains(QStringLiteral("Vue 2026-01-26T00:00:00")); }));
    EXPECT_FALSE(State().FCalApplyTimer->isActive());
    EXPECT_EQ(w.lblCalPeriod->text(), QStringLiteral("février 2026"));

    // The left button is held down (on the period label) when the result comes.
    w.btnCalNext->click();
    const QPoint onLabel = w.lblCalPeriod->mapTo(&w, w.lblCalPeriod->rect().center());
    QTest::mousePress(w.windowHandle(), Qt::LeftButton, {}, onLabel);
    ASSERT_TRUE(QGuiApplication::mouseButtons() & Qt::LeftButton);
    RunHeldJobs();
    Area->CalApplyTimerTick();
    EXPECT_FALSE(Subjects().contains(QStringLiteral("Vue 2026-02-23T00:00:00")));
    EXPECT_TRUE(State().FCalApplyTimer->isActive());
    QTest::mouseRelease(w.windowHandle(), Qt::LeftButton, {}, onLabel);
    Area->CalApplyTimerTick();
    EXPECT_TRUE(Subjects().contains(QStringLiteral("Vue 2026-02-23T00:00:00")));
    EXPECT_EQ(w.lblCalPeriod->text(), QStringLiteral("mars 2026"));
}

TEST_F(CalendarAreaTest, DaysChosenWithTheMouse)
{
    TTestMain &w = Open();
    TCalendarPaintBox *pb = Area->pbCalendarBody;
    const TMonthGridGeometry g = MonthGridGeometry(pb->width(), pb->height());
    // The lower part of a cell is a day without bar or number.
    const auto dayPoint = [&](int ARow, int AColumn) {
        const QRect cell = g.Cell(ARow, AColumn);
        return QPoint(cell.center().x(), cell.bottom() - 3);
    };
    EXPECT_EQ(w.btnCalNewEvent->text(), QStringLiteral("Nouvel\r\névènement"));
    QTest::mouseClick(pb, Qt::LeftButton, Qt::ControlModifier, dayPoint(1, 0));
    QTest::mouseClick(pb, Qt::LeftButton, Qt::ControlModifier, dayPoint(1, 1));
    EXPECT_EQ(w.btnCalNewEvent->text(), QStringLiteral("Créer 2\r\névènements"));
    QTest::mouseClick(pb, Qt::LeftButton, Qt::ControlModifier, dayPoint(2, 4));
    EXPECT_EQ(w.btnCalNewEvent->text(), QStringLiteral("Créer 3\r\névènements"));
    EXPECT_EQ(Area->FCalMultiSelectDates,
              (QList<QDate>{QDate(2026, 1, 5), QDate(2026, 1, 6), QDate(2026, 1, 16)}));
    EXPECT_TRUE(Area->CalDateIsSelected(QDate(2026, 1, 6)));
    // A second Ctrl + click takes a day back out; a plain click starts again.
    QTest::mouseClick(pb, Qt::LeftButton, Qt::ControlModifier, dayPoint(1, 1));
    EXPECT_EQ(w.btnCalNewEvent->text(), QStringLiteral("Créer 2\r\névènements"));
    QTest::mouseClick(pb, Qt::LeftButton, {}, dayPoint(3, 3));
    EXPECT_EQ(w.btnCalNewEvent->text(), QStringLiteral("Nouvel\r\névènement"));
    EXPECT_TRUE(Area->FCalMultiSelectDates.isEmpty());
    EXPECT_TRUE(Area->FCalSelectedDateValid);
    EXPECT_EQ(Area->FCalSelectedDate, QDate(2026, 1, 22));

    // A day's number opens its list of events: Wednesday 14 January has
    // its two meetings, Thursday 22 none.
    QStringList rows;
    QString title;
    const auto listRows = [&](TfrmCalendarDayList *ADialog) {
        title = ADialog->windowTitle();
        rows.clear();
        for (int i = 0; i < ADialog->lvDayEvents->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *item = ADialog->lvDayEvents->topLevelItem(i);
            rows << item->text(0) + QLatin1Char('|') + item->text(1) + QLatin1Char('|') + item->text(2) +
                        QLatin1Char('|') + item->text(3);
        }
        ADialog->reject();
    };
    ActOnModal<TfrmCalendarDayList>(listRows, QStringLiteral("daylist_"));
    QTest::mouseClick(pb, Qt::LeftButton, {}, MonthDayNumberRect(g.Cell(2, 2)).center());
    EXPECT_EQ(title, QStringLiteral("Evenements du mercredi 14 janvier 2026"));
    EXPECT_EQ(rows, (QStringList{QStringLiteral("09:00 - 10:00|Revue|Calendrier|Ann"),
                                 QStringLiteral("09:30 - 10:30|Atelier|Calendrier|Ann")}));
    ActOnModal<TfrmCalendarDayList>(listRows);
    QTest::mouseClick(pb, Qt::LeftButton, {}, MonthDayNumberRect(g.Cell(3, 3)).center());
    EXPECT_EQ(rows, (QStringList{QStringLiteral("|(aucun évènement ce jour-là)||")}));

    // In the week view, a day's header leads to that day.
    w.btnCalViewWeek->click();
    RunHeldJobs();
    const TTimeGridGeometry t = TimeGridGeometry(pb->width(), 7);
    QTest::mouseClick(pb, Qt::LeftButton, {}, t.Header(2).center());
    EXPECT_EQ(Area->CalendarViewMode(), cvmDay);
    EXPECT_TRUE(w.btnCalViewDay->isChecked());
    EXPECT_EQ(w.lblCalPeriod->text(), QStringLiteral("mercredi 14 janvier 2026  (chargement...)"));
    RunHeldJobs();
}

TEST_F(CalendarAreaTest, EventsInLanesSelectionTooltipAndDragOut)
{
    TTestMain &w = Open();
    w.btnCalViewWeek->click();
    RunHeldJobs();
    TCalendarPaintBox *pb = Area->pbCalendarBody;
    const QRect revue = HitOf(QStringLiteral("Revue"));
    const QRect atelier = HitOf(QStringLiteral("Atelier"));
    ASSERT_FALSE(revue.isEmpty());
    ASSERT_FALSE(atelier.isEmpty());
    // Overlapping: side by side, each half of the day's column.
    EXPECT_LT(revue.right(), atelier.left());
    EXPECT_EQ(revue.width(), atelier.width());
    EXPECT_EQ(revue.top(), 50 + 9 * 40);
    // The all-day event has the day's band.
    EXPECT_EQ(HitOf(QStringLiteral("Formation")), TimeGridGeometry(pb->width(), 7).AllDayBand(1));

    // Resting on an event shows the tooltip at once, without taking the focus.
    w.edtSearch->setFocus();
    QWidget *focused = QApplication::focusWidget();
    QTest::mouseMove(pb, revue.center());
    ASSERT_NE(Area->FCalTooltip, nullptr);
    EXPECT_TRUE(Area->FCalTooltip->isVisible());
    EXPECT_EQ(Area->FCalTooltipEventIndex, EventIndex(QStringLiteral("Revue")));
    EXPECT_EQ(Area->FCalTooltip->FCalTooltipTitleLabel->text(), QStringLiteral("Revue"));
    EXPECT_EQ(Area->FCalTooltip->FCalTooltipLocationLabel->text(), QStringLiteral("Lieu : Salle A"));
    EXPECT_EQ(QApplication::focusWidget(), focused);
    EXPECT_NE(QApplication::activeWindow(), Area->FCalTooltip);
    EXPECT_TRUE(Area->FCalTooltip->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(Area->FCalTooltip->testAttribute(Qt::WA_ShowWithoutActivating));
    QTest::mouseMove(pb, QPoint(revue.center().x(), 50 + 20 * 40));
    EXPECT_FALSE(Area->FCalTooltip->isVisible());
    EXPECT_EQ(Area->FCalTooltipEventIndex, -1);

    // Pressing an event selects it; moving past the drag distance offers it
    // to the desktop as one ".ics" file, made when it is asked for.
    TVirtualFiles offered;
    Area->SetShellDrag([&](const TVirtualFiles &AFiles, QObject *) {
        offered = AFiles;
        return true;
    });
    QTest::mousePress(pb, Qt::LeftButton, {}, revue.center());
    EXPECT_EQ(Area->FCalSelectedEventIndex, EventIndex(QStringLiteral("Revue")));
    QTest::mouseMove(pb, revue.center() + QPoint(1, 0));
    EXPECT_TRUE(offered.isEmpty()) << "not yet past the drag distance";
    QTest::mouseMove(pb, revue.center() + QPoint(QApplication::startDragDistance(), 0));
    QTest::mouseRelease(pb, Qt::LeftButton, {}, revue.center());
    ASSERT_EQ(offered.size(), 1);
    EXPECT_EQ(offered[0].Name, QStringLiteral("Revue.ics"));
    EXPECT_EQ(LogCount(QStringLiteral("Evénement déposé hors de l'application (fichier .ics).")), 1);
    const QByteArray bytes = offered[0].Provider();
    QList<TIcsParsedEvent> parsed;
    ASSERT_TRUE(ParseIcsText(QString::fromUtf8(bytes), parsed)) << bytes.toStdString();
    ASSERT_EQ(parsed.size(), 1);
    EXPECT_EQ(parsed[0].Subject, QStringLiteral("Revue"));
    EXPECT_EQ(parsed[0].Location, QStringLiteral("Salle A"));
    EXPECT_EQ(parsed[0].StartLocal, LocalFromWall(QDate(2026, 1, 14), QTime(9, 0)));
    EXPECT_EQ(parsed[0].EndLocal, LocalFromWall(QDate(2026, 1, 14), QTime(10, 0)));
    EXPECT_EQ(parsed[0].Attendees, QStringList{QStringLiteral("bob@x.fr")});
    EXPECT_TRUE(parsed[0].DescriptionPlain.contains(QStringLiteral("Ordre du jour")));
}

// The tooltip has its native window from the window's creation, without
// making the main window's own parts native windows too: those paint black
// once the web view has the main window composed through OpenGL.
TEST_F(CalendarAreaTest, TheTooltipsNativeWindowLeavesTheMainWindowsPartsInIt)
{
    TTestMain &w = Open();
    ASSERT_NE(Area->FCalTooltip, nullptr);
    EXPECT_NE(Area->FCalTooltip->internalWinId(), WId(0));
    EXPECT_FALSE(Area->FCalTooltip->isVisible());
    for (QWidget *part : w.findChildren<QWidget *>())
        if (!part->isWindow())
            EXPECT_FALSE(part->testAttribute(Qt::WA_NativeWindow))
                << part->metaObject()->className() << " " << part->objectName().toStdString();
}

TEST_F(CalendarAreaTest, TreeChecksMenuAndColours)
{
    TTestMain &w = Open();
    QTreeWidget *tree = w.tvCalendarMailboxes;
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    // Built checked from the bare address: its default calendar; unchecked lines first.
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("[ ] Projets (Ann)"));
    EXPECT_EQ(tree->topLevelItem(1)->text(0), QStringLiteral("[X] Calendrier (Ann)"));
    const QList<TCalendarArea::TCalendarChoice> choices = Area->CalendarChoices();
    ASSERT_EQ(choices.size(), 2);
    EXPECT_EQ(choices[1].Caption, QStringLiteral("[X] Calendrier (Ann)"));
    EXPECT_EQ(choices[1].Mailbox, Entry);
    EXPECT_EQ(choices[1].CalendarId, QStringLiteral("c1"));
    EXPECT_EQ(Area->CalendarColor(kAddress, QStringLiteral("c1")), QColor(247, 183, 183));

    // A click right of the check prefix only selects the line.
    QTreeWidgetItem *projets = tree->topLevelItem(0);
    const QRect line = tree->visualItemRect(projets);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(line.left() + 60, line.center().y()));
    EXPECT_FALSE(Area->NodeChecked(projets));
    EXPECT_EQ(Area->SelectedCalendarTarget().CalendarId, QStringLiteral("c2"));
    EXPECT_TRUE(Fakes.HeldJobs.empty());
    // A click on the prefix checks it, saves the list in tree order and reloads.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(line.left() + 5, line.center().y()));
    EXPECT_TRUE(Area->NodeChecked(projets));
    EXPECT_EQ(projets->text(0), QStringLiteral("[X] Projets (Ann)"));
    EXPECT_EQ(AppSettings::CalendarCheckedMailboxes.Get(), QStringLiteral("ann@x.fr|c2;ann@x.fr|c1"));
    EXPECT_EQ(ReadSetting(QStringLiteral("App"), QStringLiteral("CalendarCheckedMailboxes"), QString()),
              QStringLiteral("ann@x.fr|c2;ann@x.fr|c1"));
    EXPECT_EQ(Fakes.HeldJobs.size(), 1u);
    RunHeldJobs();

    // The line's menu: a colour of its own, then back to the account's.
    const auto menuTexts = [&] {
        QStringList texts;
        for (QAction *a : Area->pmCalendarFavorite->actions())
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return texts;
    };
    const auto rightClick = [&] {
        QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, QPoint(line.left() + 60, line.center().y()));
    };
    rightClick();
    EXPECT_EQ(menuTexts(), (QStringList{QStringLiteral("Synchroniser"), QStringLiteral("-"),
                                        QStringLiteral("Changer la couleur...")}));
    ActOnModal<QColorDialog>([](QColorDialog *ADialog) {
        ADialog->setCurrentColor(QColor(10, 20, 30));
        ADialog->accept();
    });
    Area->pmCalendarFavorite->close();
    Area->pmCalendarFavorite->actions().at(2)->trigger();
    int own = 0;
    ASSERT_TRUE(GetCalendarColorOverride(kAddress, QStringLiteral("c2"), own));
    EXPECT_EQ(own, 10 | (20 << 8) | (30 << 16));
    EXPECT_EQ(Area->CalendarColor(kAddress, QStringLiteral("c2")), QColor(10, 20, 30));
    EXPECT_EQ(ContrastColorFor(QColor(10, 20, 30)), QColor(Qt::white));
    rightClick();
    ASSERT_EQ(menuTexts().size(), 4);
    EXPECT_EQ(menuTexts().last(), QStringLiteral("Couleur automatique"));
    Area->pmCalendarFavorite->close();
    Area->pmCalendarFavorite->actions().at(3)->trigger();
    EXPECT_FALSE(GetCalendarColorOverride(kAddress, QStringLiteral("c2"), own));
    EXPECT_EQ(Area->CalendarColor(kAddress, QStringLiteral("c2")), QColor(247, 183, 183));
}

TEST_F(CalendarAreaTest, SearchResultsKeepTheirSummaryUntilACalendarIsTicked)
{
    TTestMain &w = Open();
    Web.On(QStringLiteral("GET"), QStringLiteral("/graph/v1.0/users/ann@x.fr/calendars/c1/events"),
           [](const TFixtureRequest &) {
               return TFixtureResponse::Json(200, R"({"value":[{"id":"s1","subject":"Revue annuelle",
                   "type":"singleInstance","start":{"dateTime":"2026-01-14T09:00:00.0000000"},
                   "end":{"dateTime":"2026-01-14T10:00:00.0000000"}}]})");
           });
    // A load of February starts, and a search is made before it ends.
    w.btnCalNext->click();
    ASSERT_EQ(Fakes.HeldJobs.size(), 1u);
    Area->edtCalSearch->setText(QStringLiteral("Revue"));
    Area->btnCalSearchClick();
    const QString summary = QStringLiteral("Recherche \"Revue\" dans 1 calendrier(s) : 1 résultat(s)");
    ASSERT_TRUE(Area->FCalendarSearchActive);
    EXPECT_EQ(w.lblCalPeriod->text(), summary);
    EXPECT_TRUE(Area->lvCalendarSearchResults->isVisible());
    // The load ends during the search: its rows are taken, the summary and
    // the results stay; so with a reload asked for meanwhile.
    RunHeldJobs();
    EXPECT_TRUE(Subjects().contains(QStringLiteral("Vue 2026-01-26T00:00:00")));
    EXPECT_EQ(w.lblCalPeriod->text(), summary);
    Area->RefreshCalendarAndMailUpcoming();
    EXPECT_EQ(w.lblCalPeriod->text(), summary);
    RunHeldJobs();
    EXPECT_EQ(w.lblCalPeriod->text(), summary);
    EXPECT_TRUE(Area->lvCalendarSearchResults->isVisible());
    EXPECT_EQ(Area->lvCalendarSearchResults->topLevelItemCount(), 1);

    // Ticking a calendar leaves the search: the view, its period and its load.
    QTreeWidget *tree = w.tvCalendarMailboxes;
    QTreeWidgetItem *projets = tree->topLevelItem(0);
    ASSERT_EQ(projets->text(0), QStringLiteral("[ ] Projets (Ann)"));
    const QRect line = tree->visualItemRect(projets);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(line.left() + 5, line.center().y()));
    EXPECT_TRUE(Area->NodeChecked(projets));
    EXPECT_FALSE(Area->FCalendarSearchActive);
    EXPECT_FALSE(Area->lvCalendarSearchResults->isVisible());
    EXPECT_TRUE(w.sbCalendarBody->isVisible());
    EXPECT_TRUE(Area->edtCalSearch->text().isEmpty());
    EXPECT_TRUE(Area->FCalSearchResults.isEmpty());
    EXPECT_EQ(w.lblCalPeriod->text(), QStringLiteral("février 2026  (chargement...)"));
    RunHeldJobs();
    EXPECT_EQ(w.lblCalPeriod->text(), QStringLiteral("février 2026"));
}

} // namespace
