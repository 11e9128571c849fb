// The reading pane's category chips (add box, one coloured chip per
// category with its remove cross) and the category change on the server;
// the answer to a Microsoft 365 meeting invitation.

#include "EwsClient.h"
#include "uImapBusy.h"
#include "GraphClient.h"
#include "uImapClient.h"
#include "uBackgroundTasks.h"
#include "uMain.h"
#include "uMessageBox.h"
#include "uMessageList.h"
#include "uMessageListLogic.h"
#include "uMessageListView.h"
#include "uPaneAttachments.h"
#include "uPermissions.h"
#include "uReadingLogic.h"
#include "uReadingPane.h"
#include "uSaveExport.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>

namespace {

// Object name given to every chip. RebuildPreviewCategoryChips and LayoutPreviewCategoryChips find
// the chips by this name among the panel's direct children only, so widgets nested inside a chip
// are never picked up.
const char kChipName[] = "prevCategoryChip";
// Dynamic property that holds the category name shown by a chip.
const char kCategoryProperty[] = "category";
// Dynamic property that holds the chip's measured text width in pixels. It is written at build
// time and read back by the layout, so a resize does not measure the text again.
const char kTextWidthProperty[] = "textWidth";

// Drops the alpha byte and prints the low 24 bits as six zero-padded hex digits. For example,
// 0xFFC0C0C0 gives "#c0c0c0" and 0xFF0000FF gives "#0000ff".
QString CssColor(uint32_t AArgb)
{
    return QStringLiteral("#%1").arg(AArgb & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}


} // namespace

// Rebuilds every chip from FPreviewCategories, lays the chips out, then refills the add box with
// the categories the message does not already carry. It is called again after each successful add,
// remove or outside change.
void TReadingPane::RebuildPreviewCategoryChips()
{
    if (!pnlPrevCategories)
        return;
    // Deleting a chip also deletes its label and cross, because Qt parents delete their children.
    const QList<QWidget *> old = pnlPrevCategories->findChildren<QWidget *>(QString::fromLatin1(kChipName),
                                                                            Qt::FindDirectChildrenOnly);
    for (qsizetype i = old.size() - 1; i >= 0; --i)
        delete old[i];

    const QStringList categories = SplitCategoryList(FPreviewCategories);
    const QFontMetrics metrics(pnlPrevCategories->font());
    for (const QString &name : categories) {
        // Opaque light grey, used for a category that has no entry in S.FCategoryColors.
        uint32_t colour = 0xFFC0C0C0u;
        if (auto it = S.FCategoryColors.constFind(name); it != S.FCategoryColors.constEnd())
            colour = *it;
        // ContrastTextColor picks the text colour from the chip colour. The same colour is used
        // for both the label and the cross.
        const QString text = CssColor(ContrastTextColor(colour));
        auto *chip = new QWidget(pnlPrevCategories);
        chip->setObjectName(QString::fromLatin1(kChipName));
        chip->setProperty(kCategoryProperty, name);
        // Measured with the panel's font, the same font the layout works in.
        chip->setProperty(kTextWidthProperty, metrics.horizontalAdvance(name));
        chip->setAttribute(Qt::WA_StyledBackground, true);
        // The ID selector keeps the background on the chip itself and off its children.
        // WA_StyledBackground is needed for a plain QWidget to paint a style-sheet background at
        // all.
        chip->setStyleSheet(QStringLiteral("#%1{background:%2;}").arg(QString::fromLatin1(kChipName), CssColor(colour)));
        auto *label = new QLabel(name, chip);
        label->setTextFormat(Qt::PlainText);
        label->setStyleSheet(QStringLiteral("background:transparent;color:%1;").arg(text));
        auto *cross = new QPushButton(QStringLiteral(" x "), chip);
        cross->setObjectName(QStringLiteral("chipDelete"));
        cross->setFlat(true);
        cross->setCursor(Qt::PointingHandCursor);
        cross->setToolTip(name);
        cross->setFocusPolicy(Qt::NoFocus);
        cross->setStyleSheet(
            QStringLiteral("QPushButton{border:none;background:transparent;font-weight:bold;color:%1;padding:0;}").arg(text));
        // The name is captured by value, so the cross always removes the category its chip was
        // built for, even after FPreviewCategories changes.
        QObject::connect(cross, &QPushButton::clicked, this, [this, name] { PrevCategoryDeleteClick(name); });
        chip->show();
    }
    LayoutPreviewCategoryChips();

    // The add box offers categories drawn from every key of S.FCategoryColors.
    QStringList known;
    for (auto it = S.FCategoryColors.constBegin(); it != S.FCategoryColors.constEnd(); ++it)
        known.append(it.key());
    // Without the blocker, clear, addItem and setCurrentIndex would emit index changes into
    // cboAddCategoryChange. Index 0 is the "+ Ajouter..." prompt, which cboAddCategoryChange
    // ignores.
    const QSignalBlocker block(cboAddCategory);
    cboAddCategory->clear();
    cboAddCategory->addItem(QStringLiteral("+ Ajouter..."));
    cboAddCategory->addItems(AddableCategories(known, categories));
    cboAddCategory->setCurrentIndex(0);
}

// Places the chips in rows across the panel. The places come back in the same order as the widths
// list, so places[i] belongs to chips[i]. LayoutCategoryChips reports the total height through its
// out parameter.
void TReadingPane::LayoutPreviewCategoryChips()
{
    if (!pnlPrevCategories)
        return;
    const QList<QWidget *> chips = pnlPrevCategories->findChildren<QWidget *>(QString::fromLatin1(kChipName),
                                                                              Qt::FindDirectChildrenOnly);
    QList<int> widths;
    for (QWidget *chip : chips)
        widths.append(chip->property(kTextWidthProperty).toInt());
    int height = 0;
    const QList<TChipPlace> places = LayoutCategoryChips(widths, pnlPrevCategories->width(), height);
    for (qsizetype i = 0; i < chips.size(); ++i) {
        QWidget *chip = chips[i];
        const TChipPlace &p = places[i];
        chip->setGeometry(p.X, p.Y, p.Width, kChipHeight);
        auto *label = chip->findChild<QLabel *>();
        auto *cross = chip->findChild<QPushButton *>();
        // The label's and the cross's y offset, (kChipHeight - lineHeight) / 2, centres one text
        // line vertically in the chip.
        const int lineHeight = label->sizeHint().height();
        // The label starts 6 px in and is exactly as wide as its measured text.
        label->setGeometry(6, (kChipHeight - lineHeight) / 2, widths[i], lineHeight);
        // The cross is 18 px wide and sits 2 px from the chip's right edge. For a chip 80 px wide,
        // it spans x 60 to 78.
        cross->setGeometry(p.Width - 20, (kChipHeight - lineHeight) / 2, 18, lineHeight);
    }
    // The panel's minimum height follows the rows of chips, so the panel grows or shrinks with
    // them. The comparison skips a set when the height has not changed.
    if (pnlPrevCategories->minimumHeight() != height)
        pnlPrevCategories->setMinimumHeight(height);
}

// Re-lays the chips whenever the category panel is resized. The event is always passed on to the
// base class, so it is never swallowed.
bool TReadingPane::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == pnlPrevCategories && AEvent->type() == QEvent::Resize)
        LayoutPreviewCategoryChips();
    return QObject::eventFilter(AWatched, AEvent);
}

// Index 0 is the prompt entry, so only real categories are added. The box is reset to index 0 by
// the rebuild that follows a successful change.
void TReadingPane::cboAddCategoryChange(int AIndex)
{
    if (AIndex > 0)
        AddPreviewCategory(cboAddCategory->itemText(AIndex));
}

void TReadingPane::PrevCategoryDeleteClick(const QString &AName)
{
    RemovePreviewCategory(AName);
}

void TReadingPane::AddPreviewCategory(const QString &AName)
{
    ModifyPreviewCategory(AName, true);
}

void TReadingPane::RemovePreviewCategory(const QString &AName)
{
    ModifyPreviewCategory(AName, false);
}

// Works out the new category list, then sends it through one of three back ends: EWS, IMAP, or the
// default client used when neither flag is set. Local state changes only after the server call
// returns.
void TReadingPane::ModifyPreviewCategory(const QString &AName, bool AAdd)
{
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    // This guard also ensures that entry and entry->Client exist before the final else branch uses
    // them.
    if (AName.isEmpty() || FLastPreviewMsgId.isEmpty()
        || !(S.FCurrentFolderIsEws || S.FCurrentFolderIsImap || (entry && entry->Client)))
        return;
    const QStringList current = SplitCategoryList(FPreviewCategories);
    QStringList next;
    if (AAdd) {
        // When CategoriesWithAdded returns false, nothing is sent and nothing changes.
        if (!CategoriesWithAdded(current, AName, next))
            return;
    } else {
        next = CategoriesWithout(current, AName);
    }
    const QString msgId = FLastPreviewMsgId;
    TWaitCursor wait;
    try {
        if (S.FCurrentFolderIsEws) {
            if (!entry || !entry->EwsClient)
                return;
            // Each EWS change returns a new change key. The next call must use it, so it is stored
            // and also written into the list row.
            FLastPreviewEwsChangeKey =
                entry->EwsClient->SetItemCategories(entry->Email, msgId, FLastPreviewEwsChangeKey, next);
            SetRowEwsChangeKey(msgId, FLastPreviewEwsChangeKey);
        } else if (S.FCurrentFolderIsImap) {
            if (!entry || !entry->IsImapAccount())
                return;
            // While another operation holds the account's IMAP session, the change is dropped with
            // a log line.
            if (entry->ImapOpBusy.load()) {
                Main.Log(kImapBusyLine);
                return;
            }
            // The keyword goes on the message's own folder: a search result
            // may come from another one than the folder on show.
            QString folder = S.FCurrentFolderId;
            for (const TMessageRow &row : S.FCurrentPageRows)
                if (row.MsgId == msgId && !row.ParentFolderId.isEmpty()) {
                    folder = row.ParentFolderId;
                    break;
                }
            SelectImapMessageFolder(Main, entry, folder);
            // Only the one keyword changes.
            entry->ImapClient->SetCategoryKeyword(msgId, AName, AAdd);
        } else {
            entry->Client->SetMessageCategories(entry->Email, msgId, next);
        }
        // This point is reached only when the call did not throw. On failure, the chips and the
        // row keep their old categories and the error is logged.
        FPreviewCategories = JoinCategoryList(next);
        SetRowCategories(msgId, FPreviewCategories);
        RebuildPreviewCategoryChips();
    } catch (const std::exception &e) {
        Main.Log((AAdd ? QStringLiteral("Erreur ajout de catégorie : ") : QStringLiteral("Erreur suppression de catégorie : "))
                 + QString::fromUtf8(e.what()));
    }
}

// Accepts outside category changes only for the message now in the pane. An empty id never
// matches.
void TReadingPane::MessageCategoriesChanged(const QString &AMsgId, const QString &ACategories)
{
    if (AMsgId.isEmpty() || AMsgId != FLastPreviewMsgId)
        return;
    FPreviewCategories = ACategories;
    RebuildPreviewCategoryChips();
}

void TReadingPane::SetRowCategories(const QString &AMsgId, const QString &ACategories)
{
    // An archive item's key also holds its change key; the item id finds it.
    const auto isRow = [&AMsgId](const QString &AKey) {
        // Matches either the whole key or the part before the first '|'. For example, AMsgId
        // "AB12" matches the row keys "AB12" and "AB12|ck7". section returns the whole key when
        // there is no '|'.
        return AKey == AMsgId || AKey.section(QLatin1Char('|'), 0, 0) == AMsgId;
    };
    Main.MessageList().EditRow([&isRow](const TMessageRow &ARow) { return isRow(ARow.MsgId); },
                               [&ACategories](TMessageRow &ARow) {
                                   ARow.Categories = ACategories;
                                   return true;
                               });
    // Lets the names of this list be registered with the main window.
    Main.RegisterCategoryNames(ACategories);
}

// ---- Meeting answer ----

void TReadingPane::RespondToPreviewMeeting(const QString &AAction, const QString &ALabel)
{
    // Answers only when the pane shows a meeting request and the selected account has a client.
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    if (FPreviewMeetingEventId.isEmpty() || !entry || !entry->Client)
        return;
    // A non-empty refusal means the checks on calendar write rights and on send-from rights did
    // not pass. The refusal is shown and nothing is sent.
    const QString refusal = MeetingAnswerRefusal(CanWriteDefaultCalendar(entry->Email), CanSendFrom(entry->Email));
    if (!refusal.isEmpty()) {
        ShowInfoMessage(refusal);
        return;
    }
    try {
        TWaitCursor wait;
        // The action is compared without regard to case. Anything other than "accept" or "decline"
        // sends a tentative acceptance.
        if (AAction.compare(QLatin1String("accept"), Qt::CaseInsensitive) == 0)
            entry->Client->AcceptEvent(entry->Email, FPreviewMeetingEventId, QString(), true);
        else if (AAction.compare(QLatin1String("decline"), Qt::CaseInsensitive) == 0)
            entry->Client->DeclineEvent(entry->Email, FPreviewMeetingEventId, QString(), true);
        else
            entry->Client->TentativelyAcceptEvent(entry->Email, FPreviewMeetingEventId, QString(), true);
    } catch (const std::exception &e) {
        ShowInfoMessage(QStringLiteral("Echec de l'envoi de la réponse : ") + QString::fromUtf8(e.what()));
        return;
    }
    // The answer buttons are hidden only after a successful send, so a failure leaves them
    // available to try again.
    if (pnlPrevMeetingResponse)
        pnlPrevMeetingResponse->setVisible(false);
    Main.Log(QStringLiteral("Réponse \"%1\" envoyée à l'organisateur.").arg(ALabel));
}
