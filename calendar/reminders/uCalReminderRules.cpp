/*
 * Implements the reminder rules: converting local times to whole seconds since the stored origin
 * and back, building the keys, reading and writing the two stored lists, the due test and the scan
 * window, the snooze markers and the lines of the upcoming-events panel. Reading and writing use
 * the same seconds conversion and escaping, so a list that is written reads back to the same keys
 * and times. No function keeps state of its own; WriteNotifiedReminders is the only one that
 * changes its argument, removing expired entries from the map it is given.
 */
#include "uCalReminderRules.h"

#include "uCalZone.h"
#include "uMailboxTypes.h"

#include <QLocale>
#include <QUrl>

#include <algorithm>

namespace {

// Day zero of every stored seconds value and of DayNumber.
const QDate kOrigin(1899, 12, 30);

// Accepts digits with spaces around them, so " 42 " gives 42 and true; blank or non-numeric text
// gives false.
bool ReadInt64(const QString &AText, qint64 &AValue)
{
    bool ok = false;
    AValue = AText.trimmed().toLongLong(&ok);
    return ok && !AText.trimmed().isEmpty();
}

qint64 DayNumber(const QDate &ADay)
{
    return kOrigin.daysTo(ADay);
}

} // namespace

// Counts the wall-clock date and time of the local value, not its UTC offset, so
// ReminderTimeFromSeconds gives back the same date and time of day. For example, 1900-01-01 08:00
// is 2 days after the origin, giving 2*86400 + 28800 = 201600. Milliseconds are dropped, and an
// invalid time gives 0.
qint64 ReminderSeconds(const QDateTime &ALocal)
{
    if (!ALocal.isValid())
        return 0;
    const QDateTime local = ToLocal(ALocal);
    return kOrigin.daysTo(local.date()) * 86400 + local.time().msecsSinceStartOfDay() / 1000;
}

QDateTime ReminderTimeFromSeconds(qint64 ASeconds)
{
    // C++ division truncates toward zero, so a negative remainder is moved into the previous day:
    // -1 gives days -1 and rest 86399, which is 1899-12-29 23:59:59.
    qint64 days = ASeconds / 86400, rest = ASeconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    return LocalFromWall(kOrigin.addDays(days), QTime(0, 0).addSecs(int(rest)));
}

// For example, address a, id X, a non-empty calendar name and a start at 201600 seconds give
// "a|X|201600"; with an empty calendar name the key is "a|X".
QString ReminderKey(const QString &AAddress, const QString &AEventId, const QString &ACalendarName,
                    const QDateTime &AStart)
{
    QString key = AAddress + QLatin1Char('|') + AEventId;
    if (!ACalendarName.isEmpty())
        key += QLatin1Char('|') + QString::number(ReminderSeconds(AStart));
    return key;
}

QString EscapeReminderField(const QString &AText)
{
    // ";", "|" and "=" separate the pieces and fields of the stored lists, so they must never
    // appear raw inside a field.
    QString escaped = QString::fromLatin1(QUrl::toPercentEncoding(AText));
    escaped.replace(QLatin1Char(';'), QStringLiteral("%3B"));
    escaped.replace(QLatin1Char('|'), QStringLiteral("%7C"));
    escaped.replace(QLatin1Char('='), QStringLiteral("%3D"));
    return escaped;
}

QString UnescapeReminderField(const QString &AText)
{
    // The escaped text is ASCII, so toLatin1 keeps every byte; fromPercentEncoding then decodes
    // the UTF-8 bytes back to the original text.
    return QUrl::fromPercentEncoding(AText.toLatin1());
}

// Keeps entries one day longer than the look-back: a look-back of 7 at noon on the 10th cuts off
// at noon on the 2nd.
QDateTime ReminderKeepCutoff(const QDateTime &ANow, int ALookbackDays)
{
    return ANow.addDays(-(qint64(ALookbackDays) + 1));
}

TReminderNotified ReadNotifiedReminders(const QString &AText, const QDateTime &ACutoff)
{
    TReminderNotified notified;
    for (const QString &piece : AText.split(QLatin1Char(';'))) {
        if (piece.isEmpty())
            continue;
        // lastIndexOf leaves any "=" inside the key with the key; only the text after the last "="
        // is read as seconds.
        const int eq = piece.lastIndexOf(QLatin1Char('='));
        qint64 seconds = 0;
        if (eq < 0 || !ReadInt64(piece.mid(eq + 1), seconds))
            continue;
        const QDateTime start = ReminderTimeFromSeconds(seconds);
        const QString key = piece.left(eq);
        // Old entries are dropped on reading as well as on writing; when a key repeats, the first
        // piece wins.
        if (start < ACutoff || notified.contains(key))
            continue;
        notified.insert(key, start);
    }
    return notified;
}

QString WriteNotifiedReminders(TReminderNotified &ANotified, const QDateTime &ACutoff)
{
    QStringList pieces;
    // Expired entries are erased from the map while the text is built, so afterwards the map and
    // the written list agree.
    for (auto it = ANotified.begin(); it != ANotified.end();) {
        if (it.value() < ACutoff) {
            it = ANotified.erase(it);
            continue;
        }
        pieces << it.key() + QLatin1Char('=') + QString::number(ReminderSeconds(it.value()));
        ++it;
    }
    return pieces.join(QLatin1Char(';'));
}

TReminderSnoozed ReadSnoozedReminders(const QString &AText)
{
    TReminderSnoozed snoozed;
    for (const QString &piece : AText.split(QLatin1Char(';'))) {
        if (piece.isEmpty())
            continue;
        const QStringList f = piece.split(QLatin1Char('|'));
        qint64 start = 0, until = 0;
        // A piece needs exactly seven "|" fields, in the order written below: email, event id,
        // subject, start, snooze end, calendar name and calendar id. Any other piece is skipped.
        if (f.size() != 7 || !ReadInt64(f[3], start) || !ReadInt64(f[4], until))
            continue;
        TCalReminderSnooze s;
        s.Email = UnescapeReminderField(f[0]);
        s.EventId = UnescapeReminderField(f[1]);
        s.Subject = UnescapeReminderField(f[2]);
        s.StartLocal = ReminderTimeFromSeconds(start);
        s.SnoozeUntil = ReminderTimeFromSeconds(until);
        s.CalendarName = UnescapeReminderField(f[5]);
        s.CalendarId = UnescapeReminderField(f[6]);
        // Keyed the way ReminderKey keys the live reminder, so repeated snoozes of the same
        // reminder collapse into the last one read.
        snoozed.insert(ReminderKey(s.Email, s.EventId, s.CalendarName, s.StartLocal), s);
    }
    return snoozed;
}

QString WriteSnoozedReminders(const TReminderSnoozed &ASnoozed)
{
    QStringList pieces;
    for (const TCalReminderSnooze &s : ASnoozed)
        pieces << QStringList{EscapeReminderField(s.Email),
                              EscapeReminderField(s.EventId),
                              EscapeReminderField(s.Subject),
                              QString::number(ReminderSeconds(s.StartLocal)),
                              QString::number(ReminderSeconds(s.SnoozeUntil)),
                              EscapeReminderField(s.CalendarName),
                              EscapeReminderField(s.CalendarId)}
                      .join(QLatin1Char('|'));
    return pieces.join(QLatin1Char(';'));
}

bool ReminderIsDue(const QDateTime &AStart, bool AAllDay, int AMinutes, const QDateTime &ACycleStart,
                   const QDateTime &AStartLimit)
{
    if (!AStart.isValid())
        return false;
    // An all-day event ignores AMinutes and uses 15. For example, a start at 10:00 with 15 minutes
    // and a cycle at 09:50 gives 09:45 <= 09:50, so the reminder is due if 10:00 is not before the
    // limit.
    const int minutes = AAllDay ? 15 : AMinutes;
    return AStart.addSecs(-qint64(minutes) * 60) <= ACycleStart && AStart >= AStartLimit;
}

QDateTime ReminderDefaultStart(const QDateTime &ACycleStart, int ALookbackDays)
{
    // At least 600 seconds, even for a look-back of 0 or fewer days.
    const qint64 back = std::max<qint64>(qint64(ALookbackDays) * 86400, 600);
    return ACycleStart.addSecs(-back);
}

QDateTime ReminderScanStart(const QDateTime &ACycleStart, int ALookbackDays, const QDateTime &ALastFullOk,
                            const QString &ALastSig, const QString &ASig)
{
    const QDateTime byDefault = ReminderDefaultStart(ACycleStart, ALookbackDays);
    // No successful full scan yet, or a changed signature (look-back days, accounts or calendars),
    // means the scan starts from the default window.
    if (!ALastFullOk.isValid() || ALastSig != ASig)
        return byDefault;
    // Starts 10 minutes before the last full scan, but never earlier than the default start.
    return std::max(ALastFullOk.addSecs(-600), byDefault);
}

QString ReminderScanSig(int ALookbackDays, const QStringList &AAddresses, const QStringList &ACalendarIds)
{
    // Any change to the look-back, the address list or the calendar id list, including a change of
    // order, gives a different string.
    QString sig = QString::number(ALookbackDays);
    for (const QString &a : AAddresses)
        sig += QLatin1Char('|') + a;
    for (const QString &c : ACalendarIds)
        sig += QLatin1Char('|') + c;
    return sig;
}

int SnoozeMinutes(int AValue, int AUnitIndex)
{
    switch (AUnitIndex) {
    case 1:
        return AValue * 60;
    case 2:
        return AValue * 1440;
    default:
        return AValue;
    }
}

// ---- Markers --------------------------------------------------------------

TCalEventRow SnoozeMarkerRow(const TCalReminderSnooze &ASnooze, TMailboxEntry *AMailbox,
                             const QString &ACalendarId)
{
    TCalEventRow row;
    row.SnoozeMarker = true;
    row.Subject = ASnooze.Subject;
    row.EventId = ASnooze.EventId;
    row.StartLocal = ASnooze.SnoozeUntil;
    // A fixed 30-minute length from the snooze time; SnoozeOrigStart keeps the event's own start
    // for the marker.
    row.EndLocal = ASnooze.SnoozeUntil.addSecs(30 * 60);
    row.Mailbox = AMailbox;
    row.CalendarId = ACalendarId;
    row.SnoozeOrigStart = ASnooze.StartLocal;
    return row;
}

bool SnoozeMarkerInRange(const TCalReminderSnooze &ASnooze, const QDate &ARangeStart, const QDate &ARangeEnd)
{
    const QDate day = ASnooze.SnoozeUntil.date();
    // The range is half-open: a snooze ending on ARangeEnd's day gets no marker.
    return day != ASnooze.StartLocal.date() && day >= ARangeStart && day < ARangeEnd;
}

bool RowsHoldEvent(const QList<TCalEventRow> &ARows, const QString &AEventId, const QString &AEmail)
{
    return std::any_of(ARows.begin(), ARows.end(), [&](const TCalEventRow &r) {
        if (r.SnoozeMarker || r.EventId != AEventId)
            return false;
        if (AEmail.isEmpty())
            return true;
        return r.Mailbox && r.Mailbox->Email.compare(AEmail, Qt::CaseInsensitive) == 0;
    });
}

TSnoozeEventSeen SnoozeEventInRows(const TCalReminderSnooze &ASnooze, const QList<TCalEventRow> &ARows,
                                   const QDate &ARangeStart, const QDate &ARangeEnd)
{
    const QDate day = ASnooze.StartLocal.date();
    if (day < ARangeStart || day >= ARangeEnd)
        return TSnoozeEventSeen::Ask;
    // A row matches only when it is not a marker and has the same event id and the same address,
    // compared without case.
    const bool seen = std::any_of(ARows.begin(), ARows.end(), [&](const TCalEventRow &r) {
        return !r.SnoozeMarker && r.EventId == ASnooze.EventId && r.Mailbox &&
               r.Mailbox->Email.compare(ASnooze.Email, Qt::CaseInsensitive) == 0;
    });
    return seen ? TSnoozeEventSeen::Yes : TSnoozeEventSeen::No;
}

bool EventIsPast(const TCalEventRow &ARow, const QDateTime &ANow)
{
    // EndLocal of an all-day row is read as exclusive, so the last day is the day before it, but
    // never a day before the start. An event from the 5th ending on the 6th has the 5th as its
    // last day and is past from the 6th.
    if (ARow.AllDay) {
        QDate last = ARow.EndLocal.date().addDays(-1);
        if (last < ARow.StartLocal.date())
            last = ARow.StartLocal.date();
        return last < ANow.date();
    }
    return ANow >= ARow.EndLocal;
}

bool HasReminderMarker(const TCalEventRow &ARow, const TReminderSnoozed &ASnoozed, const QSet<QString> &APending)
{
    if (ARow.SnoozeMarker)
        return true;
    if (!ARow.Mailbox)
        return false;
    const QString address = ARow.Mailbox->Email;
    for (const TCalReminderSnooze &s : ASnoozed)
        if (s.EventId == ARow.EventId && s.Email.compare(address, Qt::CaseInsensitive) == 0 &&
            std::abs(s.StartLocal.secsTo(ARow.StartLocal)) <= 60)
            return true;
    // Pending keys are tried in both ReminderKey forms: without seconds (empty calendar name) and
    // with them ("*" stands for any non-empty name, since every non-empty name gives the same
    // key).
    return APending.contains(ReminderKey(address, ARow.EventId, QString(), ARow.StartLocal)) ||
           APending.contains(ReminderKey(address, ARow.EventId, QStringLiteral("*"), ARow.StartLocal));
}

// ---- The upcoming-events panel --------------------------------------------

QString UpcomingDayHeading(const QDate &ADay, const QDate &AToday)
{
    if (ADay == AToday)
        return QStringLiteral("Aujourd'hui");
    if (ADay == AToday.addDays(1))
        return QStringLiteral("Demain");
    // Built on first use and reused for every heading after that.
    static const QLocale french(QLocale::French, QLocale::France);
    return french.toString(ADay, QStringLiteral("dddd d MMMM"));
}

QList<TUpcomingLine> BuildUpcomingLines(const QList<TCalEventRow> &ARows, const QDate &AToday)
{
    QList<TUpcomingLine> lines;
    QDate previous;
    for (int i = 0; i < ARows.size(); ++i) {
        const TCalEventRow &row = ARows[i];
        const QDate day = row.StartLocal.date();
        // A heading comes first and before each change of day; rows that are not in start order
        // give the same day more than one heading.
        if (i == 0 || day != previous)
            lines << TUpcomingLine{true, UpcomingDayHeading(day, AToday), -DayNumber(day)};
        previous = day;
        QString time = row.AllDay ? QStringLiteral("Toute la journée") : row.StartLocal.toString(QStringLiteral("HH:mm"));
        if (row.IsReminderOn || row.SnoozeMarker)
            time = QStringLiteral("⏰ ") + time;
        lines << TUpcomingLine{false, time + QStringLiteral(" - ") + row.Subject, i + 1};
    }
    return lines;
}

QString UpcomingLineKey(const TUpcomingLine &ALine, const QList<TCalEventRow> &ARows)
{
    // For example, the heading for 1900-01-01 has data -2 and the key "D-2".
    if (ALine.Data < 0)
        return QStringLiteral("D") + QString::number(ALine.Data);
    const qint64 index = ALine.Data - 1;
    // Data 0, or an index beyond the rows, gives an empty key.
    if (index < 0 || index >= ARows.size())
        return QString();
    const TCalEventRow &row = ARows[int(index)];
    return QStringLiteral("E") + row.EventId + QLatin1Char('|') + QString::number(ReminderSeconds(row.StartLocal));
}

int UpcomingDaysCount(int ASetting)
{
    // For example, 0 or 31 gives 7, while 14 stays 14.
    return ASetting < 1 || ASetting > 30 ? 7 : ASetting;
}
