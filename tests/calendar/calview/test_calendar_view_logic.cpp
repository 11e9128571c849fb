// The calendar view's rules without widgets: range, label and navigation,
// the days an event covers, the month cells' bars, the lanes and blocks of
// the time grid, the point under the mouse, the tooltip's texts and place,
// and the reading of Graph date-times and events into rows.

#include "uCalZone.h"
#include "uCalendarLoad.h"
#include "uCalendarViewLogic.h"

#include <QTimeZone>
#include <gtest/gtest.h>
#include <ostream>

// Lets gtest print QString values as quoted text in failure messages.
inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}
// QDate values print as ISO dates in failures.
inline void PrintTo(const QDate &AValue, std::ostream *AOut)
{
    *AOut << AValue.toString(Qt::ISODate).toStdString();
}
// QRect values print as "x,y wxh", the same figures the tests write as QRect(x, y, w, h).
inline void PrintTo(const QRect &AValue, std::ostream *AOut)
{
    *AOut << AValue.x() << ',' << AValue.y() << ' ' << AValue.width() << 'x' << AValue.height();
}

namespace {

// Every test runs in Europe/Paris time, so L() and the Graph conversions give Paris wall times;
// TearDown puts back a default zone.
class CalendarViewLogic : public ::testing::Test
{
protected:
    void SetUp() override { SetCalLocalZone(QTimeZone(QByteArrayLiteral("Europe/Paris"))); }
    void TearDown() override { SetCalLocalZone(QTimeZone()); }
};

// Parses an ISO date; a malformed string yields an invalid QDate.
QDate D(const char *AIso)
{
    return QDate::fromString(QString::fromLatin1(AIso), Qt::ISODate);
}

// A Paris wall-clock date and time, built through LocalFromWall and the zone set in SetUp.
QDateTime L(const char *ADate, int AHour, int AMinute = 0)
{
    return LocalFromWall(D(ADate), QTime(AHour, AMinute));
}

// A row with only the subject, start, end and all-day flag set; every other field keeps its
// default.
TCalEventRow Event(const QDateTime &AStart, const QDateTime &AEnd, bool AAllDay = false, const QString &ASubject = {})
{
    TCalEventRow e;
    e.Subject = ASubject;
    e.StartLocal = AStart;
    e.EndLocal = AEnd;
    e.AllDay = AAllDay;
    return e;
}

TEST_F(CalendarViewLogic, RangeAndLabelOfEachMode)
{
    // Ranges are half-open: a week runs from its Monday to the next Monday, so the anchor Wed 31
    // January gives 29 January to 5 February, and the label shows the year once, taken from the
    // week's last day.
    struct TCase
    {
        TCalViewMode Mode;
        const char *Anchor, *Start, *End;
        QString Label;
    } cases[] = {
        // A week over two months, and one over two years.
        {cvmWeek, "2024-01-31", "2024-01-29", "2024-02-05", QStringLiteral("Semaine du 29 janvier au 04 février 2024")},
        {cvmWeek, "2024-12-31", "2024-12-30", "2025-01-06", QStringLiteral("Semaine du 30 décembre au 05 janvier 2025")},
        // A week shown from its Sunday.
        {cvmWeek, "2024-03-10", "2024-03-04", "2024-03-11", QStringLiteral("Semaine du 04 mars au 10 mars 2024")},
        // A month whose 1st is a Monday starts on it; another starts on the Monday before.
        {cvmMonth, "2024-04-15", "2024-04-01", "2024-05-13", QStringLiteral("avril 2024")},
        {cvmMonth, "2024-03-31", "2024-02-26", "2024-04-08", QStringLiteral("mars 2024")},
        {cvmDay, "2024-03-04", "2024-03-04", "2024-03-05", QStringLiteral("lundi 04 mars 2024")},
    };
    // Month ranges start on the Monday on or before the 1st and span six weeks: March 2024 opens
    // on a Friday, so 26 February + 42 days = 8 April; April opens on a Monday, so 1 April + 42
    // days = 13 May.
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Anchor);
        EXPECT_EQ(CalendarViewRangeStart(c.Mode, D(c.Anchor)), D(c.Start));
        EXPECT_EQ(CalendarViewRangeEnd(c.Mode, D(c.Anchor)), D(c.End));
        EXPECT_EQ(CalendarPeriodLabel(c.Mode, D(c.Anchor)), c.Label);
    }
}

TEST_F(CalendarViewLogic, NavigationMovesTheAnchor)
{
    // A month step keeps the day of the month where that day exists and falls back to the month's
    // last day otherwise, so 31 January + 1 gives 29 February in the leap year 2024 and 31 March
    // 2023 - 1 gives 28 February; weeks move by 7 days and days by 1.
    struct TCase
    {
        TCalViewMode Mode;
        const char *From;
        int Direction;
        const char *To;
    } cases[] = {
        {cvmMonth, "2024-03-31", -1, "2024-02-29"}, // back from 31 March: the last day of February
        {cvmMonth, "2023-03-31", -1, "2023-02-28"},
        {cvmMonth, "2024-01-31", 1, "2024-02-29"},
        {cvmMonth, "2024-12-15", 1, "2025-01-15"},
        {cvmWeek, "2024-03-04", -1, "2024-02-26"},
        {cvmDay, "2024-02-28", 1, "2024-02-29"},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(StepCalendarAnchor(c.Mode, D(c.From), c.Direction), D(c.To)) << c.From;
}

TEST_F(CalendarViewLogic, DaysAnEventCovers)
{
    struct TCase
    {
        const char *What;
        TCalEventRow Event;
        const char *First, *Last;
    } cases[] = {
        // An all-day event ends at the next midnight: Monday to Wednesday covers Monday and Tuesday.
        {"all day Mon-Wed", Event(L("2024-03-04", 0), L("2024-03-06", 0), true), "2024-03-04", "2024-03-05"},
        {"all day one day", Event(L("2024-03-04", 0), L("2024-03-05", 0), true), "2024-03-04", "2024-03-04"},
        {"22:00-02:00", Event(L("2024-03-04", 22), L("2024-03-05", 2)), "2024-03-04", "2024-03-05"},
        {"end before start", Event(L("2024-03-04", 10), L("2024-03-02", 10)), "2024-03-04", "2024-03-04"},
        {"no end", Event(L("2024-03-04", 10), QDateTime()), "2024-03-04", "2024-03-04"},
    };
    for (const TCase &c : cases) {
        // The all-day end is exclusive, so midnight 4 March to midnight 6 March covers 4 and 5
        // March; a timed event whose end is missing or comes before its start covers only its
        // start day.
        QDate first, last;
        ASSERT_TRUE(CalendarEventDaySpan(c.Event, first, last)) << c.What;
        EXPECT_EQ(first, D(c.First)) << c.What;
        EXPECT_EQ(last, D(c.Last)) << c.What;
    }
    QDate first, last;
    // A default row, whose start is invalid, covers no days, so the function returns false.
    EXPECT_FALSE(CalendarEventDaySpan(TCalEventRow(), first, last));

    const QList<TCalEventRow> events{Event(L("2024-03-04", 0), L("2024-03-06", 0), true, QStringLiteral("A")),
                                     Event(L("2024-03-05", 9), L("2024-03-05", 10), false, QStringLiteral("B")),
                                     Event(L("2024-03-04", 22), L("2024-03-05", 2), false, QStringLiteral("C"))};
    // All three events touch 5 March: A on its second all-day day, B, and C through its
    // 00:00-02:00 part; the indexes come in list order.
    EXPECT_EQ(CalendarEventsOfDay(events, D("2024-03-05")), (QList<int>{0, 1, 2}));
    // With the third argument true, only A, the one all-day row, is returned.
    EXPECT_EQ(CalendarEventsOfDay(events, D("2024-03-05"), true), (QList<int>{0}));
    // A ends at 6 March 00:00, which is exclusive, so 6 March has no events.
    EXPECT_EQ(CalendarEventsOfDay(events, D("2024-03-06")), (QList<int>{}));
}

TEST_F(CalendarViewLogic, MonthCellBarsAndTheCountOfTheOthers)
{
    // Six events, more than any of these cells can show as bars.
    const QList<int> six{0, 1, 2, 3, 4, 5};
    struct TCase
    {
        int RowHeight;
        QList<int> Events;
        int Bars, More;
        QRect MoreRect;
    } cases[] = {
        // Four bars, and the line for the two others right below them.
        {98, six, 4, 2, QRect(2, 106, 146, 14)},
        // Four bars would leave the line under the next row's cell: the
        // fourth gives way to it.
        {84, six, 3, 3, QRect(2, 90, 146, 14)},
        {40, six, 0, 6, QRect(2, 42, 146, 14)},
        {100, {0, 1, 2, 3}, 4, 0, QRect()},
        {60, {7}, 1, 0, QRect()},
        // Too low for anything: nothing is drawn outside the cell.
        {20, {7}, 0, 1, QRect()},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.RowHeight);
        // Cells start at y 22 and the first bar sits at y 42, 20 below the top; each bar is 14
        // high on a 16-pixel step and keeps 2 pixels off each side of the 150 width, giving x 2
        // and width 146.
        const QRect cell(0, 22, 150, c.RowHeight);
        // Worked example at height 98: the cell ends at y 119, four bars reach y 103, and the line
        // for the other two fits at 106-119. At height 84 the cell ends at 105, so a fourth bar
        // would push the line to 106-119; three bars and a line at 90-103 are used instead.
        const TMonthCellLayout layout = LayoutMonthCell(cell, c.Events);
        ASSERT_EQ(layout.Bars.size(), c.Bars);
        // At height 20 the cell ends at y 41, above where bars start, so the count of 1 is kept
        // but there is no rect to draw it in.
        EXPECT_EQ(layout.MoreCount, c.More);
        EXPECT_EQ(layout.MoreRect, c.MoreRect);
        for (int i = 0; i < layout.Bars.size(); ++i) {
            EXPECT_EQ(layout.Bars[i].Rect, QRect(2, 42 + 16 * i, 146, 14));
            EXPECT_EQ(layout.Bars[i].EventIndex, c.Events[i]);
            EXPECT_TRUE(cell.contains(layout.Bars[i].Rect));
        }
        if (!layout.MoreRect.isEmpty()) {
            EXPECT_TRUE(cell.contains(layout.MoreRect));
        }
    }
    // The geometry of the grid itself.
    const TMonthGridGeometry g = MonthGridGeometry(705, 622);
    EXPECT_EQ(g.ColumnWidth, 100);
    EXPECT_EQ(g.RowHeight, 100);
    // Cell(1, 2) is row 1, column 2: x = 2 * 100 and y = 22 + 100.
    EXPECT_EQ(g.Cell(1, 2), QRect(200, 122, 100, 100));
    // The day number takes a 24 x 16 box at the cell's top right: x = 200 + 100 - 24 - 4 and y =
    // 122 + 2.
    EXPECT_EQ(MonthDayNumberRect(g.Cell(1, 2)), QRect(272, 124, 24, 16));
    // (30 - 22) / 6 would be 1, yet the rows come out 20 high.
    EXPECT_EQ(MonthGridGeometry(3, 30).RowHeight, 20);
}

TEST_F(CalendarViewLogic, TimeGridLanesAndBlocks)
{
    const QDate day = D("2024-03-04");
    const QList<TCalEventRow> events{
        Event(L("2024-03-04", 10), L("2024-03-04", 11)),                                    // 0: third, lane 0 again
        Event(L("2024-03-04", 9, 30), L("2024-03-04", 10, 30)),                           // 1: lane 1
        Event(L("2024-03-04", 9), L("2024-03-04", 10)),                                     // 2: lane 0
        Event(L("2024-03-04", 0), L("2024-03-05", 0), true),                                // all day: not here
        Event(L("2024-03-03", 23), L("2024-03-04", 1)),                                     // began the day before
    };
    // The arguments 50 and 100 are the column's left x and its width, as the rects show; hours
    // start at y 50 and take 40 pixels each, so 09:00 is at 50 + 9 * 40 = 410 and 09:30 is at 430.
    const QList<TTimedBlock> blocks = LayoutTimedDay(events, day, 50, 100);
    // The all-day row and the event that began on 3 March give no block on 4 March.
    ASSERT_EQ(blocks.size(), 3);
    // Earliest first; the third starts when lane 0 frees up and takes it again.
    EXPECT_EQ(blocks[0].EventIndex, 2);
    EXPECT_EQ(blocks[1].EventIndex, 1);
    EXPECT_EQ(blocks[2].EventIndex, 0);
    // Event 2 (09:00-10:00) ends exactly when event 0 begins, so event 0 reuses lane 0, while
    // event 1 overlaps both and needs lane 1.
    EXPECT_EQ(blocks[0].Lane, 0);
    EXPECT_EQ(blocks[1].Lane, 1);
    EXPECT_EQ(blocks[2].Lane, 0);
    // Every block takes the width of two lanes, including event 0, which overlaps only event 1.
    for (const TTimedBlock &b : blocks)
        EXPECT_EQ(b.LaneCount, 2);
    // Half a column each: (100 - 4) / 2 = 48 pixels per lane.
    EXPECT_EQ(blocks[0].Rect, QRect(52, 410, 47, 40));
    // Lane 1 starts 48 pixels further right, at 52 + 48 = 100, and each block is one pixel
    // narrower than its lane.
    EXPECT_EQ(blocks[1].Rect, QRect(100, 430, 47, 40));
    EXPECT_EQ(blocks[2].Rect, QRect(52, 450, 47, 40));

    // Heights: 5 minutes would be about 3 pixels at 40 per hour but gets 16; a missing, zero or
    // negative duration gets 20, which is half an hour; 22:00-02:00 is cut at midnight, 930 + 80 =
    // 1010.
    struct TCase
    {
        const char *What;
        TCalEventRow Event;
        int Top, Height;
    } cases[] = {
        {"5 minutes", Event(L("2024-03-04", 10), L("2024-03-04", 10, 5)), 450, 16},
        {"end = start", Event(L("2024-03-04", 10), L("2024-03-04", 10)), 450, 20},
        {"end before start", Event(L("2024-03-04", 10), L("2024-03-04", 9)), 450, 20},
        {"22:00-02:00", Event(L("2024-03-04", 22), L("2024-03-05", 2)), 930, 80}, // down to midnight
        {"no end", Event(L("2024-03-04", 8), QDateTime()), 370, 20},
    };
    for (const TCase &c : cases) {
        const QList<TTimedBlock> one = LayoutTimedDay({c.Event}, day, 50, 100);
        ASSERT_EQ(one.size(), 1) << c.What;
        EXPECT_EQ(one[0].Rect.top(), c.Top) << c.What;
        EXPECT_EQ(one[0].Rect.height(), c.Height) << c.What;
        EXPECT_EQ(one[0].Rect.width(), 95) << c.What; // one lane: the column less 4, less 1
    }
    // The event that crosses midnight is drawn on its first day only.
    EXPECT_TRUE(LayoutTimedDay({Event(L("2024-03-04", 22), L("2024-03-05", 2))}, D("2024-03-05"), 50, 100).isEmpty());

    // Columns are (750 - 50) / 7 = 100 wide, to the right of the 50-pixel hour labels; the header
    // is 30 high and the all-day band 20, so hour 23 starts at 50 + 23 * 40 = 970 and the grid
    // ends at 50 + 24 * 40 = 1010.
    const TTimeGridGeometry g = TimeGridGeometry(750, 7);
    EXPECT_EQ(g.ColumnWidth, 100);
    EXPECT_EQ(g.Header(2), QRect(250, 0, 100, 30));
    EXPECT_EQ(g.AllDayBand(2), QRect(250, 30, 100, 20));
    EXPECT_EQ(g.HourCell(2, 23), QRect(250, 970, 100, 40));
    EXPECT_EQ(TTimeGridGeometry::HourLabel(0), QRect(0, 50, 50, 40));
    EXPECT_EQ(kTimeGridHeight, 1010);
}

TEST_F(CalendarViewLogic, DateAndTimeUnderAPoint)
{
    // Month mode pairs the date under the point with this time of day, while week and day modes
    // take the hour under the point.
    const QTime now(13, 45);
    struct TCase
    {
        TCalViewMode Mode;
        int X, Y;
        QDateTime Expected;
    } cases[] = {
        // Week of Monday 4 March 2024, 750 wide: columns of 100 from x = 50.
        {cvmWeek, 260, 455, L("2024-03-06", 10)},
        {cvmWeek, 10, 10, L("2024-03-04", 0)},       // the hour labels and the header count as the first
        {cvmWeek, 5000, 5000, L("2024-03-10", 23)},  // kept within the days and the hours
        {cvmDay, 700, 100, L("2024-03-06", 1)},
        // Month of March 2024, 700 x 622: cells of 100 x 100 below the 22-pixel header.
        {cvmMonth, 250, 130, L("2024-03-06", 13, 45)},
        {cvmMonth, 699, 621, L("2024-04-07", 13, 45)},
        {cvmMonth, -5, 0, L("2024-02-26", 13, 45)},
    };
    // Worked examples: in week mode, x 260 gives column (260 - 50) / 100 = 2, which is Wednesday 6
    // March, and y 455 gives hour (455 - 50) / 40 = 10, in whole hours only. Day mode has a single
    // column, the anchor day, so x 700 still gives 6 March. In month mode, x 699 and y 621 give
    // column 6, row (621 - 22) / 100 = 5, and 26 February + 41 days = 7 April.
    for (const TCase &c : cases) {
        // Month mode gets the 622-pixel height the cases assume, and the other modes get the full
        // time-grid height.
        const int height = c.Mode == cvmMonth ? 622 : kTimeGridHeight;
        EXPECT_EQ(CalendarDateTimeAt(c.Mode, D("2024-03-06"), c.Mode == cvmMonth ? 700 : 750, height, c.X, c.Y, now),
                  c.Expected)
            << c.Mode << ' ' << c.X << ',' << c.Y;
    }
}

TEST_F(CalendarViewLogic, TooltipTextsAndPlace)
{
    TCalEventRow timed = Event(L("2024-03-04", 9), L("2024-03-04", 10, 30), false, QStringLiteral("Revue"));
    timed.Location = QStringLiteral("Salle A");
    timed.IsReminderOn = true;
    timed.ReminderMinutesBeforeStart = 15;
    // Title, account and time each take a line; the location and reminder lines follow 18 pixels
    // apart from y 76, and the height grows by 18 for each of them that is present.
    TCalTooltipTexts t = CalendarTooltipTexts(timed, QStringLiteral("a@x.fr"));
    EXPECT_EQ(t.Title, QStringLiteral("Revue"));
    EXPECT_EQ(t.Account, QStringLiteral("a@x.fr"));
    EXPECT_EQ(t.Time, QStringLiteral("04/03/2024 - 09:00:00 à 10:30:00"));
    EXPECT_EQ(t.Location, QStringLiteral("Lieu : Salle A"));
    EXPECT_EQ(t.Reminder, QStringLiteral("Rappel : 15 minute(s) avant"));
    EXPECT_EQ(t.LocationTop, 76);
    EXPECT_EQ(t.ReminderTop, 94);
    EXPECT_EQ(t.Height, 120);

    TCalEventRow bare = Event(L("2024-03-04", 22), L("2024-03-05", 2), false, QStringLiteral("Nuit"));
    bare.IsReminderOn = true;
    // With no location the reminder moves up to 76 and the height drops by 18 to 102; with
    // ReminderMinutesBeforeStart left as constructed, the reminder text reads "au moment du
    // début".
    t = CalendarTooltipTexts(bare, QString());
    // An event that ends on another day shows both dates in full.
    EXPECT_EQ(t.Time, QStringLiteral("Du 04/03/2024 - 22:00:00 au 05/03/2024 - 02:00:00"));
    EXPECT_TRUE(t.Location.isEmpty());
    EXPECT_EQ(t.Reminder, QStringLiteral("Rappel : au moment du début"));
    EXPECT_EQ(t.ReminderTop, 76);
    EXPECT_EQ(t.Height, 102);

    t = CalendarTooltipTexts(Event(L("2024-03-04", 0), L("2024-03-05", 0), true), QString());
    EXPECT_EQ(t.Time, QStringLiteral("Toute la journée - 04/03/2024"));
    // All-day, with no location and no reminder: 102 - 18 = 84.
    EXPECT_EQ(t.Height, 84);

    TCalEventRow snoozed = Event(L("2024-03-04", 9, 50), L("2024-03-04", 9, 50));
    snoozed.SnoozeMarker = true;
    snoozed.SnoozeOrigStart = L("2024-03-04", 10);
    // A snooze-marker row shows the snooze time followed, in brackets, by SnoozeOrigStart.
    EXPECT_EQ(CalendarTooltipTexts(snoozed, QString()).Time,
              QStringLiteral("Rappel reporté à 04/03/2024 09:50 (04/03/2024 10:00)"));

    // The same size as the all-day tooltip, whose height is 84.
    const QSize size(320, 84);
    struct TCase
    {
        QPoint Pointer;
        QRect WorkArea;
        QPoint Expected;
    } cases[] = {
        {{100, 100}, {0, 0, 1600, 1000}, {116, 116}},
        // At the bottom-right corner it opens above and to the left.
        {{1590, 990}, {0, 0, 1600, 1000}, {1254, 890}},
        // Never outside the work area's top-left, even when it fits nowhere.
        {{10, 80}, {0, 0, 300, 90}, {0, 0}},
        {{1700, 500}, {1600, 0, 1920, 1080}, {1716, 516}},
    };
    // Worked example: the tooltip goes 16 pixels to the right of and below the pointer; at (1590,
    // 990), 1606 + 320 runs past the right edge at 1600, so it goes 16 to the left of the pointer,
    // x = 1590 - 16 - 320 = 1254, and likewise y = 990 - 16 - 84 = 890. The last work area,
    // QRect(x, y, w, h), is a screen to the right of the first.
    for (const TCase &c : cases)
        EXPECT_EQ(PlaceCalendarTooltip(c.Pointer, size, c.WorkArea), c.Expected) << c.Pointer.x() << ',' << c.Pointer.y();
}

TEST_F(CalendarViewLogic, EventTextsAndCaptions)
{
    TCalEventRow e = Event(L("2024-03-04", 9, 30), L("2024-03-04", 10), false, QStringLiteral("Point"));
    // Timed bars read "HH:mm subject"; recurring rows get "↻ " in front, and snoozed rows also get
    // "⏰ " before that.
    EXPECT_EQ(CalendarBarText(e), QStringLiteral("09:30 Point"));
    EXPECT_EQ(CalendarDayListTime(e), QStringLiteral("09:30 - 10:00"));
    e.IsRecurring = true;
    EXPECT_EQ(CalendarBarText(e), QStringLiteral("↻ 09:30 Point"));
    e.SnoozeMarker = true;
    EXPECT_EQ(CalendarBarText(e), QStringLiteral("⏰ ↻ 09:30 Point"));
    // With false the snooze mark is left out, while the recurrence mark stays.
    EXPECT_EQ(CalendarEventPrefix(e, false), QStringLiteral("↻ "));
    const TCalEventRow allDay = Event(L("2024-03-04", 0), L("2024-03-05", 0), true, QStringLiteral("Formation"));
    EXPECT_EQ(CalendarBarText(allDay), QStringLiteral("Formation"));
    EXPECT_EQ(CalendarDayListTime(allDay), QStringLiteral("Toute la journée"));

    // 0 and 1 both give the singular caption, whose two lines are split by CRLF.
    EXPECT_EQ(NewEventCaption(0), QStringLiteral("Nouvel\r\névènement"));
    EXPECT_EQ(NewEventCaption(1), QStringLiteral("Nouvel\r\névènement"));
    EXPECT_EQ(NewEventCaption(3), QStringLiteral("Créer 3\r\névènements"));
}

TEST_F(CalendarViewLogic, GraphDateTimesInLocalTime)
{
    // Graph's dateTime carries seven fraction digits; 08:00 UTC is 09:00 in Paris in March and
    // 10:00 in July, and the fraction .9999999 is dropped rather than rounded up to the next
    // second.
    struct TCase
    {
        const char *Json;
        QDateTime Expected;
    } cases[] = {
        // Seven fraction digits and no zone, as Graph writes them: UTC.
        {R"({"dateTime":"2024-03-04T08:00:00.0000000","timeZone":"UTC"})", L("2024-03-04", 9)},
        {R"({"dateTime":"2024-07-01T08:00:00.9999999","timeZone":"UTC"})", L("2024-07-01", 10)},
        {R"({"dateTime":"2024-03-04T08:00:00Z"})", L("2024-03-04", 9)},
        {R"({"dateTime":"2024-03-04T08:00:00+01:00"})", L("2024-03-04", 8)},
        {R"({"dateTime":"2024-03-31T01:30:00.0000000"})", L("2024-03-31", 3, 30)}, // after the clock change
        {R"({"dateTime":"hier"})", QDateTime()},
        {R"({"timeZone":"UTC"})", QDateTime()},
    };
    // 31 March 01:30 UTC falls after the 01:00 UTC change, so it reads 03:30 in Paris; an explicit
    // +01:00 offset takes precedence over the UTC default.
    for (const TCase &c : cases) {
        const TJson value = TJson::parse(c.Json);
        // A missing or unreadable dateTime gives no value, which becomes an invalid QDateTime
        // here.
        const QDateTime local = GraphDateTimeToLocal(&value).value_or(QDateTime());
        EXPECT_EQ(local, c.Expected) << c.Json;
        if (local.isValid()) {
            EXPECT_EQ(local.time().msec(), 0) << c.Json;
        }
    }
    // A null pointer also gives no value.
    EXPECT_FALSE(GraphDateTimeToLocal(nullptr).has_value());
}

TEST_F(CalendarViewLogic, GraphEventsAsRows)
{
    int mailbox = 0;
    const TCalRef ref{reinterpret_cast<TMailboxEntry *>(&mailbox), QStringLiteral("cal-1"), QStringLiteral("Travail")};
    const TJson full = TJson::parse(R"({"id":"ev1","subject":"Revue","isAllDay":false,
        "start":{"dateTime":"2024-03-04T08:00:00.0000000","timeZone":"UTC"},
        "end":{"dateTime":"2024-03-04T09:00:00.0000000","timeZone":"UTC"},
        "location":{"displayName":"Salle A"},"isReminderOn":true,"reminderMinutesBeforeStart":15,
        "type":"occurrence","seriesMasterId":"m1"})");
    // Start and end are read as Graph date-times, so 08:00 UTC becomes 09:00 in Paris.
    TCalEventRow row = GraphEventRow(full, ref);
    EXPECT_EQ(row.Subject, QStringLiteral("Revue"));
    EXPECT_EQ(row.EventId, QStringLiteral("ev1"));
    EXPECT_EQ(row.StartLocal, L("2024-03-04", 9));
    EXPECT_EQ(row.EndLocal, L("2024-03-04", 10));
    EXPECT_EQ(row.Location, QStringLiteral("Salle A"));
    EXPECT_TRUE(row.IsReminderOn);
    EXPECT_EQ(row.ReminderMinutesBeforeStart, 15);
    EXPECT_TRUE(row.IsRecurring);
    EXPECT_EQ(row.GraphItemType, QStringLiteral("occurrence"));
    EXPECT_EQ(row.SeriesMasterId, QStringLiteral("m1"));
    EXPECT_EQ(row.CalendarId, QStringLiteral("cal-1"));
    EXPECT_EQ(row.Mailbox, ref.Mailbox);
    // A Graph occurrence leaves OccurrenceStartLocal invalid; only seriesMasterId and type show
    // that it belongs to a series.
    EXPECT_FALSE(row.OccurrenceStartLocal.isValid());

    // What a sparse element gives: no subject, no end (a zero-length row), no location, no type.
    const TJson sparse = TJson::parse(R"({"id":"ev2","start":{"dateTime":"2024-03-04T08:00:00"},"isAllDay":true})");
    // Missing fields get defaults: the placeholder subject, an end equal to the start, type
    // "singleInstance" and no reminder.
    row = GraphEventRow(sparse, ref);
    EXPECT_EQ(row.Subject, QStringLiteral("(sans objet)"));
    EXPECT_EQ(row.EndLocal, row.StartLocal);
    EXPECT_TRUE(row.AllDay);
    EXPECT_TRUE(row.Location.isEmpty());
    EXPECT_FALSE(row.IsRecurring);
    EXPECT_EQ(row.GraphItemType, QStringLiteral("singleInstance"));
    EXPECT_TRUE(row.SeriesMasterId.isEmpty());
    EXPECT_FALSE(row.IsReminderOn);
    // Without a start, the row's StartLocal is invalid.
    EXPECT_FALSE(GraphEventRow(TJson::parse(R"({"id":"ev3"})"), ref).StartLocal.isValid());
}

} // namespace
