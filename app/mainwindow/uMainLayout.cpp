/*
 * Lays out the main window and keeps that layout across sessions. Connect wires the splitters, the
 * fold button and its label, and the main tab switch to handlers. When the user drags a splitter,
 * the pane size is written into AppSettings and saved at once. ApplyStoredPaneSizes and
 * ApplyInboxLayout push stored sizes back into the splitters with FApplying raised, so the move
 * handlers store nothing meanwhile. A tab change shows only the ribbon pair that belongs to the
 * new main tab.
 */
#include "uMainLayout.h"

#include "uAppSettings.h"
#include "uMain.h"
#include "uMessageListView.h"
#include "uSettingsWriteGuard.h"

#include <QEvent>
#include <algorithm>
#include <functional>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// Turns a press on a label into a click.
class TClickFilter : public QObject
{
public:
    // The filter is parented to the watched object, so it is deleted along with the label.
    TClickFilter(QObject *parent, std::function<void()> onClick) : QObject(parent), FOnClick(std::move(onClick)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only the press counts as a click, and returning true consumes it so the label never sees
        // it. Releases and all other events pass through.
        if (event->type() == QEvent::MouseButtonPress) {
            FOnClick();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> FOnClick;
};

// Gives the first pane AFirst pixels (or the last pane ALast) of the splitter.
void SizeFirst(QSplitter *s, int first)
{
    // Total length is measured along the splitter's axis: the width for a horizontal splitter, the
    // height for a vertical one.
    const int total = s->orientation() == Qt::Horizontal ? s->width() : s->height();
    // For example, width 1000, handle 5 and first 250 give {250, 745}. If first is at least the
    // total, the second pane is clamped to 1 instead of going negative.
    s->setSizes({first, std::max(total - first - s->handleWidth(), 1)});
}

void SizeLast(QSplitter *s, int last)
{
    const int total = s->orientation() == Qt::Horizontal ? s->width() : s->height();
    // This mirrors SizeFirst: with height 600, handle 5 and last 200 the sizes are {395, 200}.
    s->setSizes({std::max(total - last - s->handleWidth(), 1), last});
}

} // namespace

TMainLayout::TMainLayout(TfrmMain &AMain, TMainState &AState) : TMainController(AMain, AState) {}

void TMainLayout::Connect()
{
    QObject::connect(Main.Splitter1, &QSplitter::splitterMoved, &Main, [this] { Splitter1Moved(); });
    QObject::connect(Main.splMailboxNav, &QSplitter::splitterMoved, &Main, [this] { splMailboxNavMoved(); });
    QObject::connect(Main.splCalendarNav, &QSplitter::splitterMoved, &Main, [this] { splCalendarNavMoved(); });
    QObject::connect(Main.Splitter2, &QSplitter::splitterMoved, &Main, [this] { Splitter2Moved(); });
    QObject::connect(Main.sbMailboxToggle, &QToolButton::clicked, &Main, [this] { sbMailboxToggleClick(); });
    // A press on the label does the same as clicking the fold button.
    Main.lblMailboxToggle->installEventFilter(new TClickFilter(Main.lblMailboxToggle, [this] { sbMailboxToggleClick(); }));
    QObject::connect(Main.PageControl1, &QTabWidget::currentChanged, &Main, [this] { PageControl1Change(); });
}

void TMainLayout::ApplyStoredPaneSizes()
{
    // While this flag is up, any Moved handler that runs returns without overwriting the stored
    // values.
    FApplying = true;
    SizeFirst(Main.Splitter1, AppSettings::Splitter1Pos);
    SizeFirst(Main.splMailboxNav, AppSettings::MailboxTreeSplitterPos);
    SizeFirst(Main.splCalendarNav, AppSettings::CalendarTreeSplitterPos);
    SizeLast(Main.splMailUpcoming, AppSettings::MailUpcomingPanelWidth);
    FApplying = false;
}

void TMainLayout::ApplyInboxLayout()
{
    FApplying = true;
    // Three-column mode puts the preview beside the list and restores its width. Otherwise the
    // preview sits below and its height is restored. Each orientation keeps its own stored value.
    if (AppSettings::InboxLayout3Column) {
        Main.Splitter2->setOrientation(Qt::Horizontal);
        SizeLast(Main.Splitter2, AppSettings::PreviewPanelWidth);
    } else {
        Main.Splitter2->setOrientation(Qt::Vertical);
        SizeLast(Main.Splitter2, AppSettings::PreviewPanelHeight);
    }
    FApplying = false;
}

void TMainLayout::Splitter1Moved()
{
    if (FApplying)
        return;
    // The pane width is stored rather than the handle position; ApplyStoredPaneSizes later feeds
    // it back as the first pane size.
    AppSettings::Splitter1Pos = Main.pnlLeftNav->width();
    // Every drag that ends a move saves all settings right away; a failure is reported through the
    // dialog service.
    SaveAppSettingsOrTell(Main.Services().DialogService());
}

void TMainLayout::splMailboxNavMoved()
{
    if (FApplying)
        return;
    AppSettings::MailboxTreeSplitterPos = Main.tvMailboxes->height();
    SaveAppSettingsOrTell(Main.Services().DialogService());
}

void TMainLayout::splCalendarNavMoved()
{
    if (FApplying)
        return;
    AppSettings::CalendarTreeSplitterPos = Main.pnlCalendarLeftNav->width();
    SaveAppSettingsOrTell(Main.Services().DialogService());
}

void TMainLayout::Splitter2Moved()
{
    if (FApplying)
        return;
    // The value written is the one that matches the current orientation, so the other mode's size
    // is left untouched.
    if (AppSettings::InboxLayout3Column)
        AppSettings::PreviewPanelWidth = Main.pnlPreview->width();
    else
        AppSettings::PreviewPanelHeight = Main.pnlPreview->height();
    SaveAppSettingsOrTell(Main.Services().DialogService());
}

void TMainLayout::sbMailboxToggleClick()
{
    S.FMailboxesCollapsed = !S.FMailboxesCollapsed;
    Main.tvMailboxes->setVisible(!S.FMailboxesCollapsed);
    // The account tree is the splitter's first pane: folding it leaves the
    // folder tree alone in the splitter.
    Main.splMailboxNav->handle(1)->setVisible(!S.FMailboxesCollapsed);
    // "+" marks a folded tree that can be opened again.
    Main.sbMailboxToggle->setText(S.FMailboxesCollapsed ? QStringLiteral("+") : QStringLiteral("-"));
    UpdateMailboxToggleLabel();
}

void TMainLayout::UpdateMailboxToggleLabel()
{
    QTreeWidgetItem *node = Main.tvMailboxes->currentItem();
    // When the tree is folded, the label shows the current node's text, but only when NodeEntry
    // returns something for that node. Otherwise, and whenever the tree is open, it shows the
    // generic caption.
    if (S.FMailboxesCollapsed && node && TfrmMain::NodeEntry(node))
        Main.lblMailboxToggle->setText(node->text(0));
    else
        Main.lblMailboxToggle->setText(QStringLiteral("Comptes"));
}

void TMainLayout::PageControl1Change()
{
    QTabWidget *ribbon = Main.pcRibbon;
    // All six ribbon tabs are hidden first, so only the pair shown below stays visible.
    for (QWidget *page : {Main.tsRibbonHome, Main.tsRibbonSearch, Main.tsRibbonHomeCalendar,
                          Main.tsRibbonSearchCalendar, Main.tsRibbonHomeContacts, Main.tsRibbonSearchContacts})
        ribbon->setTabVisible(ribbon->indexOf(page), false);
    auto showPair = [ribbon](QWidget *home, QWidget *search) {
        ribbon->setTabVisible(ribbon->indexOf(home), true);
        ribbon->setTabVisible(ribbon->indexOf(search), true);
        ribbon->setCurrentWidget(home);
    };
    QWidget *tab = Main.PageControl1->currentWidget();
    if (tab == Main.tsCalendar) {
        showPair(Main.tsRibbonHomeCalendar, Main.tsRibbonSearchCalendar);
        // The current calendar view mode is set again to itself, so it is reapplied each time the
        // calendar tab is shown.
        Main.CalendarArea().SetCalendarViewMode(Main.CalendarArea().CalendarViewMode());
    } else if (tab == Main.tsContacts) {
        showPair(Main.tsRibbonHomeContacts, Main.tsRibbonSearchContacts);
    } else {
        showPair(Main.tsRibbonHome, Main.tsRibbonSearch);
        // Coming back to mail clears the selection and the preview. The upcoming panel is
        // refreshed only if it is enabled.
        Main.lvMessages->clearSelection();
        Main.ClearPreview();
        if (AppSettings::MailUpcomingPanelVisible)
            Main.RefreshMailUpcomingPanel();
    }
}

void TMainLayout::SetListColumnWidth(QTreeView *AList, int AColumn, int AWidth)
{
    QHeaderView *header = AList->header();
    if (AWidth <= 0) {
        header->setSectionHidden(AColumn, true);
        return;
    }
    // A column hidden by an earlier zero width is made visible again before it is resized.
    header->setSectionHidden(AColumn, false);
    header->resizeSection(AColumn, AWidth);
}
