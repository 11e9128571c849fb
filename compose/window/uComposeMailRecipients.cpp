// The compose window's header: the sender line, the three rows of recipient
// chips with their edits, the subject, and the suggestions popup.

#include "uComposeMail.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "EwsClient.h"
#include "GraphClient.h"
#include "uCollectedContacts.h"
#include "uContactsStore.h"
#include "uMailboxTypes.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QTimer>
#include <memory>

namespace {

// Header geometry in pixels. Captions start at x 8 and are 76 − 8 − 4 = 64 wide. Fields start at x
// 76 and end 12 pixels from the right edge, and rows are 8 apart.
constexpr int kCaptionLeft = 8;
constexpr int kFieldLeft = 76;
constexpr int kRightMargin = 12;
constexpr int kTopMargin = 10;
constexpr int kRowGap = 8;
// The height that chip-row captions are centred on, and the cap for the edit's height inside a
// chip row.
constexpr int kLineHeight = 22;
constexpr int kFieldHeight = 24;
// The popup is 130 high and at least 260 wide, with every item 15 high.
constexpr int kPopupHeight = 130;
constexpr int kPopupMinWidth = 260;
constexpr int kPopupItemHeight = 15;
const QColor kChipColour(230, 239, 244);
const QColor kFrameColour(196, 196, 196);
// Property names set on each chip's remove label, so that eventFilter can tell which row and chip
// were clicked.
const char *const kChipRow = "tolvChipRow";
const char *const kChipIndex = "tolvChipIndex";

class TFromLineDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // Alias lines in blue, unless selected.
    void initStyleOption(QStyleOptionViewItem *AOption, const QModelIndex &AIndex) const override
    {
        QStyledItemDelegate::initStyleOption(AOption, AIndex);
        // The alias flag is read from UserRole + 1. Selected lines keep the style's colours so
        // they stay readable.
        if (AIndex.data(Qt::UserRole + 1).toBool() && !(AOption->state & QStyle::State_Selected))
            AOption->palette.setColor(QPalette::Text, QColor(0, 0, 255));
    }
};

void PlaceCaption(QLabel *ACaption, int ATop, int AHeight)
{
    // Centres the caption vertically: a 16-pixel label on a row at top 44 of height 22 goes to y
    // 47.
    const int h = ACaption->sizeHint().height();
    ACaption->setGeometry(kCaptionLeft, ATop + (AHeight - h) / 2, kFieldLeft - kCaptionLeft - 4, h);
}

} // namespace

// ---- Building --------------------------------------------------------------------------

QWidget *TfrmCompose::BuildHeader()
{
    pnlHeader = new QWidget(this);
    pnlHeader->setObjectName(QStringLiteral("pnlHeader"));
    pnlHeader->setFixedHeight(156);
    // The header's resize events go to eventFilter, which reflows all three chip rows.
    pnlHeader->installEventFilter(this);

    lblFromCaption = new QLabel(QStringLiteral("De :"), pnlHeader);
    lblFromCaption->setObjectName(QStringLiteral("lblFromCaption"));
    cboFrom = new QComboBox(pnlHeader);
    cboFrom->setObjectName(QStringLiteral("cboFrom"));
    cboFrom->setItemDelegate(new TFromLineDelegate(cboFrom));
    // Disabled until the window knows its lines.
    cboFrom->setEnabled(false); // until the window knows its lines

    // The array index is the row number used throughout: 0 To, 1 Cc, 2 Bcc.
    const struct
    {
        const char *Caption, *Panel, *Edit, *Text;
        QLabel **CaptionLabel;
        QWidget **PanelWidget;
        QLineEdit **EditWidget;
    } rows[3] = {
        {"lblToCaption", "pnlToChips", "edtTo", "A :", &lblToCaption, &pnlToChips, &edtTo},
        {"lblCcCaption", "pnlCcChips", "edtCc", "Cc :", &lblCcCaption, &pnlCcChips, &edtCc},
        {"lblBccCaption", "pnlBccChips", "edtBcc", "Cci :", &lblBccCaption, &pnlBccChips, &edtBcc},
    };
    for (int i = 0; i < 3; ++i) {
        // The frame first, so that it stays behind its row.
        auto *frame = new QFrame(pnlHeader);
        frame->setObjectName(QStringLiteral("shpRecipientFrame%1").arg(i));
        frame->setAutoFillBackground(true);
        frame->setBackgroundRole(QPalette::Window);
        // Kept per row so UpdateRecipientFrames can wrap each panel.
        FRecipientFrames[i] = frame;
        auto *caption = new QLabel(QString::fromUtf8(rows[i].Text), pnlHeader);
        caption->setObjectName(QString::fromLatin1(rows[i].Caption));
        *rows[i].CaptionLabel = caption;
        auto *panel = new QWidget(pnlHeader);
        panel->setObjectName(QString::fromLatin1(rows[i].Panel));
        panel->setAutoFillBackground(true);
        panel->setBackgroundRole(QPalette::Base);
        *rows[i].PanelWidget = panel;
        // The edit is a child of the chip panel. RebuildRecipientChips deletes every other widget
        // child but keeps it.
        auto *edit = new QLineEdit(panel);
        edit->setObjectName(QString::fromLatin1(rows[i].Edit));
        edit->setFrame(false);
        // Keys and focus changes of the edit go to eventFilter.
        edit->installEventFilter(this);
        *rows[i].EditWidget = edit;
        // Each edit reports its own row through the captured index.
        connect(edit, &QLineEdit::textChanged, this, [this, i] { RecipientEditChange(i); });
    }
    lblSubjectCaption = new QLabel(QStringLiteral("Sujet :"), pnlHeader);
    lblSubjectCaption->setObjectName(QStringLiteral("lblSubjectCaption"));
    edtSubject = new QLineEdit(pnlHeader);
    edtSubject->setObjectName(QStringLiteral("edtSubject"));
    // Tab moves between the edits and the subject, skipping the chip widgets.
    setTabOrder(edtTo, edtCc);
    setTabOrder(edtCc, edtBcc);
    setTabOrder(edtBcc, edtSubject);
    UpdateRecipientFrames();
    return pnlHeader;
}

void TfrmCompose::SetRecipientsFromTexts(const QString &ATo, const QString &ACc, const QString &ABcc)
{
    // Replaces the chips of all three rows. pnlHeaderResize then rebuilds every row at the current
    // width.
    FChips[0] = ChipsFromText(ATo);
    FChips[1] = ChipsFromText(ACc);
    FChips[2] = ChipsFromText(ABcc);
    pnlHeaderResize();
}

// ---- Rows --------------------------------------------------------------------------------

int TfrmCompose::RecipientRowOf(const QObject *AEdit) const
{
    // Anything that is not the Cc or Bcc edit, null included, counts as row 0. RowEdit, RowPanel
    // and the chip lookups fall back to row 0 the same way.
    if (AEdit == edtCc)
        return 1;
    if (AEdit == edtBcc)
        return 2;
    return 0;
}

QLineEdit *TfrmCompose::RowEdit(int ARow) const
{
    return ARow == 1 ? edtCc : ARow == 2 ? edtBcc : edtTo;
}

QWidget *TfrmCompose::RowPanel(int ARow) const
{
    return ARow == 1 ? pnlCcChips : ARow == 2 ? pnlBccChips : pnlToChips;
}

TRecipientChips &TfrmCompose::RowChips(int ARow)
{
    // Any row other than 1 or 2 maps to 0, so the index into FChips stays within 0..2.
    return FChips[ARow == 1 || ARow == 2 ? ARow : 0];
}

const TRecipientChips &TfrmCompose::Chips(int ARow) const
{
    return FChips[ARow == 1 || ARow == 2 ? ARow : 0];
}

QStringList TfrmCompose::RecipientAddresses(int ARow) const
{
    // Includes the text still pending in the row's edit, not only its chips.
    return ::RecipientAddresses(Chips(ARow), RowEdit(ARow)->text());
}

void TfrmCompose::RebuildRecipientChips(int ARow)
{
    QWidget *panel = RowPanel(ARow);
    QLineEdit *edit = RowEdit(ARow);
    const QObjectList children = panel->children(); // a copy: deleting changes the list
    // Only widgets are deleted; the edit stays.
    for (QObject *child : children)
        if (child != edit && child->isWidgetType())
            delete child;
    const TRecipientChips &chips = RowChips(ARow);
    const QFontMetrics metrics(panel->font());
    QList<int> widths;
    for (const TRecipientChip &c : chips)
        widths << metrics.horizontalAdvance(c.DisplayText);
    // The edit is never taller than a chip line.
    const int editHeight = std::min(edit->sizeHint().height(), kLineHeight);
    // LayoutChipRow places the chips in the panel's current width and returns the edit's place and
    // the panel's height.
    const TChipRowLayout layout = LayoutChipRow(widths, panel->width(), editHeight);
    QFont bold = panel->font();
    bold.setBold(true);
    for (int i = 0; i < chips.size(); ++i) {
        const TRecipientChipPlace &place = layout.Chips[i];
        auto *chip = new QFrame(panel);
        chip->setObjectName(QStringLiteral("chip"));
        chip->setAutoFillBackground(true);
        // The chip fills with its own palette's Window colour set just below.
        chip->setBackgroundRole(QPalette::Window); // not the row's white
        QPalette pal = chip->palette();
        pal.setColor(QPalette::Window, kChipColour);
        chip->setPalette(pal);
        chip->setGeometry(place.Chip);
        auto *text = new QLabel(chips[i].DisplayText, chip);
        text->setObjectName(QStringLiteral("chipText"));
        text->setToolTip(chips[i].Email);
        text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        text->setGeometry(place.Label);
        auto *remove = new QLabel(QStringLiteral(" x "), chip);
        remove->setObjectName(QStringLiteral("chipRemove"));
        remove->setFont(bold);
        remove->setCursor(Qt::PointingHandCursor);
        remove->setToolTip(QStringLiteral("Retirer ") + chips[i].Email);
        remove->setAlignment(Qt::AlignCenter);
        remove->setGeometry(place.Remove);
        // Lets a click on the label be matched back to this row and chip.
        remove->setProperty(kChipRow, ARow);
        remove->setProperty(kChipIndex, i);
        remove->installEventFilter(this);
        // Children made after their parent is visible stay hidden until shown.
        chip->show();
    }
    edit->setGeometry(layout.Edit);
    panel->setFixedHeight(layout.Height);
    // The panel's height may have changed, so the rows below it move.
    LayoutHeader();
}

void TfrmCompose::LayoutHeader()
{
    // Kept at 1 or more, so a narrow window never yields a negative width.
    const int width = std::max(pnlHeader->width() - kFieldLeft - kRightMargin, 1);
    cboFrom->setGeometry(kFieldLeft, kTopMargin, width, kFieldHeight);
    PlaceCaption(lblFromCaption, kTopMargin, kFieldHeight);
    // Rows stack from 10 + 24 + 8 + 2 = 44. With a To panel 24 high, Cc starts at 44 + 24 + 8 =
    // 76. The subject sits after Bcc, and the header ends 24 + 8 below it.
    int top = kTopMargin + kFieldHeight + kRowGap + 2;
    QLabel *captions[3] = {lblToCaption, lblCcCaption, lblBccCaption};
    for (int row = 0; row < 3; ++row) {
        QWidget *panel = RowPanel(row);
        panel->setGeometry(kFieldLeft, top, width, panel->height());
        PlaceCaption(captions[row], top, kLineHeight);
        top += panel->height() + kRowGap;
    }
    edtSubject->setGeometry(kFieldLeft, top, width, kFieldHeight);
    PlaceCaption(lblSubjectCaption, top, kFieldHeight);
    pnlHeader->setFixedHeight(top + kFieldHeight + kRowGap);
    UpdateRecipientFrames();
}

void TfrmCompose::UpdateRecipientFrames()
{
    const qreal dpi = pnlHeader->logicalDpiX();
    // The scale follows the 96-dpi base: 96 dpi gives 1, 192 gives 2, and 120 rounds 1.25 down to
    // 1.
    const int s = std::max(1, qRound(dpi / 96.0));
    for (int row = 0; row < 3; ++row) {
        QFrame *frame = FRecipientFrames[row];
        QPalette pal = frame->palette();
        pal.setColor(QPalette::Window, kFrameColour);
        frame->setPalette(pal);
        // The frame's colour shows in the s pixels around the white row.
        frame->setGeometry(RowPanel(row)->geometry().adjusted(-s, -s, s, s));
        // Lowered behind its panel and caption.
        frame->lower();
    }
}

void TfrmCompose::pnlHeaderResize()
{
    // Rebuilding calls LayoutHeader, which sets the header's height. That can send another resize
    // back here, and the flag stops the recursion.
    if (FRebuildingHeaderChips)
        return;
    FRebuildingHeaderChips = true;
    const int width = std::max(pnlHeader->width() - kFieldLeft - kRightMargin, 1);
    for (int row = 0; row < 3; ++row) {
        // Panels take the new width before the rebuild, so the chip layout uses it.
        RowPanel(row)->resize(width, RowPanel(row)->height());
        RebuildRecipientChips(row);
    }
    FRebuildingHeaderChips = false;
}

// ---- Typing ---------------------------------------------------------------------------------

void TfrmCompose::RecipientEditChange(int ARow)
{
    // Set while this method replaces the edit's text, so the change that setText causes is
    // ignored.
    if (FSettingEditText)
        return;
    QLineEdit *edit = RowEdit(ARow);
    TPastedRecipients pasted;
    if (SplitPastedRecipients(edit->text(), pasted)) {
        // Each complete pasted item becomes a chip, with its text used as both name and address.
        // What is left stays in the edit, with the cursor at its end.
        for (const QString &item : pasted.Chips)
            RowChips(ARow).append({item, item});
        FSettingEditText = true;
        edit->setText(pasted.Rest);
        edit->setCursorPosition(int(pasted.Rest.size()));
        FSettingEditText = false;
        RebuildRecipientChips(ARow);
    }
    FAutocompleteEdit = edit;
    // Restarted on every change, so the search runs only once typing pauses for the timer's
    // interval.
    tmrAutocomplete->start();
}

// Returns true when the key is consumed. Separators are checked before the popup keys, so ";"
// commits even while suggestions are shown.
bool TfrmCompose::RecipientEditKey(int ARow, QKeyEvent *AEvent)
{
    QLineEdit *edit = RowEdit(ARow);
    if (AEvent->text() == QLatin1String(";") || AEvent->text() == QLatin1String(",")) {
        CommitTypedRecipient(ARow);
        return true;
    }
    if (lbAutocomplete->isVisible()) {
        if (AEvent->key() == Qt::Key_Down) {
            // Down moves the focus into the popup, selecting the first suggestion when there is
            // one.
            if (lbAutocomplete->count() > 0)
                lbAutocomplete->setCurrentRow(0);
            lbAutocomplete->setFocus();
            return true;
        }
        if (AEvent->key() == Qt::Key_Escape) {
            HideAutocomplete();
            return true;
        }
    }
    if (AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter) {
        CommitTypedRecipient(ARow);
        return true;
    }
    // Only on an empty edit with the cursor at 0 does Backspace remove the last chip. With no
    // chips left, the key goes on to the edit.
    if (AEvent->key() == Qt::Key_Backspace && edit->text().isEmpty() && edit->cursorPosition() == 0) {
        if (RowChips(ARow).isEmpty())
            return false;
        RowChips(ARow).removeLast();
        RebuildRecipientChips(ARow);
        return true;
    }
    return false;
}

void TfrmCompose::CommitTypedRecipient(int ARow)
{
    QLineEdit *edit = RowEdit(ARow);
    const QString text = edit->text().trimmed();
    if (text.isEmpty())
        return;
    // Text without "@" is first tried as a contact group name in the cached groups of this
    // mailbox. A found group adds its members instead of the text.
    if (!text.contains(u'@')) {
        const QList<TEwsDistList> groups = ContactGroupCache().Groups(FUserEmail);
        if (const TEwsDistList *group = FindGroupByName(groups, text)) {
            AddGroupMembersAsChips(ARow, group->Members);
            edit->clear();
            HideAutocomplete();
            edit->setFocus();
            return;
        }
    }
    // Any other text becomes a chip as typed, with its text used as both name and address.
    RowChips(ARow).append({text, text});
    edit->clear();
    HideAutocomplete();
    RebuildRecipientChips(ARow);
    edit->setFocus();
}

void TfrmCompose::AddGroupMembersAsChips(int ARow, const QList<TEwsContactRef> &AMembers)
{
    // AddGroupMembersAsChips rebuilds the row itself, so CommitTypedRecipient's group path does
    // not.
    AddGroupMembers(RowChips(ARow), AMembers);
    RebuildRecipientChips(ARow);
}

void TfrmCompose::RemoveChip(int ARow, int AIndex)
{
    TRecipientChips &chips = RowChips(ARow);
    // A queued removal may arrive after the row changed, so the index is checked against the
    // current list.
    if (AIndex < 0 || AIndex >= chips.size())
        return;
    chips.removeAt(AIndex);
    RebuildRecipientChips(ARow);
}

void TfrmCompose::RecipientEditEnter()
{
    // Enter in a recipient edit commits the text; it never sends.
    btnSend->setDefault(false);
    // Refreshes the group cache while the user types, so a group name can be found when it is
    // committed.
    PrefetchContactGroups();
}

void TfrmCompose::RecipientEditExit()
{
    QPointer<TfrmCompose> self(this);
    // Deferred one pass of the event loop, so that focusWidget already reports where the focus
    // went.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        QWidget *focus = QApplication::focusWidget();
        if (focus != self->lbAutocomplete)
            self->HideAutocomplete();
        // Send becomes the default again only when the focus has left all three edits and the
        // popup.
        if (focus != self->edtTo && focus != self->edtCc && focus != self->edtBcc && focus != self->lbAutocomplete)
            self->btnSend->setDefault(true);
    });
}

bool TfrmCompose::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // Local files are required for both DragEnter and Drop, so other drags are refused. Only Drop
    // attaches.
    if (AWatched == pnlAttachList && (AEvent->type() == QEvent::DragEnter || AEvent->type() == QEvent::Drop)) {
        auto *drop = static_cast<QDropEvent *>(AEvent);
        QStringList paths;
        if (drop->mimeData())
            for (const QUrl &url : drop->mimeData()->urls())
                if (url.isLocalFile() && !url.toLocalFile().isEmpty())
                    paths << url.toLocalFile();
        if (paths.isEmpty())
            return false;
        drop->acceptProposedAction();
        if (AEvent->type() == QEvent::Drop)
            for (const QString &path : paths)
                AttachFile(path);
        return true;
    }
    if (AWatched == pnlHeader && AEvent->type() == QEvent::Resize) {
        pnlHeaderResize();
        // Returns false so the header still receives its own resize.
        return false;
    }
    if (sbAttachments && AWatched == sbAttachments->viewport() && AEvent->type() == QEvent::Resize) {
        const auto *resize = static_cast<QResizeEvent *>(AEvent);
        // One rebuild for the resizes of one pass of the event loop (a
        // dragged window edge sends many).
        if (resize->size().width() != resize->oldSize().width() && !FAttachments.isEmpty() && !FAttachRelayoutQueued) {
            FAttachRelayoutQueued = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    FAttachRelayoutQueued = false;
                    RebuildAttachmentList();
                },
                Qt::QueuedConnection);
        }
        return false;
    }
    // Routes the three recipient edits' events to their row's handlers.
    if (AWatched == edtTo || AWatched == edtCc || AWatched == edtBcc) {
        const int row = RecipientRowOf(AWatched);
        switch (AEvent->type()) {
        case QEvent::KeyPress:
            return RecipientEditKey(row, static_cast<QKeyEvent *>(AEvent));
        case QEvent::ShortcutOverride: {
            // Enter and Escape stay with the edit while it handles them.
            auto *key = static_cast<QKeyEvent *>(AEvent);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter
                || (key->key() == Qt::Key_Escape && lbAutocomplete->isVisible()))
                AEvent->accept();
            return false;
        }
        case QEvent::FocusIn:
            RecipientEditEnter();
            return false;
        case QEvent::FocusOut:
            RecipientEditExit();
            return false;
        default:
            return false;
        }
    }
    if (AWatched == lbAutocomplete) {
        if (AEvent->type() == QEvent::KeyPress)
            return AutocompleteKey(static_cast<QKeyEvent *>(AEvent));
        if (AEvent->type() == QEvent::FocusOut)
            RecipientEditExit();
        return false;
    }
    // Only the chip remove labels carry the index property.
    if (AEvent->type() == QEvent::MouseButtonRelease && AWatched->property(kChipIndex).isValid()) {
        const int row = AWatched->property(kChipRow).toInt();
        const int index = AWatched->property(kChipIndex).toInt();
        // The chip goes after this event: its widgets are rebuilt.
        QMetaObject::invokeMethod(this, [this, row, index] { RemoveChip(row, index); }, Qt::QueuedConnection);
        return true;
    }
    // Every other object goes to the dialog's default filter.
    return QDialog::eventFilter(AWatched, AEvent);
}

// ---- Suggestions -----------------------------------------------------------------------------

void TfrmCompose::tmrAutocompleteTimer()
{
    // Runs the search in two steps. Local matches (collected contacts, the contact cache and the
    // cached groups) show at once. A background job then adds the people search and refreshes the
    // group cache, and its completion shows the merged list.
    tmrAutocomplete->stop();
    QLineEdit *edit = FAutocompleteEdit;
    if (!edit)
        return;
    const QString token = edit->text().trimmed();
    // Tokens shorter than the minimum hide the popup.
    if (token.size() < kAutocompleteMinChars) {
        HideAutocomplete();
        return;
    }
    // Each run takes a new number. A completion whose number is no longer current is dropped.
    const int seq = ++FAutocompleteSeq;
    const TNameEmails local = CollectedMatches(SearchCollectedContacts(token, kAutocompleteMax))
                              + ContactCacheMatches(GetContactsForMailbox(FUserEmail), token);
    ShowAutocomplete(edit, local + GroupMatches(ContactGroupCache().Groups(FUserEmail), token));

    // The slow sources: the people search on a client of its own, and the
    // contact groups.
    struct TSearch
    {
        QString Token, Mailbox;
        std::unique_ptr<TGraphClient> Graph;
        TEwsClient *Ews = nullptr;
        TNameEmails People;
    };
    auto search = std::make_shared<TSearch>();
    search->Token = token;
    search->Mailbox = FUserEmail;
    if (TGraphClient *client = GraphClient())
        search->Graph = client->CreateTwin();
    search->Ews = CurrentEwsClient();
    QPointer<TfrmCompose> self(this);
    QPointer<QLineEdit> searched(edit);
    RunComposeJob(
        [search] {
            if (search->Graph) {
                try {
                    const TGraphJsonPtr answer = search->Graph->GetPeople(search->Mailbox, search->Token,
                                                                         kAutocompleteMax);
                    if (answer)
                        search->People = PeopleMatches(*answer);
                } catch (...) {
                    // No people search results.
                }
                search->Graph.reset();
            }
            // The group cache is refreshed through the mailbox's EWS client, when one exists.
            if (search->Ews)
                ContactGroupCache().Refresh(search->Mailbox, [search] {
                    return search->Ews->GetDistributionLists(search->Mailbox);
                });
        },
        [self, searched, seq, local, search] {
            // A newer search, another edit or a closed window: dropped.
            if (!self || !searched || self->FAutocompleteSeq != seq || self->FAutocompleteEdit != searched)
                return;
            const TNameEmails groups = GroupMatches(ContactGroupCache().Groups(search->Mailbox), search->Token);
            // The merge reuses the local matches from the first step and reads the groups again,
            // now refreshed.
            self->ShowAutocomplete(searched, MergeAutocompleteMatches(local, groups, search->People));
        });
}

void TfrmCompose::ShowAutocomplete(QLineEdit *AEdit, const TNameEmails &AMatches)
{
    // An empty list hides the popup instead of showing it empty.
    if (AMatches.isEmpty()) {
        HideAutocomplete();
        return;
    }
    // Kept so that a popup row maps to its match in AcceptAutocompleteMatch.
    FAutocompleteMatches = AMatches;
    lbAutocomplete->clear();
    for (const TNameEmail &m : AMatches) {
        auto *item = new QListWidgetItem(AutocompleteLine(m), lbAutocomplete);
        item->setSizeHint(QSize(0, kPopupItemHeight));
    }
    // Placed just below the edit, in the window's coordinates.
    const QPoint at = AEdit->mapTo(this, QPoint(0, AEdit->height()));
    lbAutocomplete->setGeometry(at.x(), at.y(), std::max(AEdit->width(), kPopupMinWidth), kPopupHeight);
    // No row is current, so Enter in the edit commits the typed text rather than a suggestion.
    lbAutocomplete->setCurrentRow(-1);
    lbAutocomplete->clearSelection();
    lbAutocomplete->show();
    lbAutocomplete->raise();
}

void TfrmCompose::HideAutocomplete()
{
    // Stopping the timer keeps a pending run from reopening the popup.
    tmrAutocomplete->stop();
    lbAutocomplete->hide();
}

void TfrmCompose::AcceptAutocompleteMatch()
{
    // With nothing selected the row is -1, and nothing is accepted.
    const int index = lbAutocomplete->currentRow();
    QLineEdit *edit = FAutocompleteEdit;
    if (index < 0 || index >= FAutocompleteMatches.size() || !edit)
        return;
    const TNameEmail match = FAutocompleteMatches[index];
    // The row is that of the edit the popup was opened for.
    const int row = RecipientRowOf(edit);
    // A group adds its members; a person adds one chip with its name and address.
    if (match.IsGroup()) {
        AddGroupMembersAsChips(row, match.Members);
        edit->clear();
        HideAutocomplete();
    } else {
        RowChips(row).append({match.Name, match.Email});
        edit->clear();
        HideAutocomplete();
        RebuildRecipientChips(row);
    }
    edit->setFocus();
}

bool TfrmCompose::AutocompleteKey(QKeyEvent *AEvent)
{
    if (AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter) {
        AcceptAutocompleteMatch();
        return true;
    }
    if (AEvent->key() == Qt::Key_Escape) {
        HideAutocomplete();
        // Escape returns the focus to the edit the suggestions were for.
        if (FAutocompleteEdit)
            FAutocompleteEdit->setFocus();
        return true;
    }
    return false;
}

void TfrmCompose::PrefetchContactGroups()
{
    TEwsClient *ews = CurrentEwsClient();
    if (!ews)
        return;
    const QString mailbox = FUserEmail;
    // The job has no completion; the cache is read later by commits and searches.
    RunComposeJob([ews, mailbox] { ContactGroupCache().Refresh(mailbox, [ews, mailbox] { return ews->GetDistributionLists(mailbox); }); },
                  {});
}
