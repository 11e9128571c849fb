#pragma once
// Microsoft Graph v1.0 client of one organisation tenant (app-only token of
// the client-credentials grant). This unit is the frame every Graph operation
// runs through: token, URL building, the JSON and raw request paths with
// their time-outs, throttling retries and error mapping, the process-wide
// circuit breaker and the timing-log entries (source "Graph").
//
// Writing an operation (the operations are further TGraphClient methods in
// their own .cpp files):
//   - paths begin with "/" and are relative to the v1.0 root; put mailbox
//     addresses and ids in with EncodePathSegment(), query values with
//     EncodeQueryValue();
//   - send through DoJsonRequest() (JSON body or none) or DoRequestRaw()
//     (bytes with a content type); both return the parsed answer or nullptr
//     for a blank/unparsable body, and raise EGraphError (the service
//     answered with an error) or GraphClient::ENetworkError (unreachable,
//     502/503/504, or held back by the breaker);
//   - page with GetRaw(nextLink): absolute URLs are followed only when they
//     are https on the Graph host, otherwise EGraphError "url_refused" is
//     raised and nothing is sent;
//   - streamed downloads use DownloadRaw() (no breaker, no retry, transport
//     errors unchanged; the caller checks the status, e.g. with
//     RaiseForGraphStatus()); a request to an URL the service handed out
//     that needs no token (upload chunks) uses ExecuteTimed().
//   - never call EnsureToken() or any request while holding the client's
//     lock: every entry point takes it itself, once per request.
//
// Threads: any thread may call any operation; one client runs one exchange
// at a time (a 429 pause holds its other callers). Parallel work uses twins
// (CreateTwin), each with its own HTTP client, lock and token.

#include "uCircuitBreaker.h"
#include "uException.h"
#include "uHttpClient.h"
#include "uJsonUtils.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

using TGraphJsonPtr = std::unique_ptr<TJson>;

// The service answered with an error status (or the client found an answer
// it cannot use). Message: "[HTTP <status>] <code> : <message>".
class EGraphError : public Exception
{
public:
    EGraphError(int statusCode, QString graphErrorCode, const QString &message);
    QString ClassName() const override { return QStringLiteral("EGraphError"); }
    int StatusCode() const { return FStatusCode; }
    const QString &GraphErrorCode() const { return FGraphErrorCode; }
    // The message as the service (or the client) gave it, without the prefix.
    const QString &Detail() const { return FDetail; }

private:
    int FStatusCode;
    QString FGraphErrorCode;
    QString FDetail;
};

namespace GraphClient {
// Unreachable service or token endpoint, gateway answers 502/503/504, or a
// request held back by the circuit breaker.
TOLV_DECLARE_EXCEPTION(ENetworkError, ENetworkErrorBase);
} // namespace GraphClient

// Where the client talks to. The defaults are the public Microsoft cloud;
// tests (or a setting) may replace them, but only with https roots.
struct TGraphEndpoints
{
    QString GraphRoot;  // service root, without "/v1.0"
    QString LoginRoot;  // identity platform root; token at "/<tenant>/oauth2/v2.0/token"
};
TGraphEndpoints DefaultGraphEndpoints();
TGraphEndpoints GraphEndpoints();
// Empty fields take the defaults. Raises Exception for a root that is not an
// absolute https URL (nothing is changed then).
void SetGraphEndpoints(const TGraphEndpoints &endpoints);
// True for an absolute https address on the Graph root's host and port,
// without user information: the only kind the bearer token is sent to.
bool IsGraphServiceUrl(const QString &url);

// The process-wide breaker of every Graph client, and its reset (the main
// window's "reconnect").
TCircuitBreaker &GraphBreaker();
void ResetGraphBreakers();

// The members of a contact's phone numbers: the first as "mobilePhone", the
// others as "businessPhones" (the order in which the contacts cache reads
// them back). AForUpdate: both are always written, "mobilePhone" as null
// and "businessPhones" as [] when there is nothing for them; otherwise a
// member without numbers is left out.
void GraphContactPhones(TJson &ABody, const QStringList &APhones, bool AForUpdate);
// [{"address", "name"}, ...]: every address with the contact's name.
TJson GraphContactAddresses(const QStringList &AAddresses, const QString &ADisplayName);

class TGraphClient
{
public:
    TGraphClient(const QString &tenantId, const QString &clientId, const QString &clientSecret);
    virtual ~TGraphClient();
    TGraphClient(const TGraphClient &) = delete;
    TGraphClient &operator=(const TGraphClient &) = delete;

    // A new, independent client of the same tenant (own HTTP client, lock
    // and token) for work on another thread.
    std::unique_ptr<TGraphClient> CreateTwin() const;

    // GET of a path, or of an absolute Graph URL (an "@odata.nextLink" or
    // "@odata.deltaLink"), with "ConsistencyLevel: eventual".
    TGraphJsonPtr GetRaw(const QString &url);

    // Set by the main window the first time it tells the user that this
    // tenant's access expired; the client never touches it.
    std::atomic<bool> AuthExpiredNotified{false};

    const QString &TenantId() const { return FTenantId; }
    const QString &ClientId() const { return FClientId; }

    // ---- Request core, for the operations ----

    // Makes the access token valid (fetches one when there is none or when
    // it has less than a minute left).
    void EnsureToken();
    // APath unchanged when it begins with "http", else the v1.0 root + APath.
    QString BuildGraphUrl(const QString &path) const;
    // One request through the whole frame (breaker, token, lock, time-outs,
    // up to two 429 pauses, error mapping). body may be nullptr (GET/DELETE
    // never send one); contentType empty: no Content-Type header.
    TGraphJsonPtr DoRequestRaw(const QString &verb, const QString &path, const QByteArray *body,
                               const QString &contentType, const THttpHeaders &headers = {});
    // Serialises body (nullptr: empty body) as ASCII-only compact JSON and
    // sends it as "application/json" through DoRequestRaw.
    TGraphJsonPtr DoJsonRequest(const QString &verb, const QString &path, const TJson *body,
                                const THttpHeaders &headers = {});
    // Streamed GET with only the bearer token, logged under operation. No
    // breaker, no retry, time-outs as they stand; transport errors pass
    // through unchanged. onData receives the body when given.
    THttpResponse DownloadRaw(const QString &path, const QString &operation,
                              std::function<bool(QByteArrayView)> onData = {});
    // A request that needs no token, under the client's lock, through the
    // timing log with logTarget as target (so a secret URL is not logged).
    THttpResponse ExecuteTimed(const THttpRequest &request, const QString &operation,
                               const QString &logTarget);

    // Raises EGraphError for a status outside 200-299: the service's
    // "error"."code"/"message" when the body holds them, else "unknown" and
    // the body.
    static void RaiseForGraphStatus(int statusCode, const QByteArray &body);

    // The breaker key of a path or URL: the text after the first "/users/"
    // (any case) up to "/", "?" or the end, percent-decoded, in lower case;
    // empty without "/users/".
    static QString BreakerKeyFromUrl(const QString &url);
    // "#token:" + tenant id as configured.
    QString TokenBreakerKey() const;

    // Form encoding of a query value: letters, digits and ! $ ' ( ) * - . @ _
    // stay, a space becomes "+", anything else %XX per UTF-8 byte.
    static QString EncodeQueryValue(const QString &value);
    // One path segment (address or id): letters, digits and - . _ ~ @ stay,
    // anything else (including "/", "?", "#", "%", "+" and spaces) is %XX.
    static QString EncodePathSegment(const QString &value);

    // Seconds of a "Retry-After" header: 2 when absent or not a whole
    // non-negative number, at most kMaxRetryAfterSeconds.
    static int RetryAfterSeconds(const QString &headerValue);
    static constexpr int kMaxRetryAfterSeconds = 60;
    static constexpr int kMaxAttempts = 3;
    static constexpr int kConnectTimeoutMs = 10000;
    static constexpr int kResponseTimeoutMs = 60000;

    // ==== Mailbox operations (GraphMail.cpp, GraphMessages.cpp, GraphDrafts.cpp,
    // GraphCalendar.cpp, GraphContacts.cpp) ====
    // Results are the service's JSON answers (nullptr for a blank answer)
    // unless a type says otherwise. Lists that the service pages are read to
    // their end and returned as one object {"value": [every item in order]}.

    // -- folders and message lists --
    TGraphJsonPtr GetMailFolders(const QString &userEmail);
    TGraphJsonPtr GetChildFolders(const QString &userEmail, const QString &parentFolderId);
    TGraphJsonPtr GetFolder(const QString &userEmail, const QString &folderId);
    // An empty parent creates a top-level folder.
    TGraphJsonPtr CreateMailFolder(const QString &userEmail, const QString &parentFolderId,
                                   const QString &displayName);
    TGraphJsonPtr RenameMailFolder(const QString &userEmail, const QString &folderId,
                                   const QString &newDisplayName);
    void DeleteMailFolder(const QString &userEmail, const QString &folderId);
    TGraphJsonPtr MoveMailFolder(const QString &userEmail, const QString &folderId, const QString &destFolderId);
    TGraphJsonPtr GetInboxUnreadCount(const QString &userEmail);
    TGraphJsonPtr GetJunkUnreadCount(const QString &userEmail);
    TGraphJsonPtr GetLatestMessage(const QString &userEmail);
    // First page, with "@odata.count" and "@odata.nextLink" (read further
    // pages with GetRaw).
    TGraphJsonPtr GetMessages(const QString &userEmail, const QString &folder, int top, const QString &select,
                              const QString &orderBy, const QString &filter);
    // First page of hits; an empty folder id searches the whole mailbox.
    TGraphJsonPtr SearchMessages(const QString &userEmail, const QString &query, const QString &folderId, int top,
                                 const QString &filter);
    TGraphJsonPtr GetMessage(const QString &userEmail, const QString &messageId, const QString &select,
                             const QString &expand);

    // -- message actions and MIME transfer --
    void SetMessageRead(const QString &userEmail, const QString &messageId, bool read);
    // "flagged", "complete" or "notFlagged".
    void SetMessageFlag(const QString &userEmail, const QString &messageId, const QString &flagStatus);
    void SetMessageCategories(const QString &userEmail, const QString &messageId, const QStringList &categories);
    void SetMessageReadReceiptRequested(const QString &userEmail, const QString &messageId, bool requested);
    // isoUtc: "yyyy-mm-ddThh:nn:ssZ".
    void SetMessageReceivedTime(const QString &userEmail, const QString &messageId, const QString &isoUtc);
    TGraphJsonPtr MoveMessage(const QString &userEmail, const QString &messageId, const QString &destinationFolderId);
    TGraphJsonPtr CopyMessage(const QString &userEmail, const QString &messageId, const QString &destinationFolderId);
    void DeleteMessage(const QString &userEmail, const QString &messageId);
    TGraphJsonPtr ListRecoverableDeletedMessages(const QString &userEmail);
    void RestoreDeletedMessage(const QString &userEmail, const QString &messageId);
    TGraphJsonPtr GetMasterCategories(const QString &userEmail);
    // Raw MIME; a bad status raises EGraphError "mime_error".
    QByteArray GetMessageMimeBytes(const QString &userEmail, const QString &messageId);
    QString GetMessageMime(const QString &userEmail, const QString &messageId);
    // Imports raw MIME as a new message of the folder; the new id, or empty.
    QString ImportMimeMessageEx(const QString &userEmail, const QString &folderId, const QByteArray &mimeBytes);
    void ImportMimeMessage(const QString &userEmail, const QString &folderId, const QByteArray &mimeBytes);
    void MoveMessageCrossMailbox(const QString &sourceUserEmail, const QString &messageId,
                                 const QString &destUserEmail, const QString &destFolder, bool deleteSource,
                                 bool moveToDeletedItemsInstead);

    // -- drafts, sending and attachments --
    TGraphJsonPtr CreateDraftMessage(const QString &userEmail, const QString &subject);
    TGraphJsonPtr CreateReplyDraft(const QString &userEmail, const QString &messageId, bool replyAll);
    TGraphJsonPtr CreateForwardDraft(const QString &userEmail, const QString &messageId);
    void UpdateDraftMessage(const QString &userEmail, const QString &messageId, const QString &subject,
                            const QString &bodyHtml, const QStringList &toRecipients,
                            const QStringList &ccRecipients, const QStringList &bccRecipients, bool importanceHigh,
                            bool requestDeliveryReceipt, bool requestReadReceipt);
    void SetDraftFromAddress(const QString &userEmail, const QString &messageId, const QString &fromAddress);
    // The new draft's id; EGraphError "mime_draft_error" when the answer has none.
    QString CreateDraftFromMime(const QString &userEmail, const QByteArray &mimeBytes);
    // The sending operations refuse a mailbox that may not send (nothing is
    // sent then).
    void SendDraftMessage(const QString &userEmail, const QString &messageId);
    TGraphJsonPtr GetAttachments(const QString &userEmail, const QString &messageId);
    QByteArray GetAttachmentContentBytes(const QString &userEmail, const QString &messageId,
                                         const QString &attachmentId);
    // The attachment's id, or empty.
    QString AddFileAttachment(const QString &userEmail, const QString &messageId, const QString &fileName,
                              const QString &contentType, const QByteArray &contentBytes);
    void AddInlineImageAttachment(const QString &userEmail, const QString &messageId, const QString &fileName,
                                  const QString &contentType, const QString &contentId,
                                  const QByteArray &contentBytes);
    void DeleteAttachment(const QString &userEmail, const QString &messageId, const QString &attachmentId);
    // Upload session, then chunks of kUploadChunkSize one after another; the
    // attachment's id, or empty.
    QString AddLargeFileAttachment(const QString &userEmail, const QString &messageId, const QString &fileName,
                                   const QString &contentType, const QByteArray &contentBytes);
    QString CreateUploadSession(const QString &userEmail, const QString &messageId, const QString &fileName,
                                const QString &contentType, qint64 size);
    // PUT of bytes first..last of total to the upload URL, without the token;
    // the answer body.
    QByteArray PutAttachmentChunk(const QString &uploadUrl, const QByteArray &bytes, qint64 first, qint64 last,
                                  qint64 total);
    void SendMail(const QString &userEmail, const QString &subject, const QString &bodyHtml,
                  const QStringList &toRecipients, bool saveToSentItems);
    void ReplyMessage(const QString &userEmail, const QString &messageId, const QString &comment, bool replyAll);
    void ForwardMessage(const QString &userEmail, const QString &messageId, const QString &comment,
                        const QStringList &toRecipients);
    static constexpr qint64 kUploadChunkSize = 5242880;

    // -- calendars and events --
    // Date-times are sent as their own fields "yyyy-MM-ddTHH:mm:ss", not converted.
    TGraphJsonPtr GetCalendars(const QString &userEmail);
    TGraphJsonPtr GetCalendarView(const QString &userEmail, const QDateTime &start, const QDateTime &end,
                                  const QString &timeZone, const QString &calendarId);
    TGraphJsonPtr GetEvents(const QString &userEmail, int top);
    TGraphJsonPtr SearchEvents(const QString &userEmail, const QString &subjectContains, int top,
                               const QString &calendarId);
    TGraphJsonPtr GetEventInstances(const QString &userEmail, const QString &eventId, const QDateTime &startUtc,
                                    const QDateTime &endUtc, int top, const QString &calendarId);
    TGraphJsonPtr GetEvent(const QString &userEmail, const QString &eventId, const QString &select,
                           const QString &calendarId);
    // The writes refuse a calendar the mailbox may not write (nothing is sent).
    // reminderMinutesBeforeStart < 0: no reminder. recurrence may be nullptr.
    TGraphJsonPtr CreateEvent(const QString &userEmail, const QString &subject, const QDateTime &start,
                              const QDateTime &end, const QString &timeZone, const QStringList &attendees,
                              const QString &bodyHtml, const QString &location, bool isAllDay,
                              int reminderMinutesBeforeStart, const TJson *recurrence, const QString &calendarId);
    void UpdateEvent(const QString &userEmail, const QString &eventId, const TJson &patchBody,
                     const QString &calendarId);
    void DeleteEvent(const QString &userEmail, const QString &eventId, const QString &calendarId);
    void AcceptEvent(const QString &userEmail, const QString &eventId, const QString &comment, bool sendResponse);
    void DeclineEvent(const QString &userEmail, const QString &eventId, const QString &comment, bool sendResponse);
    void TentativelyAcceptEvent(const QString &userEmail, const QString &eventId, const QString &comment,
                                bool sendResponse);

    // -- users, contacts, people, rules, mailbox settings --
    // Every user of the tenant (all pages), top per page.
    TGraphJsonPtr GetUsers(int top);
    TGraphJsonPtr GetContacts(const QString &userEmail, int top);
    // First page of the delta; follow "@odata.nextLink" and keep
    // "@odata.deltaLink" with GetRaw.
    TGraphJsonPtr GetContactsDelta(const QString &userEmail);
    TGraphJsonPtr CreateContact(const QString &userEmail, const QString &displayName, const QString &emailAddress,
                                const QString &phone);
    // The same with every address of the list and GraphContactPhones of the numbers.
    TGraphJsonPtr CreateContact(const QString &userEmail, const QString &displayName,
                                const QStringList &emailAddresses, const QStringList &phones);
    void UpdateContact(const QString &userEmail, const QString &contactId, const TJson &patchBody);
    void DeleteContact(const QString &userEmail, const QString &contactId);
    TGraphJsonPtr GetPeople(const QString &userEmail, const QString &searchTerm, int top);
    TGraphJsonPtr GetInboxRules(const QString &userEmail);
    TGraphJsonPtr CreateInboxRule(const QString &userEmail, const TJson &body);
    TGraphJsonPtr UpdateInboxRule(const QString &userEmail, const QString &ruleId, const TJson &body);
    void DeleteInboxRule(const QString &userEmail, const QString &ruleId);
    TGraphJsonPtr GetAutomaticReplies(const QString &userEmail);
    TGraphJsonPtr SetAutomaticReplies(const QString &userEmail, const TJson &body);

    // Helpers of the operations.
    // "/users/<address>" (encoded).
    static QString UserPath(const QString &userEmail);
    // "/users/<address>/calendars/<id>", or "/users/<address>" for the default calendar.
    static QString CalendarBasePath(const QString &userEmail, const QString &calendarId);
    static QString FormatGraphDateTime(const QDateTime &value);
    // Base64 of the bytes in lines of 76 characters separated by CR LF.
    static QByteArray Base64Lines(const QByteArray &bytes);
    // Raises Exception when the mailbox may not write that calendar (empty id:
    // its default calendar), or may not send.
    static void EnsureCalendarWritable(const QString &address, const QString &calendarId);
    static void EnsureMaySend(const QString &address);
    // GET of path, then of every "@odata.nextLink" (with the same headers), the
    // items of every page's "value" gathered in order into {"value": [...]}.
    TGraphJsonPtr ReadAllPages(const QString &path, const THttpHeaders &headers = {});
    // Streamed GET of the content; a status outside 200-299 raises EGraphError
    // with errorCode and errorMessage.
    QByteArray DownloadBytes(const QString &path, const QString &errorCode, const QString &errorMessage);
    void RespondToEvent(const QString &action, const QString &userEmail, const QString &eventId,
                        const QString &comment, bool sendResponse);

private:
    bool TokenFresh() const;
    void FetchToken();
    void CheckBreaker(const QString &key) const;
    // Refuses an absolute URL that is not https on the Graph host.
    void CheckAbsoluteUrl(const QString &url) const;

    QString FTenantId;
    QString FClientId;
    QString FClientSecret;
    std::unique_ptr<THttpClient> FHttp;
    mutable std::mutex FLock;
    QString FAccessToken;                     // under FLock
    std::atomic<int64_t> FTokenExpiryTick{0}; // clock tick; 0 until the first token
};
