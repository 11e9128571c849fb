// The calendar tab's search: the calendars offered, the search of the
// checked calendars by a word of the subject, the result list shown in place
// of the calendar body (newest first), and the way back to the calendar.
#include "uMainCalendar.h"

#include "uBackgroundTasks.h"
#include "uCalSearch.h"
#include "uClock.h"
#include "uMain.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QTreeWidget>

// Puts the scope combo and the word field in front of the ribbon page's row, but only when that
// page's layout is a box layout. The result list is placed beside the calendar body. This must run
// before btnCalSearchClick, ClearCalendarSearch and the double-click handler, because they use
// these widgets without checking for null.
void TMainCalendar::CreateCalendarSearch()
{
    QWidget *page = Main.tsRibbonSearchCalendar;
    cboCalSearchMailbox = new QComboBox(page);
    cboCalSearchMailbox->setObjectName(QStringLiteral("cboCalSearchMailbox"));
    cboCalSearchMailbox->setFixedWidth(300);
    edtCalSearch = new QLineEdit(page);
    edtCalSearch->setObjectName(QStringLiteral("edtCalSearch"));
    edtCalSearch->setPlaceholderText(QStringLiteral("Rechercher un sujet..."));
    edtCalSearch->setFixedWidth(260);
    if (auto *row = qobject_cast<QBoxLayout *>(page->layout())) {
        row->insertWidget(0, cboCalSearchMailbox);
        row->insertWidget(1, edtCalSearch);
    }
    Main.btnCalClearSearch->setText(QStringLiteral("Effacer\nrecherche"));

    lvCalendarSearchResults = new QTreeWidget(Main.sbCalendarBody->parentWidget());
    lvCalendarSearchResults->setObjectName(QStringLiteral("lvCalendarSearchResults"));
    lvCalendarSearchResults->setRootIsDecorated(false);
    lvCalendarSearchResults->setSelectionMode(QAbstractItemView::SingleSelection);
    lvCalendarSearchResults->setHeaderLabels(
        {QStringLiteral("Sujet"), QStringLiteral("Debut"), QStringLiteral("Fin"), QStringLiteral("Id"),
         QStringLiteral("Calendrier")});
    // The Id column gets no width and is hidden, so it carries the event id without showing it.
    const int widths[] = {400, 200, 200, 0, 260};
    for (int i = 0; i < 5; ++i)
        lvCalendarSearchResults->setColumnWidth(i, widths[i]);
    lvCalendarSearchResults->setColumnHidden(3, true);
    lvCalendarSearchResults->hide();
    // Inserted right after the calendar body with stretch 1, so while the body is hidden the list
    // takes the same room.
    if (auto *column = qobject_cast<QBoxLayout *>(Main.sbCalendarBody->parentWidget()->layout()))
        column->insertWidget(column->indexOf(Main.sbCalendarBody) + 1, lvCalendarSearchResults, 1);

    connect(Main.btnCalSearch, &QToolButton::clicked, this, [this] { btnCalSearchClick(); });
    connect(Main.btnCalClearSearch, &QToolButton::clicked, this, [this] { btnCalClearSearchClick(); });
    connect(edtCalSearch, &QLineEdit::returnPressed, this, [this] { btnCalSearchClick(); });
    // The combo's events go through this object's eventFilter.
    cboCalSearchMailbox->installEventFilter(this);
    connect(lvCalendarSearchResults, &QTreeWidget::itemDoubleClicked, this,
            [this] { lvCalendarSearchResultsDblClick(); });
    RefreshCalSearchScope();
}

void TMainCalendar::RefreshCalSearchScope()
{
    if (!cboCalSearchMailbox)
        return;
    // The choice is remembered as "address|calendar id" because FCalSearchScope is replaced below,
    // so its old index no longer points at the same calendar.
    QString remembered;
    const int index = cboCalSearchMailbox->currentIndex();
    if (index > 0 && index - 1 < FCalSearchScope.size()) {
        const TCalRef &ref = FCalSearchScope[index - 1];
        remembered = (ref.Mailbox ? ref.Mailbox->Email : QString()) + QLatin1Char('|') + ref.CalendarId;
    }
    FCalSearchScope = CheckedCalendarRefs();
    // Blocks the combo's signals while it is cleared and refilled, so the passing index changes
    // reach no listener.
    const QSignalBlocker block(cboCalSearchMailbox);
    cboCalSearchMailbox->clear();
    cboCalSearchMailbox->addItem(QStringLiteral("Tous les calendriers visibles"));
    // Falls back to "all" when nothing was chosen or the chosen calendar is gone. For example,
    // with scope A,B and B chosen (index 2), unchecking A leaves scope B alone, B is found at i 0,
    // and index 1 is selected.
    int select = 0;
    for (int i = 0; i < FCalSearchScope.size(); ++i) {
        const TCalRef &ref = FCalSearchScope[i];
        const QString address = ref.Mailbox ? ref.Mailbox->Email : QString();
        cboCalSearchMailbox->addItem(QStringLiteral("%1 (%2)").arg(ref.CalendarName, address));
        if (!remembered.isEmpty() && address + QLatin1Char('|') + ref.CalendarId == remembered)
            select = i + 1;
    }
    cboCalSearchMailbox->setCurrentIndex(select);
    cboCalSearchMailbox->setEnabled(true);
}

// Returns after logging when the word is empty or no calendar is checked. Otherwise it searches
// every checked calendar or only the one chosen in the combo, then shows the list in place of the
// body.
void TMainCalendar::btnCalSearchClick()
{
    const QString text = edtCalSearch->text().trimmed();
    if (text.isEmpty()) {
        Main.Log(QStringLiteral("Saisis un mot du sujet à rechercher."));
        return;
    }
    // Refreshed first so that the combo's index, read below, matches the calendars checked now.
    RefreshCalSearchScope();
    QList<TCalRef> calendars = CheckedCalendarRefs();
    if (calendars.isEmpty()) {
        Main.Log(QStringLiteral("Aucun calendrier visible : coche au moins un calendrier pour lancer la recherche."));
        return;
    }
    const int index = cboCalSearchMailbox->currentIndex();
    if (index > 0 && index - 1 < FCalSearchScope.size())
        calendars = {FCalSearchScope[index - 1]};
    HideCalTooltip();
    TCalSearchOutcome outcome;
    {
        TWaitCursor wait;
        // The search runs on this thread, so the window is busy until it returns; only the wait
        // cursor shows it.
        outcome = SearchCalendarEvents(calendars, text, Today());
    }
    for (const QString &line : outcome.Log)
        Main.Log(line);
    FCalSearchResults = outcome.Rows;
    // Repaints once after all rows are in, not once per row.
    lvCalendarSearchResults->setUpdatesEnabled(false);
    lvCalendarSearchResults->clear();
    QList<QTreeWidgetItem *> items;
    for (int i = 0; i < FCalSearchResults.size(); ++i) {
        const TCalEventRow &row = FCalSearchResults[i];
        auto *item = new QTreeWidgetItem({row.Subject, CalSearchTimeText(row.StartLocal, row.AllDay),
                                          CalSearchTimeText(row.EndLocal, row.AllDay), row.EventId,
                                          CalSearchCalendarText(row, calendars)});
        // Stores the row index plus one. An item with no data reads 0, which becomes -1 in the
        // double-click handler and is rejected there.
        item->setData(0, Qt::UserRole, i + 1);
        items << item;
    }
    lvCalendarSearchResults->addTopLevelItems(items);
    lvCalendarSearchResults->setUpdatesEnabled(true);
    FCalendarSearchActive = true;
    Main.sbCalendarBody->hide();
    lvCalendarSearchResults->show();
    // The period label shows the search summary for as long as the list is shown.
    Main.lblCalPeriod->setText(CalSearchSummary(text, int(calendars.size()), outcome));
}

void TMainCalendar::btnCalClearSearchClick()
{
    // Leaving the search also forgets the word; the stored view mode is then applied again.
    ClearCalendarSearch();
    SetViewMode(FCalendarViewMode);
}

// Unlike EndCalendarSearch, this also empties the search word.
void TMainCalendar::ClearCalendarSearch()
{
    edtCalSearch->clear();
    EndCalendarSearch();
}

void TMainCalendar::EndCalendarSearch()
{
    FCalendarSearchActive = false;
    FCalSearchResults.clear();
    // The list may not exist yet; the calendar body is shown in any case.
    if (lvCalendarSearchResults) {
        lvCalendarSearchResults->clear();
        lvCalendarSearchResults->hide();
    }
    Main.sbCalendarBody->show();
}

void TMainCalendar::lvCalendarSearchResultsDblClick()
{
    const QTreeWidgetItem *item = lvCalendarSearchResults->currentItem();
    if (!item)
        return;
    // An index outside FCalSearchResults, as after the results were cleared, opens nothing.
    const int index = item->data(0, Qt::UserRole).toInt() - 1;
    if (index >= 0 && index < FCalSearchResults.size())
        OpenCalendarEventDetail(FCalSearchResults[index]);
}
