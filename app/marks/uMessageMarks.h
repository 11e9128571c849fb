#pragma once
// Read state, categories and follow-up flags of the messages selected in the
// message list, for Microsoft 365 mailboxes (Graph; EWS for archive folders
// where it can) and IMAP and JMAP accounts, one server call per message on
// the user-interface thread; the ribbon's mark and category menus and the
// list's context menu, prepared each time it opens.

#include "uMainController.h"
#include "uMessageRow.h"

#include <QPoint>
#include <QString>

class QMenu;

class TMainMessageMarks : public TMainController
{
public:
    TMainMessageMarks(TfrmMain &AMain, TMainState &AState);

    // Builds the ribbon's mark and category menus and the context menu, and
    // wires their items and the two ribbon buttons.
    void Setup();

    void MarkSelected(bool ARead);
    void SetCategoryOnSelection(const QString &ACategory, bool AAdd);
    void SetFlagOnSelection(const QString &AFlagStatus);

    void BuildCategoryMenu(QMenu *AParent);
    bool AllSelectedHaveCategory(const QString &ACategory) const;
    void btnMarkAsClick();
    void btnCategoriesClick();
    // Prepares the context menu for the selection and the view.
    void pmMessagesPopup();
    // Prepares it and pops it up at a screen position.
    void PopupMessages(const QPoint &AScreenPos);

    // The list line and the page row of a message take a new mark.
    void SetPageRowUnread(const QString &AMsgId, bool AUnread);
    void SetRowCategories(const QString &AMsgId, const QString &ACategories);
    void SetRowFlagStatus(const QString &AMsgId, const QString &AFlagStatus);

private:
    // The IMAP guards; false (and the line logged) when the command stops.
    bool ImapReady(TMailboxEntry *AEntry, const QString &APrefix);
    void SetLineUnread(const QString &AMsgId, bool AUnread);
    QString FolderOf(const TMessageRow &ARow) const;

    bool FJunkToggleIsNotJunk = false;
};
