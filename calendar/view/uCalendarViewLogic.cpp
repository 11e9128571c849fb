/*
 * Computes everything the calendar view draws or hit-tests from plain dates, event rows and widget
 * sizes. This covers the range and French label of each view mode, anchor stepping, the days an
 * event covers, the rectangles of month cells, bars and time-grid blocks, the date under a point,
 * and the tooltip's texts and position. CalendarViewRangeStart is the base that range ends and
 * point lookups build on. The geometry functions and CalendarDateTimeAt share the same constants,
 * so a point maps back to the cell that was drawn there.
 */
#include "uCalendarViewLogic.h"

#include "uCalZone.h"

#include <QLocale>

#include <algorithm>

namespace {

// A function-local static, built once, so names come out in French whatever the system's language.
const QLocale &French()
{
    static const QLocale locale(QLocale::French, QLocale::France);
    return locale;
}

// "dd mmmm": the day on two digits and the month's French name.
QString DayMonth(const QDate &ADate)
{
    // The day is padded to two digits with '0': 4 March gives "04 mars".
    return QStringLiteral("%1 %2").arg(ADate.day(), 2, 10, QLatin1Char('0')).arg(French().monthName(ADate.month()));
}

QString HourMinute(const QDateTime &AValue)
{
    // "HH" is the 24-hour clock on two digits: 9:05 gives "09:05".
    return AValue.time().toString(QStringLiteral("HH:mm"));
}

int MinutesOfDay(const QDateTime &AValue)
{
    const QTime t = AValue.time();
    // Seconds are dropped: 14:37:50 gives 877.
    return t.hour() * 60 + t.minute();
}

} // namespace

// ---- Range, label, navigation -------------------------------------------

QDate CalendarViewRangeStart(TCalViewMode AMode, const QDate &AAnchor)
{
    switch (AMode) {
    case cvmMonth:
        return MonthGridStart(AAnchor.year(), AAnchor.month());
    case cvmWeek:
        return WeekStartMonday(AAnchor);
    // The day mode, and any value outside the switch, falls through to the anchor itself.
    case cvmDay:
        break;
    }
    return AAnchor;
}

QDate CalendarViewRangeEnd(TCalViewMode AMode, const QDate &AAnchor)
{
    const QDate start = CalendarViewRangeStart(AMode, AAnchor);
    // The month range is always 6 weeks of 7 days, enough for any month whatever weekday it starts
    // on. The end is exclusive: a day anchor of 4 March ends on 5 March.
    return start.addDays(AMode == cvmMonth ? 42 : AMode == cvmWeek ? 7 : 1);
}

QString CalendarPeriodLabel(TCalViewMode AMode, const QDate &AAnchor)
{
    switch (AMode) {
    case cvmMonth:
        return QStringLiteral("%1 %2").arg(French().monthName(AAnchor.month())).arg(AAnchor.year());
    case cvmWeek: {
        const QDate monday = WeekStartMonday(AAnchor);
        const QDate sunday = monday.addDays(6);
        // The year comes from the Sunday, so a week spanning two years shows the later one: Monday
        // 30 Dec 2024 gives "Semaine du 30 décembre au 05 janvier 2025".
        return QStringLiteral("Semaine du %1 au %2 %3").arg(DayMonth(monday), DayMonth(sunday)).arg(sunday.year());
    }
    case cvmDay:
        break;
    }
    return QStringLiteral("%1 %2 %3").arg(French().dayName(AAnchor.dayOfWeek()), DayMonth(AAnchor)).arg(AAnchor.year());
}

QDate StepCalendarAnchor(TCalViewMode AMode, const QDate &AAnchor, int ADirection)
{
    switch (AMode) {
    case cvmMonth:
        return AAnchor.addMonths(ADirection); // the day is clamped to the month's length
    case cvmWeek:
        return AAnchor.addDays(7 * ADirection);
    case cvmDay:
        break;
    }
    // ADirection is multiplied, so a value other than ±1 moves several periods at once.
    return AAnchor.addDays(ADirection);
}

// ---- Events and days ------------------------------------------------------

bool CalendarEventDaySpan(const TCalEventRow &AEvent, QDate &AFirst, QDate &ALast)
{
    if (!AEvent.StartLocal.isValid())
        return false;
    AFirst = AEvent.StartLocal.date();
    // A row without a valid end covers its start day only.
    ALast = AEvent.EndLocal.isValid() ? AEvent.EndLocal.date() : AFirst;
    if (AEvent.AllDay)
        ALast = ALast.addDays(-1);
    // An end on or before the start would otherwise give last < first; the span is clamped to one
    // day.
    if (ALast < AFirst)
        ALast = AFirst;
    return true;
}

bool CalendarEventCoversDay(const TCalEventRow &AEvent, const QDate &ADay)
{
    QDate first, last;
    return CalendarEventDaySpan(AEvent, first, last) && ADay >= first && ADay <= last;
}

QList<int> CalendarEventsOfDay(const QList<TCalEventRow> &AEvents, const QDate &ADay, bool AAllDayOnly)
{
    QList<int> result;
    for (int i = 0; i < AEvents.size(); ++i)
        if ((!AAllDayOnly || AEvents[i].AllDay) && CalendarEventCoversDay(AEvents[i], ADay))
            result << i;
    return result;
}

QString CalendarEventPrefix(const TCalEventRow &AEvent, bool AClock)
{
    QString prefix;
    if (AClock && AEvent.SnoozeMarker)
        prefix += QStringLiteral("⏰ ");
    if (AEvent.IsRecurring)
        prefix += QStringLiteral("↻ ");
    return prefix;
}

QString CalendarBarText(const TCalEventRow &AEvent)
{
    const QString text = AEvent.AllDay ? AEvent.Subject : HourMinute(AEvent.StartLocal) + QLatin1Char(' ') + AEvent.Subject;
    return CalendarEventPrefix(AEvent) + text;
}

QString CalendarDayListTime(const TCalEventRow &AEvent)
{
    const QString text = AEvent.AllDay ? QStringLiteral("Toute la journée")
                                       : HourMinute(AEvent.StartLocal) + QStringLiteral(" - ") + HourMinute(AEvent.EndLocal);
    return CalendarEventPrefix(AEvent) + text;
}

QString NewEventCaption(int ASelectedDays)
{
    // The "\r\n" puts the caption on two lines; 0 and 1 both get the singular caption.
    return ASelectedDays < 2 ? QStringLiteral("Nouvel\r\névènement")
                             : QStringLiteral("Créer %1\r\névènements").arg(ASelectedDays);
}

// ---- Month grid -----------------------------------------------------------

QRect TMonthGridGeometry::Cell(int ARow, int AColumn) const
{
    // Rows start below the kMonthHeaderHeight header.
    return QRect(AColumn * ColumnWidth, kMonthHeaderHeight + ARow * RowHeight, ColumnWidth, RowHeight);
}

TMonthGridGeometry MonthGridGeometry(int AWidth, int AHeight)
{
    TMonthGridGeometry g;
    // Both sizes have floors, so the divisions in CalendarDateTimeAt never divide by zero. A
    // 700×622 widget gives 100-pixel columns and (622 − 22) / 6 = 100-pixel rows.
    g.ColumnWidth = std::max(1, AWidth / 7);
    g.RowHeight = std::max(20, (AHeight - kMonthHeaderHeight) / 6);
    return g;
}

QRect MonthDayNumberRect(const QRect &ACell)
{
    const int right = ACell.left() + ACell.width();
    // The rectangle is 24 × 16, placed 28 pixels in from the right edge and 2 below the top.
    return QRect(right - 28, ACell.top() + 2, 24, 16);
}

TMonthCellLayout LayoutMonthCell(const QRect &ACell, const QList<int> &AEventIndexes)
{
    TMonthCellLayout layout;
    const int bottom = ACell.top() + ACell.height();
    const auto barAt = [&](int AY) { return QRect(ACell.left() + 2, AY, ACell.width() - 4, 14); };
    // The first bar sits 20 pixels down, just below the day number's rectangle, which ends at 18.
    int y = ACell.top() + 20;
    for (int index : AEventIndexes) {
        if (layout.Bars.size() >= 4 || y + 16 > bottom)
            break;
        layout.Bars.append({barAt(y), index});
        y += 16;
    }
    // MoreCount is the number of indexes that got no bar.
    layout.MoreCount = int(AEventIndexes.size() - layout.Bars.size());
    if (layout.MoreCount == 0)
        return layout;
    // The count of the others must be readable in this cell, not under the
    // next row's cells (which would also take its clicks).
    while (!layout.Bars.isEmpty() && y + 14 > bottom) {
        layout.Bars.removeLast();
        y -= 16;
        ++layout.MoreCount;
    }
    // Intersecting with the cell clips the count line when even the first slot overruns a short
    // cell.
    layout.MoreRect = barAt(y).intersected(ACell);
    return layout;
}

// ---- Time grid ------------------------------------------------------------

QRect TTimeGridGeometry::Header(int ADay) const
{
    return QRect(DayLeft(ADay), 0, ColumnWidth, kDayHeaderHeight);
}

QRect TTimeGridGeometry::AllDayBand(int ADay) const
{
    return QRect(DayLeft(ADay), kDayHeaderHeight, ColumnWidth, kAllDayBottom - kDayHeaderHeight);
}

QRect TTimeGridGeometry::HourCell(int ADay, int AHour) const
{
    // Hour 0 starts at kAllDayBottom, and each hour is 40 pixels, so hour 23 ends at
    // kTimeGridHeight.
    return QRect(DayLeft(ADay), kAllDayBottom + AHour * kHourHeight, ColumnWidth, kHourHeight);
}

QRect TTimeGridGeometry::HourLabel(int AHour)
{
    return QRect(0, kAllDayBottom + AHour * kHourHeight, kTimeLabelWidth, kHourHeight);
}

TTimeGridGeometry TimeGridGeometry(int AWidth, int ADays)
{
    TTimeGridGeometry g;
    g.Days = std::max(1, ADays);
    // A 750-pixel width with 7 days gives (750 − 50) / 7 = 100-pixel columns.
    g.ColumnWidth = std::max(1, (AWidth - kTimeLabelWidth) / g.Days);
    return g;
}

void TimedEventMinutes(const TCalEventRow &AEvent, int &AStart, int &AEnd)
{
    AStart = MinutesOfDay(AEvent.StartLocal);
    if (!AEvent.EndLocal.isValid() || AEvent.EndLocal <= AEvent.StartLocal)
        AEnd = AStart + 30;
    else if (AEvent.EndLocal.date() == AEvent.StartLocal.date())
        AEnd = MinutesOfDay(AEvent.EndLocal);
    else
        AEnd = 24 * 60;
    // This also catches equal minutes, for example a start at 10:00:10 and an end at 10:00:30 both
    // give 600, so the end becomes 630.
    if (AStart >= AEnd)
        AEnd = AStart + 30;
}

QList<TTimedBlock> LayoutTimedDay(const QList<TCalEventRow> &AEvents, const QDate &ADay, int ADayLeft, int AColumnWidth)
{
    QList<TTimedBlock> blocks;
    for (int i = 0; i < AEvents.size(); ++i) {
        const TCalEventRow &e = AEvents[i];
        // All-day rows belong to the band, and only events starting on ADay are laid out, so a
        // multi-day timed event appears on its first day only.
        if (e.AllDay || !e.StartLocal.isValid() || e.StartLocal.date() != ADay)
            continue;
        TTimedBlock b;
        b.EventIndex = i;
        TimedEventMinutes(e, b.StartMinute, b.EndMinute);
        blocks << b;
    }
    std::stable_sort(blocks.begin(), blocks.end(), [&](const TTimedBlock &a, const TTimedBlock &b) {
        return AEvents[a.EventIndex].StartLocal < AEvents[b.EventIndex].StartLocal;
    });
    // busyUntil[k] holds the end minute of the last block in lane k. Each block takes the lowest
    // lane that has ended by its start, or opens a new lane. Blocks at 9:00–10:00, 9:30–10:30 and
    // 10:00–11:00 get lanes 0, 1 and 0.
    QList<int> busyUntil;
    for (TTimedBlock &b : blocks) {
        int lane = 0;
        while (lane < busyUntil.size() && busyUntil[lane] > b.StartMinute)
            ++lane;
        if (lane == busyUntil.size())
            busyUntil << b.EndMinute;
        else
            busyUntil[lane] = b.EndMinute;
        b.Lane = lane;
    }
    // The count covers every lane opened in the day, so even a block with no overlap gets the
    // narrowed width.
    const int laneCount = std::max<int>(1, int(busyUntil.size()));
    // A 100-pixel column with 2 lanes gives (100 − 4) / 2 = 48-pixel lanes with 2-pixel margins on
    // each side.
    const int laneWidth = std::max(1, (AColumnWidth - 4) / laneCount);
    for (TTimedBlock &b : blocks) {
        b.LaneCount = laneCount;
        // At 40 pixels per hour, 9:30 (570 minutes) gives a top of 50 + 380 = 430.
        const int top = kAllDayBottom + qRound(b.StartMinute * double(kHourHeight) / 60.0);
        // Every block is at least 16 pixels tall, however short its event.
        const int bottom = std::max(kAllDayBottom + qRound(b.EndMinute * double(kHourHeight) / 60.0), top + 16);
        const int left = ADayLeft + 2 + b.Lane * laneWidth;
        // Taking one pixel off leaves a gap between neighbouring lanes.
        b.Rect = QRect(left, top, laneWidth - 1, bottom - top);
    }
    return blocks;
}

// ---- Points ---------------------------------------------------------------

QDateTime CalendarDateTimeAt(TCalViewMode AMode, const QDate &AAnchor, int AWidth, int AHeight, int AX, int AY,
                             const QTime &ANow)
{
    const QDate start = CalendarViewRangeStart(AMode, AAnchor);
    if (AMode == cvmMonth) {
        const TMonthGridGeometry g = MonthGridGeometry(AWidth, AHeight);
        // Clamping keeps points in the header or past the last column or row on the edge cells.
        const int column = std::clamp(AX / g.ColumnWidth, 0, 6);
        const int row = std::clamp((AY - kMonthHeaderHeight) / g.RowHeight, 0, 5);
        // The month view keeps the time of ANow on the chosen day.
        return LocalFromWall(start.addDays(row * 7 + column), ANow);
    }
    const int days = AMode == cvmWeek ? 7 : 1;
    const TTimeGridGeometry g = TimeGridGeometry(AWidth, days);
    const int column = std::clamp((AX - kTimeLabelWidth) / g.ColumnWidth, 0, days - 1);
    const int hour = std::clamp((AY - kAllDayBottom) / kHourHeight, 0, 23);
    // Points in the header or all-day band map to hour 0.
    return LocalFromWall(start.addDays(column), QTime(hour, 0));
}

// ---- Tooltip --------------------------------------------------------------

TCalTooltipTexts CalendarTooltipTexts(const TCalEventRow &AEvent, const QString &AAccount)
{
    const QString full = QStringLiteral("dd/MM/yyyy - HH:mm:ss");
    TCalTooltipTexts t;
    t.Title = AEvent.Subject;
    t.Account = AAccount;
    // A snooze marker takes precedence over the all-day and timed formats.
    if (AEvent.SnoozeMarker) {
        const QString shortFormat = QStringLiteral("dd/MM/yyyy HH:mm");
        t.Time = QStringLiteral("Rappel reporté à %1 (%2)")
                     .arg(AEvent.StartLocal.toString(shortFormat), AEvent.SnoozeOrigStart.toString(shortFormat));
    } else if (AEvent.AllDay) {
        t.Time = QStringLiteral("Toute la journée - ") + AEvent.StartLocal.toString(QStringLiteral("dd/MM/yyyy"));
    } else if (AEvent.StartLocal.date() != AEvent.EndLocal.date()) {
        t.Time = QStringLiteral("Du %1 au %2").arg(AEvent.StartLocal.toString(full), AEvent.EndLocal.toString(full));
    } else {
        t.Time = QStringLiteral("%1 à %2").arg(AEvent.StartLocal.toString(full),
                                               AEvent.EndLocal.toString(QStringLiteral("HH:mm:ss")));
    }
    // Each optional line present adds 18 pixels: with both a location and a reminder, LocationTop
    // is 76, ReminderTop is 94 and Height is 120.
    int next = 76;
    if (!AEvent.Location.isEmpty()) {
        t.Location = QStringLiteral("Lieu : ") + AEvent.Location;
        t.LocationTop = next;
        next += 18;
    }
    if (AEvent.IsReminderOn) {
        // Zero or fewer minutes is worded as a reminder at the start.
        t.Reminder = AEvent.ReminderMinutesBeforeStart > 0
                         ? QStringLiteral("Rappel : %1 minute(s) avant").arg(AEvent.ReminderMinutesBeforeStart)
                         : QStringLiteral("Rappel : au moment du début");
        t.ReminderTop = next;
        next += 18;
    }
    t.Height = next + 8;
    return t;
}

QPoint PlaceCalendarTooltip(const QPoint &APointer, const QSize &ASize, const QRect &AWorkArea)
{
    const int right = AWorkArea.left() + AWorkArea.width();
    const int bottom = AWorkArea.top() + AWorkArea.height();
    int left = APointer.x() + 16;
    // The tooltip flips to the left of the pointer when it would overrun the right edge, which is
    // left plus width.
    if (left + ASize.width() > right)
        left = APointer.x() - ASize.width() - 16;
    left = std::max(left, AWorkArea.left());
    int top = APointer.y() + 16;
    // With the pointer at y 900, a height of 120 and a bottom of 1000, 900 + 120 + 16 > 1000, so
    // the top becomes 764.
    if (APointer.y() + ASize.height() + 16 > bottom)
        top = APointer.y() - ASize.height() - 16;
    top = std::max(top, AWorkArea.top());
    return QPoint(left, top);
}
