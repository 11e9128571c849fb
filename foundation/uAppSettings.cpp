/*
 * Holds the application-wide options as globals that any thread can read, atomics for flags and
 * numbers and mutex-guarded text for strings. One table, kOptions, drives reset, load and save
 * through std::visit, each in table order against the "App" section of the settings store. Loading
 * reads each key with the variable's current value as the fallback; because ReadSetting stores a
 * missing key's fallback, the first load writes the section. Per-mailbox options use the option
 * name as section and the address as key. A ';'-separated, quote-escaped list format is also
 * provided.
 */
#include "uAppSettings.h"

#include "uAppDatabase.h"
#include "uAppInfo.h"
#include "uCrypto.h"

#include <QMutexLocker>
#include <climits>
#include <variant>

// Copies the text under FLock, so a reader on another thread gets a whole value.
QString TAppText::Get() const
{
    QMutexLocker lock(&FLock);
    return FValue;
}

void TAppText::Set(const QString &AValue)
{
    QMutexLocker lock(&FLock);
    FValue = AValue;
}

namespace AppSettings {

// The initial values here equal the defaults listed in kOptions, so they hold before
// LoadAppSettings runs.
std::atomic<bool> AllowExternalContent{false};
std::atomic<bool> ConfirmBulkActions{true};
std::atomic<int> BulkActionThreshold{10};
std::atomic<int> DeleteConfirmThreshold{1};
std::atomic<bool> ReplyCursorAtTop{true};
TAppText DefaultMailbox;
std::atomic<int> MessagesPageSize{25};
std::atomic<int> UnreadCheckIntervalSec{60};
std::atomic<int> Splitter1Pos{220};
std::atomic<int> MailboxTreeSplitterPos{180};
std::atomic<int> CalendarTreeSplitterPos{220};
std::atomic<bool> FavoritesEnabled{true};
TAppText FavoriteMailboxes;
TAppText CalendarCheckedMailboxes;
TAppText CalendarActivatedIds;
TAppText CalendarColorOverrides;
TAppText CalendarNotifiedReminders;
TAppText CalendarSnoozedReminders;
std::atomic<int> CalReminderLookbackDays{2};
std::atomic<bool> ShowLogs{false};
std::atomic<bool> NewMailNotificationsEnabled{true};
std::atomic<bool> SignatureSeparatorEnabled{true};
std::atomic<bool> LinkifyPlainUrls{false};
std::atomic<bool> InboxLayout3Column{false};
std::atomic<bool> CollapsibleAccountsPanel{false};
std::atomic<bool> MailUpcomingPanelVisible{false};
std::atomic<int> MailUpcomingDaysCount{7};
std::atomic<int> MailUpcomingPanelWidth{260};
std::atomic<int> PreviewPanelHeight{220};
std::atomic<int> PreviewPanelWidth{380};
std::atomic<int> ActionLogRetentionDays{180};
std::atomic<bool> WindowMaximized{true};
std::atomic<int> WindowLeft{0};
std::atomic<int> WindowTop{0};
std::atomic<int> WindowWidth{0};
std::atomic<int> WindowHeight{0};
TAppText MessagesVisibleColumns(QStringLiteral("Expediteur;Sujet;Date;Categories"));
std::atomic<bool> CheckLinkSafetyEnabled{false};
TAppText SafeBrowsingApiKey;
TAppText ContactsVisibleColumns(QStringLiteral("Nom;Email;Telephone"));
std::atomic<bool> ShowByConversation{false};
std::atomic<bool> MinimizeToTrayOnClose{false};
std::atomic<int> LargeAttachmentThresholdMB{0};
std::atomic<bool> ShowJunkUnreadCount{true};
std::atomic<bool> OpenNextMessageAfterDelete{false};
std::atomic<bool> ShowMessagePreviewLines{false};
std::atomic<bool> ShowMessagePreviewLinesImap{false};

} // namespace AppSettings

namespace {

using namespace AppSettings;

struct TBoolOption {
    const char *Key;
    std::atomic<bool> *Var;
    bool Default;
};
// Min and Max default to the full int range, so an option that names neither takes any value;
// Splitter1Pos names only a minimum of 50.
struct TIntOption {
    const char *Key;
    std::atomic<int> *Var;
    int Default;
    int Min = INT_MIN;
    int Max = INT_MAX;
};
struct TTextOption {
    const char *Key;
    TAppText *Var;
    const char *Default;
    bool NotBlank = false;  // blank text falls back to the default
    bool Protected = false; // stored as a protected string
};
// AuthUploadServerUrl: read into the upload address, never written here.
struct TUploadUrlOption {};
using TOption = std::variant<TBoolOption, TIntOption, TTextOption, TUploadUrlOption>;

constexpr int kAny = INT_MIN;

// In the order in which they are read and written.
const TOption kOptions[] = {
    TBoolOption{"AllowExternalContent", &AllowExternalContent, false},
    TBoolOption{"ConfirmBulkActions", &ConfirmBulkActions, true},
    TIntOption{"BulkActionThreshold", &BulkActionThreshold, 10},
    TIntOption{"DeleteConfirmThreshold", &DeleteConfirmThreshold, 1, 1, 10},
    TBoolOption{"ReplyCursorAtTop", &ReplyCursorAtTop, true},
    TTextOption{"DefaultMailbox", &DefaultMailbox, ""},
    TIntOption{"MessagesPageSize", &MessagesPageSize, 25, 1, 100},
    TIntOption{"UnreadCheckIntervalSec", &UnreadCheckIntervalSec, 60, 20, 300},
    TIntOption{"Splitter1Pos", &Splitter1Pos, 220, 50},
    TIntOption{"MailboxTreeSplitterPos", &MailboxTreeSplitterPos, 180, 30},
    TIntOption{"CalendarTreeSplitterPos", &CalendarTreeSplitterPos, 220, 50},
    TBoolOption{"FavoritesEnabled", &FavoritesEnabled, true},
    TTextOption{"FavoriteMailboxes", &FavoriteMailboxes, ""},
    TTextOption{"CalendarCheckedMailboxes", &CalendarCheckedMailboxes, ""},
    TTextOption{"CalendarActivatedIds", &CalendarActivatedIds, ""},
    TTextOption{"CalendarColorOverrides", &CalendarColorOverrides, ""},
    TTextOption{"CalendarNotifiedReminders", &CalendarNotifiedReminders, ""},
    TTextOption{"CalendarSnoozedReminders", &CalendarSnoozedReminders, ""},
    TIntOption{"CalReminderLookbackDays", &CalReminderLookbackDays, 2, 0, 30},
    TBoolOption{"ShowLogs", &ShowLogs, false},
    TBoolOption{"NewMailNotificationsEnabled", &NewMailNotificationsEnabled, true},
    TBoolOption{"SignatureSeparatorEnabled", &SignatureSeparatorEnabled, true},
    TBoolOption{"LinkifyPlainUrls", &LinkifyPlainUrls, false},
    TBoolOption{"InboxLayout3Column", &InboxLayout3Column, false},
    TBoolOption{"CollapsibleAccountsPanel", &CollapsibleAccountsPanel, false},
    TBoolOption{"MailUpcomingPanelVisible", &MailUpcomingPanelVisible, false},
    TIntOption{"MailUpcomingDaysCount", &MailUpcomingDaysCount, 7, 1, 30},
    TIntOption{"MailUpcomingPanelWidth", &MailUpcomingPanelWidth, 260},
    TIntOption{"PreviewPanelHeight", &PreviewPanelHeight, 220, 80},
    TIntOption{"PreviewPanelWidth", &PreviewPanelWidth, 380, 150},
    TIntOption{"ActionLogRetentionDays", &ActionLogRetentionDays, 180, 7, 3650},
    TBoolOption{"WindowMaximized", &WindowMaximized, true},
    TIntOption{"WindowLeft", &WindowLeft, 0},
    TIntOption{"WindowTop", &WindowTop, 0},
    TIntOption{"WindowWidth", &WindowWidth, 0},
    TIntOption{"WindowHeight", &WindowHeight, 0},
    TTextOption{"MessagesVisibleColumns", &MessagesVisibleColumns, "Expediteur;Sujet;Date;Categories", true},
    TBoolOption{"CheckLinkSafetyEnabled", &CheckLinkSafetyEnabled, false},
    TTextOption{"SafeBrowsingApiKey", &SafeBrowsingApiKey, "", false, true},
    TTextOption{"ContactsVisibleColumns", &ContactsVisibleColumns, "Nom;Email;Telephone", true},
    TBoolOption{"ShowByConversation", &ShowByConversation, false},
    TBoolOption{"MinimizeToTrayOnClose", &MinimizeToTrayOnClose, false},
    TUploadUrlOption{},
    TIntOption{"LargeAttachmentThresholdMB", &LargeAttachmentThresholdMB, 0, 0, 2000},
    TBoolOption{"ShowJunkUnreadCount", &ShowJunkUnreadCount, true},
    TBoolOption{"OpenNextMessageAfterDelete", &OpenNextMessageAfterDelete, false},
    TBoolOption{"ShowMessagePreviewLines", &ShowMessagePreviewLines, false},
    // Its default is the loaded value of ShowMessagePreviewLines (see LoadAppSettings).
    TBoolOption{"ShowMessagePreviewLinesImap", &ShowMessagePreviewLinesImap, false},
};

const QString kApp = QStringLiteral("App");

QString BoolText(bool b)
{
    // Writes "True" or "False", spellings that TextIsTrue reads back as the same value.
    return b ? QStringLiteral("True") : QStringLiteral("False");
}

// Lets std::visit take one lambda per alternative of TOption; each visit below lists all four
// kinds.
template <class... Ts>
struct TOverloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
TOverloaded(Ts...) -> TOverloaded<Ts...>;

} // namespace

// Puts each variable back to its table default without touching the store; the upload address is
// left as it is.
void AppSettings::ResetToDefaults()
{
    for (const TOption &option : kOptions)
        std::visit(TOverloaded{[](const TBoolOption &o) { o.Var->store(o.Default); },
                               [](const TIntOption &o) { o.Var->store(o.Default); },
                               [](const TTextOption &o) { o.Var->Set(QString::fromUtf8(o.Default)); },
                               [](const TUploadUrlOption &) {}},
                   option);
}

bool TextIsTrue(const QString &AText)
{
    // ASCII case is ignored: "true", "TRUE" and "1" are true, while "yes", "" and anything else
    // are false.
    return SameTextAscii(AText, QStringLiteral("True")) || AText == QLatin1String("1");
}

bool ReadAppBool(const QString &AKey, bool ADefault)
{
    // A missing key is stored with ADefault's text, and ADefault comes back.
    return TextIsTrue(ReadSetting(kApp, AKey, BoolText(ADefault)));
}

int ReadAppInt(const QString &AKey, int ADefault)
{
    bool ok = false;
    // Text that is not a whole integer, such as "12a", gives ADefault; the stored text stays as it
    // was.
    const int value = ReadSetting(kApp, AKey, QString::number(ADefault)).toInt(&ok);
    return ok ? value : ADefault;
}

void LoadAppSettings()
{
    for (const TOption &option : kOptions) {
        std::visit(
            TOverloaded{
                [](const TBoolOption &o) {
                    // Seeds the IMAP flag with the just-loaded ShowMessagePreviewLines, which
                    // comes earlier in kOptions, so a profile without the IMAP key inherits that
                    // value and stores it.
                    if (o.Var == &ShowMessagePreviewLinesImap)
                        o.Var->store(ShowMessagePreviewLines.load());
                    o.Var->store(ReadAppBool(QString::fromLatin1(o.Key), o.Var->load()));
                },
                [](const TIntOption &o) {
                    const int value = ReadAppInt(QString::fromLatin1(o.Key), o.Var->load());
                    // A value outside the range takes the table default, not the fallback: a
                    // stored DeleteConfirmThreshold of 0 or 11 becomes 1. An unparsable value
                    // keeps the current value, which ReadAppInt returned.
                    o.Var->store(value < o.Min || value > o.Max ? o.Default : value);
                },
                [](const TTextOption &o) {
                    // The fallback is protected before it reaches ReadSetting, so a missing key is
                    // stored in protected form.
                    const QString current =
                        o.Protected ? ProtectString(o.Var->Get()) : o.Var->Get();
                    QString value = ReadSetting(kApp, QString::fromLatin1(o.Key), current);
                    if (o.Protected)
                        value = UnprotectString(value); // a value stored in clear comes back as is
                    // A blank or whitespace-only column list falls back to the table default: "  "
                    // becomes "Nom;Email;Telephone".
                    if (o.NotBlank && value.trimmed().isEmpty())
                        value = QString::fromUtf8(o.Default);
                    o.Var->Set(value);
                },
                [](const TUploadUrlOption &) {
                    // The current upload address is the fallback. SetAuthUploadServerUrl refuses a
                    // stored non-https value and keeps the current one, while an empty stored
                    // value is taken.
                    const QString url =
                        ReadSetting(kApp, QStringLiteral("AuthUploadServerUrl"), GAuthUploadServerUrl());
                    SetAuthUploadServerUrl(url);
                }},
            option);
    }
    // A stored size below 200×150 is dropped whole: both parts become 0 even when only one is
    // small, so 800×100 becomes 0×0.
    if (WindowWidth.load() < 200 || WindowHeight.load() < 150) {
        WindowWidth.store(0);
        WindowHeight.store(0);
    }
}

// Writes each option in table order; the upload address is only read, never written here.
void SaveAppSettings()
{
    for (const TOption &option : kOptions)
        std::visit(TOverloaded{[](const TBoolOption &o) {
                                   WriteSetting(kApp, QString::fromLatin1(o.Key), BoolText(o.Var->load()));
                               },
                               [](const TIntOption &o) {
                                   WriteSetting(kApp, QString::fromLatin1(o.Key), QString::number(o.Var->load()));
                               },
                               [](const TTextOption &o) {
                                   const QString value = o.Var->Get();
                                   // Protected text is written in protected form, which is the
                                   // counterpart of UnprotectString on load.
                                   WriteSetting(kApp, QString::fromLatin1(o.Key),
                                                o.Protected ? ProtectString(value) : value);
                               },
                               [](const TUploadUrlOption &) {}},
                   option);
}

// Per-mailbox options: section = option name, key = the mailbox address.

namespace {
bool ReadMailboxBool(const char *section, const QString &address)
{
    // A mailbox with no stored value reads false, and "False" is stored for it.
    return TextIsTrue(ReadSetting(QString::fromLatin1(section), address, QStringLiteral("False")));
}
} // namespace

bool GetMailboxNotifications(const QString &AAddress)
{
    return ReadMailboxBool("MailboxNotifications", AAddress);
}

void SetMailboxNotifications(const QString &AAddress, bool AValue)
{
    WriteSetting(QStringLiteral("MailboxNotifications"), AAddress, BoolText(AValue));
}

bool GetMailboxDefaultReadReceipt(const QString &AAddress)
{
    return ReadMailboxBool("MailboxDefaultReadReceipt", AAddress);
}

void SetMailboxDefaultReadReceipt(const QString &AAddress, bool AValue)
{
    WriteSetting(QStringLiteral("MailboxDefaultReadReceipt"), AAddress, BoolText(AValue));
}

TReadReceiptPolicy GetMailboxReadReceiptPolicy(const QString &AAddress)
{
    // Any stored text other than Always or Never, ignoring ASCII case, reads as rrpAsk.
    const QString v = ReadSetting(QStringLiteral("MailboxReadReceiptPolicy"), AAddress, QStringLiteral("Ask"));
    if (SameTextAscii(v, QStringLiteral("Always")))
        return rrpAlways;
    if (SameTextAscii(v, QStringLiteral("Never")))
        return rrpNever;
    return rrpAsk;
}

void SetMailboxReadReceiptPolicy(const QString &AAddress, TReadReceiptPolicy APolicy)
{
    // The array is indexed by the enum value, so the order of the names must follow the
    // enumerators' values.
    static const char *const kNames[] = {"Always", "Never", "Ask"};
    WriteSetting(QStringLiteral("MailboxReadReceiptPolicy"), AAddress, QString::fromLatin1(kNames[APolicy]));
}

QStringList GetMailboxExpandedFolders(const QString &AAddress)
{
    const QString text = ReadSetting(QStringLiteral("MailboxExpandedFolders"), AAddress, QString());
    // Empty text gives an empty list, because splitting "" would give one empty item.
    return text.isEmpty() ? QStringList() : SplitDelimitedText(text);
}

void SetMailboxExpandedFolders(const QString &AAddress, const QStringList &AIds)
{
    WriteSetting(QStringLiteral("MailboxExpandedFolders"), AAddress, JoinDelimitedText(AIds));
}

// Joins with ';', quoting only the items that hold ';' or '"' and doubling their quotes: a, b;c
// and say "hi" give a;"b;c";"say ""hi""".
QString JoinDelimitedText(const QStringList &AItems)
{
    QStringList parts;
    for (const QString &item : AItems) {
        if (item.contains(QLatin1Char(';')) || item.contains(QLatin1Char('"'))) {
            QString quoted = item;
            quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
            parts << QLatin1Char('"') + quoted + QLatin1Char('"');
        } else {
            parts << item;
        }
    }
    return parts.join(QLatin1Char(';'));
}

QStringList SplitDelimitedText(const QString &AText)
{
    QStringList items;
    qsizetype i = 0;
    const qsizetype n = AText.size();
    // Running while i <= n makes a trailing ';' yield a final empty item: a;"b;c"; gives "a",
    // "b;c" and "".
    while (i <= n) {
        QString item;
        if (i < n && AText[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (AText[i] == QLatin1Char('"')) {
                    // Inside a quoted item, a doubled quote stands for one quote character.
                    if (i + 1 < n && AText[i + 1] == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += AText[i++];
            }
            // Anything between the closing quote and the next separator belongs to the item.
            while (i < n && AText[i] != QLatin1Char(';'))
                item += AText[i++];
        } else {
            while (i < n && AText[i] != QLatin1Char(';'))
                item += AText[i++];
        }
        items << item;
        ++i; // past the separator (or the end)
    }
    return items;
}
