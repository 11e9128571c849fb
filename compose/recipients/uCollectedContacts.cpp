/*
 * Keeps the process-wide list of collected contacts: loaded from the settings store on first use,
 * changed and saved under one mutex, and pushed to the organisation server after a delay while
 * synchronisation is on. Each change goes through Change, which loads the list when needed,
 * applies the change and saves only when the change reports one; callers then schedule a push once
 * the lock is released. At most one push waits at a time: the flag is set when it is scheduled and
 * cleared when its content is built, so changes made during the wait go with it. The server's
 * answer is merged back without scheduling another push.
 */
#include "uCollectedContacts.h"

#include "uAppDatabase.h"
#include "uClock.h"
#include "uJsonUtils.h"
#include "uOrgProtocol.h"

#include <atomic>
#include <mutex>
#include <optional>

namespace {

const QString kSection = QStringLiteral("Contacts");
const QString kKey = QStringLiteral("Collected");
constexpr int kConnectTimeoutMs = 5000;
constexpr int kResponseTimeoutMs = 15000;

// Atomic so it can be set and read without the state lock; 3000 ms unless changed.
std::atomic<int> GPushDelayMs{3000};

struct TCollectedState
{
    std::mutex Lock;
    TCollectedList List;
    bool Loaded = false;
    bool PushPending = false;
};

TCollectedState &State()
{
    // A function-local static, built on first use; the language makes that initialisation
    // thread-safe.
    static TCollectedState state;
    return state;
}

// Under the lock.
void EnsureLoaded(TCollectedState &AState)
{
    // The list loads once; after that the in-memory list is used until ResetCollectedContactsState
    // clears Loaded.
    if (AState.Loaded)
        return;
    AState.List = CollectedListFromText(ReadSetting(kSection, kKey, QString()));
    AState.Loaded = true;
}

// Under the lock.
void Save(TCollectedState &AState)
{
    // The list is pruned against the current time before each write.
    PruneCollectedList(AState.List, UnixNowUtc());
    WriteSetting(kSection, kKey, CollectedListToText(AState.List));
}

// Runs AChange on the loaded list under the lock; saves when it reports a change.
template <class F>
bool Change(F &&AChange)
{
    TCollectedState &s = State();
    // The change and its save run under one lock, so concurrent changes take turns and each save
    // includes every earlier change.
    std::lock_guard<std::mutex> lock(s.Lock);
    EnsureLoaded(s);
    const bool changed = AChange(s.List);
    if (changed)
        Save(s);
    return changed;
}

// Merges a list received from the server; true when the server is behind.
bool MergeReceived(const QString &AJson)
{
    // pushBack is set inside the locked change but read only after the lock is released, so the
    // caller can call ScheduleCollectedPush, which takes the same non-recursive mutex.
    bool pushBack = false;
    Change([&](TCollectedList &AList) { return MergeCollectedJson(AList, AJson, pushBack); });
    return pushBack;
}

// The push's answer: the server's list is merged, nothing is pushed back.
void MergePushAnswer(const THttpResponse &AResponse)
{
    const TJson answer = ParseJson(AResponse.Body);
    // An answer that is not an object, or has no collectedContacts member, is ignored; the member
    // is turned back into text because MergeReceived takes JSON text.
    if (!answer.is_object())
        return;
    const auto member = answer.find("collectedContacts");
    if (member == answer.end())
        return;
    MergeReceived(QString::fromUtf8(WriteJson(*member)));
}

} // namespace

qint64 UnixNowUtc()
{
    // Seconds since the epoch from GlobalClock, so every timestamp in this list comes from one
    // clock.
    return GlobalClock().NowUtc().toSecsSinceEpoch();
}

void LoadCollectedContacts()
{
    TCollectedState &s = State();
    std::lock_guard<std::mutex> lock(s.Lock);
    EnsureLoaded(s);
}

void SaveCollectedContacts()
{
    TCollectedState &s = State();
    std::lock_guard<std::mutex> lock(s.Lock);
    EnsureLoaded(s);
    Save(s);
}

void RecordCollectedAddress(const QString &AName, const QString &AEmail)
{
    const qint64 now = UnixNowUtc();
    // A push is scheduled only when RecordCollectedUse reported a change, and only after Change
    // has released the lock.
    if (Change([&](TCollectedList &AList) { return RecordCollectedUse(AList, AName, AEmail, now); }))
        ScheduleCollectedPush();
}

QList<TCollectedContact> SearchCollectedContacts(const QString &ATerm, int AMax)
{
    // A blank term returns nothing without loading the list.
    if (ATerm.trimmed().isEmpty())
        return {};
    TCollectedState &s = State();
    std::lock_guard<std::mutex> lock(s.Lock);
    EnsureLoaded(s);
    return SearchCollectedList(s.List, ATerm, AMax);
}

QList<TCollectedContactInfo> ListCollectedContacts()
{
    TCollectedState &s = State();
    std::lock_guard<std::mutex> lock(s.Lock);
    EnsureLoaded(s);
    return ListCollectedLive(s.List);
}

bool AddCollectedContact(const QString &AName, const QString &AEmail)
{
    // The address is checked in its cleaned, lower-cased form, but the text as given is passed on;
    // true is returned even if recording changed nothing.
    if (!IsValidCollectedAddress(CleanCollectedField(AEmail).toLower()))
        return false;
    RecordCollectedAddress(AName, AEmail);
    return true;
}

bool EditCollectedContact(const QString &AOldEmail, const QString &AName, const QString &ANewEmail,
                          QString &AError)
{
    const qint64 now = UnixNowUtc();
    // When the edit fails, EditCollectedEntry fills AError and no push is scheduled.
    if (!Change([&](TCollectedList &AList) { return EditCollectedEntry(AList, AOldEmail, AName, ANewEmail, now, AError); }))
        return false;
    ScheduleCollectedPush();
    return true;
}

void DeleteCollectedContact(const QString &AEmail)
{
    const qint64 now = UnixNowUtc();
    Change([&](TCollectedList &AList) { return DeleteCollectedEntry(AList, AEmail, now); });
    // Unlike an edit, a push is scheduled whether or not anything was deleted.
    ScheduleCollectedPush();
}

void ClearCollectedContacts()
{
    const qint64 now = UnixNowUtc();
    // The change always reports true, so the cleared list is always saved.
    Change([&](TCollectedList &AList) {
        ClearCollectedList(AList, now);
        return true;
    });
    ScheduleCollectedPush();
}

bool IsCollectedSyncEnabled()
{
    // A missing setting reads as "1": synchronisation is on unless the stored text is exactly "0".
    return ReadSetting(QStringLiteral("App"), QStringLiteral("CollectedSync"), QStringLiteral("1"))
           != QLatin1String("0");
}

void SetCollectedSyncEnabled(bool AEnabled)
{
    WriteSetting(QStringLiteral("App"), QStringLiteral("CollectedSync"),
                 AEnabled ? QStringLiteral("1") : QStringLiteral("0"));
    // Turning synchronisation on pushes the current list; turning it off schedules nothing, and a
    // push already waiting then builds no content.
    if (AEnabled)
        ScheduleCollectedPush();
}

void ScheduleCollectedPush()
{
    if (!IsCollectedSyncEnabled())
        return;
    TCollectedState &s = State();
    {
        std::lock_guard<std::mutex> lock(s.Lock);
        // A push already waiting reads the list when it runs, so a second one is not needed.
        if (s.PushPending)
            return;
        s.PushPending = true;
    }
    // After the wait: the list as it is then, unless synchronisation was
    // switched off meanwhile.
    const auto content = []() -> std::optional<TJson> {
        QString json;
        {
            TCollectedState &st = State();
            std::lock_guard<std::mutex> lock(st.Lock);
            st.PushPending = false;
            EnsureLoaded(st);
            json = CollectedContactsToJson(st.List);
        }
        if (!IsCollectedSyncEnabled())
            return std::nullopt;
        TJson body = TJson::object();
        body["json"] = json.toStdString();
        return body;
    };
    TOrgPushOptions options;
    options.ConnectTimeoutMs = kConnectTimeoutMs;
    options.ResponseTimeoutMs = kResponseTimeoutMs;
    options.OnAnswer = MergePushAnswer;
    // If the push cannot be started, the flag is cleared here so a later change can try again;
    // otherwise the content lambda clears it.
    if (!StartDeferredOrgPush(QStringLiteral("contacts collectes"), "pushCollectedContacts", GPushDelayMs, content,
                              std::move(options))) {
        std::lock_guard<std::mutex> lock(s.Lock);
        s.PushPending = false;
    }
}

void MergeCollectedContacts(const QString &AJson)
{
    if (MergeReceived(AJson))
        ScheduleCollectedPush();
}

void ResetCollectedContactsState()
{
    // Lets the next call reload from the settings; a push already waiting still runs and reloads
    // the list itself.
    TCollectedState &s = State();
    std::lock_guard<std::mutex> lock(s.Lock);
    s.List.clear();
    s.Loaded = false;
    s.PushPending = false;
}

void SetCollectedPushDelayMs(int AMs)
{
    GPushDelayMs = AMs;
}
