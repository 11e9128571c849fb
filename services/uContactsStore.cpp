// The contacts cache table: opening, lookups, writes and the display fields
// of a Graph contact. The Graph delta sync and the distribution-list import
// are in uContactsSync.cpp.
#include "uContactsStore.h"

#include "uAppDatabase.h"
#include "uDataStore.h"

#include <algorithm>
#include <atomic>

namespace {

// Table name in the profile's configuration database, the one returned by AppDatabase().
const QString kTable = QStringLiteral("Contacts");
// Settings section that holds one delta link per mailbox, with the mailbox as the key inside the
// section.
const QString kDeltaSection = QStringLiteral("ContactsDeltaLink");

const QString kMailbox = QStringLiteral("Mailbox");
const QString kContactId = QStringLiteral("ContactId");
const QString kDisplayName = QStringLiteral("DisplayName");
const QString kEmails = QStringLiteral("Emails");
const QString kPhone = QStringLiteral("Phone");
const QString kJobTitle = QStringLiteral("JobTitle");
const QString kCompanyName = QStringLiteral("CompanyName");

// Set once the table is known to exist. ResetContactsTable clears it, so the next access checks
// for the table and creates it again.
std::atomic<bool> gReady{false};

// Every public operation gets its table here, so the table exists before its first use, and a
// replaced database gets its table back on the next call.
TTable ContactsTable()
{
    EnsureContactsTable();
    return TTable(AppDatabase(), kTable);
}

// Folds only A to Z. Other letters, accented ones included, keep their case, in line with the
// ASCII-only comparisons used for the keys.
QString LowerAscii(const QString &AText)
{
    QString s = AText;
    for (QChar &c : s)
        if (c.unicode() >= u'A' && c.unicode() <= u'Z')
            c = QChar(c.unicode() + 32);
    return s;
}

// The first row of the pair, or false.
bool FindRow(TTable &ATable, const QString &AMailbox, const QString &AContactId, TRow *ARow)
{
    // ARow may be null when only presence matters, as in LocateContact.
    return ATable.LocateAscii({{kMailbox, AMailbox}, {kContactId, AContactId}}, ARow);
}

// Holds only the five display columns, so an update built from this record leaves Mailbox and
// ContactId as stored.
TRecord FieldsRecord(const QString &ADisplayName, const QString &AEmails, const QString &APhone,
                     const QString &AJobTitle, const QString &ACompanyName)
{
    return TRecord()
        .Set(kDisplayName, ADisplayName)
        .Set(kEmails, AEmails)
        .Set(kPhone, APhone)
        .Set(kJobTitle, AJobTitle)
        .Set(kCompanyName, ACompanyName);
}

void AppendRow(TTable &ATable, const QString &AMailbox, const QString &AContactId, const QString &ADisplayName,
               const QString &AEmails, const QString &APhone, const QString &AJobTitle, const QString &ACompanyName)
{
    // Keys first, then the display fields. There is no lookup, so appending a pair that already
    // exists gives a second row.
    TRecord r = TRecord().Set(kMailbox, AMailbox).Set(kContactId, AContactId);
    r.Values += FieldsRecord(ADisplayName, AEmails, APhone, AJobTitle, ACompanyName).Values;
    ATable.Append(r);
}

void DeleteMailboxRows(TTable &ATable, const QString &AMailbox)
{
    // The mailbox is compared ignoring ASCII case. There is no transaction here; callers wrap the
    // deletion in theirs.
    for (const TRow &r : ATable.Rows())
        if (SameTextAscii(r.AsString(kMailbox), AMailbox))
            ATable.Delete(r.RowId);
}

} // namespace

void EnsureContactsTable()
{
    // Double check: the fast path skips the lock once the table is known, and the second test
    // under TDatabaseLock stops two threads from both creating it.
    if (gReady.load())
        return;
    TDatabaseLock lock;
    if (gReady.load())
        return;
    TTable t(AppDatabase(), kTable);
    // An existing table is used as it is; its columns are neither checked nor changed.
    if (!t.Exists()) {
        t.Create({{kMailbox, TFieldType::String, 320},
                  {kContactId, TFieldType::Memo},
                  {kDisplayName, TFieldType::String, 200},
                  {kEmails, TFieldType::Memo},
                  {kPhone, TFieldType::String, 200},
                  {kJobTitle, TFieldType::String, 200},
                  {kCompanyName, TFieldType::String, 200}});
    }
    // Set only after creation succeeded, so if Create throws, the next call tries again.
    gReady.store(true);
}

void ResetContactsTable()
{
    gReady.store(false);
}

QString GetContactsDeltaLink(const QString &AMailbox)
{
    // The default is empty, which SyncContactsDelta treats as "no sync yet" and answers with a
    // full load.
    return ReadSetting(kDeltaSection, AMailbox, QString());
}

void SetContactsDeltaLink(const QString &AMailbox, const QString &ALink)
{
    WriteSetting(kDeltaSection, AMailbox, ALink);
}

void ClearMailboxContacts(const QString &AMailbox)
{
    TTable t = ContactsTable();
    TTransaction tx(t.Database());
    DeleteMailboxRows(t, AMailbox);
    tx.Commit();
}

bool LocateContact(const QString &AMailbox, const QString &AContactId)
{
    TTable t = ContactsTable();
    return FindRow(t, AMailbox, AContactId, nullptr);
}

void InsertContactRow(const QString &AMailbox, const QString &AContactId, const QString &ADisplayName,
                      const QString &AEmails, const QString &APhone, const QString &AJobTitle,
                      const QString &ACompanyName)
{
    // No transaction and no lookup. This suits the full load, whose rows were cleared first;
    // callers that need one row per pair use UpsertContactRow.
    TTable t = ContactsTable();
    AppendRow(t, AMailbox, AContactId, ADisplayName, AEmails, APhone, AJobTitle, ACompanyName);
}

void UpsertContactRow(const QString &AMailbox, const QString &AContactId, const QString &ADisplayName,
                      const QString &AEmails, const QString &APhone, const QString &AJobTitle,
                      const QString &ACompanyName)
{
    TTable t = ContactsTable();
    // The lookup and the write commit together in one transaction.
    TTransaction tx(t.Database());
    TRow row;
    if (FindRow(t, AMailbox, AContactId, &row))
        t.Update(row.RowId, FieldsRecord(ADisplayName, AEmails, APhone, AJobTitle, ACompanyName));
    else
        AppendRow(t, AMailbox, AContactId, ADisplayName, AEmails, APhone, AJobTitle, ACompanyName);
    tx.Commit();
}

void ReplaceMailboxContacts(const QString &AMailbox, const QList<TContactStoreRow> &ARows)
{
    TTable t = ContactsTable();
    TTransaction tx(t.Database());
    // The deletion and the appends share one transaction. An empty ARows leaves the mailbox with
    // no rows.
    DeleteMailboxRows(t, AMailbox);
    for (const TContactStoreRow &r : ARows)
        AppendRow(t, AMailbox, r.ContactId, r.DisplayName, r.Emails, r.Phone, r.JobTitle, r.CompanyName);
    tx.Commit();
}

void DeleteContactRow(const QString &AMailbox, const QString &AContactId)
{
    TTable t = ContactsTable();
    TTransaction tx(t.Database());
    // A missing pair is not an error: the transaction commits with nothing changed.
    TRow row;
    if (FindRow(t, AMailbox, AContactId, &row))
        t.Delete(row.RowId);
    tx.Commit();
}

QList<TContactRow> GetContactsForMailbox(const QString &AMailbox)
{
    QList<TContactRow> out;
    // A full table scan, filtered on the mailbox with ASCII case ignored.
    for (const TRow &r : ContactsTable().Rows()) {
        if (!SameTextAscii(r.AsString(kMailbox), AMailbox))
            continue;
        out.append({r.AsString(kContactId), r.AsString(kDisplayName), r.AsString(kEmails), r.AsString(kPhone)});
    }
    // The sort is stable, so equal names keep table order: "bob" and "Bob" compare equal and stay
    // in row order. "alice" sorts before "Bob" because both are folded, whereas unfolded "B" would
    // sort before "a".
    std::stable_sort(out.begin(), out.end(), [](const TContactRow &a, const TContactRow &b) {
        return LowerAscii(a.DisplayName) < LowerAscii(b.DisplayName);
    });
    return out;
}

bool ContactEmailExists(const QString &AMailbox, const QString &AAddress)
{
    // Blanks around the wanted address are dropped before comparing, to match the trimming of each
    // stored part.
    const QString wanted = AAddress.trimmed();
    if (wanted.isEmpty())
        return false;
    for (const TRow &r : ContactsTable().Rows()) {
        if (!SameTextAscii(r.AsString(kMailbox), AMailbox))
            continue;
        // Addresses are stored joined with "; "; an address matches only as a
        // whole, never as the tail of a longer one.
        const QStringList stored = r.AsString(kEmails).split(QLatin1Char(';'));
        for (const QString &a : stored)
            if (SameTextAscii(a.trimmed(), wanted))
                return true;
    }
    return false;
}

void GraphContactToFields(const TJson &AContact, QString &ADisplayName, QString &AEmails, QString &APhone,
                          QString &AJobTitle, QString &ACompanyName)
{
    // Outputs are cleared first, so after a throw they hold only what was read before it.
    ADisplayName.clear();
    AEmails.clear();
    APhone.clear();
    AJobTitle.clear();
    ACompanyName.clear();
    if (!AContact.is_object())
        throw EInvalidCast(QStringLiteral("Contact Graph invalide : objet attendu."));

    // Only a missing member gets the placeholder; a member that is present is read through
    // JsonStr, even if it is empty.
    ADisplayName = AContact.contains("displayName") ? JsonStr(AContact, QStringLiteral("displayName"), QString())
                                                    : QStringLiteral("(sans nom)");

    const auto addresses = AContact.find("emailAddresses");
    // A missing or non-array member leaves AEmails empty.
    if (addresses != AContact.end() && addresses->is_array()) {
        for (const TJson &e : *addresses) {
            if (!e.is_object())
                throw EInvalidCast(QStringLiteral("Adresse de contact invalide : objet attendu."));
            // The separator goes in only after text already collected: elements with addresses A
            // and B give "A; B". A first element without "address" adds empty text, so the next
            // element gets no separator.
            if (!AEmails.isEmpty())
                AEmails += QStringLiteral("; ");
            AEmails += JsonStr(e, QStringLiteral("address"), QString());
        }
    }

    // Mobile first, then business numbers. Mobile M with business [B1, B2] gives "M; B1; B2"; with
    // no mobile, the result is "B1; B2".
    APhone = JsonStr(AContact, QStringLiteral("mobilePhone"), QString());
    const auto phones = AContact.find("businessPhones");
    if (phones != AContact.end() && phones->is_array()) {
        for (const TJson &p : *phones) {
            if (!p.is_string())
                throw EInvalidCast(QStringLiteral("Telephone de contact invalide : texte attendu."));
            if (!APhone.isEmpty())
                APhone += QStringLiteral("; ");
            APhone += JsonText(p.get<std::string>());
        }
    }

    AJobTitle = JsonStr(AContact, QStringLiteral("jobTitle"), QString());
    ACompanyName = JsonStr(AContact, QStringLiteral("companyName"), QString());
}

QString ApplyContactsDeltaPage(const TJson *APage, const QString &AMailbox, bool AFullLoad, QString &ADeltaLink)
{
    // A null page pointer is rejected in the same way as a page that is not an object.
    if (!APage || !APage->is_object())
        throw EInvalidCast(QStringLiteral("Page de contacts Graph invalide : objet JSON attendu."));
    const TJson &page = *APage;
    const auto value = page.find("value");
    // A page without a "value" array changes no rows, but its links are still read below.
    if (value != page.end() && value->is_array()) {
        for (const TJson &item : *value) {
            if (!item.is_object())
                throw EInvalidCast(QStringLiteral("Contact Graph invalide : objet attendu."));
            const QString id = JsonStr(item, QStringLiteral("id"), QString());
            // An element without an id cannot be matched to a row, so it is skipped.
            if (id.isEmpty())
                continue;
            const auto removed = item.find("@removed");
            // "@removed" counts only when it is an object. A full load has nothing to delete,
            // because the mailbox was cleared before the first page.
            if (removed != item.end() && removed->is_object()) {
                if (!AFullLoad)
                    DeleteContactRow(AMailbox, id);
                continue;
            }
            QString name, emails, phone, job, company;
            GraphContactToFields(item, name, emails, phone, job, company);
            // A full load appends without a lookup. An incremental page upserts, so a changed
            // contact overwrites its row.
            if (AFullLoad)
                InsertContactRow(AMailbox, id, name, emails, phone, job, company);
            else
                UpsertContactRow(AMailbox, id, name, emails, phone, job, company);
        }
    }
    const QString next = JsonPairStr(page, QStringLiteral("@odata.nextLink"), QString());
    // ADeltaLink is left untouched on pages that have a next link, so only the last page sets it.
    if (next.isEmpty())
        ADeltaLink = JsonPairStr(page, QStringLiteral("@odata.deltaLink"), QString());
    return next;
}
