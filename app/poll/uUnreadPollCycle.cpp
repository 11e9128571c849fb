#include "uUnreadPollCycle.h"

#include "GraphClient.h"
#include "ServiceCommon.h"
#include "uClock.h"
#include "uDataStore.h"
#include "uImapClient.h"
#include "uJmapImapAdapter.h"
#include "uJmapOAuth.h"
#include "uMailboxTypes.h"
#include "uOAuthClient.h"

namespace {

const QString kInbox = QStringLiteral("INBOX");

class TCycle
{
public:
    TCycle(const TPollCycleEnv &AEnv, bool AIsRetry) : Env(AEnv) { R.IsRetry = AIsRetry; }

    void PollImap(TMailboxEntry *AEntry);
    void PollGraph(TMailboxEntry *AEntry);
    void SyncContacts();

    const TPollCycleEnv &Env;
    TPollCycleResult R;
    std::vector<TMailboxEntry *> Contacts;

private:
    void NoteChange(TMailboxEntry *AEntry, int AOld, int ANew)
    {
        if (AOld >= 0 && AOld != ANew)
            R.UnreadChanges << AEntry->Email;
    }
    std::unique_ptr<TImapClient> OpenSession(TMailboxEntry *AEntry, const TImapAccountConfig &AAccount);
    void CountImapNewSinceVisit(TMailboxEntry *AEntry, TImapClient &ASession);
    void CountImapJunk(TMailboxEntry *AEntry, TImapClient &ASession);
    void CountGraphNewSinceVisit(TMailboxEntry *AEntry);
    void CheckGraphNewMail(TMailboxEntry *AEntry);
};

std::unique_ptr<TImapClient> TCycle::OpenSession(TMailboxEntry *AEntry, const TImapAccountConfig &AAccount)
{
    if (!AEntry->IsJmapAccount)
        return Env.CreateImapClient(AAccount);
    // A JMAP entry's record keeps the JMAP URL as its host.
    std::unique_ptr<TImapClient> session = Env.CreateJmapAdapter(AAccount.ImapHost, AAccount.Login, AAccount.Password);
    if (IsOAuthAccount(AAccount))
        if (auto *jmap = dynamic_cast<TJmapImapAdapter *>(session.get()))
            jmap->UseBearer(MakeJmapBearerProvider(AEntry->Email));
    return session;
}

void TCycle::PollImap(TMailboxEntry *AEntry)
{
    const int old = AEntry->UnreadCount.load();
    const TImapAccountConfig account = AEntry->ImapAccount.Get();
    std::unique_ptr<TImapClient> session;
    try {
        session = OpenSession(AEntry, account);
        if (IsOAuthAccount(account)) {
            const QString token =
                GetOAuthAccessToken(account.EmailAddress, account.OAuthProvider, account.OAuthRefreshToken);
            session->UseXOAuth2(account.EmailAddress, token);
        }
        session->Connect();
        AEntry->OAuthReconnectNeeded = false;
        if (AEntry->IsJmapAccount)
            Contacts.push_back(AEntry);
        const int unread = session->GetUnseenCount(kInbox);
        AEntry->UnreadCount = unread;
        NoteChange(AEntry, old, unread);
        CountImapNewSinceVisit(AEntry, *session);
        CountImapJunk(AEntry, *session);
    } catch (const std::exception &e) {
        const QString message = ServiceFailureText(e);
        AEntry->UnreadCount = -1;
        R.PollErrors.insert(AEntry, message);
        R.Errors << QStringLiteral("Non-lus (IMAP) : echec pour %1 (%2).").arg(AEntry->Email, InnerErrorText(message));
        if (Env.NoteOAuthFailure)
            Env.NoteOAuthFailure(AEntry, e);
    }
    if (session) {
        try {
            session->Logout();
        } catch (const std::exception &) {
            // The session is dropped either way.
        }
    }
}

void TCycle::CountImapNewSinceVisit(TMailboxEntry *AEntry, TImapClient &ASession)
{
    try {
        const qint64 stored = Env.GetImapLastVisitUid(AEntry->Email);
        const qint64 uidNext = ASession.GetUidNext(kInbox);
        bool storeUidNext = false;
        int count = ImapNewSinceVisit(stored, uidNext, storeUidNext,
                                      [&](qint64 from) { return int(ASession.GetUnseenCountFromUid(kInbox, from)); });
        if (storeUidNext)
            Env.SetImapLastVisitUid(AEntry->Email, uidNext);
        AEntry->NewSinceVisitCount = CapNewSinceVisit(count, AEntry->UnreadCount.load());
    } catch (const std::exception &) {
        // Kept as it was; the next cycle tries again.
    }
}

void TCycle::CountImapJunk(TMailboxEntry *AEntry, TImapClient &ASession)
{
    if (!Env.ShowJunkUnreadCount) {
        AEntry->JunkUnreadCount = -1;
        return;
    }
    try {
        if (!AEntry->ImapJunkFolderResolved.load()) {
            AEntry->ImapJunkFolderName = ASession.FindJunkFolderName();
            AEntry->ImapJunkFolderResolved = true;
        }
        const QString junk = AEntry->ImapJunkFolderName.Get();
        AEntry->JunkUnreadCount = junk.isEmpty() ? -1 : int(ASession.GetUnseenCount(junk));
    } catch (const std::exception &) {
        // The previous count stays.
    }
}

void TCycle::PollGraph(TMailboxEntry *AEntry)
{
    TGraphClient *client = AEntry->Client;
    const int old = AEntry->UnreadCount.load();
    auto fail = [&](const QString &message) {
        AEntry->UnreadCount = -1;
        R.PollErrors.insert(AEntry, message);
    };
    try {
        if (!client)
            throw Exception(QStringLiteral("Aucun client Graph pour cette boîte."));
        TGraphJsonPtr counts = client->GetInboxUnreadCount(AEntry->Email);
        const int unread = counts ? JsonInt(*counts, QStringLiteral("unreadItemCount"), 0) : 0;
        const int total =
            counts ? JsonInt(*counts, QStringLiteral("totalItemCount"), AEntry->TotalCount.load()) : AEntry->TotalCount.load();
        AEntry->UnreadCount = unread;
        AEntry->TotalCount = total;
        NoteChange(AEntry, old, unread);
    } catch (const GraphClient::ENetworkError &e) {
        fail(e.Message());
        ++R.NetworkErrorCount;
        R.Errors << QStringLiteral("Non-lus : connexion impossible pour %1 (%2).")
                        .arg(AEntry->Email, InnerErrorText(e.Message()));
        return;
    } catch (const EGraphError &e) {
        fail(e.Message());
        if (SameTextAscii(e.GraphErrorCode(), QStringLiteral("MailboxNotEnabledForRESTAPI"))) {
            AEntry->RestApiDisabled = true;
        } else if (e.GraphErrorCode() == QLatin1String("token_error")) {
            R.ClientRef = client;
            R.TenantNameRef = AEntry->TenantName;
            if (Env.NotifyAuthExpired)
                Env.NotifyAuthExpired(client, AEntry->TenantName);
        } else {
            R.Errors << QStringLiteral("Non-lus : echec pour %1 (%2).").arg(AEntry->Email, InnerErrorText(e.Message()));
        }
        return;
    } catch (const std::exception &e) {
        const QString message = ServiceFailureText(e);
        fail(message);
        R.Errors << QStringLiteral("Non-lus : echec pour %1 (%2).").arg(AEntry->Email, InnerErrorText(message));
        return;
    }

    if (Env.ShowJunkUnreadCount) {
        try {
            TGraphJsonPtr junk = client->GetJunkUnreadCount(AEntry->Email);
            AEntry->JunkUnreadCount = junk ? JsonInt(*junk, QStringLiteral("unreadItemCount"), 0) : 0;
        } catch (const std::exception &) {
            // The previous count stays.
        }
    } else {
        AEntry->JunkUnreadCount = -1;
    }
    CountGraphNewSinceVisit(AEntry);
    Contacts.push_back(AEntry);
    CheckGraphNewMail(AEntry);
}

void TCycle::CountGraphNewSinceVisit(TMailboxEntry *AEntry)
{
    try {
        const QDateTime visit = Env.GetInboxActivity(AEntry->Email);
        if (!visit.isValid()) {
            Env.TouchInboxActivity(AEntry->Email);
            AEntry->NewSinceVisitCount = 0;
            return;
        }
        TGraphJsonPtr page = AEntry->Client->GetMessages(AEntry->Email, QStringLiteral("inbox"), 1,
                                                         QStringLiteral("id"), QStringLiteral("receivedDateTime desc"),
                                                         GraphNewSinceFilter(visit));
        const int count = page ? JsonPairInt(*page, QStringLiteral("@odata.count"), 0) : 0;
        AEntry->NewSinceVisitCount = CapNewSinceVisit(count, AEntry->UnreadCount.load());
    } catch (const std::exception &) {
        // Kept as it was.
    }
}

void TCycle::CheckGraphNewMail(TMailboxEntry *AEntry)
{
    if (!Env.NewMailNotificationsEnabled || !Env.MailboxNotifications || !Env.MailboxNotifications(AEntry->Email))
        return;
    try {
        TGraphJsonPtr latest = AEntry->Client->GetLatestMessage(AEntry->Email);
        if (!latest || !latest->is_object())
            return;
        const auto value = latest->find("value");
        if (value == latest->end() || !value->is_array() || value->empty())
            return;
        const TJson &top = value->front();
        const QString id = JsonStr(top, QStringLiteral("id"), QString());
        if (id.isEmpty() || id == AEntry->LastKnownTopMessageId.Get())
            return;
        if (AEntry->NewMailBaselineDone.load())
            R.NewMail << NewMailNoticeFromMessage(top, AEntry->DisplayLabel, AEntry);
        AEntry->LastKnownTopMessageId = id;
        AEntry->NewMailBaselineDone = true;
    } catch (const std::exception &) {
        // No notice this time.
    }
}

void TCycle::SyncContacts()
{
    if (!Env.SyncAccountContacts)
        return;
    for (TMailboxEntry *entry : Contacts) {
        try {
            Env.SyncAccountContacts(entry);
        } catch (const std::exception &e) {
            R.Errors << QStringLiteral("Contacts : echec pour %1 (%2).")
                            .arg(entry->Email, InnerErrorText(ServiceFailureText(e)));
        }
    }
}

} // namespace

TPollCycleResult RunPollCycle(const std::vector<TMailboxEntry *> &ASnapshot, const TPollCycleEnv &AEnv, bool AIsRetry)
{
    TCycle cycle(AEnv, AIsRetry);
    TClock &clock = AEnv.Clock ? *AEnv.Clock : GlobalClock();
    for (TMailboxEntry *entry : ASnapshot)
        entry->PollAttempted = false;
    for (TMailboxEntry *entry : ASnapshot) {
        clock.SleepMs(kPollAccountPauseMs);
        if (entry->RestApiDisabled.load() || entry->MailHidden() || entry->PollOffline.load())
            continue;
        ++cycle.R.AttemptedCount;
        entry->PollAttempted = true;
        if (entry->IsImapAccount())
            cycle.PollImap(entry);
        else
            cycle.PollGraph(entry);
    }
    if (AEnv.AccountsDone)
        AEnv.AccountsDone();
    cycle.SyncContacts();
    return std::move(cycle.R);
}
