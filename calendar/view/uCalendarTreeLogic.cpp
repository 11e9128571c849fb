/*
 * Turns accounts, their loaded calendars and the stored checked-calendar setting into the sorted
 * lines of the calendar tree, and writes the checked lines back into that setting.
 * ReadCheckedCalendarSetting splits the setting into full keys and bare addresses.
 * BuildCalendarTreeLines keeps only activated calendars, marks each line checked from those sets
 * and sorts the lines with CalendarTreeTextLess. CheckedCalendarSetting turns the checked lines
 * back into keys. For colours, CalendarAccountColors hands each distinct address a palette entry,
 * and CalendarColorValue prefers a calendar's own stored colour over its account's.
 */
#include "uCalendarTreeLogic.h"

#include "uCalendarList.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

namespace {

constexpr int kPalette[kCalendarPaletteSize] = {0x00B7B7F7, 0x00B7D5F7, 0x00B7F1F7, 0x00B7F7D6, 0x00C2F7B7, 0x00E8F7B7,
                                               0x00F7E8B7, 0x00F7CBB7, 0x00F7B7CB, 0x00F7B7E4, 0x00EEB7F7, 0x00D0B7F7};

// Accepts only 0 through 0x00FFFFFF, so a negative value or one with any bit set in the top byte
// is rejected.
bool IsRgbColor(int AColor)
{
    return AColor >= 0 && AColor <= 0x00FFFFFF;
}

} // namespace

QString TCalTreeLine::Text() const
{
    // For example, a checked calendar "Travail" of account "Pro" gives "[X] Travail (Pro)". The
    // sort uses this whole text.
    return CalendarCheckPrefix(Checked) + Name + QStringLiteral(" (") + AccountName + QLatin1Char(')');
}

QString CalendarCheckPrefix(bool AChecked)
{
    return AChecked ? QStringLiteral("[X] ") : QStringLiteral("[ ] ");
}

bool AccountHasActivatedCalendar(const QString &AAddress, const QString &AActivatedIds)
{
    // Wrapping the list in ';' lets its first and last keys match too: "a@b" against "a@b|1;c@d|2"
    // searches ";a@b|1;c@d|2;" for ";a@b|". The trailing '|' keeps "a@b" from matching a key of
    // "a@bc".
    return (QLatin1Char(';') + AActivatedIds + QLatin1Char(';')).contains(QLatin1Char(';') + AAddress + QLatin1Char('|'));
}

TCheckedCalendarSets ReadCheckedCalendarSetting(const QString &ASetting)
{
    TCheckedCalendarSets sets;
    for (const QString &raw : ReadCalendarList(ASetting)) {
        const QString entry = raw.trimmed();
        if (entry.isEmpty())
            continue;
        // "addr|id|x" keeps "addr|id", while "addr" alone is stored as a bare address.
        const QStringList parts = entry.split(QLatin1Char('|'));
        if (parts.size() < 2)
            sets.Addresses.insert(parts.first());
        else
            sets.Keys.insert(parts[0] + QLatin1Char('|') + parts[1]);
    }
    return sets;
}

QList<TCalTreeLine> BuildCalendarTreeLines(const QList<TCalTreeAccount> &AAccounts, const QString &ACheckedSetting)
{
    const TCheckedCalendarSets checked = ReadCheckedCalendarSetting(ACheckedSetting);
    QList<TCalTreeLine> lines;
    for (const TCalTreeAccount &a : AAccounts)
        for (const TCalendarInfo &c : a.Calendars) {
            if (!IsCalendarActivated(a.Address, c.Id))
                continue;
            TCalTreeLine line;
            line.Mailbox = a.Mailbox;
            line.Address = a.Address;
            line.CalendarId = c.Id;
            line.Name = c.Name;
            line.AccountName = a.AccountName;
            line.IsDefault = c.IsDefault;
            // A bare address checks only that account's default calendar, never its other
            // calendars.
            line.Checked = checked.Keys.contains(CalendarKey(a.Address, c.Id)) ||
                           (c.IsDefault && checked.Addresses.contains(a.Address));
            lines << line;
        }
    // A stable sort keeps account-then-calendar order for lines whose texts compare equal.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const TCalTreeLine &x, const TCalTreeLine &y) { return CalendarTreeTextLess(x.Text(), y.Text()); });
    return lines;
}

QString CheckedCalendarSetting(const QList<TCalTreeLine> &ALines)
{
    QStringList keys;
    for (const TCalTreeLine &l : ALines)
        if (l.Checked)
            keys << CalendarKey(l.Address, l.CalendarId);
    // Bare addresses are never written back: a default calendar that was checked through its
    // address comes out as a full key.
    return WriteCalendarList(keys);
}

bool CalendarTreeTextLess(const QString &A, const QString &B)
{
    // The collator is built once, on the first call, and reused afterwards.
    static const QCollator collator{QLocale(QLocale::French, QLocale::France)};
    return collator.compare(A, B) < 0;
}

int CalendarPaletteColor(int AIndex)
{
    // The double modulo keeps negative indexes in range: -1 gives ((-1 % 12) + 12) % 12 = 11, and
    // 13 gives 1.
    return kPalette[((AIndex % kCalendarPaletteSize) + kCalendarPaletteSize) % kCalendarPaletteSize];
}

QHash<QString, int> CalendarAccountColors(const QStringList &AAddresses)
{
    QHash<QString, int> colors;
    // next advances only on a new address, so ["a","b","a","c"] gives a, b and c the palette's
    // entries 0, 1 and 2. The thirteenth distinct address wraps back to entry 0.
    int next = 0;
    for (const QString &address : AAddresses)
        if (!colors.contains(address))
            colors.insert(address, CalendarPaletteColor(next++));
    return colors;
}

int CalendarColorValue(const QString &AAddress, const QString &ACalendarId, const QHash<QString, int> &AAccountColors)
{
    int own = kNoCalendarColor;
    // A stored choice that does not read as a colour is passed over: the
    // events keep a colour one can read.
    if (GetCalendarColorOverride(AAddress, ACalendarId, own) && IsRgbColor(own))
        return own;
    // An address missing from the map falls back to kNoCalendarColor.
    return AAccountColors.value(AAddress, kNoCalendarColor);
}
