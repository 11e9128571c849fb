#pragma once
// Rules of account loading and of the account tree that are data in, data
// out: the order of accounts, node captions, favourites, the sending address
// of a JMAP account, tenant aliases, the folder-list signature of a JMAP
// account, the shape of the account trees and the drop rules of the account
// tree. QtCore only.

#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <vector>

class TGraphClient;
class TMailboxEntry;
class TTenantConnection;
struct TImapFolder;

// The message of a failure: the French text of our own exceptions, else what() as UTF-8.
QString ExceptionText(const std::exception &AError);

// Orders two texts ignoring the case of the ASCII letters A-Z only; every
// other character compares by its code. Negative, 0 or positive.
int CompareTextAscii(const QString &A, const QString &B);

// What an account-tree caption shows of an account.
struct TCaptionState
{
    QString Name;            // custom name, else the display name
    bool RestApiDisabled = false;
    bool PollOffline = false;
    int PollFailStreak = 0;
    int UnreadCount = -1;
    int JunkUnreadCount = -1;
    bool ShowJunkUnreadCount = true;
};
QString MailboxCaptionText(const TCaptionState &AState);
TCaptionState CaptionStateOf(const TMailboxEntry &AEntry, const QString &AName);

// The parts of an owner-drawn account node: the name, then the count text
// (" (3)", " (?)", " ⚠", " ⛔" or nothing), then the junk text (" (2)").
struct TCaptionParts
{
    QString Name;
    QString Count;
    QString Junk;
    bool Warning = false;   // name and count in red
    bool CountBold = false; // unread mail waits
};
TCaptionParts MailboxCaptionParts(const TCaptionState &AState);
// Width given to the name so that the counts stay visible: the whole name
// when everything fits, else what is left (at least 24 pixels).
int MailboxNameWidth(int ANameWidth, int ACountWidth, int AJunkWidth, int AAvailable);

// Favourites: ";"-separated addresses in the user's order.
QStringList FavoriteListFromText(const QString &AText);
QString FavoriteListText(const QStringList &AList);
bool ListHasAddress(const QStringList &AList, const QString &AEmail);
// AEmail moved just before ABeforeEmail, or to the end when ABeforeEmail is
// empty or not in the list; unchanged when both are the same address.
QStringList InsertFavoriteInto(QStringList AList, const QString &AEmail, const QString &ABeforeEmail);
QStringList RemoveFavoriteFrom(QStringList AList, const QString &AEmail);

// The sending address of a JMAP account: its address when set; else the
// login when it holds "@" after its first character; else login + "@" + the
// host of the JMAP URL; empty when the URL has no host. ADerived tells
// whether the address was made up (the caller logs it).
QString JmapSendingAddress(const QString &AEmailAddress, const QString &ALogin, const QString &AJmapUrl,
                           bool &ADerived);
// The log line of a JMAP account without address.
QString JmapDerivedAddressLine(const QString &ADisplayName, const QString &AAddress);

// The aliases of a tenant mailbox from its "proxyAddresses": lower-case
// "smtp:" entries only, not the address itself, not an ".onmicrosoft.com"
// address, each once, in their order.
QStringList TenantAliases(const QStringList &AProxyAddresses, const QString &AAddress);

// True when an element of the allow-list is AEmail (ASCII case ignored).
bool IsAllowedAddress(const QStringList &AAllowed, const QString &AEmail);

// The selectable folder names sorted without case in the user's locale,
// each followed by CR LF.
QString FolderListSignature(const QList<TImapFolder> &AFolders);

// Sorts accounts by their label and tenants by their name (ASCII case ignored).
void SortMailboxes(std::vector<std::unique_ptr<TMailboxEntry>> &AMailboxes);
void SortTenants(std::vector<std::unique_ptr<TTenantConnection>> &ATenants);

// The shape of both account trees, before any widget is made.
struct TAccountGroup
{
    enum TKind { Favorites, Tenant, Imap, Jmap };
    TKind Kind = Tenant;
    QString Caption;
    bool InContactsTree = true;
    QList<TMailboxEntry *> Entries;
};
struct TAccountTreeInputs
{
    QList<TMailboxEntry *> Mailboxes;    // sorted
    QList<TTenantConnection *> Tenants;  // sorted
    bool FavoritesEnabled = true;
    QStringList Favorites;
};
QList<TAccountGroup> BuildAccountGroups(const TAccountTreeInputs &AIn);

// Where a drag over the account tree comes from, and whether it may drop.
enum class TMailboxDragSource { None, MessageList, FolderTree, AccountTree };
struct TMailboxDropInputs
{
    TMailboxDragSource Source = TMailboxDragSource::None;
    bool TargetIsAccount = false;
    bool TargetIsFavoritesTarget = false;
    // From the message list:
    bool MessagesSelected = false;
    bool SelectedHasGraphClient = false;
    bool CurrentFolderIsImap = false;
    bool CurrentFolderIsEws = false;
    // From the folder tree:
    QString DraggedFolderId;
    bool DraggedFolderIsEws = false;
    // From the account tree:
    bool DraggedIsAccount = false;
};
bool AcceptMailboxDrop(const TMailboxDropInputs &AIn);

// What start-up does about the first-run wizard, from App/"WizardDone",
// App/"WizardStarted" and whether accounts exist: nothing once it was
// finished; accounts from before the wizard existed (never started) mark it
// finished without showing it; otherwise it is shown, also again after a
// sign-in made from it restarted the program, until "Terminer".
enum class TFirstRunStep { Nothing, MarkDone, Show };
TFirstRunStep FirstRunWizardStep(const QString &AWizardDone, const QString &AWizardStarted, bool AHasAccounts);
