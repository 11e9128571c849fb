#pragma once
// Application options (section "App" of the settings) held in process-wide
// variables, and the per-mailbox options.
//
// The variables start with their built-in defaults; LoadAppSettings reads
// them all once at start-up and SaveAppSettings writes them all back after a
// change. Numbers and flags are atomics and texts are locked, so any thread
// may read them while the user-interface thread changes them.

#include <QMutex>
#include <QString>
#include <QStringList>
#include <atomic>

// A text option: read and replaced whole, from any thread.
class TAppText
{
public:
    explicit TAppText(QString AInitial = QString()) : FValue(std::move(AInitial)) {}
    QString Get() const;
    void Set(const QString &AValue);
    operator QString() const { return Get(); }

private:
    mutable QMutex FLock;
    QString FValue;
};

namespace AppSettings {

extern std::atomic<bool> AllowExternalContent;
extern std::atomic<bool> ConfirmBulkActions;
extern std::atomic<int> BulkActionThreshold;
extern std::atomic<int> DeleteConfirmThreshold;
extern std::atomic<bool> ReplyCursorAtTop;
extern TAppText DefaultMailbox;
extern std::atomic<int> MessagesPageSize;
extern std::atomic<int> UnreadCheckIntervalSec;
extern std::atomic<int> Splitter1Pos;
extern std::atomic<int> MailboxTreeSplitterPos;
extern std::atomic<int> CalendarTreeSplitterPos;
extern std::atomic<bool> FavoritesEnabled;
extern TAppText FavoriteMailboxes;
extern TAppText CalendarCheckedMailboxes;
extern TAppText CalendarActivatedIds;
extern TAppText CalendarColorOverrides;
extern TAppText CalendarNotifiedReminders;
extern TAppText CalendarSnoozedReminders;
extern std::atomic<int> CalReminderLookbackDays;
extern std::atomic<bool> ShowLogs;
extern std::atomic<bool> NewMailNotificationsEnabled;
extern std::atomic<bool> SignatureSeparatorEnabled;
extern std::atomic<bool> LinkifyPlainUrls;
extern std::atomic<bool> InboxLayout3Column;
extern std::atomic<bool> CollapsibleAccountsPanel;
extern std::atomic<bool> MailUpcomingPanelVisible;
extern std::atomic<int> MailUpcomingDaysCount;
extern std::atomic<int> MailUpcomingPanelWidth;
extern std::atomic<int> PreviewPanelHeight;
extern std::atomic<int> PreviewPanelWidth;
extern std::atomic<int> ActionLogRetentionDays;
extern std::atomic<bool> WindowMaximized;
extern std::atomic<int> WindowLeft;
extern std::atomic<int> WindowTop;
extern std::atomic<int> WindowWidth;
extern std::atomic<int> WindowHeight;
extern TAppText MessagesVisibleColumns;
extern std::atomic<bool> CheckLinkSafetyEnabled;
extern TAppText SafeBrowsingApiKey; // stored protected
extern TAppText ContactsVisibleColumns;
extern std::atomic<bool> ShowByConversation;
extern std::atomic<bool> MinimizeToTrayOnClose;
extern std::atomic<int> LargeAttachmentThresholdMB;
extern std::atomic<bool> ShowJunkUnreadCount;
extern std::atomic<bool> OpenNextMessageAfterDelete;
extern std::atomic<bool> ShowMessagePreviewLines;
extern std::atomic<bool> ShowMessagePreviewLinesImap;

// Every variable back to its built-in default (program start, tests).
void ResetToDefaults();

} // namespace AppSettings

// True for "True" in any ASCII letter case or exactly "1".
bool TextIsTrue(const QString &AText);

bool ReadAppBool(const QString &AKey, bool ADefault);
int ReadAppInt(const QString &AKey, int ADefault);

// Reads every option (a missing one is stored with the variable's value) and
// replaces out-of-range values by their defaults; reads AuthUploadServerUrl
// into the upload server address.
void LoadAppSettings();
// Writes every option back (AuthUploadServerUrl excepted).
void SaveAppSettings();

enum TReadReceiptPolicy { rrpAlways, rrpNever, rrpAsk };

bool GetMailboxNotifications(const QString &AAddress);
void SetMailboxNotifications(const QString &AAddress, bool AValue);
bool GetMailboxDefaultReadReceipt(const QString &AAddress);
void SetMailboxDefaultReadReceipt(const QString &AAddress, bool AValue);
TReadReceiptPolicy GetMailboxReadReceiptPolicy(const QString &AAddress);
void SetMailboxReadReceiptPolicy(const QString &AAddress, TReadReceiptPolicy APolicy);
QStringList GetMailboxExpandedFolders(const QString &AAddress);
void SetMailboxExpandedFolders(const QString &AAddress, const QStringList &AIds);

// ";"-separated items; an item holding ";" or a double quote is quoted with
// inner quotes doubled. Blanks do not split.
QString JoinDelimitedText(const QStringList &AItems);
QStringList SplitDelimitedText(const QString &AText);
