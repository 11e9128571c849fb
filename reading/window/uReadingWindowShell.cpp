// The message window's mouse and keyboard: the sender and attachment-count
// links, the contacts list's address links, and attachments leaving the
// window as files (Ctrl+C, drag to the desktop).

#include "uReadingWindow.h"

#include "uShellDataObject.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTreeWidget>

QList<TVirtualFile> TfrmMailDetail::BuildVirtualFilesForSelection(QTreeWidget *AList) const
{
    QList<TVirtualFile> files;
    if (!AList)
        return files;
    // Selected rows are mapped to entries by row index, which AddAttachment keeps aligned. Rows
    // past the end of the vector are skipped.
    const QList<TAttachmentInfo> &objects = AList == lvAttachments ? FAttachments : FInlineAttachments;
    for (int i = 0; i < AList->topLevelItemCount(); ++i) {
        if (!AList->topLevelItem(i)->isSelected() || i >= objects.size())
            continue;
        const TAttachmentInfo &info = objects[i];
        // Each file gets a name made fit for the shell and a provider built from the entry, the
        // accounts, the user address and the message id.
        files.append({SanitizeShellFileName(info.Name, QString()),
                      MakeAttachmentProvider(info, FAccounts, FUserEmail, FMessageId)});
    }
    return files;
}

void TfrmMailDetail::ContactsMouseRelease(QMouseEvent *AEvent)
{
    if (AEvent->button() != Qt::LeftButton)
        return;
    const QModelIndex index = lvContacts->indexAt(AEvent->position().toPoint());
    // Column 1 holds the address, so only a left click on that column opens a new message to it.
    if (!index.isValid() || index.column() != 1)
        return;
    const QString address = index.data().toString().trimmed();
    if (!address.isEmpty())
        NewMessageTo(address);
}

void TfrmMailDetail::AttachmentListMouse(QTreeWidget *AList, QEvent *AEvent)
{
    // The caller passes only press and move events here, so the cast to QMouseEvent holds.
    auto *mouse = static_cast<QMouseEvent *>(AEvent);
    if (AEvent->type() == QEvent::MouseButtonPress) {
        // A drag is armed only by a left press on an item, and the press point is kept for the
        // distance test.
        FAttDragPending = mouse->button() == Qt::LeftButton && AList->itemAt(mouse->position().toPoint());
        FAttDragStart = mouse->position().toPoint();
        return;
    }
    if (AEvent->type() != QEvent::MouseMove || !FAttDragPending)
        return;
    // A move with the left button no longer down disarms the drag, since the release was never
    // seen here.
    if (!(mouse->buttons() & Qt::LeftButton)) {
        FAttDragPending = false;
        return;
    }
    const QPoint delta = mouse->position().toPoint() - FAttDragStart;
    const int threshold = QApplication::startDragDistance();
    // Either axis reaching startDragDistance starts the drag. With a threshold of 10, a move of
    // (4, 12) starts it.
    if (qAbs(delta.x()) < threshold && qAbs(delta.y()) < threshold)
        return;
    // The drag is disarmed before it starts, so one press gives at most one drag.
    FAttDragPending = false;
    const QList<TVirtualFile> files = BuildVirtualFilesForSelection(AList);
    if (!files.isEmpty())
        DragVirtualFilesToShell(files, AList);
}

bool TfrmMailDetail::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    const QEvent::Type type = AEvent->type();
    if (AWatched == lblSubject && type == QEvent::Resize) {
        FitSubjectLabel();
        // Returning false lets the watched widget still handle the event after this filter.
        return false;
    }
    if (AWatched == lblFrom && type == QEvent::MouseButtonRelease) {
        if (static_cast<QMouseEvent *>(AEvent)->button() == Qt::LeftButton && !FFromRawAddress.isEmpty())
            NewMessageTo(FFromRawAddress);
        return false;
    }
    if (AWatched == lblAttachmentCount && type == QEvent::MouseButtonRelease) {
        if (!FAttachments.isEmpty())
            ShowSection(pnlAttachments);
        return false;
    }
    // Item views receive mouse events on their viewport, so that is the object watched. The hand
    // cursor marks only the address column.
    if (lvContacts && AWatched == lvContacts->viewport()) {
        if (type == QEvent::MouseButtonRelease)
            ContactsMouseRelease(static_cast<QMouseEvent *>(AEvent));
        else if (type == QEvent::MouseMove) {
            const QModelIndex index =
                lvContacts->indexAt(static_cast<QMouseEvent *>(AEvent)->position().toPoint());
            if (index.isValid() && index.column() == 1)
                lvContacts->viewport()->setCursor(Qt::PointingHandCursor);
            else
                lvContacts->viewport()->unsetCursor();
        }
        return false;
    }
    for (QTreeWidget *list : {lvAttachments, lvInlineAttachments}) {
        if (!list)
            continue;
        if (AWatched == list->viewport()
            && (type == QEvent::MouseButtonPress || type == QEvent::MouseMove)) {
            AttachmentListMouse(list, AEvent);
            return false;
        }
        if (AWatched == list && type == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(AEvent);
            // The modifiers must equal Ctrl alone, so Ctrl+Shift+C does not match.
            if (key->key() == Qt::Key_C && key->modifiers() == Qt::ControlModifier) {
                const QList<TVirtualFile> files = BuildVirtualFilesForSelection(list);
                if (!files.isEmpty())
                    CopyVirtualFilesToClipboard(files);
                // Ctrl+C is consumed even when nothing is selected, so the list's default copy
                // never runs.
                return true;
            }
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}
