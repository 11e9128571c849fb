// The calendar tree of the calendar tab: its lines (one per activated
// calendar, with a check prefix, a colour swatch and the account's name),
// their check states kept in the App settings, the account colours and the
// colour choices, and the tree's menu.
#include "uMainCalendar.h"

#include "uAppSettings.h"
#include "uBackgroundTasks.h"
#include "uCalendarList.h"
#include "uCalendarPicker.h"
#include "uMain.h"
#include "uMessageListLogic.h"
#include "uSettingsWriteGuard.h"

#include <QColorDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTreeWidget>

namespace {

// Item data roles of a tree line. A line that holds kMailboxRole data is a calendar line for
// IsCalendarNode and for the delegate.
constexpr int kMailboxRole = Qt::UserRole + 1;
constexpr int kCalendarIdRole = Qt::UserRole + 2;
constexpr int kNameRole = Qt::UserRole + 3;
constexpr int kStateRole = Qt::UserRole + 4; // 2 checked, 1 unchecked
constexpr int kAccountNameRole = Qt::UserRole + 5;
// Width in pixels, from the line's visual left edge, in which a left click toggles the check.
constexpr int kCheckZoneWidth = 32;

TMailboxEntry *NodeMailbox(const QTreeWidgetItem *ANode)
{
    // The mailbox pointer is kept as void* in kMailboxRole; a null node gives null.
    return ANode ? static_cast<TMailboxEntry *>(ANode->data(0, kMailboxRole).value<void *>()) : nullptr;
}

QColor FromTColor(int AColor)
{
    // The int holds red in its low byte, green in the next and blue in the third. For example,
    // 0x0000FF gives pure red; ToTColor packs a colour back the same way.
    return QColor(AColor & 0xFF, (AColor >> 8) & 0xFF, (AColor >> 16) & 0xFF);
}

int ToTColor(const QColor &AColor)
{
    return AColor.red() | (AColor.green() << 8) | (AColor.blue() << 16);
}

// A calendar line: the check prefix, a swatch of the calendar's colour when
// it is checked (the same gap when not), the calendar's name and, when there
// is room, the account's name in grey.
class TCalendarNodeDelegate : public QStyledItemDelegate
{
public:
    TCalendarNodeDelegate(TMainCalendar &AOwner, QObject *AParent) : QStyledItemDelegate(AParent), FOwner(AOwner) {}

    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override
    {
        // Lines without mailbox data get the default painting.
        if (!AIndex.data(kMailboxRole).isValid()) {
            QStyledItemDelegate::paint(APainter, AOption, AIndex);
            return;
        }
        const QPalette &pal = AOption.palette;
        const bool selected = AOption.state & QStyle::State_Selected;
        const QColor font = selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text);
        const QRect r = AOption.rect;
        APainter->save();
        // Fills the whole rect itself, because the default painting is not called for calendar
        // lines.
        APainter->fillRect(r, selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
        APainter->setFont(AOption.font);
        APainter->setPen(font);
        const QFontMetrics &fm = AOption.fontMetrics;
        const bool checked = AIndex.data(kStateRole).toInt() == 2;
        const QString prefix = CalendarCheckPrefix(checked);
        const int prefixWidth = fm.horizontalAdvance(prefix);
        const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
        APainter->drawText(QRect(r.left(), r.top(), prefixWidth, r.height()), flags, prefix);
        // A 10-pixel swatch, vertically centred, starts 4 pixels after the prefix. With r.left 0
        // and a prefix 20 wide, the swatch spans x 24 to 33 and the name starts at 38.
        const QRect swatch(r.left() + prefixWidth + 4, r.top() + (r.height() - 10) / 2, 10, 10);
        if (checked) {
            const auto *entry = static_cast<TMailboxEntry *>(AIndex.data(kMailboxRole).value<void *>());
            APainter->fillRect(swatch, FOwner.CalendarColor(entry ? entry->Email : QString(),
                                                            AIndex.data(kCalendarIdRole).toString()));
            // Frames the swatch in the text colour, then restores the line's pen for the name.
            APainter->setPen(pal.color(QPalette::Text));
            APainter->drawRect(swatch.adjusted(0, 0, -1, -1));
            APainter->setPen(font);
        }
        const QRect nameRect(swatch.right() + 1 + 4, r.top(), r.right() + 1 - (swatch.right() + 1 + 4), r.height());
        const QString name = AIndex.data(kNameRole).toString();
        APainter->drawText(nameRect, flags, fm.elidedText(name, Qt::ElideRight, nameRect.width()));
        const int nameWidth = fm.horizontalAdvance(name);
        // The account name is added only when the calendar name fits whole. It goes right after
        // the name in the remaining width, elided, and in the disabled text colour unless the line
        // is selected.
        if (nameWidth < nameRect.width()) {
            const QRect accountRect(nameRect.left() + nameWidth, r.top(), nameRect.width() - nameWidth, r.height());
            if (!selected)
                APainter->setPen(pal.color(QPalette::Disabled, QPalette::Text));
            const QString account = QStringLiteral(" (") + AIndex.data(kAccountNameRole).toString() + QLatin1Char(')');
            APainter->drawText(accountRect, flags, fm.elidedText(account, Qt::ElideRight, accountRect.width()));
        }
        APainter->restore();
    }

private:
    TMainCalendar &FOwner;
};

} // namespace

void TMainCalendar::ConnectTreeDrawing()
{
    // The tree owns the delegate, which paints calendar lines through this object's CalendarColor.
    Main.tvCalendarMailboxes->setItemDelegate(new TCalendarNodeDelegate(*this, Main.tvCalendarMailboxes));
}

QString TMainCalendar::AccountName(const TMailboxEntry *AEntry) const
{
    return Main.MailboxDisplayName(AEntry);
}

// ---- Building -------------------------------------------------------------

QList<TMailboxEntry *> TMainCalendar::TreeAccounts() const
{
    // Keeps accounts whose REST access is not disabled and that have at least one calendar in the
    // activated list, in S.FMailboxes order.
    const QString activated = AppSettings::CalendarActivatedIds.Get();
    QList<TMailboxEntry *> accounts;
    for (const auto &e : S.FMailboxes)
        if (!e->RestApiDisabled.load() && AccountHasActivatedCalendar(e->Email, activated))
            accounts << e.get();
    return accounts;
}

void TMainCalendar::RebuildCalendarTree()
{
    // While a load runs, a new request only asks for one more rebuild after it; several requests
    // collapse into that one.
    if (FTreeLoading) {
        FTreeRebuildAgain = true;
        return;
    }
    QList<TMailboxEntry *> toLoad;
    for (TMailboxEntry *e : TreeAccounts())
        if (!e->CalendarsLoaded.load())
            toLoad << e;
    // When every list is already loaded, the tree is built at once, on this thread.
    if (toLoad.isEmpty()) {
        BuildCalendarTree();
        return;
    }
    // The calendar lists come from the servers: they load in the background,
    // and the tree is built once they are in (the accounts outlive the job:
    // the window frees them only after its jobs ended).
    FTreeLoading = true;
    // The first function runs in the background and the second runs after it; the job gets its own
    // copy of the pointer list.
    Main.Background().StartCounted(
        [toLoad] {
            for (TMailboxEntry *e : toLoad)
                EnsureMailboxCalendarsLoaded(e);
        },
        [this] {
            FTreeLoading = false;
            // A rebuild requested during the load starts over, because accounts or activated
            // calendars may have changed; that pass loads only what is still missing.
            if (FTreeRebuildAgain) {
                FTreeRebuildAgain = false;
                RebuildCalendarTree();
                return;
            }
            BuildCalendarTree();
            // The calendar view is refreshed only when the calendar tab is shown.
            if (Main.PageControl1->currentWidget() == Main.tsCalendar)
                RefreshCalendarView();
        });
}

void TMainCalendar::BuildCalendarTree()
{
    // Builds from the accounts' loaded calendar lists, with check states from the settings.
    QList<TCalTreeAccount> accounts;
    for (TMailboxEntry *e : TreeAccounts())
        accounts << TCalTreeAccount{e, e->Email, AccountName(e), e->Calendars.Get()};
    const QList<TCalTreeLine> lines = BuildCalendarTreeLines(accounts, AppSettings::CalendarCheckedMailboxes.Get());
    QTreeWidget *tree = Main.tvCalendarMailboxes;
    tree->clear();
    for (const TCalTreeLine &line : lines) {
        // Each calendar is one top-level item: its text holds the prefix and caption, while the
        // roles drive painting and lookups.
        auto *node = new QTreeWidgetItem(tree, {line.Text()});
        node->setData(0, kMailboxRole, QVariant::fromValue(static_cast<void *>(line.Mailbox)));
        node->setData(0, kCalendarIdRole, line.CalendarId);
        node->setData(0, kNameRole, line.Name);
        node->setData(0, kAccountNameRole, line.AccountName);
        node->setData(0, kStateRole, line.Checked ? 2 : 1);
    }
    // Colours and the search scope come after the tree is filled, because both read the checked
    // lines from the tree.
    AssignAccountColors();
    RefreshCalSearchScope();
}

// ---- Nodes ----------------------------------------------------------------

bool TMainCalendar::IsCalendarNode(const QTreeWidgetItem *ANode) const
{
    return ANode && ANode->data(0, kMailboxRole).isValid();
}

bool TMainCalendar::GetCalendarNodeTarget(const QTreeWidgetItem *ANode, TMailboxEntry *&AEntry,
                                          QString &ACalendarId) const
{
    AEntry = nullptr;
    ACalendarId.clear();
    if (!IsCalendarNode(ANode))
        return false;
    AEntry = NodeMailbox(ANode);
    ACalendarId = ANode->data(0, kCalendarIdRole).toString();
    return true;
}

QString TMainCalendar::DefaultCalendarId(const TMailboxEntry *AEntry)
{
    // Picks the calendar marked IsDefault, else the first calendar, else an empty id (also for a
    // null account).
    if (!AEntry)
        return QString();
    const QList<TCalendarInfo> calendars = AEntry->Calendars.Get();
    for (const TCalendarInfo &c : calendars)
        if (c.IsDefault)
            return c.Id;
    return calendars.isEmpty() ? QString() : calendars.first().Id;
}

bool TMainCalendar::NodeChecked(const QTreeWidgetItem *ANode) const
{
    return ANode && ANode->data(0, kStateRole).toInt() == 2;
}

void TMainCalendar::SetCalendarNodeChecked(QTreeWidgetItem *ANode, bool AChecked)
{
    if (!ANode)
        return;
    // The state role drives painting and NodeChecked. The first four characters of the text are
    // replaced by the new prefix, so the text that CalendarChoices uses as a caption stays in
    // step.
    ANode->setData(0, kStateRole, AChecked ? 2 : 1);
    ANode->setText(0, CalendarCheckPrefix(AChecked) + ANode->text(0).mid(4));
}

QList<TCalRef> TMainCalendar::CheckedCalendarRefs() const
{
    // One ref per checked calendar line, in tree order.
    QList<TCalRef> refs;
    const QTreeWidget *tree = Main.tvCalendarMailboxes;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *node = tree->topLevelItem(i);
        if (IsCalendarNode(node) && NodeChecked(node))
            refs << TCalRef{NodeMailbox(node), node->data(0, kCalendarIdRole).toString(),
                            node->data(0, kNameRole).toString()};
    }
    return refs;
}

QList<TMailboxEntry *> TMainCalendar::CheckedCalendarMailboxes() const
{
    // Gives distinct accounts by address, in the order of their first checked calendar; refs with
    // a null mailbox are skipped.
    QList<TMailboxEntry *> accounts;
    QStringList seen;
    for (const TCalRef &ref : CheckedCalendarRefs())
        if (ref.Mailbox && !seen.contains(ref.Mailbox->Email)) {
            seen << ref.Mailbox->Email;
            accounts << ref.Mailbox;
        }
    return accounts;
}

void TMainCalendar::SaveCheckedCalendars()
{
    QStringList keys;
    for (const TCalRef &ref : CheckedCalendarRefs())
        keys << CalendarKey(ref.Mailbox ? ref.Mailbox->Email : QString(), ref.CalendarId);
    // Stores one key per checked calendar, then saves the settings; a failed save is reported
    // through the dialog service.
    AppSettings::CalendarCheckedMailboxes.Set(WriteCalendarList(keys));
    SaveAppSettingsOrTell(Main.Services().DialogService());
}

QList<TCalendarArea::TCalendarChoice> TMainCalendar::CalendarChoices() const
{
    // Every calendar line, checked or not, with its displayed text as the caption.
    QList<TCalendarChoice> choices;
    const QTreeWidget *tree = Main.tvCalendarMailboxes;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *node = tree->topLevelItem(i);
        TCalendarChoice choice;
        choice.Caption = node->text(0);
        if (GetCalendarNodeTarget(node, choice.Mailbox, choice.CalendarId))
            choices << choice;
    }
    return choices;
}

TCalendarArea::TCalendarChoice TMainCalendar::SelectedCalendarTarget() const
{
    // Stays empty (null mailbox, empty id and caption) when the current item is not a calendar
    // line.
    TCalendarChoice choice;
    const QTreeWidgetItem *node = Main.tvCalendarMailboxes->currentItem();
    if (GetCalendarNodeTarget(node, choice.Mailbox, choice.CalendarId))
        choice.Caption = node->text(0);
    return choice;
}

// ---- Colours --------------------------------------------------------------

void TMainCalendar::AssignAccountColors()
{
    QStringList addresses;
    // Colours are recomputed from the addresses of accounts with at least one checked calendar.
    for (const TMailboxEntry *e : CheckedCalendarMailboxes())
        addresses << e->Email;
    FCalendarMailboxColors = CalendarAccountColors(addresses);
}

QColor TMainCalendar::CalendarColor(const QString &AAddress, const QString &ACalendarId) const
{
    const int color = CalendarColorValue(AAddress, ACalendarId, FCalendarMailboxColors);
    // kNoCalendarColor means no colour is known, so the palette's button colour is used.
    return color == kNoCalendarColor ? Main.palette().color(QPalette::Button) : FromTColor(color);
}

QColor TMainCalendar::EventColor(const TCalEventRow &AEvent) const
{
    return CalendarColor(AEvent.Mailbox ? AEvent.Mailbox->Email : QString(), AEvent.CalendarId);
}

QColor ContrastColorFor(const QColor &AColor)
{
    // ContrastTextColor gets the RGB value without alpha; a result of 0xFFFFFFFF gives white text
    // and anything else gives black.
    return ContrastTextColor(AColor.rgb() & 0xFFFFFF) == 0xFFFFFFFFu ? QColor(Qt::white) : QColor(Qt::black);
}

// ---- Mouse and menu -------------------------------------------------------

bool TMainCalendar::tvCalendarMailboxesMouseDown(QMouseEvent *AEvent)
{
    // Returns true when the press is consumed (any right click) and false to let the tree handle
    // it as well.
    QTreeWidget *tree = Main.tvCalendarMailboxes;
    QTreeWidgetItem *node = tree->itemAt(AEvent->position().toPoint());
    if (AEvent->button() == Qt::RightButton) {
        // A right click off a calendar line is consumed without a menu.
        if (!IsCalendarNode(node))
            return true;
        tree->setCurrentItem(node);
        TMailboxEntry *entry = NodeMailbox(node);
        int own = 0;
        // "Couleur automatique" is offered only when this calendar has its own colour.
        const bool hasOwnColour =
            entry && GetCalendarColorOverride(entry->Email, node->data(0, kCalendarIdRole).toString(), own);
        pmCalendarFavorite->clear();
        pmCalendarFavorite->addAction(QStringLiteral("Synchroniser"), this, [this] { SyncCalendarMenuClick(); });
        pmCalendarFavorite->addSeparator();
        pmCalendarFavorite->addAction(QStringLiteral("Changer la couleur..."), this,
                                      [this] { ChangeCalendarColorMenuClick(); });
        if (hasOwnColour)
            pmCalendarFavorite->addAction(QStringLiteral("Couleur automatique"), this,
                                          [this] { ResetCalendarColorMenuClick(); });
        pmCalendarFavorite->popup(AEvent->globalPosition().toPoint());
        return true;
    }
    if (AEvent->button() != Qt::LeftButton || !IsCalendarNode(node))
        return false;
    const int textLeft = tree->visualItemRect(node).left();
    const int x = AEvent->position().toPoint().x();
    // Toggles only within kCheckZoneWidth of the item's left edge. With a left edge at 0, x 0 to
    // 31 toggles and x 32 only selects.
    if (x < textLeft || x >= textLeft + kCheckZoneWidth)
        return false;
    SetCalendarNodeChecked(node, !NodeChecked(node));
    SaveCheckedCalendars();
    // Another set of calendars: the search results give way to the view.
    ClearCalendarSearch();
    RefreshCalendarView();
    return false; // the press also selects the line
}

void TMainCalendar::SyncCalendarMenuClick()
{
    TMailboxEntry *entry = NodeMailbox(Main.tvCalendarMailboxes->currentItem());
    if (!IsCalendarNode(Main.tvCalendarMailboxes->currentItem()) || !entry)
        return;
    TWaitCursor wait;
    // Clearing the loaded flag makes RebuildCalendarTree reload this account's list in the
    // background. RefreshCalendarView runs right away with the tree as it stands.
    entry->CalendarsLoaded = false;
    RebuildCalendarTree();
    RefreshCalendarView();
}

void TMainCalendar::ChangeCalendarColorMenuClick()
{
    const QTreeWidgetItem *node = Main.tvCalendarMailboxes->currentItem();
    TMailboxEntry *entry = nullptr;
    QString calendarId;
    if (!GetCalendarNodeTarget(node, entry, calendarId) || !entry)
        return;
    int own = kNoCalendarColor;
    // The calendar's own colour is the starting colour only when it fits in 24 bits; otherwise the
    // colour now shown is used.
    const bool hasOwn = GetCalendarColorOverride(entry->Email, calendarId, own) && own >= 0 && own <= 0xFFFFFF;
    QColorDialog dialog(hasOwn ? FromTColor(own) : CalendarColor(entry->Email, calendarId), &Main);
    dialog.setObjectName(QStringLiteral("dlgCalendarColor"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    const int color = ToTColor(dialog.selectedColor());
    // Written through RunSettingsWriteOrTell, which reports a failure; the tree and calendar body
    // are then repainted so the new colour shows.
    RunSettingsWriteOrTell([&] { SetCalendarColorOverride(entry->Email, calendarId, color); },
                           Main.Services().DialogService());
    Main.tvCalendarMailboxes->viewport()->update();
    pbCalendarBody->update();
}

void TMainCalendar::ResetCalendarColorMenuClick()
{
    TMailboxEntry *entry = nullptr;
    QString calendarId;
    if (!GetCalendarNodeTarget(Main.tvCalendarMailboxes->currentItem(), entry, calendarId) || !entry)
        return;
    // Without its own colour, the calendar goes back to the colour CalendarColorValue derives from
    // the account.
    RunSettingsWriteOrTell([&] { ClearCalendarColorOverride(entry->Email, calendarId); },
                           Main.Services().DialogService());
    Main.tvCalendarMailboxes->viewport()->update();
    pbCalendarBody->update();
}

void TMainCalendar::btnCalManageCalendarsClick()
{
    // The picker is offered every account, including those with REST access disabled; the tree is
    // rebuilt after it closes.
    QList<TMailboxEntry *> accounts;
    for (const auto &e : S.FMailboxes)
        accounts << e.get();
    TfrmCalendarPicker::Execute(&accounts);
    RebuildCalendarTree();
    RefreshCalendarView();
}
