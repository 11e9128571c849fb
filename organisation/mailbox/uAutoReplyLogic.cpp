/*
 * Converts between Graph's automaticRepliesSetting JSON and the dialog's TAutoReplyForm. Status
 * and audience texts map to and from the enum values, and schedule objects to and from local time.
 * ReadAutoReplySetting does the read and BuildAutoReplySetting the write. WriteAutoReplySetting
 * sends a built setting and puts back the one read at opening when an enabling write fails.
 */
#include "uAutoReplyLogic.h"

#include "GraphClient.h"
#include "uMessageTransferLogic.h"

namespace {

QString Text(const TJson &AObject, const char *AName)
{
    return JsonStr(JsonMember(AObject, AName), QString(), QString());
}

} // namespace

int AutoReplyStatusFromText(const QString &AText)
{
    if (AText.compare(QLatin1String("alwaysEnabled"), Qt::CaseInsensitive) == 0)
        return arAlwaysEnabled;
    if (AText.compare(QLatin1String("scheduled"), Qt::CaseInsensitive) == 0)
        return arScheduled;
    return arDisabled;
}

QString AutoReplyStatusText(int AStatus)
{
    switch (AStatus) {
    case arAlwaysEnabled:
        return QStringLiteral("alwaysEnabled");
    case arScheduled:
        return QStringLiteral("scheduled");
    default:
        // Any value outside the enum, such as -1 from a button group with nothing checked, is
        // written as "disabled".
        return QStringLiteral("disabled");
    }
}

int AutoReplyAudienceFromText(const QString &AText)
{
    if (AText.compare(QLatin1String("contactsOnly"), Qt::CaseInsensitive) == 0
        || AText.compare(QLatin1String("known"), Qt::CaseInsensitive) == 0)
        return aaContactsOnly;
    return aaAll;
}

QDateTime ScheduleObjectToLocal(const TJson *AObject)
{
    if (!AObject || !AObject->is_object())
        return QDateTime();
    const QDateTime utc = IsoTextToUtc(Text(*AObject, "dateTime"), Text(*AObject, "timeZone"));
    return utc.isValid() ? utc.toLocalTime() : QDateTime();
}

TJson ScheduleObjectFromLocal(const QDateTime &ALocal)
{
    TJson value = TJson::object();
    // Example: 09:00 local time in a UTC+2 zone is written as "…T07:00:00.000" with the zone
    // "UTC".
    value["dateTime"] = ALocal.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")).toStdString();
    value["timeZone"] = "UTC";
    return value;
}

void ReadAutoReplySetting(const TJson &ASetting, TAutoReplyForm &AForm)
{
    const QString status = Text(ASetting, "status");
    AForm.Status = AutoReplyStatusFromText(status.isEmpty() ? QStringLiteral("disabled") : status);
    const QDateTime start = ScheduleObjectToLocal(JsonMember(ASetting, "scheduledStartDateTime"));
    if (start.isValid())
        AForm.Start = start;
    const QDateTime end = ScheduleObjectToLocal(JsonMember(ASetting, "scheduledEndDateTime"));
    if (end.isValid())
        AForm.End = end;
    const QString external = Text(ASetting, "externalReplyMessage");
    // Example: an empty internal message with the external one "<p>Absent</p>" loads that text
    // into the editor and ticks the external box; with both empty, the box stays unticked.
    QString html = Text(ASetting, "internalReplyMessage");
    if (html.isEmpty())
        html = external;
    // The server's HTML is outside input: no script reaches the editor page.
    AForm.Html = html.isEmpty() ? QString() : SanitizeHtml(html);
    AForm.ExternalEnabled = !external.isEmpty();
    AForm.ExternalAudience = AutoReplyAudienceFromText(Text(ASetting, "externalAudience"));
}

TJson BuildAutoReplySetting(const TAutoReplyForm &AForm, const QString &AHtml)
{
    TJson setting = TJson::object();
    setting["status"] = AutoReplyStatusText(AForm.Status).toStdString();
    // Start and end are sent only for a scheduled status; other statuses write none.
    if (AForm.Status == arScheduled) {
        setting["scheduledStartDateTime"] = ScheduleObjectFromLocal(AForm.Start);
        setting["scheduledEndDateTime"] = ScheduleObjectFromLocal(AForm.End);
    }
    setting["internalReplyMessage"] = AHtml.toStdString();
    // One message serves both audiences. With the box unticked, the external message is written
    // empty, which ReadAutoReplySetting reads back as the box unticked.
    if (AForm.ExternalEnabled) {
        setting["externalReplyMessage"] = AHtml.toStdString();
        setting["externalAudience"] = AForm.ExternalAudience == aaContactsOnly ? "contactsOnly" : "all";
    } else {
        setting["externalReplyMessage"] = "";
    }
    return setting;
}

void WriteAutoReplySetting(TGraphClient &AClient, const QString &AUserEmail, const TJson &ASetting,
                           const TJson *ALoaded)
{
    // Decided from the built setting's own status text: "alwaysEnabled" and "scheduled" count as
    // enabling.
    const bool enabling = AutoReplyStatusFromText(Text(ASetting, "status")) != arDisabled;
    if (enabling) {
        try {
            // A disabled-only write before the full one; a std::exception from it is ignored.
            AClient.SetAutomaticReplies(AUserEmail, TJson{{"status", "disabled"}});
        } catch (const std::exception &) {
            // Best effort: the full write below decides.
        }
    }
    try {
        AClient.SetAutomaticReplies(AUserEmail, ASetting);
    } catch (const std::exception &) {
        // The loaded setting is put back only when the failed write was enabling and a loaded
        // object exists. Only std::exception failures reach this handler; any other exception
        // leaves without the restore.
        if (enabling && ALoaded && ALoaded->is_object()) {
            try {
                AClient.SetAutomaticReplies(AUserEmail, *ALoaded);
            } catch (const std::exception &) {
                // The user is told of the first failure; nothing more can be done here.
            }
        }
        // Raises the full write's error again, not the restore's.
        throw;
    }
}
