#pragma once
// Rules of the contact and group windows that are data in, data out
// (QtCore only): the lists of addresses and numbers, the address question,
// the member list of a group.

#include "EwsClient.h"
#include "uContactsStore.h"

#include <QList>
#include <QString>
#include <QStringList>

// The items of a ";"-separated list, trimmed, empty ones left out.
QStringList ContactListItems(const QString &AText);
// The first item of a ";"-separated list, trimmed (empty when that item is).
QString FirstListItem(const QString &AText);
// A list as the contacts cache keeps it: items joined with "; ".
QString JoinContactList(const QStringList &AItems);

// The addresses a contact keeps when its first address is edited: AFirst,
// then the other cached addresses that differ from it (ignoring case).
QStringList AddressesWithFirst(const QString &ACachedEmails, const QString &AFirst);

// The display name of the first row (in list order) other than AExcludedId
// (ignoring case; an empty id excludes nothing) one of whose addresses is
// AAddress ignoring case; empty when none.
QString FindContactInRows(const QList<TContactRow> &ARows, const QString &AAddress, const QString &AExcludedId);

// "name <address>", as the group window lists members and contacts.
QString ContactLine(const QString &AName, const QString &AAddress);

// Appends a member unless one already has the address (ignoring case); a
// member without name takes the address as name. False when nothing was added.
bool AddGroupMember(QList<TEwsContactRef> &AMembers, const QString &AName, const QString &AAddress);

// The cached contacts a group can take: those whose first address is not
// empty, in the cache's order.
QList<TContactRow> GroupCandidateRows(const QList<TContactRow> &ARows);
