#include "uOrgProtocol.h"

#include "uAppDatabase.h"
#include "uAppInfo.h"
#include "uPerfLog.h"

#include <condition_variable>
#include <deque>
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
    return TimedHttp(QStringLiteral("Serveur"), AOperation, AUrl, [&] { return http.Execute(request); });
}

TJson OrgDeviceRequest(const QString &ADeviceToken, const char *AKind, const TJson &AContent)
{
    TJson body = TJson::object();
    body["deviceToken"] = ADeviceToken.toStdString();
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
        if (!FThread.joinable())
            FThread = std::thread([this] { Run(); });
        FChanged.notify_all();
        return true;
    }

    bool Stopped() const
    {
        std::lock_guard<std::mutex> l(FLock);
        return FStopped;
    }

    void Stop()
    {
        std::thread worker;
        {
            std::lock_guard<std::mutex> l(FLock);
            FStopped = true;
            FQueue.clear();
            worker = std::move(FThread);
        }
        FChanged.notify_all();
        if (worker.joinable())
            worker.join();
    }

    bool WaitIdle(int AMs)
    {
        std::unique_lock<std::mutex> l(FLock);
        return FChanged.wait_for(l, std::chrono::milliseconds(AMs), [this] { return FQueue.empty() && !FBusy; });
    }

    void Restart()
    {
        Stop();
        std::lock_guard<std::mutex> l(FLock);
        FStopped = false;
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> l(FLock);
        for (;;) {
            FChanged.wait(l, [this] { return FStopped || !FQueue.empty(); });
            if (FStopped)
                return;
            TPush push = std::move(FQueue.front());
            FQueue.pop_front();
            FBusy = true;
            l.unlock();
            Send(push);
            l.lock();
            FBusy = false;
            FChanged.notify_all();
        }
    }

    void Send(const TPush &APush)
    {
        try {
            TOrgExchangeOptions options;
            options.ConnectTimeoutMs = APush.Options.ConnectTimeoutMs;
            options.ResponseTimeoutMs = APush.Options.ResponseTimeoutMs;
            options.ShouldAbort = [this] { return Stopped(); };
            const THttpResponse response = PostOrgRequest(APush.Url, APush.Operation, APush.Body, options);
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
    std::thread FThread;
    bool FStopped = false;
    bool FBusy = false;
};

TPushRunner &Runner()
{
    static TPushRunner runner;
    return runner;
}

} // namespace

bool StartOrgPush(const QString &AOperation, const char *AKind, const TJson &AContent, TOrgPushOptions AOptions)
{
    QString deviceToken, url;
    if (!OrgSignedInTarget(deviceToken, url))
        return false;
    return Runner().Start({url, AOperation, OrgDeviceRequest(deviceToken, AKind, AContent), std::move(AOptions)});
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
