#pragma once
// The organisation server's request envelope and the runner of the pushes
// that send the user's shared data to it (signatures, quick parts, collected
// addresses, mailbox names).
//
// Envelope: POST to the endpoint's address unchanged (no query), one header
// "Content-Type: application/json; charset=utf-8", the body one JSON object
// in pure ASCII (WriteJson: \uXXXX escapes, "/" kept, member order kept),
// timed as source "Serveur" with the request's operation label.
//
// Requests made after sign-in are {"deviceToken": App/DeviceToken, <kind>:
// {...}} and go out only when App/DeviceToken and GAuthServerUrl() are both
// set.
//
// Pushes run one after another, in the order started, on one worker thread of
// their own (not counted as busy work of the main window): each carries a
// copy of its data, and a failure (transport, any status) is dropped without
// a message. StopOrgPushes, at exit, drops the queued pushes, aborts the
// running one and joins the worker.

#include "uHttpClient.h"
#include "uJsonUtils.h"

#include <QString>
#include <functional>
#include <optional>

extern const QString kOrgJsonContentType; // "application/json; charset=utf-8"

struct TOrgExchangeOptions
{
    int ConnectTimeoutMs = -1;  // negative: the HTTP client's default
    int ResponseTimeoutMs = -1;
    std::function<bool()> ShouldAbort;
};

// One exchange of the envelope above on the caller's thread (a new HTTP
// client). Transport failures raise as THttpClient does; statuses are answers.
THttpResponse PostOrgRequest(const QString &AUrl, const QString &AOperation, const TJson &ABody,
                             const TOrgExchangeOptions &AOptions = TOrgExchangeOptions());

// {"deviceToken": ADeviceToken, AKind: AContent}, in that order.
TJson OrgDeviceRequest(const QString &ADeviceToken, const char *AKind, const TJson &AContent);

// App/DeviceToken and GAuthServerUrl(); true when both are set.
bool OrgSignedInTarget(QString &ADeviceToken, QString &AServerUrl);

struct TOrgPushOptions
{
    int ConnectTimeoutMs = -1;
    int ResponseTimeoutMs = -1;
    // Called on the push thread with a 2xx answer (the collected addresses
    // push reads the server's list from it); exceptions it raises are dropped.
    std::function<void(const THttpResponse &)> OnAnswer;
};

// Reads the device token and the server address on the calling thread and
// queues {"deviceToken", AKind: AContent} for the worker. Returns false, and
// sends nothing, when either is missing or the pushes were stopped.
bool StartOrgPush(const QString &AOperation, const char *AKind, const TJson &AContent,
                  TOrgPushOptions AOptions = TOrgPushOptions());

// Queues a push that leaves ADelayMs later: then, on the worker, AContent
// gives the content (nothing: the push is dropped) and the device token and
// server address are read (either missing: dropped). Returns false, and
// queues nothing, when the pushes were stopped.
bool StartDeferredOrgPush(const QString &AOperation, const char *AKind, int ADelayMs,
                          std::function<std::optional<TJson>()> AContent,
                          TOrgPushOptions AOptions = TOrgPushOptions());

// True once StopOrgPushes ran: exchanges of the organisation protocol made on
// other threads pass it as their abort test.
bool OrgPushesStopped();

// Drops the queued pushes, aborts the running one and waits for the worker to
// end. Later pushes are refused. Safe to call more than once.
void StopOrgPushes();

// For tests: waits until no push is waiting, queued or running (false on time-out),
// and lets pushes run again after StopOrgPushes.
bool WaitOrgPushesIdle(int ATimeoutMs);
void RestartOrgPushes();
