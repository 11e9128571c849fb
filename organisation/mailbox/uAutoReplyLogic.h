#pragma once
// The automatic replies of a Microsoft 365 mailbox ("automaticRepliesSetting"
// of its mailbox settings) without widgets: the setting read into what the
// dialog shows, the dialog's choices written back as a setting, and the
// writes that replace the setting on the server.

#include "uJsonUtils.h"

#include <QDateTime>
#include <QString>

class TGraphClient;

// The status choices, in the dialog's order.
enum TAutoReplyStatus { arDisabled = 0, arAlwaysEnabled = 1, arScheduled = 2 };
// The external audience choices.
enum TAutoReplyAudience { aaContactsOnly = 0, aaAll = 1 };

// "disabled" / "alwaysEnabled" / "scheduled" read ignoring case; anything
// else, and nothing, is arDisabled.
int AutoReplyStatusFromText(const QString &AText);
QString AutoReplyStatusText(int AStatus);
// "contactsOnly" and "known" are aaContactsOnly, anything else aaAll.
int AutoReplyAudienceFromText(const QString &AText);

// A {"dateTime", "timeZone"} object in local time; invalid when the object
// or its date-time is missing or unreadable. The zone: "UTC" or none as UTC,
// a Windows zone name through the system's table, an unknown one as UTC.
QDateTime ScheduleObjectToLocal(const TJson *AObject);
// {"dateTime": the local time in UTC as "yyyy-MM-ddTHH:mm:ss.zzz", "timeZone": "UTC"}.
TJson ScheduleObjectFromLocal(const QDateTime &ALocal);

// What the dialog shows.
struct TAutoReplyForm
{
    int Status = arDisabled;
    QDateTime Start; // local; left as they are when the setting has none
    QDateTime End;
    QString Html;    // the message for the editor, sanitised
    bool ExternalEnabled = false;
    int ExternalAudience = aaAll;
};

// Reads the setting into the form: status, schedule (only where the setting
// holds a readable date-time), the message (the internal one, else the
// external one, sanitised), the external box and audience.
void ReadAutoReplySetting(const TJson &ASetting, TAutoReplyForm &AForm);
// The setting that the dialog writes, with AHtml as the message.
TJson BuildAutoReplySetting(const TAutoReplyForm &AForm, const QString &AHtml);

// Writes ASetting for the mailbox. An enabled setting is preceded by a
// "disabled" one (its failure ignored). When the full write fails after
// that, the setting read at opening (ALoaded, when there was one) is written
// back, so that the mailbox keeps its previous replies; then the full
// write's error is raised.
void WriteAutoReplySetting(TGraphClient &AClient, const QString &AUserEmail, const TJson &ASetting,
                           const TJson *ALoaded);
