#pragma once
// One calendar row's event read again from its server: as the iCalendar
// bytes of an ".ics" file, and, for a CalDAV event, as the object in the
// shape of a Microsoft Graph event that the event window reads. Any thread;
// each call blocks on the network.

#include "uCalendarData.h"
#include "uIcs.h"
#include "uJsonUtils.h"

#include <QByteArray>
#include <QString>

// The UTF-8 iCalendar text of the row's event: the stored resource as it is
// for a CalDAV event (every block of it), a one-event text written from the
// Graph event otherwise (an occurrence at its own times). ASubject gets the
// event's title. Raises Exception ("evenement introuvable" for a row without
// account or event id) or the client's error.
QByteArray BuildEventIcsBytes(const TCalEventRow &ARow, QString &ASubject);

// The CalDAV event of the row as the event window reads it. AText is the
// resource's iCalendar text; the occurrence of the row is chosen when the
// row has one and the series recurs (AIsOccurrence then true). False with
// the reason in AError (the text does not parse, or holds no usable event).
bool CalDavEventAsGraphJson(const QString &AText, const TCalEventRow &ARow, TJson &AEvent, bool &AIsOccurrence,
                            QString &AError);
// The Graph-shaped object of one parsed event: subject, start and end in
// UTC, location, the plain description as a text body, the attendees, and
// the type ("occurrence" with the series' href, else "singleInstance").
TJson IcsEventAsGraphJson(const TIcsParsedEvent &AEvent, bool AIsOccurrence, const QString &AHref);
