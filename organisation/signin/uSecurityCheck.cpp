/*
 * Runs the organisation's rights check in two halves: a worker thread posts the device token and
 * reads the answer into a TSecurityCheckResult, then a queued call on the application object
 * applies it on the user-interface thread. TCheckThreads owns the worker threads, hands each one
 * the current abort flag, and counts the results not yet handed over, so Stop can drop late
 * results and WaitForSecurityChecks can wait on that count. Applying a result updates the failure
 * counter, then either revokes access or runs each applier in turn, folding their restart requests
 * into one. Log lines go through a mutex-guarded sink and are posted to the application's thread.
 */
#include "uSecurityCheck.h"

#include "uAppDatabase.h"
#include "uAppInfo.h"
#include "uAppSettings.h"
#include "uImapVault.h"
#include "uOrgProtocol.h"
#include "uOrgSharedData.h"
#include "uOrgWorker.h"
#include "uPermissions.h"
#include "uTenantVault.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace {

const QString kApp = QStringLiteral("App");

// Every key read here lives in the App group, with an empty text when it is absent.
QString Setting(const char *AKey)
{
    return ReadSetting(kApp, QLatin1String(AKey), QString());
}

// Inclusive on both ends: 204 passes, 300 and 199 do not.
bool Is2xx(int AStatus)
{
    return AStatus >= 200 && AStatus <= 299;
}

int StoredFailCount()
{
    bool ok = false;
    // A missing, blank or non-numeric value reads as 0, so a damaged setting restarts the count
    // instead of locking the installation out; " 12 " trims to 12.
    const int count = ReadSetting(kApp, QStringLiteral("SecurityCheckFailCount"), QStringLiteral("0")).trimmed().toInt(&ok);
    return ok ? count : 0;
}

// ---- The log sink ----

QMutex gSinkLock;
// Guarded by gSinkLock; SetSecLogSink replaces it and Sink reads it.
std::function<void(const QString &)> gSink;

std::function<void(const QString &)> Sink()
{
    QMutexLocker lock(&gSinkLock);
    // Returned by value, so callers invoke their own copy after the lock is released and a sink
    // that logs again cannot deadlock here.
    return gSink;
}

// ---- The worker threads of the checks ----

class TCheckThreads
{
public:
    // The single instance is a function-local static, so at program exit this joins any thread
    // still running.
    ~TCheckThreads() { Stop(); }

    void Start(const TSecurityCheckRequest &ARequest, bool AVerbose)
    {
        std::lock_guard<std::mutex> l(FLock);
        // Finished threads are joined first so the list does not grow with every hourly check.
        Reap();
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The thread keeps its own pointer to this flag; a later Stop sets it and then installs a
        // fresh flag, which still reaches this thread through its copy.
        const std::shared_ptr<std::atomic<bool>> abort = FAbort;
        // Raised before the thread exists, so WaitForSecurityChecks can never see zero while a
        // check is on its way.
        ++FPending;
        FThreads.push_back({std::thread([this, ARequest, AVerbose, abort, done] {
                                const TSecurityCheckResult result =
                                    PerformSecurityCheck(ARequest, [abort] { return abort->load(); });
                                QCoreApplication *app = QCoreApplication::instance();
                                // The result is posted only when no stop came, an application
                                // exists and the post succeeds; in every other case the count is
                                // lowered right here, so each increment meets exactly one
                                // decrement.
                                const bool queued =
                                    !abort->load() && app
                                    && QMetaObject::invokeMethod(
                                        app,
                                        [this, result, AVerbose, abort] {
                                            // Checked again on the user-interface thread, because
                                            // a Stop may fall between the post and its delivery;
                                            // the result is then dropped but the count still
                                            // drops.
                                            if (!abort->load())
                                                ApplySecurityCheckResult(result, AVerbose);
                                            --FPending;
                                        },
                                        Qt::QueuedConnection);
                                if (!queued)
                                    --FPending;
                                // Set last, so Reap only joins threads whose work is over and the
                                // join returns at once.
                                done->store(true);
                            }),
                            done});
    }

    void Stop()
    {
        std::list<TEntry> threads;
        {
            std::lock_guard<std::mutex> l(FLock);
            // Aborts every thread started under the current flag, then a fresh flag lets later
            // checks run normally.
            FAbort->store(true);
            FAbort = std::make_shared<std::atomic<bool>>(false);
            // The list is swapped out under the lock and joined outside it, so the joins do not
            // hold FLock.
            threads.swap(FThreads);
        }
        // A result queued before the stop still lowers the count when it
        // arrives (without being applied); one dropped lowers it here.
        for (TEntry &t : threads)
            if (t.Thread.joinable())
                t.Thread.join();
    }

    int Pending() const { return FPending.load(); }

private:
    struct TEntry
    {
        std::thread Thread;
        // Shared with the thread's lambda, which sets it when it is about to return.
        std::shared_ptr<std::atomic<bool>> Done;
    };

    // Joins the threads that have finished. Lock held.
    void Reap()
    {
        // erase returns the next entry, so the iterator only advances by hand when nothing was
        // removed.
        for (auto it = FThreads.begin(); it != FThreads.end();) {
            if (it->Done->load()) {
                it->Thread.join();
                it = FThreads.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::mutex FLock;
    std::list<TEntry> FThreads;
    std::shared_ptr<std::atomic<bool>> FAbort = std::make_shared<std::atomic<bool>>(false);
    // Atomic because the worker and the user-interface thread both lower it.
    std::atomic<int> FPending{0};
};

TCheckThreads &Checks()
{
    static TCheckThreads checks;
    return checks;
}

// What a check needs, read on the user-interface thread; false when the
// installation is not signed in or has no server address.
bool CurrentRequest(TSecurityCheckRequest &ARequest)
{
    // TimeoutMs is left at its default here, so the background checks use the HTTP client's own
    // time-outs.
    ARequest.DeviceToken = Setting("DeviceToken");
    ARequest.Login = Setting("Login");
    ARequest.ServerUrl = GAuthServerUrl();
    if (ARequest.DeviceToken.isEmpty() || ARequest.Login.isEmpty() || ARequest.ServerUrl.isEmpty())
        return false;
    ARequest.ThresholdMB = AppSettings::LargeAttachmentThresholdMB.load();
    ARequest.UploadUrl = GAuthUploadServerUrl();
    ARequest.Key = OrganisationPublicKey();
    return true;
}

QString ExceptionText(const std::exception &AError)
{
    // The program's own Exception gives its class name and message; any other std::exception falls
    // back to what().
    if (const auto *e = dynamic_cast<const Exception *>(&AError))
        return e->ClassName() + QStringLiteral(" : ") + e->Message();
    return QStringLiteral("Exception : ") + QString::fromUtf8(AError.what());
}

// Runs one applier; a failure becomes a log line and leaves the others to run.
template <class F>
void Guarded(F AApply)
{
    try {
        AApply();
    } catch (const std::exception &e) {
        SecLog(QStringLiteral("Contrôle d'autorisation : ") + ExceptionText(e));
    }
}

TJson ParsedObject(const QString &AJson)
{
    // Empty text, unparseable text and any top-level value other than an object all give a default
    // TJson, so callers test for arrays without a separate error path.
    if (AJson.isEmpty())
        return TJson();
    const TJson v = ParseJson(AJson.toUtf8());
    return !v.is_discarded() && v.is_object() ? v : TJson();
}

const TJson *ArrayMember(const TJson &AObject, const char *AName)
{
    if (!AObject.is_object())
        return nullptr;
    const auto it = AObject.find(AName);
    // The pointer refers into AObject and is only valid while that object lives.
    return it != AObject.end() && it->is_array() ? &*it : nullptr;
}

// Trimmed entries, blanks skipped, in the order given.
QStringList AddressEntries(const TJson &AArray)
{
    QStringList out;
    // Non-string entries are skipped as well: [" a@x ", 3, ""] gives just "a@x".
    for (const TJson &e : AArray) {
        const QString text = e.is_string() ? JsonText(e.get<std::string>()).trimmed() : QString();
        if (!text.isEmpty())
            out << text;
    }
    return out;
}

// Sorted ignoring case, entries equal but for case kept once (the first).
QString SortedWithoutCaseDuplicates(const QStringList &AEntries)
{
    QStringList out;
    // The first spelling wins: ["B@x", "a@x", "b@x"] keeps "B@x" and "a@x", which then sort and
    // join to "a@x\nB@x".
    for (const QString &e : AEntries)
        if (!out.contains(e, Qt::CaseInsensitive))
            out << e;
    std::stable_sort(out.begin(), out.end(),
                     [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return out.join(QLatin1Char('\n'));
}

// A result that changes nothing: the threshold and upload address kept.
TSecurityCheckResult UnchangedResult(const TSecurityCheckRequest &ARequest, const QString &AFailReason = QString())
{
    // Action stays empty and Success false, so such a result counts as a failure and triggers no
    // applier.
    TSecurityCheckResult r;
    r.NewThresholdMB = ARequest.ThresholdMB;
    r.NewUploadUrl = ARequest.UploadUrl;
    r.FailReason = AFailReason;
    return r;
}

} // namespace

// ---- The worker's part ----

TSecurityCheckResult PerformSecurityCheck(const TSecurityCheckRequest &ARequest,
                                          const std::function<bool()> &AShouldAbort)
{
    try {
        TJson body = TJson::object();
        // The device token is the only field sent; the server identifies the installation by it.
        body["deviceToken"] = ARequest.DeviceToken.toStdString();
        TOrgExchangeOptions options;
        options.ConnectTimeoutMs = ARequest.TimeoutMs;
        options.ResponseTimeoutMs = ARequest.TimeoutMs;
        // Lets Stop, or the time-out wrapper of the lock-out test, cut the exchange short.
        options.ShouldAbort = AShouldAbort;
        const THttpResponse answer = PostOrgRequest(ARequest.ServerUrl, QStringLiteral("controle des droits"), body, options);
        // An aborted exchange is reported as a failure with its own reason, so the applied result
        // still raises the failure count.
        if (answer.Aborted)
            return UnchangedResult(ARequest, QStringLiteral("contrôle interrompu avant la réponse du serveur"));
        return ReadSecurityCheckAnswer(ARequest, answer.StatusCode, answer.Body);
    } catch (const std::exception &e) {
        return UnchangedResult(ARequest, ExceptionText(e));
    }
}

TSecurityCheckResult ReadSecurityCheckAnswer(const TSecurityCheckRequest &ARequest, int AStatus,
                                             const QByteArray &ABody)
{
    // Starting from the unchanged result means every early return below keeps the current
    // threshold and upload address and counts as a failure.
    TSecurityCheckResult r = UnchangedResult(ARequest);
    try {
        // A refusal of any kind counts as a failed check: a proxy that answers
        // 500 or an HTML page must not keep a revocation from arriving.
        if (!Is2xx(AStatus)) {
            SecLog(QStringLiteral("Contrôle d'autorisation : le serveur a répondu HTTP %1 (%2).")
                       .arg(AStatus)
                       .arg(ARequest.ServerUrl));
            return r;
        }
        const TJson json = ParseJson(ABody);
        // A body that is not a JSON object leaves Action empty and FailReason empty, so the
        // generic failure line is logged.
        if (json.is_discarded() || !json.is_object())
            return r;
        r.Action = JsonStr(json, QStringLiteral("action"), QString());
        if (r.Action == QLatin1String("update")) {
            // Each block is opened on its own; one that fails to verify only clears its own flag
            // and leaves the others readable.
            const auto read = [&](const char *AMember, QString &APayload) {
                return ReadSignedBlock(JsonPairStr(json, QLatin1String(AMember), QString()), ARequest.Login,
                                       ARequest.DeviceToken, APayload, ARequest.Key);
            };
            r.DecryptOk = read("authorization", r.PayloadJson);
            r.ImapAccountsDecryptOk = read("imapAccountsAuthorization", r.ImapAccountsPayloadJson);
            r.OAuthClientsDecryptOk = read("oauthClientsAuthorization", r.OAuthClientsPayloadJson);
            // The shared data is read whether or not any block verified, and is applied on the
            // user-interface thread in either case.
            const TOrgSharedData shared = SharedDataFromAnswer(json, ARequest.ThresholdMB, ARequest.UploadUrl);
            r.SignaturesJson = shared.SignaturesJson;
            r.MailboxNamesJson = shared.MailboxNamesJson;
            r.QuickPartsJson = shared.QuickPartsJson;
            r.CollectedContactsJson = shared.CollectedContactsJson;
            r.NewThresholdMB = shared.ThresholdMB;
            r.NewUploadUrl = shared.UploadUrl;
        }
    } catch (const std::exception &e) {
        // Clearing Action after an exception keeps a half-read answer from being applied, even a
        // "revoke" already read.
        r.Action.clear();
        r.FailReason = ExceptionText(e);
    }
    // For example an "update" whose authorization block fails but whose IMAP block verifies is a
    // failure for the counter, yet the IMAP block is still applied, since the appliers test each
    // block's own flag.
    r.Success = r.Action == QLatin1String("revoke") || (r.Action == QLatin1String("update") && r.DecryptOk);
    return r;
}

// ---- The user-interface thread's part ----

void ApplySecurityCheckResult(const TSecurityCheckResult &AResult, bool AVerbose)
{
    // The counter is written before anything else, so even a revoke or an applier that throws
    // leaves it up to date.
    ResetSecurityCheckFailCount(AResult.Success);
    if (!AResult.Success) {
        SecLog(AResult.FailReason.isEmpty()
                   ? QStringLiteral("Contrôle d'autorisation en échec (réponse du serveur inattendue ou signature "
                                    "invalide).")
                   : QStringLiteral("Contrôle d'autorisation en échec : ") + AResult.FailReason);
    } else if (AVerbose && AResult.Action == QLatin1String("update")) {
        if (AResult.ImapAccountsDecryptOk)
            SecLog(QStringLiteral("Contrôle d'autorisation réussi : %1 compte(s) IMAP côté serveur, %2 en local.")
                       .arg(CountImapAccountsInPayload(AResult.ImapAccountsPayloadJson))
                       .arg(LoadImapAccountConfigs().size()));
        else
            SecLog(QStringLiteral("Contrôle d'autorisation réussi, mais le bloc des comptes IMAP est illisible "
                                  "(déchiffrement ou signature)."));
    }

    // A revoke skips every applier and restarts at once through RevokeAccess.
    if (AResult.Action == QLatin1String("revoke")) {
        RevokeAccess();
        return;
    }
    if (AResult.Action != QLatin1String("update"))
        return;

    // Every applier writes first; the program then restarts once, with the
    // message of the weightiest change.
    TRestartReason restart = kNoRestart;
    const auto ask = [&restart](TRestartReason AReason) {
        // The smallest non-zero reason wins: mailboxes changed (2) and IMAP accounts changed (4)
        // give 2.
        if (AReason != kNoRestart && (restart == kNoRestart || AReason < restart))
            restart = AReason;
    };
    TOrgSharedData shared;
    shared.SignaturesJson = AResult.SignaturesJson;
    shared.MailboxNamesJson = AResult.MailboxNamesJson;
    shared.QuickPartsJson = AResult.QuickPartsJson;
    shared.CollectedContactsJson = AResult.CollectedContactsJson;
    shared.ThresholdMB = AResult.NewThresholdMB;
    shared.UploadUrl = AResult.NewUploadUrl;
    // Signatures, quick parts, contacts, threshold and upload address are applied even when the
    // authorization block did not verify.
    Guarded([&] { ApplyOrgSharedData(shared); });
    if (AResult.DecryptOk)
        Guarded([&] { ask(ApplyAllowedMailboxesUpdate(AResult.PayloadJson)); });
    if (AResult.ImapAccountsDecryptOk) {
        // The IMAP and JMAP appliers read the same payload, each its own array.
        Guarded([&] { ask(ApplyImapAccountsUpdate(AResult.ImapAccountsPayloadJson)); });
        Guarded([&] { ask(ApplyJmapAccountsUpdate(AResult.ImapAccountsPayloadJson)); });
    }
    if (AResult.OAuthClientsDecryptOk)
        Guarded([&] { ApplyOAuthClientsUpdate(AResult.OAuthClientsPayloadJson); });
    // One restart at most, asked only after every applier has written.
    if (restart != kNoRestart)
        RequestOrgRestart(RestartReasonMessage(restart));
}

void RunSilentSecurityCheck(bool AVerbose)
{
    TSecurityCheckRequest request;
    // Without a device token, login or server address nothing starts and the failure count is
    // untouched.
    if (!CurrentRequest(request))
        return;
    Checks().Start(request, AVerbose);
}

bool WaitForSecurityChecks(int ATimeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // Processing events lets the queued results run and lower the count; the short sleep keeps the
    // loop from spinning.
    while (Checks().Pending() > 0) {
        if (timer.elapsed() > ATimeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A final pass delivers log lines the last applier posted through SecLog.
    QCoreApplication::processEvents();
    return true;
}

void StopSecurityChecks()
{
    Checks().Stop();
}

bool IsSecurityCheckLockedOut()
{
    // The tenth failure in a row is the first to lock out; with no device token the installation
    // is never locked out.
    return !Setting("DeviceToken").isEmpty() && StoredFailCount() > 9;
}

bool SecurityCheckLockedOutAfterCheck(int ATimeoutMs)
{
    if (!IsSecurityCheckLockedOut())
        return false;
    TSecurityCheckRequest request;
    // A locked-out installation without login or server address cannot be checked and stays
    // locked.
    if (!CurrentRequest(request))
        return true;
    request.TimeoutMs = ATimeoutMs;
    TSecurityCheckResult result;
    // Runs synchronously through RunOrgWorkAndWait, so the result is applied on this thread right
    // after.
    const bool finished = RunOrgWorkAndWait(
        [&](const std::function<bool()> &AShouldAbort) { result = PerformSecurityCheck(request, AShouldAbort); },
        ATimeoutMs);
    if (!finished) {
        // A check that did not finish in time becomes an empty result with a reason, which counts
        // as one more failure.
        result = TSecurityCheckResult();
        result.FailReason = QStringLiteral("pas de réponse du serveur dans le délai");
    }
    ApplySecurityCheckResult(result, false);
    // Read again after applying, so a successful check has already reset the count to 0.
    return IsSecurityCheckLockedOut();
}

void ResetSecurityCheckFailCount(bool ASuccess)
{
    // A failure adds one to the stored count; for instance a stored 9 becomes 10, which locks out.
    WriteSetting(kApp, QStringLiteral("SecurityCheckFailCount"),
                 ASuccess ? QStringLiteral("0") : QString::number(StoredFailCount() + 1));
}

void RevokeAccess()
{
    // Grants are cleared before the device token and login, and only then is the restart asked
    // for.
    WriteSetting(kApp, QStringLiteral("AllowedMailboxes"), QString());
    ClearRestrictions();
    SaveTenantRows({});
    WriteSetting(kApp, QStringLiteral("DeviceToken"), QString());
    WriteSetting(kApp, QStringLiteral("Login"), QString());
    RequestOrgRestart(RestartReasonMessage(kRestartRevoked));
}

bool RefreshOrgServerUrl(QString &ANewUrl)
{
    ANewUrl.clear();
    const QString code = Setting("OrgCode");
    const QString current = Setting("OrgServerUrl");
    const QString directory = GDirectoryServerUrl();
    // Without an organisation code, current server address or directory address there is nothing
    // to ask.
    if (code.isEmpty() || current.isEmpty() || directory.isEmpty())
        return false;
    try {
        TJson body = TJson::object();
        body["orgCode"] = code.toStdString();
        TOrgExchangeOptions options;
        // Short fixed time-outs keep this start-up query from delaying the program for long.
        options.ConnectTimeoutMs = 2500;
        options.ResponseTimeoutMs = 3500;
        const THttpResponse r = PostOrgRequest(directory, QStringLiteral("annuaire (controle)"), body, options);
        if (r.Aborted || !Is2xx(r.StatusCode))
            return false;
        const TJson answer = ParseJson(r.Body);
        if (answer.is_discarded() || !answer.is_object())
            return false;
        const QString url = JsonStr(answer, QStringLiteral("serverUrl"), QString()).trimmed();
        // The address is taken only when it is https, differs from the current one ignoring case,
        // and SetAuthServerUrl accepts it; only then is it stored and reported.
        if (url.isEmpty() || !url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)
            || url.compare(current, Qt::CaseInsensitive) == 0 || !SetAuthServerUrl(url))
            return false;
        WriteSetting(kApp, QStringLiteral("OrgServerUrl"), url);
        ANewUrl = url;
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

void SecLog(const QString &AMessage)
{
    // Skips the post when no sink is set; the posted call checks again because the sink may be
    // cleared before it runs.
    if (!Sink())
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [AMessage] {
            if (const auto sink = Sink())
                sink(AMessage);
        },
        Qt::QueuedConnection);
}

void SetSecLogSink(std::function<void(const QString &)> ASink)
{
    QMutexLocker lock(&gSinkLock);
    gSink = std::move(ASink);
}

// ---- Appliers ----

QString RestartReasonMessage(TRestartReason AReason)
{
    // kNoRestart and any other value give an empty message.
    switch (AReason) {
    case kRestartRevoked:
        return QStringLiteral("Votre accès à cette application a été révoqué.\r\n\r\nContactez votre administrateur si "
                              "vous pensez qu'il s'agit d'une erreur.");
    case kRestartMailboxesChanged:
        return QStringLiteral("Vos autorisations d'accès ont été mises à jour par l'administrateur.\r\n\r\n"
                              "L'application va redémarrer pour en tenir compte.");
    case kRestartRightsChanged:
        return QStringLiteral("Vos droits d'utilisation ont été mis à jour par l'administrateur.\r\n\r\n"
                              "L'application va redémarrer pour en tenir compte.");
    case kRestartImapAccountsChanged:
        return QStringLiteral("Vos comptes IMAP ont été mis à jour par l'administrateur.\r\n\r\n"
                              "L'application va redémarrer pour en tenir compte.");
    case kRestartJmapAccountsChanged:
        return QStringLiteral("Vos comptes JMAP ont été mis à jour par l'administrateur.\r\n\r\n"
                              "L'application va redémarrer pour en tenir compte.");
    case kNoRestart:
        break;
    }
    return QString();
}

bool IsAllowedMailboxListUnchanged(const TJson &AArray)
{
    const QStringList server = AArray.is_array() ? AddressEntries(AArray) : QStringList();
    // Both sides are reduced to sorted, newline-joined text and compared exactly, so ["A@x"]
    // against a stored "a@x" counts as a change.
    return SortedWithoutCaseDuplicates(server) == SortedWithoutCaseDuplicates(GetAllowedMailboxes());
}

TRestartReason ApplyAllowedMailboxesUpdate(const QString &APayloadJson)
{
    const TJson payload = ParsedObject(APayloadJson);
    const TJson *list = ArrayMember(payload, "allowedMailboxes");
    if (!list)
        return kNoRestart;
    // Restrictions are applied before the list is compared, so they are written even when the list
    // change decides the restart reason.
    const bool restrictionsChanged = ApplyMailboxRestrictions(&payload);
    if (!IsAllowedMailboxListUnchanged(*list)) {
        QString text;
        // Written in the server's order with each entry followed by a semicolon: ["a@x", "b@x"]
        // becomes "a@x;b@x;".
        for (const QString &address : AddressEntries(*list))
            text += address + QLatin1Char(';');
        WriteSetting(kApp, QStringLiteral("AllowedMailboxes"), text);
        return kRestartMailboxesChanged;
    }
    // A changed list outranks changed restrictions; with neither no restart is asked.
    return restrictionsChanged ? kRestartRightsChanged : kNoRestart;
}

TRestartReason ApplyImapAccountsUpdate(const QString &APayloadJson)
{
    const TJson payload = ParsedObject(APayloadJson);
    const TJson *imap = ArrayMember(payload, "imapAccounts");
    if (!imap)
        return kNoRestart;
    const QList<TImapAccountConfig> accounts = ImapAccountConfigsFromJson(imap);
    // The JMAP array may be absent, in which case a null pointer is passed along with the IMAP
    // one.
    const bool restrictionsChanged = ApplyAccountRestrictions(imap, ArrayMember(payload, "jmapAccounts"));
    // Accounts are saved only when their fingerprints differ, so an identical list causes no write
    // and no restart.
    if (ImapAccountsFingerprint(accounts) != ImapAccountsFingerprint(LoadImapAccountConfigs())) {
        SaveImapAccountConfigs(accounts);
        return kRestartImapAccountsChanged;
    }
    return restrictionsChanged ? kRestartRightsChanged : kNoRestart;
}

TRestartReason ApplyJmapAccountsUpdate(const QString &APayloadJson)
{
    const TJson payload = ParsedObject(APayloadJson);
    const TJson *jmap = ArrayMember(payload, "jmapAccounts");
    if (!jmap)
        return kNoRestart;
    const QList<TJmapAccountConfig> accounts = JmapAccountConfigsFromJson(jmap);
    // Unlike the IMAP applier, no restrictions are applied here.
    if (JmapAccountsFingerprint(accounts) == JmapAccountsFingerprint(LoadJmapAccountConfigs()))
        return kNoRestart;
    SaveJmapAccountConfigs(accounts);
    return kRestartJmapAccountsChanged;
}

void ApplyOAuthClientsUpdate(const QString &APayloadJson)
{
    const TJson payload = ParsedObject(APayloadJson);
    // The OAuth clients are saved each time the array is present, without comparison and without
    // asking for a restart.
    if (const TJson *clients = ArrayMember(payload, "oauthClients"))
        SaveOAuthClientConfigs(OAuthClientConfigsFromJson(clients));
}

int CountImapAccountsInPayload(const QString &APayloadJson)
{
    const TJson payload = ParsedObject(APayloadJson);
    const TJson *imap = ArrayMember(payload, "imapAccounts");
    // -1 tells a missing array apart from an empty one, which gives 0.
    return imap ? int(imap->size()) : -1;
}
