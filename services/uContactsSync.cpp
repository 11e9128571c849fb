// The contacts cache's Graph delta sync and the import of distribution-list
// members as Graph contacts.
#include "uContactsStore.h"

#include "EwsClient.h"
#include "GraphClient.h"
#include "uClock.h"

namespace {

const TJson &RequireObject(const TGraphJsonPtr &APage)
{
    if (!APage || !APage->is_object())
        throw EInvalidCast(QStringLiteral("Page de contacts Graph invalide : objet JSON attendu."));
    return *APage;
}

constexpr int kCreatePauseMs = 200;

} // namespace

void SyncContactsDelta(TGraphClient *AClient, const QString &AMailbox)
{
    QString link = GetContactsDeltaLink(AMailbox);
    // The bearer token goes with the link: it is followed only on the Graph
    // service itself, else the sync starts again with a full load.
    if (!link.isEmpty() && !IsGraphServiceUrl(link))
        link.clear();
    const bool fullLoad = link.isEmpty();
    if (fullLoad)
        ClearMailboxContacts(AMailbox);

    QString next = link;
    QString newLink;
    bool first = true;
    while (first || !next.isEmpty()) {
        const TGraphJsonPtr pagePtr = next.isEmpty() ? AClient->GetContactsDelta(AMailbox) : AClient->GetRaw(next);
        first = false;
        const TJson &page = RequireObject(pagePtr);

        const auto value = page.find("value");
        if (value != page.end() && value->is_array()) {
            for (const TJson &item : *value) {
                if (!item.is_object())
                    throw EInvalidCast(QStringLiteral("Contact Graph invalide : objet attendu."));
                const QString id = JsonStr(item, QStringLiteral("id"), QString());
                if (id.isEmpty())
                    continue;
                const auto removed = item.find("@removed");
                if (removed != item.end() && removed->is_object()) {
                    if (!fullLoad)
                        DeleteContactRow(AMailbox, id);
                    continue;
                }
                QString name, emails, phone, job, company;
                GraphContactToFields(item, name, emails, phone, job, company);
                if (fullLoad)
                    InsertContactRow(AMailbox, id, name, emails, phone, job, company);
                else
                    UpsertContactRow(AMailbox, id, name, emails, phone, job, company);
            }
        }

        next = JsonPairStr(page, QStringLiteral("@odata.nextLink"), QString());
        if (next.isEmpty())
            newLink = JsonPairStr(page, QStringLiteral("@odata.deltaLink"), QString());
    }
    if (!newLink.isEmpty())
        SetContactsDeltaLink(AMailbox, newLink);
}

int CreateMissingContacts(TGraphClient *AClient, const QString &AMailbox, const QList<TEwsContactRef> &AReferences,
                          int &AFailed)
{
    AFailed = 0;
    int created = 0;
    if (!AClient)
        return 0;
    for (const TEwsContactRef &ref : AReferences) {
        try {
            if (ContactEmailExists(AMailbox, ref.EmailAddress))
                continue;
            if (created + AFailed > 0)
                GlobalClock().SleepMs(kCreatePauseMs);
            const TGraphJsonPtr answer = AClient->CreateContact(AMailbox, ref.Name, ref.EmailAddress, QString());
            const QString id =
                answer && answer->is_object() ? JsonStr(*answer, QStringLiteral("id"), QString()) : QString();
            if (id.isEmpty()) {
                ++AFailed;
                continue;
            }
            UpsertContactRow(AMailbox, id, ref.Name, ref.EmailAddress, QString(), QString(), QString());
            ++created;
        } catch (...) {
            ++AFailed;
        }
    }
    return created;
}

int ImportPersonalListMembers(TGraphClient *AClient, TEwsClient *AEws, const QString &AMailbox, int &AFailed,
                              int &ATotal)
{
    AFailed = 0;
    ATotal = 0;
    if (!AEws)
        return 0;
    const QList<TEwsContactRef> members = AEws->GetPersonalDistributionListMembers(AMailbox);
    ATotal = int(members.size());
    return CreateMissingContacts(AClient, AMailbox, members, AFailed);
}
