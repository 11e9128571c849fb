/*
 * Turns an event in Microsoft Graph's JSON shape into the strings the event view shows: subject,
 * caption, start and end, location, recurrence, organiser, attendee lines and the description
 * page. EventDetailTexts formats both times through FormatEventDateTime and describes the
 * recurrence through the recurrence rule helpers. EventAttendeeLines builds each line's text and,
 * on request, a response label from EventResponseText. AttendeeLineAddress reads an address back
 * out of such a line's text. EventDetailPage chooses escaping or sanitising from the body's
 * content type.
 */
#include "uEventDetailLogic.h"
#include "uCalJson.h"

#include "uCalendarRows.h"
#include "uRecurrence.h"

QString FormatEventDateTime(const TJson *ADateTime)
{
    // A null pointer or a non-object gives an empty string, so that line of the view stays blank.
    if (!ADateTime || !ADateTime->is_object())
        return QString();
    // The view reads the event in UTC: a time without zone is UTC.
    TJson utc = TJson::object();
    // Only "dateTime" is copied and the zone is forced to UTC, so any "timeZone" in the input is
    // ignored. A value given in another zone is still read as UTC before being shown in local
    // time.
    utc["dateTime"] = JsonStr(ADateTime, QStringLiteral("dateTime"), QString()).toStdString();
    utc["timeZone"] = "UTC";
    const std::optional<QDateTime> local = GraphDateTimeToLocal(&utc);
    // An empty string comes back whenever the conversion yields nothing.
    return local ? local->toString(QStringLiteral("dd/MM/yyyy - HH:mm:ss")) : QString();
}

TEventDetailTexts EventDetailTexts(const TJson &AEvent)
{
    TEventDetailTexts t;
    t.Subject = JsonStr(PresentMember(&AEvent, "subject"), QString(), QStringLiteral("(sans objet)"));
    t.Caption = QStringLiteral("Evenement - ") + t.Subject;
    t.Start = FormatEventDateTime(PresentMember(&AEvent, "start"));
    t.End = FormatEventDateTime(PresentMember(&AEvent, "end"));
    const TJson *location = PresentMember(&AEvent, "location");
    t.Location = location ? JsonStr(location, QStringLiteral("displayName"), QString()) : QString();
    // Repeats is set only when "recurrence" is an object that RecurrenceFromGraphJson accepts.
    // Otherwise it stays empty, which hides the line.
    if (const TJson *recurrence = PresentMember(&AEvent, "recurrence"); recurrence && recurrence->is_object()) {
        // The rule starts from the default rule and RecurrenceFromGraphJson fills it in, so its
        // starting fields are the defaults.
        TRecurrenceRule rule = DefaultRecurrenceRule();
        if (RecurrenceFromGraphJson(recurrence, rule))
            t.Repeats = DescribeRecurrence(rule);
    }
    t.ItemType = JsonStr(PresentMember(&AEvent, "type"), QString(), QStringLiteral("singleInstance"));
    t.SeriesMasterId = JsonStr(PresentMember(&AEvent, "seriesMasterId"), QString(), QString());
    t.Organizer = JsonStr(PresentMember(&AEvent, "organizer"), QStringLiteral("emailAddress.address"), QString());
    return t;
}

bool UserIsOrganizer(const QString &AOrganizer, const QString &AUserEmail, const QStringList &AAliases)
{
    // An empty organiser never matches, even when the user's address or an alias is empty too.
    if (AOrganizer.isEmpty())
        return false;
    if (!AUserEmail.isEmpty() && AUserEmail.compare(AOrganizer, Qt::CaseInsensitive) == 0)
        return true;
    for (const QString &alias : AAliases)
        if (alias.compare(AOrganizer, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QList<TEventAttendeeLine> EventAttendeeLines(const TJson &AEvent, bool AWithResponses)
{
    QList<TEventAttendeeLine> lines;
    const TJson *list = PresentMember(&AEvent, "attendees");
    if (!list || !list->is_array())
        return lines;
    // Entries without "emailAddress.address" are skipped, so the lines can be fewer than the
    // attendees.
    for (const TJson &a : *list) {
        const QString address = JsonStr(&a, QStringLiteral("emailAddress.address"), QString());
        if (address.isEmpty())
            continue;
        // A missing name falls back to the address, which gives the plain-address form below.
        const QString name = JsonStr(&a, QStringLiteral("emailAddress.name"), address);
        TEventAttendeeLine line;
        // The "name <address>" form is used only when the name differs from the address ignoring
        // case. A name equal to the address apart from case gives the address alone.
        line.Text = !name.isEmpty() && name.compare(address, Qt::CaseInsensitive) != 0
                        ? QStringLiteral("%1 <%2>").arg(name, address)
                        : address;
        if (AWithResponses)
            line.Response = EventResponseText(JsonStr(&a, QStringLiteral("status.response"), QString()));
        lines << line;
    }
    return lines;
}

QString EventResponseText(const QString &AResponse)
{
    const auto is = [&AResponse](const char *AValue) {
        return AResponse.compare(QLatin1String(AValue), Qt::CaseInsensitive) == 0;
    };
    if (is("accepted"))
        return QStringLiteral("Accepté");
    if (is("declined"))
        return QStringLiteral("Décliné");
    if (is("tentativelyAccepted"))
        return QStringLiteral("Provisoire");
    if (is("organizer"))
        return QStringLiteral("Organisateur");
    // Missing, "none" and "notResponded" all read as pending. Any other unknown value is returned
    // unchanged.
    if (AResponse.isEmpty() || is("none") || is("notResponded"))
        return QStringLiteral("En attente");
    return AResponse;
}

QString AttendeeLineAddress(const QString &AText)
{
    QString address = AText.trimmed();
    const qsizetype open = AText.indexOf(QLatin1Char('<'));
    // The ">" is looked for only after the "<". A text with "<" but no later ">" keeps the whole
    // trimmed text as the address.
    const qsizetype close = open < 0 ? -1 : AText.indexOf(QLatin1Char('>'), open + 1);
    // For example, "Ann <x@y>" gives "x@y", taken between the brackets and trimmed.
    if (open >= 0 && close > open)
        address = AText.mid(open + 1, close - open - 1).trimmed();
    if (address.isEmpty() || !address.contains(QLatin1Char('@')))
        return QString();
    // A blank anywhere makes the line unusable, so a plain name like "Ann Lee" with no address
    // gives an empty result.
    for (const QChar c : address)
        if (c.isSpace())
            return QString();
    return address;
}

QString EventDetailPage(const TJson &AEvent, bool AAllowExternal)
{
    const TJson *body = PresentMember(&AEvent, "body");
    const QString content = body ? JsonStr(body, QStringLiteral("content"), QString()) : QString();
    const QString type = body ? JsonStr(body, QStringLiteral("contentType"), QStringLiteral("text"))
                              : QStringLiteral("text");
    // Any content type other than "html" (case ignored), and a missing body, is treated as text:
    // it is escaped and shown in a wrapping preformatted block.
    if (type.compare(QLatin1String("html"), Qt::CaseInsensitive) != 0)
        return QStringLiteral("<html><body><pre style=\"font-family:Segoe UI,sans-serif;white-space:pre-wrap;\">") +
               HtmlEscape(content) + QStringLiteral("</pre></body></html>");
    // The default font style is added before sanitising. Remote images are blocked only when
    // external content is not allowed, and meta http-equiv tags are stripped last in both cases.
    QString page = SanitizeHtml(AddDefaultFontStyle(content));
    if (!AAllowExternal)
        page = BlockRemoteImages(page);
    return StripMetaHttpEquiv(page);
}
