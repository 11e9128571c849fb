// The contacts cache's Graph delta sync and the import of distribution-list
// members as Graph contacts.
#include "uContactsStore.h"

#include "EwsClient.h"
#include "GraphClient.h"
#include "uClock.h"

namespace {

// Pause before each creation attempt after the first.
constexpr int kCreatePauseMs = 200;

} // namespace

void SyncContactsDelta(TGraphClient *AClient, const QString &AMailbox)
{
    QString link = GetContactsDeltaLink(AMailbox);
    // The bearer token goes with the link: it is followed only on the Graph
    // service itself, else the sync starts again with a full load.
    if (!link.isEmpty() && !IsGraphServiceUrl(link))
        link.clear();
    // A full load clears the mailbox before the first page. The new link is stored only after the
    // last page, so a failed sync leaves the stored link as it was.
    const bool fullLoad = link.isEmpty();
    if (fullLoad)
        ClearMailboxContacts(AMailbox);

    QString next = link;
    QString newLink;
    bool first = true;
    // The first page is always fetched: from GetContactsDelta on a full load, otherwise from the
    // stored link. After that, next links are followed until a page has none.
    while (first || !next.isEmpty()) {
        const TGraphJsonPtr page = next.isEmpty() ? AClient->GetContactsDelta(AMailbox) : AClient->GetRaw(next);
        first = false;
        next = ApplyContactsDeltaPage(page.get(), AMailbox, fullLoad, newLink);
    }
    // If the final page has no delta link, the previously stored link is kept.
    if (!newLink.isEmpty())
        SetContactsDeltaLink(AMailbox, newLink);
}

int CreateMissingContacts(TGraphClient *AClient, const QString &AMailbox, const QList<TEwsContactRef> &AReferences,
                          int &AFailed)
{
    AFailed = 0;
    int created = 0;
    // A null client returns before any attempt, with both counts at zero.
    if (!AClient)
        return 0;
    for (const TEwsContactRef &ref : AReferences) {
        try {
            // The cache is checked for each reference, and each success is upserted with its
            // address. A repeated address later in the list is therefore skipped.
            if (ContactEmailExists(AMailbox, ref.EmailAddress))
                continue;
            // created + AFailed counts the attempts so far. The first attempt runs at once, the
            // third waits after two, and skipped references add no pause.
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
    // A null EWS client returns 0 with both counts at zero. Errors from reading the members are
    // not caught here.
    if (!AEws)
        return 0;
    const QList<TEwsContactRef> members = AEws->GetPersonalDistributionListMembers(AMailbox);
    ATotal = int(members.size());
    return CreateMissingContacts(AClient, AMailbox, members, AFailed);
}
