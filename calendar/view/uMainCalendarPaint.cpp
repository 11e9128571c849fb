// The calendar view's painting: the month grid of six weeks and the time
// grid of one week or one day, each drawn event and clickable day recorded
// for the mouse.
#include "uMainCalendar.h"

#include "uCalendarViewLogic.h"
#include "uMain.h"

#include <QLocale>
#include <QPainter>
#include <QTextLayout>

namespace {

// The fill for today's cells, day headers, all-day bands and hour cells in both grids.
const QColor kTodayColor(255, 250, 205);

// The system colours and fonts the grids are drawn with.
struct TGridColours
{
    // The palette and fonts are read once per paint; Bold is a copy of the widget's font with bold
    // set.
    explicit TGridColours(const QWidget &AWidget)
        : Palette(AWidget.palette()), Window(Palette.color(QPalette::Base)), Face(Palette.color(QPalette::Button)),
          Highlight(Palette.color(QPalette::Highlight)), Shadow(Palette.color(QPalette::Mid)), Normal(AWidget.font()),
          Bold(AWidget.font())
    {
        Bold.setBold(true);
    }
    QPalette Palette;
    QColor Window, Face, Highlight, Shadow;
    QFont Normal, Bold;
};

void FillFramed(QPainter &APainter, const QRect &ARect, const QColor &AFill, const QColor &AFrame)
{
    APainter.fillRect(ARect, AFill);
    APainter.setPen(AFrame);
    APainter.setBrush(Qt::NoBrush);
    // The rectangle is shrunk by one so the 1-pixel frame falls on its last row and column and not
    // on the pixels past them.
    APainter.drawRect(ARect.adjusted(0, 0, -1, -1));
}

// The selection: a two-pixel outline in the highlight colour.
void Outline(QPainter &APainter, const QRect &ARect, const QColor &AHighlight)
{
    // The caller's pen and brush are restored afterwards.
    APainter.save();
    APainter.setPen(QPen(AHighlight, 2));
    APainter.setBrush(Qt::NoBrush);
    // The one-pixel float inset keeps the 2-pixel pen, which is centred on the path, inside the
    // rectangle.
    APainter.drawRect(QRectF(ARect).adjusted(1, 1, -1, -1));
    APainter.restore();
}

void DrawLine(QPainter &APainter, const QRect &ARect, const QString &AText, const QColor &AColor, int AAlign)
{
    APainter.setPen(AColor);
    // The text is cut to the rectangle's width with a trailing ellipsis, on one vertically centred
    // line.
    const QString elided = APainter.fontMetrics().elidedText(AText, Qt::ElideRight, ARect.width());
    APainter.drawText(ARect, AAlign | Qt::AlignVCenter | Qt::TextSingleLine, elided);
}

// The text broken into lines inside the rectangle; the last line that fits
// ends with an ellipsis when text is left over.
void DrawWrapped(QPainter &APainter, const QRect &ARect, const QString &AText, const QColor &AColor)
{
    // An empty or negative rectangle draws nothing.
    if (ARect.width() <= 0 || ARect.height() <= 0)
        return;
    APainter.setPen(AColor);
    const QFontMetrics fm = APainter.fontMetrics();
    QTextLayout layout(AText, APainter.font());
    QTextOption option;
    // Lines break at word boundaries, or inside a word that is wider than the rectangle.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int y = 0;
    QList<QPair<int, int>> lines; // start, length
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(ARect.width());
        // The first line is always kept, even when it is taller than the rectangle; after that,
        // layout stops once the next line would overflow. With a height of 40 and a line height of
        // 15, two lines fit at 0 and 15, because 30 + 15 > 40.
        if (!lines.isEmpty() && y + fm.height() > ARect.height())
            break;
        lines.append({line.textStart(), line.textLength()});
        y += fm.height();
    }
    layout.endLayout();
    for (int i = 0; i < lines.size(); ++i) {
        QString text = AText.mid(lines[i].first, lines[i].second);
        // When text remains after the last kept line, that line is re-elided from its start to the
        // end of the text so that it ends with an ellipsis.
        if (i == lines.size() - 1 && lines[i].first + lines[i].second < AText.size())
            text = fm.elidedText(AText.mid(lines[i].first), Qt::ElideRight, ARect.width());
        APainter.drawText(QRect(ARect.left(), ARect.top() + i * fm.height(), ARect.width(), fm.height()),
                           Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text.trimmed());
    }
}

} // namespace

void TMainCalendar::AddCalEventHit(const QRect &ARect, int AIndex)
{
    // The two lists stay index-aligned, which CalEventAt relies on.
    FCalHitRects << ARect;
    FCalHitEventIndex << AIndex;
}

void TMainCalendar::AddCalDayHit(const QRect &ARect, const QDate &ADate)
{
    FCalDayHitRects << ARect;
    FCalDayHitDates << ADate;
}

void TMainCalendar::pbCalendarBodyPaint(QPainter &APainter)
{
    // Every hit list is rebuilt from scratch, so hits always match what this paint draws; the
    // tooltip is hidden because its event may move or vanish.
    HideCalTooltip();
    FCalHitRects.clear();
    FCalHitEventIndex.clear();
    FCalDayHitRects.clear();
    FCalDayHitDates.clear();
    const int width = pbCalendarBody->width();
    const int height = pbCalendarBody->height();
    if (FCalendarViewMode == cvmMonth) {
        PaintCalendarMonthGrid(APainter, width, height);
        return;
    }
    QList<QDate> days;
    if (FCalendarViewMode == cvmWeek) {
        // A week runs from Monday to Sunday, matching the month grid's column names.
        const QDate monday = WeekStartMonday(FCalendarAnchorDate);
        for (int i = 0; i < 7; ++i)
            days << monday.addDays(i);
    } else {
        days << FCalendarAnchorDate;
    }
    PaintCalendarTimeGrid(APainter, width, height, days);
}

void TMainCalendar::PaintCalendarMonthGrid(QPainter &APainter, int AWidth, int AHeight)
{
    const TGridColours c(*pbCalendarBody);
    const QPalette &pal = c.Palette;
    const QColor &window = c.Window, &face = c.Face, &highlight = c.Highlight, &shadow = c.Shadow;
    const QFont &normal = c.Normal, &bold = c.Bold;
    const TMonthGridGeometry g = MonthGridGeometry(AWidth, AHeight);
    APainter.fillRect(0, 0, AWidth, AHeight, window);

    // The column names start on Monday, in the same order as the columns.
    static const char *const names[] = {"Lun", "Mar", "Mer", "Jeu", "Ven", "Sam", "Dim"};
    APainter.setFont(bold);
    for (int c = 0; c < 7; ++c) {
        const QRect header(c * g.ColumnWidth, 0, g.ColumnWidth, kMonthHeaderHeight);
        APainter.fillRect(header, face);
        DrawLine(APainter, header, QString::fromLatin1(names[c]), pal.color(QPalette::ButtonText), Qt::AlignHCenter);
    }

    // The grid always shows 42 days, six rows of seven, starting at ViewRangeStart.
    const QDate start = ViewRangeStart();
    const QDate today = Today();
    for (int row = 0; row < 6; ++row)
        for (int column = 0; column < 7; ++column) {
            // Each cell is start + row × 7 + column days; for example, row 2, column 3 is start +
            // 17.
            const QDate date = start.addDays(row * 7 + column);
            const QRect cell = g.Cell(row, column);
            const bool isToday = date == today;
            const bool inMonth = date.month() == FCalendarAnchorDate.month() && date.year() == FCalendarAnchorDate.year();
            // Today is filled pale yellow with a highlight frame, days of the anchor month use the
            // base colour, and days outside it use the button face.
            FillFramed(APainter, cell, isToday ? kTodayColor : inMonth ? window : face, isToday ? highlight : shadow);
            if (CalDateIsSelected(date))
                Outline(APainter, cell, highlight);

            const QRect number = MonthDayNumberRect(cell);
            APainter.setFont(isToday ? bold : normal);
            const QColor numberColor = isToday  ? highlight
                                       : inMonth ? pal.color(QPalette::Text)
                                                 : pal.color(QPalette::Disabled, QPalette::Text);
            DrawLine(APainter, number, QString::number(date.day()), numberColor, Qt::AlignRight);
            // Only the day number and the "+N" link are day hits, so a click elsewhere in the cell
            // selects the day without opening its list.
            AddCalDayHit(number, date);

            APainter.setFont(normal);
            const TMonthCellLayout layout = LayoutMonthCell(cell, CalendarEventsOfDay(FCalendarEvents, date));
            for (const TMonthCellBar &bar : layout.Bars) {
                // LayoutMonthCell decides which events get a bar; each bar is drawn, outlined when
                // selected, and recorded as an event hit.
                const TCalEventRow &e = FCalendarEvents[bar.EventIndex];
                const QColor colour = EventColor(e);
                FillFramed(APainter, bar.Rect, colour, colour);
                DrawLine(APainter, bar.Rect.adjusted(3, 0, -3, 0), CalendarBarText(e), ContrastColorFor(colour),
                         Qt::AlignLeft);
                if (bar.EventIndex == FCalSelectedEventIndex)
                    Outline(APainter, bar.Rect, highlight);
                AddCalEventHit(bar.Rect, bar.EventIndex);
            }
            // Events that do not fit are summed up in a "+N de plus" link, which is a day hit that
            // opens the day list.
            if (layout.MoreCount > 0 && !layout.MoreRect.isEmpty()) {
                DrawLine(APainter, layout.MoreRect, QStringLiteral("+%1 de plus").arg(layout.MoreCount),
                         pal.color(QPalette::Link), Qt::AlignLeft);
                AddCalDayHit(layout.MoreRect, date);
            }
        }
}

void TMainCalendar::PaintCalendarTimeGrid(QPainter &APainter, int AWidth, int AHeight, const QList<QDate> &ADays)
{
    // With no days there is nothing to lay out.
    if (ADays.isEmpty())
        return;
    const TGridColours c(*pbCalendarBody);
    const QPalette &pal = c.Palette;
    const QColor &window = c.Window, &face = c.Face, &highlight = c.Highlight, &shadow = c.Shadow;
    const QFont &normal = c.Normal, &bold = c.Bold;
    const TTimeGridGeometry g = TimeGridGeometry(AWidth, int(ADays.size()));
    const QDate today = Today();
    // Day names are French whatever the system locale is.
    const QLocale french(QLocale::French, QLocale::France);
    APainter.fillRect(0, 0, AWidth, AHeight, window);

    for (int i = 0; i < ADays.size(); ++i) {
        const QDate day = ADays[i];
        const bool isToday = day == today;
        const QRect header = g.Header(i);
        APainter.fillRect(header, isToday ? kTodayColor : face);
        APainter.setFont(bold);
        const QString caption = french.dayName(day.dayOfWeek(), QLocale::ShortFormat) + QLatin1Char(' ') +
                                day.toString(QStringLiteral("dd/MM"));
        DrawLine(APainter, header, caption, isToday ? highlight : pal.color(QPalette::ButtonText), Qt::AlignHCenter);
        AddCalDayHit(header, day);
        if (CalDateIsSelected(day))
            Outline(APainter, header, highlight);

        const QRect band = g.AllDayBand(i);
        FillFramed(APainter, band, isToday ? kTodayColor : window, shadow);
        // The all-day band shows only the first all-day event, with the count of the others
        // appended (three give "(+2)"); the whole band is a hit for that first event.
        const QList<int> allDay = CalendarEventsOfDay(FCalendarEvents, day, true);
        if (!allDay.isEmpty()) {
            const TCalEventRow &first = FCalendarEvents[allDay.first()];
            const QColor colour = EventColor(first);
            const QRect bar = band.adjusted(2, 2, -2, -2);
            FillFramed(APainter, bar, colour, colour);
            QString text = CalendarEventPrefix(first, false) + first.Subject;
            if (allDay.size() >= 2)
                text += QStringLiteral(" (+%1)").arg(allDay.size() - 1);
            APainter.setFont(normal);
            DrawLine(APainter, bar.adjusted(2, 0, -2, 0), text, ContrastColorFor(colour), Qt::AlignLeft);
            AddCalEventHit(band, allDay.first());
            if (allDay.first() == FCalSelectedEventIndex)
                Outline(APainter, band, highlight);
        }
    }

    APainter.setFont(normal);
    // There are 24 hour rows with zero-padded labels such as "07:00", each drawn with one framed
    // cell per day.
    for (int h = 0; h < 24; ++h) {
        const QRect label = TTimeGridGeometry::HourLabel(h);
        APainter.fillRect(label, face);
        APainter.setPen(pal.color(QPalette::ButtonText));
        APainter.drawText(label, Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("%1:00").arg(h, 2, 10, QLatin1Char('0')));
        for (int i = 0; i < ADays.size(); ++i)
            FillFramed(APainter, g.HourCell(i, h), ADays[i] == today ? kTodayColor : window, shadow);
    }

    // Timed blocks are drawn last, over the hour cells, at the rectangles LayoutTimedDay computes;
    // their text wraps inside each block.
    for (int i = 0; i < ADays.size(); ++i)
        for (const TTimedBlock &b : LayoutTimedDay(FCalendarEvents, ADays[i], g.DayLeft(i), g.ColumnWidth)) {
            const TCalEventRow &e = FCalendarEvents[b.EventIndex];
            const QColor colour = EventColor(e);
            FillFramed(APainter, b.Rect, colour, colour);
            DrawWrapped(APainter, b.Rect.adjusted(3, 2, -3, -2), CalendarBarText(e), ContrastColorFor(colour));
            if (b.EventIndex == FCalSelectedEventIndex)
                Outline(APainter, b.Rect, highlight);
            AddCalEventHit(b.Rect, b.EventIndex);
        }
}
