/*
 * Builds the organisation server's JSON requests and sends pushes on a background worker.
 * StartOrgPush fills a push with its target and body at once. StartDeferredOrgPush queues one with
 * a due time, and its content and target are filled only when it leaves. Both go to one
 * process-wide TPushRunner. Its worker moves due deferred pushes into the queue, takes them one at
 * a time, and releases its lock while preparing and sending, marking itself busy so WaitIdle can
 * tell. Stop clears both queues and aborts the running exchange through its abort test.
 */
#include "uOrgProtocol.h"

#include "uAppDatabase.h"
#include "uAppInfo.h"
#include "uPerfLog.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <mutex>
#include <thread>

const QString kOrgJsonContentType = QStringLiteral("application/json; charset=utf-8");

THttpResponse PostOrgRequest(const QString &AUrl, const QString &AOperation, const TJson &ABody,
                             const TOrgExchangeOptions &AOptions)
{
    THttpRequest request;
    request.Method = QStringLiteral("POST");
    request.Url = AUrl;
    request.Body = WriteJson(ABody);
    request.Headers.Add(QStringLiteral("Content-Type"), kOrgJsonContentType);
    request.ConnectTimeoutMs = AOptions.ConnectTimeoutMs;
    request.ResponseTimeoutMs = AOptions.ResponseTimeoutMs;
    request.ShouldAbort = AOptions.ShouldAbort;
    THttpClient http;
    // A new client for each call. TimedHttp runs the lambda before returning, while http and
    // request still exist.
    return TimedHttp(QStringLiteral("Serveur"), AOperation, AUrl, [&] { return http.Execute(request); });
}

TJson OrgDeviceRequest(const QString &ADeviceToken, const char *AKind, const TJson &AContent)
{
    TJson body = TJson::object();
    body["deviceToken"] = ADeviceToken.toStdString();
    // AKind is the member name, so each kind of request names its own content member.
    body[AKind] = AContent;
    return body;
}

bool OrgSignedInTarget(QString &ADeviceToken, QString &AServerUrl)
{
    ADeviceToken = ReadSetting(QStringLiteral("App"), QStringLiteral("DeviceToken"), QString());
    AServerUrl = GAuthServerUrl();
    return !ADeviceToken.isEmpty() && !AServerUrl.isEmpty();
}

namespace {

struct TPush
{
    QString Url;
    QString Operation;
    TJson Body;
    TOrgPushOptions Options;
    // A deferred push: its content and target are read when it leaves.
    std::string Kind;
    // Empty for an immediate push; Prepare then sends Body as built.
    std::function<std::optional<TJson>()> Content;
};

struct TDeferredPush
{
    std::chrono::steady_clock::time_point Due;
    TPush Push;
};

// The runner's state lives for the whole process; its destructor stops the
// worker so that no thread outlives it.
class TPushRunner
{
public:
    ~TPushRunner() { Stop(); }

    bool Start(TPush APush)
    {
        std::lock_guard<std::mutex> l(FLock);
        if (FStopped)
            return false;
        FQueue.push_back(std::move(APush));
        StartWorker();
        return true;
    }

    bool StartDeferred(int ADelayMs, TPush APush)
    {
        std::lock_guard<std::mutex> l(FLock);
        if (FStopped)
            return false;
        const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(ADelayMs, 0));
        // Kept in order of leaving; equal times keep the order started.
        auto at = FDeferred.end();
        // Walks back from the end only past later due times. A push due at 20, among others due at
        // 10, 20 and 30, lands between the existing 20 and the 30.
        while (at != FDeferred.begin() && std::prev(at)->Due > due)
            --at;
        FDeferred.insert(at, {due, std::move(APush)});
        StartWorker();
        return true;
    }

    bool Stopped() const
    {
        std::lock_guard<std::mutex> l(FLock);
        return FStopped;
    }

    void Stop()
    {
        // The thread is taken out under the lock and joined outside it, because the worker needs
        // the lock to see FStopped and leave Run.
        std::thread worker;
        {
            std::lock_guard<std::mutex> l(FLock);
            FStopped = true;
            FQueue.clear();
            FDeferred.clear();
            worker = std::move(FThread);
        }
        FChanged.notify_all();
        if (worker.joinable())
            worker.join();
    }

    bool WaitIdle(int AMs)
    {
        std::unique_lock<std::mutex> l(FLock);
        return FChanged.wait_for(l, std::chrono::milliseconds(AMs),
                                 [this] { return FQueue.empty() && FDeferred.empty() && !FBusy; });
    }

    void Restart()
    {
        // Stop leaves FThread empty, so the next Start creates a new worker.
        Stop();
        std::lock_guard<std::mutex> l(FLock);
        FStopped = false;
    }

private:
    // Under the lock.
    void StartWorker()
    {
        // Once started, the thread stays joinable until Stop moves it out, so there is at most one
        // worker.
        if (!FThread.joinable())
            FThread = std::thread([this] { Run(); });
        FChanged.notify_all();
    }

    void Run()
    {
        std::unique_lock<std::mutex> l(FLock);
        for (;;) {
            if (FStopped)
                return;
            // Deferred pushes whose time came join the queue.
            const auto now = std::chrono::steady_clock::now();
            while (!FDeferred.empty() && FDeferred.front().Due <= now) {
                FQueue.push_back(std::move(FDeferred.front().Push));
                FDeferred.pop_front();
            }
            if (FQueue.empty()) {
                // With nothing deferred it waits without a limit. Otherwise it wakes at the
                // earliest due time, or sooner when a push is started or Stop notifies.
                if (FDeferred.empty())
                    FChanged.wait(l);
                else
                    FChanged.wait_until(l, FDeferred.front().Due);
                continue;
            }
            TPush push = std::move(FQueue.front());
            FQueue.pop_front();
            FBusy = true;
            // Unlocked while sending, so other threads can queue pushes and Stop can set the flag
            // read by the abort test.
            l.unlock();
            if (Prepare(push))
                Send(push);
            l.lock();
            FBusy = false;
            // Wakes WaitIdle, which needs both queues empty and FBusy false.
            FChanged.notify_all();
        }
    }

    // A deferred push takes its content and target now; false: dropped.
    static bool Prepare(TPush &APush)
    {
        if (!APush.Content)
            return true;
        try {
            const std::optional<TJson> content = APush.Content();
            QString deviceToken;
            // OrgSignedInTarget writes the server address straight into the push's Url. No
            // content, or a missing token or address, drops the push.
            if (!content || !OrgSignedInTarget(deviceToken, APush.Url))
                return false;
            APush.Body = OrgDeviceRequest(deviceToken, APush.Kind.c_str(), *content);
            return true;
        } catch (...) {
            return false;
        }
    }

    void Send(const TPush &APush)
    {
        try {
            TOrgExchangeOptions options;
            options.ConnectTimeoutMs = APush.Options.ConnectTimeoutMs;
            options.ResponseTimeoutMs = APush.Options.ResponseTimeoutMs;
            // Stop sets FStopped, and the running exchange polls this test to abort.
            options.ShouldAbort = [this] { return Stopped(); };
            const THttpResponse response = PostOrgRequest(APush.Url, APush.Operation, APush.Body, options);
            // Aborted and non-2xx answers skip OnAnswer.
            if (APush.Options.OnAnswer && !response.Aborted && response.StatusCode >= 200
                && response.StatusCode <= 299)
                APush.Options.OnAnswer(response);
        } catch (...) {
            // A push that fails is dropped: the next change pushes again.
        }
    }

    mutable std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<TPush> FQueue;
    std::deque<TDeferredPush> FDeferred;
    std::thread FThread;
    bool FStopped = false;
    bool FBusy = false;
};

TPushRunner &Runner()
{
    // Built on first use and destroyed at process exit, when its destructor stops and joins the
    // worker.
    static TPushRunner runner;
    return runner;
}

} // namespace

bool StartOrgPush(const QString &AOperation, const char *AKind, const TJson &AContent, TOrgPushOptions AOptions)
{
    QString deviceToken, url;
    // Checked before the runner, so a missing token gives false even while pushes run.
    if (!OrgSignedInTarget(deviceToken, url))
        return false;
    TPush push;
    push.Url = url;
    push.Operation = AOperation;
    push.Body = OrgDeviceRequest(deviceToken, AKind, AContent);
    push.Options = std::move(AOptions);
    return Runner().Start(std::move(push));
}

bool StartDeferredOrgPush(const QString &AOperation, const char *AKind, int ADelayMs,
                          std::function<std::optional<TJson>()> AContent, TOrgPushOptions AOptions)
{
    // Url and Body stay empty here; Prepare fills them when the push leaves.
    TPush push;
    push.Operation = AOperation;
    push.Options = std::move(AOptions);
    push.Kind = AKind;
    push.Content = std::move(AContent);
    return Runner().StartDeferred(ADelayMs, std::move(push));
}

bool OrgPushesStopped()
{
    return Runner().Stopped();
}

void StopOrgPushes()
{
    Runner().Stop();
}

bool WaitOrgPushesIdle(int ATimeoutMs)
{
    return Runner().WaitIdle(ATimeoutMs);
}

void RestartOrgPushes()
{
    Runner().Restart();
}
