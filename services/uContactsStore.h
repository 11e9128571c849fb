#pragma once
// The contacts cache: a local copy of each account's contacts in the table
// "Contacts" of the profile's configuration database, read by the contacts
// view, the contact dialogs, address completion and the event dialog without
// asking a server.
//
// It is filled by a Graph delta sync for organisation mailboxes, by replacing
// a JMAP account's rows with the list its client read, and by the dialogs
// after each save, move or delete. It also imports the members of a
// mailbox's EWS distribution lists as Graph contacts.
//
// Rows are identified by (Mailbox, ContactId), both compared ignoring the
// case of the ASCII letters. Nothing enforces one row per pair: inserts
// append without looking; upsert and delete act on the first matching row.
//
// Threads: every operation runs under the configuration database lock, so
// the refresh thread and the user-interface thread may use the cache at the
// same time; an operation of several steps (upsert, replace, clear) is one
// transaction. Network requests of the sync and the import run outside the
// lock.

#include "uJsonUtils.h"

#include <QList>
#include <QString>

class TGraphClient;
class TEwsClient;
struct TEwsContactRef;

// A row as lists show it.
struct TContactRow
{
    QString ContactId;
    QString DisplayName;
    QString Emails;
    QString Phone;
    bool operator==(const TContactRow &) const = default;
};

// A row to store.
struct TContactStoreRow
{
    QString ContactId;
    QString DisplayName;
    QString Emails;
    QString Phone;
    QString JobTitle;
    QString CompanyName;
    bool operator==(const TContactStoreRow &) const = default;
};

// Creates the table on first use.
void EnsureContactsTable();
// Forgets that the table was opened (after the database was closed or replaced).
void ResetContactsTable();

// The "@odata.deltaLink" left by the last completed delta sync of the
// mailbox (section "ContactsDeltaLink"); empty: no sync yet.
QString GetContactsDeltaLink(const QString &AMailbox);
void SetContactsDeltaLink(const QString &AMailbox, const QString &ALink);

void ClearMailboxContacts(const QString &AMailbox);
// True when a row of the pair exists.
bool LocateContact(const QString &AMailbox, const QString &AContactId);
void InsertContactRow(const QString &AMailbox, const QString &AContactId, const QString &ADisplayName,
                      const QString &AEmails, const QString &APhone, const QString &AJobTitle,
                      const QString &ACompanyName);
// Updates name, addresses, phones, job title and company of the pair's first
// row (its mailbox and id keep their stored letter case), else appends.
void UpsertContactRow(const QString &AMailbox, const QString &AContactId, const QString &ADisplayName,
                      const QString &AEmails, const QString &APhone, const QString &AJobTitle,
                      const QString &ACompanyName);
// The mailbox's rows become exactly ARows, in order (all or nothing).
void ReplaceMailboxContacts(const QString &AMailbox, const QList<TContactStoreRow> &ARows);
void DeleteContactRow(const QString &AMailbox, const QString &AContactId);

// The mailbox's rows sorted by display name (ASCII letters folded).
QList<TContactRow> GetContactsForMailbox(const QString &AMailbox);
// True when one of the addresses stored for the mailbox is AAddress, ignoring
// the case of the ASCII letters and surrounding blanks. An empty address is
// never present.
bool ContactEmailExists(const QString &AMailbox, const QString &AAddress);

// ---- Graph and EWS ----------------------------------------------------------

// One Graph contact as the cache stores it: "displayName" ("(sans nom)" when
// missing); the "address" of every "emailAddresses" element joined with "; ";
// "mobilePhone" then every "businessPhones" number joined with "; ";
// "jobTitle"; "companyName". An "emailAddresses" element that is not an object
// or a "businessPhones" element that is not a string raises EInvalidCast.
void GraphContactToFields(const TJson &AContact, QString &ADisplayName, QString &AEmails, QString &APhone,
                          QString &AJobTitle, QString &ACompanyName);

// One page of a delta sync applied to the mailbox's cached contacts: each
// "value" element with an "id" is inserted (AFullLoad) or updated, one with
// "@removed" deleted (skipped in a full load, whose rows were cleared).
// Returns the page's "@odata.nextLink" ('' when none); ADeltaLink gets its
// "@odata.deltaLink" when it has no next link. A page that is not an object,
// an element that is not one, or a contact member of the wrong kind raises
// EInvalidCast (the elements before it stay applied).
QString ApplyContactsDeltaPage(const TJson *APage, const QString &AMailbox, bool AFullLoad, QString &ADeltaLink);

// Delta sync of the mailbox's contacts: a full load (rows cleared first) when
// no delta link is stored or the stored one is not an https URL on the Graph
// host, else an incremental sync from the stored link. Stores the final
// "@odata.deltaLink". Graph errors end the sync and are passed on, leaving the
// stored link unchanged.
void SyncContactsDelta(TGraphClient *AClient, const QString &AMailbox);

// Creates a Graph contact for every reference whose address is not cached
// yet, spaced by 200 ms pauses between attempts; each created contact is
// cached at once (the pauses are GlobalClock().SleepMs). Never raises: failures are counted in AFailed. Returns the
// number created.
int CreateMissingContacts(TGraphClient *AClient, const QString &AMailbox, const QList<TEwsContactRef> &AReferences,
                          int &AFailed);
// Imports the members of all the mailbox's EWS distribution lists as Graph
// contacts. ATotal: members read (duplicates included). EWS errors are passed
// on. Returns the number created.
int ImportPersonalListMembers(TGraphClient *AClient, TEwsClient *AEws, const QString &AMailbox, int &AFailed,
                              int &ATotal);
