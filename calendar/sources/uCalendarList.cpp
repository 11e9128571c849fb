/*
 * Keeps three ';'-separated lists in the App settings whose items start with "address|calendar
 * id": activated calendars, calendars checked for display, and colour choices written as
 * key=value. Each setter reads its list, edits it, writes it back and saves the settings at once.
 * EnsureMailboxCalendarsLoaded fills an account's entry once per run, through the Google calendar
 * API for Google OAuth accounts, CalDAV discovery for other IMAP accounts with a CalDAV address,
 * or the Graph client. It then registers every calendar and drops those the user has no right to.
 */
#include "uCalendarList.h"

#include "GraphClient.h"
#include "uAppSettings.h"
#include "uCalDavClient.h"
#include "uImapVault.h"
#include "uOAuthCalendars.h"
#include "uOAuthClient.h"
#include "uPermissions.h"

// When this is unset, LogLine does nothing.
std::function<void(const QString &)> CalendarListLogProc;

namespace {

void LogLine(const QString &AText)
{
    if (CalendarListLogProc)
        CalendarListLogProc(AText);
}

// An item "address|id" of the lists, compared as the activation compares.
bool SameKey(const QString &AItem, const QString &AAddress, const QString &ACalendarId)
{
    const qsizetype bar = AItem.indexOf(QLatin1Char('|'));
    return bar >= 0 && AItem.left(bar).compare(AAddress, Qt::CaseInsensitive) == 0 &&
           QStringView(AItem).mid(bar + 1) == ACalendarId;
}

} // namespace

QString CalendarKey(const QString &AAddress, const QString &ACalendarId)
{
    return AAddress + QLatin1Char('|') + ACalendarId;
}

QStringList ReadCalendarList(const QString &AText)
{
    // An empty setting reads as no items at all.
    return AText.isEmpty() ? QStringList() : SplitDelimitedText(AText);
}

QString WriteCalendarList(const QStringList &AItems)
{
    return JoinDelimitedText(AItems);
}

bool IsCalendarActivated(const QString &AAddress, const QString &ACalendarId)
{
    for (const QString &item : ReadCalendarList(AppSettings::CalendarActivatedIds.Get()))
        if (SameKey(item, AAddress, ACalendarId))
            return true;
    return false;
}

int CountActivatedCalendars(const QString &AAddress)
{
    int n = 0;
    const QString prefix = AAddress + QLatin1Char('|');
    // The prefix ends with "|", so only items of exactly this address are counted, ignoring case.
    // The id part is not looked at.
    for (const QString &item : ReadCalendarList(AppSettings::CalendarActivatedIds.Get()))
        if (item.startsWith(prefix, Qt::CaseInsensitive))
            ++n;
    return n;
}

void SetCalendarActivated(const QString &AAddress, const QString &ACalendarId, bool AActivate)
{
    QStringList active = ReadCalendarList(AppSettings::CalendarActivatedIds.Get());
    qsizetype at = -1;
    // Only the first matching item is found and removed; any duplicate stays.
    for (qsizetype i = 0; i < active.size() && at < 0; ++i)
        if (SameKey(active[i], AAddress, ACalendarId))
            at = i;
    const QString key = CalendarKey(AAddress, ACalendarId);
    bool added = false;
    // Activating a present calendar or deactivating an absent one leaves the list as it was, but
    // it is still written and saved.
    if (AActivate && at < 0) {
        active << key;
        added = true;
    } else if (!AActivate && at >= 0) {
        active.removeAt(at);
    }
    AppSettings::CalendarActivatedIds.Set(WriteCalendarList(active));
    // Only a newly added activation checks the calendar for display. Deactivating leaves the
    // checked list untouched.
    if (added) {
        QStringList checked = ReadCalendarList(AppSettings::CalendarCheckedMailboxes.Get());
        bool there = false;
        for (const QString &item : checked)
            there = there || SameKey(item, AAddress, ACalendarId);
        if (!there) {
            checked << key;
            AppSettings::CalendarCheckedMailboxes.Set(WriteCalendarList(checked));
        }
    }
    SaveAppSettings();
}

bool GetCalendarColorOverride(const QString &AAddress, const QString &ACalendarId, int &AColor)
{
    AColor = kNoCalendarColor;
    const QString key = CalendarKey(AAddress, ACalendarId);
    // The whole key is compared ignoring case, the id included. The last "=" separates the value,
    // so the key may hold "=". A value that is not a number still returns true, with
    // kNoCalendarColor.
    for (const QString &item : AppSettings::CalendarColorOverrides.Get().split(QLatin1Char(';'))) {
        const qsizetype eq = item.lastIndexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        if (item.left(eq).compare(key, Qt::CaseInsensitive) != 0)
            continue;
        bool ok = false;
        const int v = item.mid(eq + 1).toInt(&ok);
        AColor = ok ? v : kNoCalendarColor;
        return true;
    }
    return false;
}

void SetCalendarColorOverride(const QString &AAddress, const QString &ACalendarId, int AColor)
{
    // The prefix includes "=", so the key "a|c1" does not match an item "a|c10=255".
    const QString prefix = CalendarKey(AAddress, ACalendarId) + QLatin1Char('=');
    const QString entry = prefix + QString::number(AColor);
    QStringList items = ReadCalendarList(AppSettings::CalendarColorOverrides.Get());
    bool replaced = false;
    for (QString &item : items)
        if (!replaced && item.startsWith(prefix, Qt::CaseInsensitive)) {
            item = entry;
            replaced = true;
        }
    if (!replaced)
        items << entry;
    AppSettings::CalendarColorOverrides.Set(WriteCalendarList(items));
    SaveAppSettings();
}

void ClearCalendarColorOverride(const QString &AAddress, const QString &ACalendarId)
{
    const QString prefix = CalendarKey(AAddress, ACalendarId) + QLatin1Char('=');
    QStringList items = ReadCalendarList(AppSettings::CalendarColorOverrides.Get());
    // Walking backwards keeps the remaining indexes valid while removing every match.
    for (qsizetype i = items.size() - 1; i >= 0; --i)
        if (items[i].startsWith(prefix, Qt::CaseInsensitive))
            items.removeAt(i);
    AppSettings::CalendarColorOverrides.Set(WriteCalendarList(items));
    SaveAppSettings();
}

bool MailboxHasDefaultCalendar(const TMailboxEntry *AEntry)
{
    // A missing or unloaded list answers true, so nothing is reported as lacking a default before
    // the calendars are known.
    if (!AEntry || !AEntry->CalendarsLoaded.load())
        return true;
    for (const TCalendarInfo &c : AEntry->Calendars.Get())
        if (c.IsDefault)
            return true;
    return false;
}

void EnsureMailboxCalendarsLoaded(TMailboxEntry *AEntry)
{
    // A loaded list is kept as it is; no request is made.
    if (!AEntry || AEntry->CalendarsLoaded.load())
        return;
    bool oauthFailed = false;
    QList<TCalendarInfo> list;
    if (AEntry->IsImapAccount()) {
        const TImapAccountConfig account = AEntry->ImapAccount.Get();
        if (HasCalDavUrl(account)) {
            try {
                QList<TCalDavCalendarInfo> found;
                // Google OAuth accounts list their calendars through the API with a fresh access
                // token. Other accounts go through CalDAV discovery.
                if (IsOAuthAccount(account) &&
                    account.OAuthProvider.compare(QLatin1String("google"), Qt::CaseInsensitive) == 0) {
                    const QString token =
                        GetOAuthAccessToken(AEntry->Email, account.OAuthProvider, account.OAuthRefreshToken);
                    found = DiscoverGoogleCalendarsViaApi(token);
                } else {
                    std::unique_ptr<TCalDavClient> client = MakeCalDavClientForAccount(AEntry->Email, account);
                    found = client->DiscoverCalendars();
                }
                for (const TCalDavCalendarInfo &c : found)
                    list.append({c.Href, c.DisplayName, false});
            } catch (const Exception &e) {
                // Any failure discards the calendars found so far. Only an EOAuthError keeps the
                // list unloaded for a later retry.
                list.clear();
                if (dynamic_cast<const EOAuthError *>(&e))
                    oauthFailed = true;
                LogLine(QStringLiteral("[CalDAV] Decouverte calendriers echouee pour %1 : %2").arg(AEntry->Email, e.Message()));
            }
        }
    } else if (AEntry->Client) {
        try {
            const TGraphJsonPtr answer = AEntry->Client->GetCalendars(AEntry->Email);
            if (answer && answer->is_object()) {
                const auto it = answer->find("value");
                if (it != answer->end() && it->is_array())
                    for (const TJson &c : *it) {
                        const QString id = JsonStr(c, QStringLiteral("id"), QString());
                        // Graph calendars without an id are skipped.
                        if (id.isEmpty())
                            continue;
                        list.append({id, JsonStr(c, QStringLiteral("name"), QString()),
                                     JsonBool(c, QStringLiteral("isDefaultCalendar"), false)});
                    }
            }
        } catch (const Exception &e) {
            list.clear();
            LogLine(QStringLiteral("[Calendrier] Liste des calendriers echouee pour %1 : %2").arg(AEntry->Email, e.Message()));
        }
    }
    // Every calendar is registered, even one removed right after for having no right. Rights are
    // looked up by calendar name. The backward walk keeps indexes valid across removeAt.
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        RegisterCalendar(AEntry->Email, list[i].Id, list[i].Name, list[i].IsDefault);
        if (GetCalendarRight(AEntry->Email, list[i].Name) == crNone)
            list.removeAt(i);
    }
    AEntry->Calendars.Set(list);
    // After an OAuth failure the flag stays false, so the next call tries again. Any other
    // outcome, an empty list included, counts as loaded.
    AEntry->CalendarsLoaded.store(!oauthFailed);
}
