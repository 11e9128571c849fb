/*
 * Routes each contact and group operation of an account to the matching server client. JMAP
 * accounts get a JMAP client opened for each call; other accounts use their Graph client for
 * contacts and their EWS client for distribution lists. JMAP group cards are reshaped into
 * TEwsDistList by matching their member uids against the individual cards. Before a group is
 * written, member addresses are turned back into uids, creating cards where needed. Syncing either
 * runs the Graph delta or reloads every JMAP card into the contacts cache, skipping the reload
 * while the server's contacts state equals the one saved after the last reload.
 */
#include "uContactsBackend.h"

#include "GraphClient.h"
#include "uAppDatabase.h"
#include "uContactsLogic.h"
#include "uContactsStore.h"
#include "uJmapClient.h"
#include "uJmapOAuth.h"
#include "uMailboxTypes.h"

namespace {

// Settings section holding, per account address, the JMAP contacts state that was last written to
// the cache.
const QString kStateSection = QStringLiteral("JmapContactsState");
const QString kNoContactGroups = QStringLiteral("Les groupes de contacts de ce compte ne sont pas disponibles "
                                                "(compte peut-être reconfiguré depuis l'ouverture de cette fiche).");

// The addresses of an individual card, trimmed, none empty.
bool CardHasAddress(const TJmapContact &ACard, const QString &AAddress)
{
    // ContactListItems trims and drops empty items, so " a@x ;" matches "A@X"; AAddress itself is
    // compared as given, untrimmed.
    for (const QString &address : ContactListItems(ACard.Emails))
        if (address.compare(AAddress, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString UidOfAddress(const QList<TJmapContact> &ACards, const QString &AAddress)
{
    // Group cards are skipped, and when several cards hold the address the first individual card
    // in list order wins; an empty result means no card has it.
    for (const TJmapContact &card : ACards)
        if (!card.IsGroup && CardHasAddress(card, AAddress))
            return card.Uid;
    return QString();
}

QList<TEwsDistList> JmapGroups(TMailboxEntry *AEntry)
{
    std::unique_ptr<TJmapClient> client = JmapClientForAccount(AEntry);
    if (!client->HasContacts())
        return {};
    const QList<TJmapContact> cards = client->ListCards();
    // The connection is freed as soon as the cards are in memory, and the rest works on that copy
    // alone.
    client.reset();

    QList<TEwsDistList> groups;
    for (const TJmapContact &group : cards) {
        if (!group.IsGroup)
            continue;
        TEwsDistList list;
        list.Id = group.Id;
        list.DisplayName = group.Name;
        // MemberUids is a ";"-joined string. Each uid is matched to the first individual card with
        // that uid, and a member whose card is missing or has an empty first address is left out.
        // A group whose members all drop out is still listed, with no members.
        for (const QString &uid : group.MemberUids.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            for (const TJmapContact &card : cards) {
                if (card.IsGroup || card.Uid != uid)
                    continue;
                const QString address = FirstListItem(card.Emails);
                if (address.isEmpty())
                    continue;
                list.Members.append({card.Name, address});
                break;
            }
        }
        groups << list;
    }
    return groups;
}

void SyncJmapContacts(TMailboxEntry *AEntry)
{
    std::unique_ptr<TJmapClient> client = JmapClientForAccount(AEntry);
    if (!client->HasContacts())
        return;
    const QString state = client->ContactsState();
    // An empty state always forces a reload, since there is nothing to compare it with.
    if (!state.isEmpty() && state == ReadSetting(kStateSection, AEntry->Email, QString()))
        return;
    QList<TContactStoreRow> rows;
    for (const TJmapContact &card : client->ListContacts()) {
        TContactStoreRow row;
        row.ContactId = card.Id;
        // Falls back to the whole address text, e.g. Name "" with Emails "a@x; b@y" gives "a@x;
        // b@y", and to "(sans nom)" when both are empty.
        row.DisplayName = !card.Name.isEmpty() ? card.Name
                          : !card.Emails.isEmpty() ? card.Emails
                                                   : QStringLiteral("(sans nom)");
        row.Emails = card.Emails;
        row.Phone = card.Phone;
        row.JobTitle = card.JobTitle;
        row.CompanyName = card.Company;
        rows << row;
    }
    ReplaceMailboxContacts(AEntry->Email, rows);
    // The state is saved only after ReplaceMailboxContacts returns, so if that call raises, the
    // next sync reloads again.
    WriteSetting(kStateSection, AEntry->Email, state);
}

} // namespace

void EnsureContactsSupported(const TMailboxEntry *AEntry)
{
    // A null entry raises too; a JMAP account passes even without a Graph client.
    if (!AEntry || (!AEntry->IsJmapAccount && !AEntry->Client))
        throw Exception(
            QStringLiteral("Ce type de compte n'a pas de contacts dans l'application (Microsoft ou JMAP seulement)."));
}

std::unique_ptr<TJmapClient> JmapClientForAccount(const TMailboxEntry *AEntry)
{
    const TImapAccountConfig account = AEntry->ImapAccount.Get();
    auto client = std::make_unique<TJmapClient>(account.ImapHost, account.Login, account.Password);
    // OAuth accounts get a bearer provider keyed by the account's address; other accounts keep the
    // login and password given to the constructor.
    if (IsOAuthAccount(account))
        client->UseBearer(MakeJmapBearerProvider(AEntry->Email));
    // Any error from Connect propagates, and the unique_ptr then frees the client.
    client->Connect();
    return client;
}

QString CreateAccountContact(TMailboxEntry *AEntry, const QString &ADisplayName, const QString &AEmails,
                             const QString &APhones)
{
    EnsureContactsSupported(AEntry);
    if (AEntry->IsJmapAccount)
        return JmapClientForAccount(AEntry)->CreateContact(ADisplayName, AEmails, APhones);
    const TGraphJsonPtr created = AEntry->Client->CreateContact(AEntry->Email, ADisplayName,
                                                                ContactListItems(AEmails), ContactListItems(APhones));
    // A null reply from Graph yields an empty id.
    return created ? JsonStr(*created, QStringLiteral("id"), QString()) : QString();
}

void UpdateAccountContact(TMailboxEntry *AEntry, const QString &AContactId, const QString &ADisplayName,
                          const QString &AEmails, const QString &APhones)
{
    EnsureContactsSupported(AEntry);
    if (AEntry->IsJmapAccount) {
        JmapClientForAccount(AEntry)->UpdateContact(AContactId, ADisplayName, AEmails, APhones);
        return;
    }
    TJson patch = TJson::object();
    patch["displayName"] = ADisplayName.toStdString();
    // Graph takes addresses and numbers as lists, so the ";"-separated texts are split (trimmed,
    // empty items dropped) before the patch is built.
    patch["emailAddresses"] = GraphContactAddresses(ContactListItems(AEmails), ADisplayName);
    GraphContactPhones(patch, ContactListItems(APhones), true);
    AEntry->Client->UpdateContact(AEntry->Email, AContactId, patch);
}

void DeleteAccountContact(TMailboxEntry *AEntry, const QString &AContactId)
{
    EnsureContactsSupported(AEntry);
    if (AEntry->IsJmapAccount)
        JmapClientForAccount(AEntry)->DestroyContact(AContactId);
    else
        AEntry->Client->DeleteContact(AEntry->Email, AContactId);
}

bool CanHaveContactGroups(const TMailboxEntry *AEntry)
{
    // Only the EWS client counts here: a mailbox with just a Graph client has contacts but no
    // groups.
    return AEntry && (AEntry->IsJmapAccount || AEntry->EwsClient);
}

namespace {

// The EWS client of a mailbox that is acting on its groups: it may have lost
// it since the groups were listed (its tenant reconnected or dropped).
TEwsClient &GroupsClient(const TMailboxEntry *AEntry)
{
    // A null entry raises the same message as a missing client, so callers need no null check of
    // their own.
    if (!AEntry || !AEntry->EwsClient)
        throw Exception(kNoContactGroups);
    return *AEntry->EwsClient;
}

} // namespace

QList<TEwsDistList> ListAccountContactGroups(TMailboxEntry *AEntry)
{
    if (!CanHaveContactGroups(AEntry))
        return {};
    if (AEntry->IsJmapAccount)
        return JmapGroups(AEntry);
    return AEntry->EwsClient->GetDistributionLists(AEntry->Email);
}

QStringList ResolveMemberUids(TJmapClient &AClient, const QList<TEwsContactRef> &AMembers)
{
    QList<TJmapContact> cards = AClient.ListCards();
    bool created = false;
    for (const TEwsContactRef &member : AMembers) {
        // The first pass only creates cards for unknown addresses; uids are read in a second pass
        // so that the server-assigned uids of the new cards are seen.
        if (UidOfAddress(cards, member.EmailAddress).isEmpty()) {
            AClient.CreateContact(member.Name, member.EmailAddress, QString());
            created = true;
        }
    }
    // The card list is fetched again only when something was created, which spares a round trip
    // otherwise.
    if (created)
        cards = AClient.ListCards();
    QStringList uids;
    for (const TEwsContactRef &member : AMembers) {
        const QString uid = UidOfAddress(cards, member.EmailAddress);
        if (uid.isEmpty())
            throw Exception(QStringLiteral("Le contact ") + member.EmailAddress +
                            QStringLiteral(" n'a pas d'identifiant UID : impossible de l'ajouter au groupe."));
        uids << uid;
    }
    return uids;
}

QString CreateAccountContactGroup(TMailboxEntry *AEntry, const QString &ADisplayName,
                                  const QList<TEwsContactRef> &AMembers)
{
    if (AEntry && AEntry->IsJmapAccount) {
        std::unique_ptr<TJmapClient> client = JmapClientForAccount(AEntry);
        // Member uids are resolved on the same client as an argument, so any new member cards
        // exist before CreateGroup is called.
        return client->CreateGroup(ADisplayName, ResolveMemberUids(*client, AMembers));
    }
    return GroupsClient(AEntry).CreateDistributionList(AEntry->Email, ADisplayName, AMembers);
}

void UpdateAccountContactGroup(TMailboxEntry *AEntry, const QString &AItemId, const QString &AChangeKey,
                               const QString &ADisplayName, const QList<TEwsContactRef> &AMembers)
{
    if (AEntry && AEntry->IsJmapAccount) {
        std::unique_ptr<TJmapClient> client = JmapClientForAccount(AEntry);
        client->UpdateGroup(AItemId, ADisplayName, ResolveMemberUids(*client, AMembers));
        return;
    }
    GroupsClient(AEntry).UpdateDistributionList(AEntry->Email, AItemId, AChangeKey, ADisplayName, AMembers);
}

void DeleteAccountContactGroup(TMailboxEntry *AEntry, const QString &AItemId, const QString &AChangeKey)
{
    // A JMAP group is itself a card, so deleting it goes through DestroyContact, and the change
    // key is not used.
    if (AEntry && AEntry->IsJmapAccount)
        JmapClientForAccount(AEntry)->DestroyContact(AItemId);
    else
        GroupsClient(AEntry).DeleteDistributionList(AEntry->Email, AItemId, AChangeKey);
}

void SyncAccountContacts(TMailboxEntry *AEntry)
{
    if (!AEntry)
        return;
    // A JMAP account takes the JMAP path even when it also has a Graph client; an account with
    // neither is left alone.
    if (AEntry->IsJmapAccount)
        SyncJmapContacts(AEntry);
    else if (AEntry->Client)
        SyncContactsDelta(AEntry->Client, AEntry->Email);
}
