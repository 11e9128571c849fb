#pragma once
// Client of one JMAP account (core, mail, submission, contacts, event source).
//
// Only HTTPS is spoken, and credentials only go to URLs on the host the user
// entered: every URL the session announces (relative ones are resolved
// against the session's own URL first) must be https on that host.
// Every failure is raised as EJmapError; retries are the callers' business.
//
// Threads: one lock per client covers each HTTP exchange (discovery, calls,
// downloads, uploads); JSON is built and parsed outside it. The event-source
// listen uses an HTTP client of its own and takes no lock. Connect on the
// thread that owns the client before sharing it; other threads use a twin.

#include "uException.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <mutex>

class THttpClient;
struct THttpRequest;
struct THttpResponse;

TOLV_DECLARE_EXCEPTION(EJmapError, Exception);
TOLV_DECLARE_EXCEPTION(EJmapNoPush, EJmapError);

using TJmapJson = nlohmann::ordered_json;
using TJmapTokenFunc = std::function<QString()>;

struct TJmapMailbox
{
    QString Id;
    QString Name;
    QString Role;
    QString ParentId;
    int TotalEmails = 0;
    int UnreadEmails = 0;
};

struct TJmapEmailSummary
{
    QString Id;
    QString Subject;
    QString FromText;
    QString ReceivedAt;
};

struct TJmapEmailFull
{
    QString Id;
    QString BlobId;
    QString Subject;
    QString FromText;
    QString ToText;
    QString ReceivedAt;
    QString SentAt;
    QString Preview;
    qint64 Size = 0;
    bool HasAttachment = false;
    bool Seen = false;
    bool Flagged = false;
    QStringList Keywords;
};

struct TJmapIdentity
{
    QString Id;
    QString Name;
    QString Email;
};

struct TJmapContact
{
    QString Id;
    QString Name;
    QString Emails;      // "; "-joined
    QString Phone;       // "; "-joined
    QString JobTitle;    // "; "-joined
    QString Company;     // "; "-joined
    QString Uid;
    QString MemberUids;  // ";"-joined
    bool IsGroup = false;
};

// Text of a direct member: a string's content, a number's digits, "true" or
// "false"; aDefault when the object is missing, has no such member or it is null.
QString JsonMemberText(const TJmapJson *aObject, const QString &aName, const QString &aDefault = {});

// Joins the texts of aKey (or aAltKey when that is empty) of the object
// members of a JSContact map with "; ".
QString JoinCardEntries(const TJmapJson *aMap, const QString &aKey, const QString &aAltKey = {});
// {"k1": {"@type": aTypeName, aValueKey: item}, ...} for the non-empty trimmed
// items of the ';'-separated aList.
TJmapJson BuildCardEntries(const QString &aList, const QString &aValueKey, const QString &aTypeName);
// {uid: true, ...} for the non-empty uids, in order.
TJmapJson BuildMembersMap(const QStringList &aUids);

// Cuts an event-source body into events and hands the data of each "state"
// event to the callback. Holds at most one unfinished block; a block that
// grows beyond MaxBlockBytes without ending ends the stream with EJmapError.
class TJmapSseStream
{
public:
    using TOnEvent = std::function<void(const QString &aData)>;
    using TShouldStop = std::function<bool()>;

    static constexpr qsizetype MaxBlockBytes = 1024 * 1024;

    TJmapSseStream(TOnEvent aOnEvent, TShouldStop aShouldStop);

    // Appends the bytes and delivers every complete block; returns aCount.
    qint64 Write(const char *aBuffer, qint64 aCount);
    // Nothing can be read back.
    qint64 Read(char *, qint64) { return 0; }
    // The position is always the end.
    qint64 Seek(qint64, int) const { return FTotal; }
    // Received-data hook: sets aAbort when a stop was asked.
    void OnReceiveData(qint64 aContentLength, qint64 aReadCount, bool &aAbort);

    qint64 Total() const { return FTotal; }
    qsizetype Buffered() const { return FBuffer.size(); }

private:
    void CutBlocks();
    void HandleBlock(const QString &aBlock);

    QByteArray FBuffer;
    qint64 FTotal = 0;
    TOnEvent FOnEvent;
    TShouldStop FShouldStop;
};

class TJmapClient
{
public:
    static constexpr int ConnectTimeoutMs = 10000;
    static constexpr int ResponseTimeoutMs = 30000;
    static constexpr int EventResponseTimeoutMs = 150000;

    TJmapClient(const QString &aBaseUrl, const QString &aLogin, const QString &aPassword);
    ~TJmapClient();
    TJmapClient(const TJmapClient &) = delete;
    TJmapClient &operator=(const TJmapClient &) = delete;

    void UseBearer(TJmapTokenFunc aGetToken);
    std::unique_ptr<TJmapClient> CreateTwin() const;
    void Connect();
    bool HasCapability(const QString &aUri) const;

    bool Connected() const { return FConnected; }
    QString ApiUrl() const { return FApiUrl; }
    bool ApiUrlAdjusted() const { return FApiUrlAdjusted; }
    QString AccountId() const { return FAccountId; }
    QString Username() const { return FUsername; }
    QStringList Capabilities() const { return FCapabilities; }
    QString BaseUrl() const { return FBaseUrl; }

    // A PEM file of CAs trusted instead of the system store (also for twins
    // and the event-source client).
    void SetCaFile(const QString &aPath);
    // How long a request may wait for the server's answer (ResponseTimeoutMs
    // unless set).
    void SetResponseTimeoutMs(int aMs);

    // Mailboxes, e-mails, identities, submission.
    QList<TJmapMailbox> GetMailboxes();
    QList<TJmapEmailSummary> GetLatestEmails(const QString &aMailboxId, int aLimit);
    QStringList QueryEmails(std::unique_ptr<TJmapJson> aFilter, int aPosition, int aLimit,
                            bool aAscending, int &aTotal);
    QList<TJmapEmailFull> GetEmails(const QStringList &aIds);
    void SetEmailKeyword(const QString &aEmailId, const QString &aKeyword, bool aValue);
    void MoveEmail(const QString &aEmailId, const QString &aFromMailboxId, const QString &aToMailboxId);
    void MoveEmails(const QStringList &aEmailIds, const QString &aFromMailboxId, const QString &aToMailboxId);
    void DestroyEmail(const QString &aEmailId);
    void DestroyEmails(const QStringList &aEmailIds);
    QList<TJmapIdentity> GetIdentities();
    void SubmitEmail(const QString &aIdentityId, const QString &aEmailId, const QString &aFromAddress,
                     const QStringList &aRecipients);
    QString ImportEmail(const QString &aBlobId, const QString &aMailboxId, const QStringList &aKeywords,
                        const QString &aReceivedAt);
    QString CreateMailbox(const QString &aName, const QString &aParentId);
    void RenameMailbox(const QString &aId, const QString &aNewName, const QString &aNewParentId);
    void DestroyMailbox(const QString &aId);

    // Blobs and the event source.
    QByteArray DownloadBlob(const QString &aBlobId);
    QString UploadBlob(const QByteArray &aData);
    void ListenEvents(TJmapSseStream::TOnEvent aOnEvent, TJmapSseStream::TShouldStop aShouldStop);

    // Contact cards.
    bool HasContacts() const;
    QString ContactsState();
    QList<TJmapContact> ListCards();
    QList<TJmapContact> ListContacts();
    QString CreateContact(const QString &aName, const QString &aEmail, const QString &aPhone);
    void UpdateContact(const QString &aId, const QString &aName, const QString &aEmail, const QString &aPhone);
    void DestroyContact(const QString &aId);
    QString CreateGroup(const QString &aName, const QStringList &aMemberUids);
    void UpdateGroup(const QString &aId, const QString &aName, const QStringList &aMemberUids);

    // Batch exchange and its helpers (used by the operation families above).
    TJmapJson Call(TJmapJson aMethodCalls);
    static const TJmapJson &FindResponse(const TJmapJson &aResponses, const QString &aCallId);
    // The answers read from bytes, as Connect and Call read them: the session
    // object (fills the URLs, account and capabilities, refusing what Connect
    // refuses) and the "methodResponses" array of a batch answer.
    void ReadSession(const QByteArray &aBody, const QString &aSessionUrl);
    static TJmapJson ReadMethodResponses(const QByteArray &aBody);
    QString RunSet(const QString &aMethod, TJmapJson aArgs, const QString &aCreationId);
    QString AuthHeader() const;
    bool IsOnEnteredHost(const QString &aUrl) const;

private:
    // One HTTP exchange under the client lock, with the Authorization header;
    // a failure of the transport or of the token becomes EJmapError
    // aFailPrefix + its message. With aCallStart (a PerfStart stamp) the
    // time spent before the exchange is logged as its wait.
    THttpResponse Exchange(THttpRequest &aRequest, const QString &aOperation, const QString &aFailPrefix,
                           qint64 aCallStart = -1);
    // EJmapError "Le serveur a répondu <status> <text> (<aContext>)." for a
    // status outside 200..299; 401 has its own message when aOwn401.
    static void CheckStatus(const THttpResponse &aResponse, const QString &aContext, bool aOwn401);
    void UpdateEmail(const QString &aEmailId, TJmapJson aPatch);
    QString DefaultAddressBookId();
    void RequireContacts() const;
    TJmapJson MailArgs() const;
    TJmapJson ContactArgs() const;
    QString UpgradeAnnounced(const QString &aUrl) const;

    QString FBaseUrl;
    QString FLogin;
    QString FPassword;
    std::unique_ptr<THttpClient> FHttp;
    mutable std::mutex FLock;
    QString FApiUrl;
    QString FAccountId;
    QString FUsername;
    QString FDownloadUrl;
    QString FUploadUrl;
    QString FEventSourceUrl;
    QString FContactsAccountId;
    TJmapTokenFunc FGetToken;
    QStringList FCapabilities;
    bool FConnected = false;
    bool FApiUrlAdjusted = false;
    QString FCaFile;
    QString FSessionUrl;  // the URL that answered the session request
};

// Fills an announced URL template: URL-encoding as the download and upload
// templates use it (letters, digits and !$'()*-._@ kept, space as "+").
QString JmapUrlEncode(const QString &aText);
// Resolves an announced URL (absolute, scheme-relative, absolute-path or
// relative) against the URL the session was read from. Brace placeholders
// are kept as they are.
QString JmapResolveAnnounced(const QString &aSessionUrl, const QString &aAnnounced);
