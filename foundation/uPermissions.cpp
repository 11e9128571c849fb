/*
 * Keeps per-address restrictions taken from server answers and answers whether the user may send
 * from an address, must hide its mail, or may write a calendar. The answers become sorted
 * restriction lines in two "App" settings. ReloadRestrictions parses both settings into one map,
 * combining lines for the same address. Registered calendars map "address|id" to a name. The
 * calendar checks turn an id, the default or a URL into a name, then ResolveCalendarRight applies
 * that address's rules. One mutex guards every map. Run-time send denials survive reloads; only
 * ResetRestrictionState clears them.
 */
#include "uPermissions.h"

#include "uAppDatabase.h"
#include "uTextDecode.h"

#include <QHash>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <algorithm>

namespace {

// Guards the four maps below. ResolveCalendarRight, LoadRestrictionText and ForEachCalendarOf
// expect the caller to hold it.
QMutex gRestrictionsLock;
QHash<QString, TRestriction> gRestrictionMap;
// Ordered by key, so that walks over one address's calendars are stable.
QMap<QString, TRegisteredCalendar> gRegisteredCalendarMap;
// The normalised address maps to the id registered as default; a later default replaces the
// earlier one.
QHash<QString, QString> gDefaultCalendarIdMap;
// Filled by DenySendFrom. Not stored in settings, and left alone by ReloadRestrictions and
// ClearRestrictions.
QSet<QString> gSendDeniedAtRunTime;

const QString kApp = QStringLiteral("App");
const QString kMailboxKey = QStringLiteral("MailboxRestrictions");
const QString kImapKey = QStringLiteral("ImapRestrictions");

QString TrimmedLower(const QString &s)
{
    return s.trimmed().toLower();
}

bool LessIgnoringCase(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
}

// The rule walk; the lock is held by the caller.
TCalendarRight ResolveCalendarRight(const QString &ANormalisedAddress, const QString &ACalendarName)
{
    const auto it = gRestrictionMap.constFind(ANormalisedAddress);
    if (it == gRestrictionMap.constEnd())
        return crFull;
    const QString name = TrimmedLower(ACalendarName);
    // Take rules "*=read" and "work=full": "Work " becomes "work" and gets full, while "home" gets
    // read. A named rule returns at its first match, but a later "*" replaces an earlier one. With
    // no "*" rule, only CalendarReadOnly decides for unmatched names.
    bool starSeen = false;
    TCalendarRight starRight = crFull;
    for (const TCalendarRule &rule : it->Rules) {
        if (rule.Name == QLatin1String("*")) {
            starSeen = true;
            starRight = rule.Right;
        } else if (!name.isEmpty() && rule.Name == name) {
            return rule.Right;
        }
    }
    if (starSeen)
        return starRight;
    return it->CalendarReadOnly ? crRead : crFull;
}

void LoadRestrictionText(const QString &AKey)
{
    const QString text = ReadSetting(kApp, AKey, QString());
    // Lines are "address|readOnly|sendDenied|hidden|rules", joined by ";". A line with fewer than
    // three fields or an empty address is skipped, and a missing hidden field counts as 0.
    for (const QString &line : text.split(QLatin1Char(';'))) {
        const QStringList fields = line.split(QLatin1Char('|'));
        if (fields.size() < 3)
            continue;
        const QString address = NormalizeAddress(fields[0]);
        if (address.isEmpty())
            continue;
        TRestriction r;
        r.CalendarReadOnly = fields[1] == QLatin1String("1");
        r.SendDenied = fields[2] == QLatin1String("1");
        r.MailHidden = fields.size() > 3 && fields[3] == QLatin1String("1");
        if (fields.size() >= 5)
            r.Rules = DecodeCalendarRules(fields[4]);
        // Repeated addresses are combined: each flag is set if any line sets it, and rules are
        // appended. The mailbox setting loads first, so its named rules win, while the last "*"
        // rule wins.
        auto it = gRestrictionMap.find(address);
        if (it != gRestrictionMap.end()) {
            it->CalendarReadOnly = it->CalendarReadOnly || r.CalendarReadOnly;
            it->SendDenied = it->SendDenied || r.SendDenied;
            it->MailHidden = it->MailHidden || r.MailHidden;
            it->Rules += r.Rules;
        } else {
            gRestrictionMap.insert(address, r);
        }
    }
}

// One restriction line from an object carrying the flags and "calendarRules";
// empty when nothing is restricted.
QString LineFromObject(const QString &address, const TJson &obj)
{
    const bool readOnly = JsonBool(obj, QStringLiteral("calendarReadOnly"), false);
    const bool sendDenied = JsonBool(obj, QStringLiteral("sendDenied"), false);
    const bool hidden = JsonBool(obj, QStringLiteral("mailHidden"), false);
    const auto rulesIt = obj.find("calendarRules");
    const QString rules = EncodeCalendarRules(rulesIt != obj.end() ? &*rulesIt : nullptr);
    // Nothing restricted gives no line, so the address is left out of the setting.
    if (!readOnly && !sendDenied && !hidden && rules.isEmpty())
        return QString();
    return FormatRestrictionLine(address, readOnly, sendDenied, hidden, rules);
}

template <typename Fn>
void ForEachCalendarOf(const QString &normalised, Fn fn)
{
    const QString prefix = normalised + QLatin1Char('|');
    for (auto it = gRegisteredCalendarMap.lowerBound(prefix); it != gRegisteredCalendarMap.constEnd(); ++it) {
        if (!it.key().startsWith(prefix))
            break;
        // fn gets the calendar id and returns false to stop the walk.
        if (!fn(it.key().mid(prefix.size()), it.value()))
            break;
    }
}

} // namespace

QString NormalizeAddress(const QString &AAddress)
{
    return TrimControls(AAddress).toLower();
}

QString FormEncodeName(const QString &AName)
{
    static const QByteArray kKeep = QByteArrayLiteral("!$'()*-._@");
    QString out;
    // Works on UTF-8 bytes. The text's separators ";", "|", "," and "=" are escaped: "my cal;1"
    // becomes "my+cal%3B1".
    for (const char ch : AName.toUtf8()) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || kKeep.contains(char(c)))
            out += QLatin1Char(char(c));
        else if (c == ' ')
            out += QLatin1Char('+');
        else
            out += QLatin1Char('%') + QStringLiteral("%1").arg(c, 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

QString FormDecodeName(const QString &AText)
{
    QByteArray bytes;
    const QByteArray in = AText.toUtf8();
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%' && i + 2 < in.size()) {
            bool ok = false;
            const int v = in.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                bytes += char(v);
                i += 2;
            } else {
                bytes += c;
            }
        } else {
            bytes += c;
        }
    }
    return QString::fromUtf8(bytes);
}

QString EncodeCalendarRules(const TJson *ARules)
{
    if (!ARules || !ARules->is_array())
        return QString();
    QStringList entries;
    for (const TJson &element : *ARules) {
        if (!element.is_object())
            continue;
        const QString name = TrimmedLower(JsonStr(element, QStringLiteral("name"), QString()));
        if (name.isEmpty())
            continue;
        // A missing right counts as "full", and any unknown right also gives 2.
        const QString right = JsonStr(element, QStringLiteral("right"), QStringLiteral("full"));
        char digit = '2';
        if (SameTextAscii(right, QStringLiteral("none")))
            digit = '0';
        else if (SameTextAscii(right, QStringLiteral("read")))
            digit = '1';
        entries << FormEncodeName(name) + QLatin1Char('=') + QLatin1Char(digit);
    }
    // Sorted so that the same rules in another order give the same text, which
    // StoreSettingIfChanged then sees as unchanged.
    std::sort(entries.begin(), entries.end(), LessIgnoringCase);
    return entries.join(QLatin1Char(','));
}

QString FormatRestrictionLine(const QString &AAddress, bool ACalendarReadOnly, bool ASendDenied, bool AMailHidden,
                              const QString &ARules)
{
    auto flag = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
    return QStringList{NormalizeAddress(AAddress), flag(ACalendarReadOnly), flag(ASendDenied), flag(AMailHidden),
                       ARules}
        .join(QLatin1Char('|'));
}

QString JoinRestrictionLines(QStringList ALines)
{
    // Sorting makes the stored text independent of the order in which the server lists addresses.
    std::sort(ALines.begin(), ALines.end(), LessIgnoringCase);
    return ALines.join(QLatin1Char(';'));
}

bool StoreSettingIfChanged(const QString &AKey, const QString &AText)
{
    if (ReadSetting(kApp, AKey, QString()) == AText)
        return false;
    WriteSetting(kApp, AKey, AText);
    return true;
}

QList<TCalendarRule> DecodeCalendarRules(const QString &AText)
{
    QList<TCalendarRule> rules;
    if (AText.isEmpty())
        return rules;
    for (const QString &entry : AText.split(QLatin1Char(','))) {
        const QStringList parts = entry.split(QLatin1Char('='));
        // An entry without exactly one "=" is skipped. A value other than 0 or 1 counts as full.
        if (parts.size() != 2)
            continue;
        // Lower-cased after decoding, to match the lower-cased calendar names in
        // ResolveCalendarRight.
        const QString name = FormDecodeName(parts[0]).toLower();
        if (name.isEmpty())
            continue;
        TCalendarRule rule;
        rule.Name = name;
        rule.Right = parts[1] == QLatin1String("0") ? crNone : parts[1] == QLatin1String("1") ? crRead : crFull;
        rules << rule;
    }
    return rules;
}

bool ApplyMailboxRestrictions(const TJson *AAnswer)
{
    QStringList lines;
    // An answer without an object "mailboxRestrictions" stores empty text, which clears every
    // mailbox restriction.
    if (AAnswer && AAnswer->is_object()) {
        const auto it = AAnswer->find("mailboxRestrictions");
        if (it != AAnswer->end() && it->is_object())
            for (auto member = it->begin(); member != it->end(); ++member) {
                if (!member.value().is_object())
                    continue;
                const QString line = LineFromObject(JsonText(member.key()), member.value());
                if (!line.isEmpty())
                    lines << line;
            }
    }
    const bool changed = StoreSettingIfChanged(kMailboxKey, JoinRestrictionLines(lines));
    // Reloads even when nothing changed, so the map always follows the settings.
    ReloadRestrictions();
    return changed;
}

bool ApplyAccountRestrictions(const TJson *AImapAccounts, const TJson *AJmapAccounts)
{
    QStringList lines;
    // Both account lists feed one setting; an entry without "emailAddress" is skipped.
    for (const TJson *accounts : {AImapAccounts, AJmapAccounts}) {
        if (!accounts || !accounts->is_array())
            continue;
        for (const TJson &element : *accounts) {
            if (!element.is_object())
                continue;
            const QString address = JsonStr(element, QStringLiteral("emailAddress"), QString());
            if (address.isEmpty())
                continue;
            const QString line = LineFromObject(address, element);
            if (!line.isEmpty())
                lines << line;
        }
    }
    const bool changed = StoreSettingIfChanged(kImapKey, JoinRestrictionLines(lines));
    ReloadRestrictions();
    return changed;
}

void ClearRestrictions()
{
    // Run-time send denials and registered calendars are kept.
    WriteSetting(kApp, kMailboxKey, QString());
    WriteSetting(kApp, kImapKey, QString());
    ReloadRestrictions();
}

void ReloadRestrictions()
{
    QMutexLocker lock(&gRestrictionsLock);
    // Cleared and reloaded under one lock, so no reader sees a half-built map.
    gRestrictionMap.clear();
    LoadRestrictionText(kMailboxKey);
    LoadRestrictionText(kImapKey);
}

bool IsMailboxHidden(const QString &AAddress)
{
    QMutexLocker lock(&gRestrictionsLock);
    const auto it = gRestrictionMap.constFind(NormalizeAddress(AAddress));
    return it != gRestrictionMap.constEnd() && it->MailHidden;
}

void DenySendFrom(const QString &AAddress)
{
    QMutexLocker lock(&gRestrictionsLock);
    gSendDeniedAtRunTime.insert(NormalizeAddress(AAddress));
}

bool CanSendFrom(const QString &AAddress)
{
    QMutexLocker lock(&gRestrictionsLock);
    const QString address = NormalizeAddress(AAddress);
    const auto it = gRestrictionMap.constFind(address);
    // A hidden mailbox cannot send either, whatever its send flag.
    if (it != gRestrictionMap.constEnd() && (it->SendDenied || it->MailHidden))
        return false;
    return !gSendDeniedAtRunTime.contains(address);
}

TCalendarRight GetCalendarRight(const QString &AAddress, const QString &ACalendarName)
{
    QMutexLocker lock(&gRestrictionsLock);
    return ResolveCalendarRight(NormalizeAddress(AAddress), ACalendarName);
}

void RegisterCalendar(const QString &AAddress, const QString &ACalendarId, const QString &ACalendarName,
                      bool AIsDefault)
{
    if (ACalendarId.isEmpty())
        return;
    QMutexLocker lock(&gRestrictionsLock);
    const QString address = NormalizeAddress(AAddress);
    // Registering the same address and id again replaces the name and the default flag.
    gRegisteredCalendarMap.insert(address + QLatin1Char('|') + ACalendarId, {ACalendarName, AIsDefault});
    if (AIsDefault)
        gDefaultCalendarIdMap.insert(address, ACalendarId);
}

bool CanWriteCalendar(const QString &AAddress, const QString &ACalendarId)
{
    QMutexLocker lock(&gRestrictionsLock);
    const QString address = NormalizeAddress(AAddress);
    // An empty id means the default calendar. An unregistered id gives an empty name, so only a
    // "*" rule or the read-only flag decides.
    const QString id = ACalendarId.isEmpty() ? gDefaultCalendarIdMap.value(address) : ACalendarId;
    const auto it = gRegisteredCalendarMap.constFind(address + QLatin1Char('|') + id);
    const QString name = it != gRegisteredCalendarMap.constEnd() ? it->Name : QString();
    // Only full right allows writing; read and none both refuse.
    return ResolveCalendarRight(address, name) == crFull;
}

bool CanWriteDefaultCalendar(const QString &AAddress)
{
    return CanWriteCalendar(AAddress, QString());
}

QString CalendarUrlPath(const QString &AUrl)
{
    const qsizetype scheme = AUrl.indexOf(QLatin1String("://"));
    if (scheme < 0)
        return AUrl;
    const QString rest = AUrl.mid(scheme + 3);
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    return slash < 0 ? QStringLiteral("/") : rest.mid(slash);
}

namespace {
// A calendar path covers a URL path when it is equal to it or when the URL
// goes on below it: "/cal/work" covers "/cal/work/x.ics" but not "/cal/workshop".
bool PathCovers(const QString &idPath, const QString &urlPath)
{
    if (!urlPath.startsWith(idPath))
        return false;
    // An id path ending in "/" covers anything that starts with it.
    if (urlPath.size() == idPath.size() || idPath.endsWith(QLatin1Char('/')))
        return true;
    const QChar next = urlPath[idPath.size()];
    return next == QLatin1Char('/') || next == QLatin1Char('?') || next == QLatin1Char('#');
}
} // namespace

bool CanWriteCalendarUrl(const QString &AAddress, const QString &AUrl)
{
    QMutexLocker lock(&gRestrictionsLock);
    const QString address = NormalizeAddress(AAddress);
    const QString urlPath = CalendarUrlPath(AUrl);
    QString bestName;
    qsizetype bestLength = 0;
    // Ids are read as URLs, and the longest covering path wins. With ids ending "/cal" and
    // "/cal/work", "/cal/work/x.ics" gets the name of "/cal/work". No covering id leaves the name
    // empty.
    ForEachCalendarOf(address, [&](const QString &id, const TRegisteredCalendar &cal) {
        const QString idPath = CalendarUrlPath(id);
        if (idPath.size() > bestLength && PathCovers(idPath, urlPath)) {
            bestName = cal.Name;
            bestLength = idPath.size();
        }
        return true;
    });
    return ResolveCalendarRight(address, bestName) == crFull;
}

bool HasWritableCalendar(const QString &AAddress)
{
    QMutexLocker lock(&gRestrictionsLock);
    const QString address = NormalizeAddress(AAddress);
    bool any = false;
    bool writable = false;
    ForEachCalendarOf(address, [&](const QString &, const TRegisteredCalendar &cal) {
        any = true;
        // The walk stops at the first writable calendar. When none is writable, the last calendar
        // leaves false.
        writable = ResolveCalendarRight(address, cal.Name) == crFull;
        return !writable;
    });
    if (any)
        return writable;
    // With no registered calendar, the rules for an unnamed calendar decide.
    return ResolveCalendarRight(address, QString()) == crFull;
}

void ResetRestrictionState()
{
    // Clears the maps only and leaves the settings as they are.
    QMutexLocker lock(&gRestrictionsLock);
    gRestrictionMap.clear();
    gRegisteredCalendarMap.clear();
    gDefaultCalendarIdMap.clear();
    gSendDeniedAtRunTime.clear();
}
