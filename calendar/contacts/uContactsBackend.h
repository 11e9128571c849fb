#pragma once
// One set of contact and contact-group operations on an account, whatever
// serves its contacts: Microsoft Graph for the contacts of a Microsoft 365
// mailbox and Exchange Web Services for its distribution lists (contact
// groups), JMAP contact cards for a JMAP account. IMAP accounts have no
// contacts. Also keeps the local contacts cache in step with the server.
//
// Contact groups of every kind of account are handed over as TEwsDistList:
// for a JMAP group card, Id is the card id, ChangeKey is empty and
// DisplayName the card's name.
//
// Addresses and numbers are lists separated by ";" (the contacts cache's own
// form, "; "-joined): a contact keeps every address and number it is given.
//
// Every operation raises on failure (the clients' own errors, or the
// messages below) and shows nothing.
//
// Threads: any thread (the dialogs on the user-interface thread, the unread
// poll and the contacts refresh on their own). Each JMAP operation opens a
// client of its own and frees it on every path; the Graph and EWS clients of
// the account serialise their own requests, and the cache and the settings
// work under the configuration database's lock.

#include "EwsClient.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class TJmapClient;
class TMailboxEntry;

// "Ce type de compte n'a pas de contacts dans l'application (Microsoft ou
// JMAP seulement)." unless the account is a JMAP account or has a Graph client.
void EnsureContactsSupported(const TMailboxEntry *AEntry);
// A new JMAP client of the account, connected (session discovery), signed in
// with the account's login and password, or with its current OAuth access
// token for an OAuth account. Owned by the caller.
std::unique_ptr<TJmapClient> JmapClientForAccount(const TMailboxEntry *AEntry);

// Contacts (JMAP or Graph accounts). Returns the new contact's id.
QString CreateAccountContact(TMailboxEntry *AEntry, const QString &ADisplayName, const QString &AEmails,
                             const QString &APhones);
// Replaces the contact's name, addresses and numbers (Graph: the first number
// as mobile phone, the others as business phones; none sends "mobilePhone": null).
void UpdateAccountContact(TMailboxEntry *AEntry, const QString &AContactId, const QString &ADisplayName,
                          const QString &AEmails, const QString &APhones);
void DeleteAccountContact(TMailboxEntry *AEntry, const QString &AContactId);

// Groups (JMAP accounts, and accounts with an EWS client).
bool CanHaveContactGroups(const TMailboxEntry *AEntry);
// Empty unless CanHaveContactGroups; empty too for a JMAP server without
// contacts. A JMAP group lists the members whose card has an address.
QList<TEwsDistList> ListAccountContactGroups(TMailboxEntry *AEntry);
QString CreateAccountContactGroup(TMailboxEntry *AEntry, const QString &ADisplayName,
                                  const QList<TEwsContactRef> &AMembers);
// Create, update and delete raise "Les groupes de contacts de ce compte ne
// sont pas disponibles (...)" for a mailbox that has no EWS client (any
// more) and is not a JMAP account.
// AChangeKey: the EWS change key read with the group (empty for JMAP).
void UpdateAccountContactGroup(TMailboxEntry *AEntry, const QString &AItemId, const QString &AChangeKey,
                               const QString &ADisplayName, const QList<TEwsContactRef> &AMembers);
void DeleteAccountContactGroup(TMailboxEntry *AEntry, const QString &AItemId, const QString &AChangeKey);

// The card uids of a JMAP group's members, in member order (duplicates
// kept): the first individual card holding the member's address (ignoring
// case); a member without one gets a new card first. Raises "Le contact
// <address> n'a pas d'identifiant UID : impossible de l'ajouter au groupe."
// for a member still without a card (the cards made meanwhile stay).
QStringList ResolveMemberUids(TJmapClient &AClient, const QList<TEwsContactRef> &AMembers);

// Brings the account's cached contacts in step with the server: the Graph
// delta for a mailbox with a Graph client; for a JMAP account a reload of
// every card when the contacts state differs from the one stored in section
// "JmapContactsState" (rows and state change together, or neither); nothing
// for other accounts.
void SyncAccountContacts(TMailboxEntry *AEntry);
