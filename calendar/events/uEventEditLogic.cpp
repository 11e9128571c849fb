/*
 * Pure helpers behind the event editor. They turn form fields into local start and end times, map
 * reminder minutes to choice indexes, and convert plain-text or Graph bodies into editor HTML.
 * They also parse, deduplicate and validate attendee lines of the form "Name <address>", and build
 * and merge address suggestions from contacts and a Graph people answer. Finally, they choose
 * which accounts and calendars the editor offers and build the JSON sent for Graph event writes.
 * The editor passes in widget text and applies the results.
 */
#include "uEventEditLogic.h"
#include "uCalJson.h"

#include "uCalZone.h"
#include "uCalendarList.h"
#include "uContactsStore.h"
#include "uMailboxTypes.h"
#include "uPermissions.h"

#include <QSet>
#include <QTimeZone>

// ---- Times -----------------------------------------------------------------

QDateTime RoundUpToQuarterHour(const QDateTime &ALocal)
{
    const QTime t = ALocal.time();
    const int minutes = t.minute();
    // Truncates to the quarter hour, then moves one quarter later when any minutes were past it.
    // For example, 10:07 becomes 10:00 and then 10:15, while 10:30:40 becomes 10:30 because
    // seconds are ignored. The step goes through seconds since the epoch, so it adds 15 real
    // minutes.
    QDateTime result = LocalFromWall(ALocal.date(), QTime(t.hour(), minutes / 15 * 15));
    if (minutes % 15 != 0)
        result = LocalFromUtcSecs(result.toSecsSinceEpoch() + 15 * 60);
    return result;
}

bool EventSpanFromFields(const QDate &AStartDate, const QTime &AStartTime, const QDate &AEndDate,
                         const QTime &AEndTime, bool AAllDay, QDateTime &AStart, QDateTime &AEnd)
{
    // An all-day end is midnight after the last date, so 3 May to 4 May gives an end of 5 May
    // 00:00. Timed fields drop their seconds. Equal start and end fail the check, as do invalid
    // times.
    if (AAllDay) {
        AStart = LocalFromWall(AStartDate);
        AEnd = LocalFromWall(AEndDate.addDays(1));
    } else {
        AStart = LocalFromWall(AStartDate, QTime(AStartTime.hour(), AStartTime.minute()));
        AEnd = LocalFromWall(AEndDate, QTime(AEndTime.hour(), AEndTime.minute()));
    }
    return AStart.isValid() && AEnd.isValid() && AStart < AEnd;
}

QDate AllDayLastDate(const QDateTime &AStart, const QDateTime &AEnd)
{
    QDate last = AEnd.date();
    // Reverses the exclusive all-day end: 5 May 00:00 gives 4 May as the last date. The result is
    // never earlier than the start date.
    if (AEnd.time() == QTime(0, 0))
        last = last.addDays(-1);
    return std::max(last, AStart.date());
}

QList<std::pair<QDateTime, QDateTime>> MultiDateSpans(const QList<QDate> &ADates, const QDateTime &AStart,
                                                      const QDateTime &AEnd, bool AAllDay)
{
    QList<std::pair<QDateTime, QDateTime>> spans;
    // The template's length in seconds: 09:00 to 10:30 gives 5400. Each date keeps the template's
    // wall-clock start and ends that many seconds later. All-day spans ignore the times, and spans
    // follow the order of ADates.
    const qint64 duration = AEnd.toSecsSinceEpoch() - AStart.toSecsSinceEpoch();
    for (const QDate &date : ADates) {
        if (AAllDay) {
            spans.append({LocalFromWall(date), LocalFromWall(date.addDays(1))});
        } else {
            const QDateTime start = LocalFromWall(date, AStart.time());
            spans.append({start, LocalFromUtcSecs(start.toSecsSinceEpoch() + duration)});
        }
    }
    return spans;
}

QString MultiDatesSummary(const QList<QDate> &ADates)
{
    QStringList texts;
    for (const QDate &date : ADates)
        texts << date.toString(QStringLiteral("dd/MM/yyyy"));
    // Dates as dd/MM/yyyy, separated by ", ".
    return texts.join(QStringLiteral(", "));
}

// ---- Reminders ---------------------------------------------------------------

const QList<TReminderChoice> &ReminderChoices()
{
    // Built once; a choice's position in this list is its index, the one ReminderIndexForMinutes
    // returns.
    static const QList<TReminderChoice> choices{
        {QStringLiteral("Au moment de l'évènement"), 0}, {QStringLiteral("5 minutes avant"), 5},
        {QStringLiteral("10 minutes avant"), 10},        {QStringLiteral("15 minutes avant"), 15},
        {QStringLiteral("30 minutes avant"), 30},        {QStringLiteral("1 heure avant"), 60},
        {QStringLiteral("2 heures avant"), 120},         {QStringLiteral("1 jour avant"), 1440},
    };
    return choices;
}

int ReminderIndexForMinutes(int AMinutes)
{
    const QList<TReminderChoice> &choices = ReminderChoices();
    for (int i = 0; i < choices.size(); ++i)
        if (choices[i].Minutes == AMinutes)
            return i;
    // Any value not in the list, negative ones included, maps to kDefaultReminderIndex.
    return kDefaultReminderIndex;
}

// ---- Bodies ------------------------------------------------------------------

QString TextToEditorHtml(const QString &AText)
{
    QString text = AText;
    // Carriage returns are dropped and each line feed becomes <br>. A space at the start or end of
    // a line, or after another space, becomes &nbsp; so runs keep their width: "a  b" becomes "a
    // &nbsp;b". Every other character is escaped one at a time.
    text.remove(QLatin1Char('\r'));
    QStringList out;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        QString html;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const QChar c = line[i];
            if (c == QLatin1Char(' ')) {
                const bool hard = i == 0 || i == line.size() - 1 || line[i - 1] == QLatin1Char(' ');
                html += hard ? QStringLiteral("&nbsp;") : QStringLiteral(" ");
            } else {
                html += HtmlEscape(QString(c));
            }
        }
        out << html;
    }
    return out.join(QStringLiteral("<br>"));
}

QString GraphBodyToHtml(const TJson *ABody)
{
    // A null or non-object body gives an empty string.
    if (!ABody || !ABody->is_object())
        return QString();
    const QString content = JsonStr(ABody, QStringLiteral("content"), QString());
    // A missing contentType counts as text. Only "html", in any case, is passed through unchanged.
    const QString type = JsonStr(ABody, QStringLiteral("contentType"), QStringLiteral("text"));
    return type.compare(QLatin1String("html"), Qt::CaseInsensitive) == 0 ? content : TextToEditorHtml(content);
}

// ---- Attendees ---------------------------------------------------------------

QString AttendeeAddress(const QString &ALine)
{
    const qsizetype open = ALine.indexOf(QLatin1Char('<'));
    const qsizetype close = ALine.indexOf(QLatin1Char('>'));
    if (open >= 0 && close > open)
        return ALine.mid(open + 1, close - open - 1).trimmed();
    return ALine.trimmed();
}

bool AttendeeAddressUsable(const QString &AAddress)
{
    // Rejects only blank text and control or line/paragraph separator characters; any other text,
    // "abc" for example, is accepted.
    if (AAddress.trimmed().isEmpty())
        return false;
    for (const QChar c : AAddress)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return false;
    return true;
}

bool AddAttendeeLine(QStringList &ALines, const QString &AName, const QString &AAddress)
{
    const QString address = AAddress.trimmed();
    if (!AttendeeAddressUsable(address))
        return false;
    for (const QString &line : ALines)
        if (AttendeeAddress(line).compare(address, Qt::CaseInsensitive) == 0)
            return false;
    const QString name = AName.trimmed();
    if (!name.isEmpty() && name.compare(address, Qt::CaseInsensitive) != 0)
        ALines << QStringLiteral("%1 <%2>").arg(name, address);
    else
        ALines << address;
    return true;
}

TTypedAttendees SplitTypedAttendees(const QString &AText)
{
    TTypedAttendees result;
    // Without ',' or ';', Split stays false and Pieces and Rest stay empty.
    if (!AText.contains(QLatin1Char(';')) && !AText.contains(QLatin1Char(',')))
        return result;
    result.Split = true;
    QString text = AText;
    text.replace(QLatin1Char(';'), QLatin1Char(','));
    QStringList pieces = text.split(QLatin1Char(','));
    result.Rest = pieces.takeLast().trimmed();
    for (const QString &piece : pieces)
        if (!piece.trimmed().isEmpty())
            result.Pieces << piece.trimmed();
    return result;
}

bool CollectAttendeeAddresses(const QStringList &ALines, const QString &ATyped, QStringList &AAddresses,
                              QString &ABadAddress)
{
    // The output is cleared first, and the typed text is checked as a final line. The first
    // unusable line stops the collection: ABadAddress gets that line, trimmed, and AAddresses
    // keeps only the addresses before it.
    AAddresses.clear();
    QStringList lines = ALines;
    if (!ATyped.trimmed().isEmpty())
        lines << ATyped.trimmed();
    for (const QString &line : lines) {
        const QString address = AttendeeAddress(line);
        if (!AttendeeAddressUsable(address)) {
            ABadAddress = line.trimmed();
            return false;
        }
        AAddresses << address;
    }
    return true;
}

// ---- Suggestions -------------------------------------------------------------

QString SuggestionLine(const TNameEmailEv &AMatch)
{
    // Same "Name <address>" form as the attendee lines.
    return QStringLiteral("%1 <%2>").arg(AMatch.Name, AMatch.Email);
}

QList<TNameEmailEv> ContactMatches(const QList<TContactRow> &ARows, const QString &ATerm)
{
    QList<TNameEmailEv> matches;
    const QString term = ATerm.toLower();
    for (const TContactRow &row : ARows) {
        if (!row.DisplayName.toLower().contains(term) && !row.Emails.toLower().contains(term))
            continue;
        const QString first = row.Emails.section(QLatin1Char(';'), 0, 0).trimmed();
        if (first.isEmpty())
            continue;
        matches.append({row.DisplayName, first});
        if (matches.size() >= kMaxSuggestions)
            break;
    }
    return matches;
}

QList<TNameEmailEv> GraphPeopleMatchesFrom(const TJson &AAnswer)
{
    QList<TNameEmailEv> matches;
    const TJson *value = PresentMember(&AAnswer, "value");
    if (!value || !value->is_array())
        return matches;
    // Uses each person's first scored address and falls back to that address when displayName is
    // missing; people without an address are skipped. No cap is applied here.
    for (const TJson &person : *value) {
        const TJson *addresses = PresentMember(&person, "scoredEmailAddresses");
        if (!addresses || !addresses->is_array() || addresses->empty())
            continue;
        const QString address = JsonStr(&addresses->front(), QStringLiteral("address"), QString());
        if (address.isEmpty())
            continue;
        matches.append({JsonStr(&person, QStringLiteral("displayName"), address), address});
    }
    return matches;
}

QList<TNameEmailEv> MergeSuggestions(const QList<TNameEmailEv> &ALocal, const QList<TNameEmailEv> &AGraph)
{
    QList<TNameEmailEv> merged;
    QSet<QString> taken;
    // Local matches come first, and duplicates are removed by lowercased email, within each list
    // as well. On a duplicate the first entry wins, so a contact's local name beats the server's.
    for (const QList<TNameEmailEv> *source : {&ALocal, &AGraph})
        for (const TNameEmailEv &match : *source) {
            const QString key = match.Email.toLower();
            if (taken.contains(key))
                continue;
            taken.insert(key);
            merged << match;
        }
    return merged;
}

// ---- Accounts and calendars ---------------------------------------------------

QList<TMailboxEntry *> EventAccountChoices(const TEventAccountList &AMailboxes, const TMailboxEntry *APreferred,
                                           int &AChosen)
{
    QList<TMailboxEntry *> listed;
    // Lists accounts with a writable calendar that either have an activated calendar or are the
    // preferred account. If that leaves none, every account with a writable calendar is listed.
    // AChosen is the preferred account's index, otherwise 0, or -1 for an empty list; a preferred
    // account without a writable calendar is never listed.
    for (const auto &entry : AMailboxes)
        if (HasWritableCalendar(entry->Email) &&
            (CountActivatedCalendars(entry->Email) > 0 || entry.get() == APreferred))
            listed << entry.get();
    if (listed.isEmpty())
        for (const auto &entry : AMailboxes)
            if (HasWritableCalendar(entry->Email))
                listed << entry.get();
    const qsizetype preferred = listed.indexOf(const_cast<TMailboxEntry *>(APreferred));
    AChosen = preferred >= 0 ? int(preferred) : (listed.isEmpty() ? -1 : 0);
    return listed;
}

QList<TEventCalendarLine> EventCalendarChoices(const TMailboxEntry *AEntry, const QString &APreferredId,
                                               bool AEditMode, int &AChosen)
{
    QList<TEventCalendarLine> lines;
    AChosen = -1;
    // A null entry gives no lines and AChosen -1.
    if (!AEntry)
        return lines;
    const QList<TCalendarInfo> calendars = AEntry->Calendars.Get();
    // When the account has no known calendars, one default line with an empty id is offered and
    // chosen.
    if (calendars.isEmpty()) {
        AChosen = 0;
        return {{kDefaultCalendarLine, QString()}};
    }
    // In edit mode every calendar is eligible; otherwise only writable ones are. The preferred id
    // matches without case.
    const auto eligible = [&](const TCalendarInfo &c) { return AEditMode || CanWriteCalendar(AEntry->Email, c.Id); };
    const auto preferred = [&](const TCalendarInfo &c) {
        return !APreferredId.isEmpty() && c.Id.compare(APreferredId, Qt::CaseInsensitive) == 0;
    };
    const auto narrowed = [&](const TCalendarInfo &c) {
        return IsCalendarActivated(AEntry->Email, c.Id) || preferred(c);
    };
    bool narrow = false;
    // Narrowing applies only when at least one eligible calendar is activated or preferred.
    // Otherwise all eligible calendars are listed.
    for (const TCalendarInfo &c : calendars)
        if (eligible(c) && narrowed(c))
            narrow = true;
    int preferredLine = -1, defaultLine = -1;
    for (const TCalendarInfo &c : calendars) {
        if (!eligible(c) || (narrow && !narrowed(c)))
            continue;
        if (preferred(c) && preferredLine < 0)
            preferredLine = int(lines.size());
        if (c.IsDefault)
            defaultLine = int(lines.size());
        lines.append({c.IsDefault ? c.Name + QStringLiteral(" (par défaut)") : c.Name, c.Id});
    }
    if (lines.isEmpty())
        return lines;
    if (preferredLine >= 0)
        AChosen = preferredLine;
    else if (APreferredId.isEmpty() && defaultLine >= 0)
        AChosen = defaultLine;
    else
        AChosen = 0;
    return lines;
}

// ---- Graph writes --------------------------------------------------------------

TGraphTime GraphWriteTime(const QDateTime &ALocal)
{
    // The local zone's IANA id is turned into a Windows zone id. When there is no mapping, the
    // time is sent in UTC instead.
    const QString zone = QString::fromUtf8(QTimeZone::ianaIdToWindowsId(CalLocalZone()->Id().toUtf8()));
    if (zone.isEmpty())
        return {QStringLiteral("UTC"), ALocal.toUTC()};
    return {zone, ALocal};
}

TJson GraphDateTimeObject(const QDateTime &ALocal)
{
    const TGraphTime time = GraphWriteTime(ALocal);
    TJson value = TJson::object();
    // Wall time without an offset, to the second; the timeZone member says how to read it.
    value["dateTime"] = time.Wall.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")).toStdString();
    value["timeZone"] = time.Zone.toStdString();
    return value;
}

TJson GraphEventUpdateObject(const TEventInput &AInput, bool ASendRecurrence)
{
    // Members in the order the service documents them.
    TJson body = TJson::object();
    body["subject"] = AInput.Subject.toStdString();
    body["body"] = {{"contentType", "HTML"}, {"content", AInput.BodyHtml.toStdString()}};
    body["start"] = GraphDateTimeObject(AInput.Start);
    body["end"] = GraphDateTimeObject(AInput.End);
    body["isAllDay"] = AInput.AllDay;
    body["location"] = {{"displayName", AInput.Location.toStdString()}};
    // A negative reminder turns the reminder off and leaves out the minutes.
    body["isReminderOn"] = AInput.ReminderMinutes >= 0;
    if (AInput.ReminderMinutes >= 0)
        body["reminderMinutesBeforeStart"] = AInput.ReminderMinutes;
    TJson attendees = TJson::array();
    for (const QString &address : AInput.Attendees)
        attendees.push_back({{"emailAddress", {{"address", address.toStdString()}}}, {"type", "required"}});
    body["attendees"] = std::move(attendees);
    // Recurrence is sent only when the caller asks for it, the event is marked recurring and a
    // pattern is set.
    if (ASendRecurrence && AInput.Recurring && AInput.Recurrence.PatternType != rptNone)
        body["recurrence"] = RecurrenceToGraphJson(AInput.Recurrence);
    return body;
}

QString DeleteEventQuestion(const QString &ASubject, bool AOneOccurrence, bool AWholeSeries)
{
    // One occurrence takes precedence when both flags are set.
    if (AOneOccurrence)
        return QStringLiteral("Supprimer définitivement CETTE OCCURRENCE de la série \"%1\" ?").arg(ASubject);
    if (AWholeSeries)
        return QStringLiteral("Supprimer définitivement TOUTE LA SÉRIE récurrente \"%1\" ?").arg(ASubject);
    return QStringLiteral("Supprimer définitivement l'évènement \"%1\" ?").arg(ASubject);
}
