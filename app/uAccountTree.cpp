// The account tree's names that polling and the account menu call. They do
// the least until the account tree fills them in: the display name is the
// account's own, the caption the name alone, and the menu commands nothing.
#include "uMain.h"
#include "uMailboxTypes.h"

QString TfrmMain::MailboxDisplayName(const TMailboxEntry *AEntry) const
{
    return AEntry ? AEntry->DisplayName : QString();
}

QString TfrmMain::MailboxCaption(const TMailboxEntry *AEntry) const
{
    return MailboxDisplayName(AEntry);
}

// Puts AEmail into the favourites before ABeforeEmail (at the end without one).
void TfrmMain::InsertFavorite(const QString &, const QString &) {}
void TfrmMain::RemoveFavorite(const QString &) {}
void TfrmMain::RenameAccountMenuClick() {}
void TfrmMain::GoToSentItemsMenuClick() {}
void TfrmMain::GoToDeletedItemsMenuClick() {}
