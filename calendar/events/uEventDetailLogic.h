#pragma once
// What the event view shows of an event in the shape Microsoft Graph gives
// it, without widgets: the texts of its lines, its attendees (with their
// answers when the user organises it) and the page of its description.

#include "uJsonUtils.h"

#include <QList>
#include <QString>
#include <QStringList>

struct TEventDetailTexts
{
    QString Subject;  // "(sans objet)" when absent
    QString Caption;  // the window's title
    QString Start;
    QString End;
    QString Location;
    QString Repeats;  // empty: the line is hidden
    QString Organizer;
    QString ItemType; // "singleInstance" when absent
    QString SeriesMasterId;
};

struct TEventAttendeeLine
{
    QString Text;     // "name <address>", or the address alone
    QString Response; // empty unless the user organises the event
};

TEventDetailTexts EventDetailTexts(const TJson &AEvent);
// "dateTime" read as UTC and shown in local time, "dd/mm/yyyy - hh:nn:ss";
// empty when missing or unreadable.
QString FormatEventDateTime(const TJson *ADateTime);
// The user organises the event: the organiser is the account's address or
// one of its aliases (case ignored).
bool UserIsOrganizer(const QString &AOrganizer, const QString &AUserEmail, const QStringList &AAliases);
QList<TEventAttendeeLine> EventAttendeeLines(const TJson &AEvent, bool AWithResponses);
QString EventResponseText(const QString &AResponse);
// The address of an attendee's line: the part between "<" and ">", else the
// whole text; empty unless it holds an at sign and no blank.
QString AttendeeLineAddress(const QString &AText);
// The description as a page: a text body escaped in a preformatted block,
// an HTML body sanitised and, unless external content is allowed, with its
// remote images blocked.
QString EventDetailPage(const TJson &AEvent, bool AAllowExternal);
