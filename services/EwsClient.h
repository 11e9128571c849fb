#pragma once
// Exchange Web Services client of one organisation tenant. It signs in as the
// tenant's application registration (app-only token of the client-credentials
// grant) and acts on a mailbox through Exchange impersonation, so every
// operation names the mailbox it acts on.
//
// Every operation builds one SOAP operation element and sends it through
// SoapRequest(): breaker check, token, envelope, POST under the client's
// lock, answer checks (HTTP status, SOAP fault, first response code). The
// answer is read with the XML helpers below, which match elements by their
// qualified name as the server wrote it ("t:Folder", "m:ResponseCode"),
// ignoring ASCII letter case; namespaces are not resolved.
//
// Every value written into a request is XML-escaped with EwsXmlEscape().
//
// Threads: there is one client per tenant and no twin; any thread may call
// any operation. The client's lock serialises the token refresh and the POST
// of each exchange (not the building or reading of the XML). Lock order: the
// client's lock, then the breaker's.
//
// Errors: EEwsError (the service answered with an error, or without what the
// operation needs) and EwsClient::ENetworkError (unreachable, 502/503/504, or
// held back by the breaker).

#include "uCircuitBreaker.h"
#include "uException.h"
#include "uHttpClient.h"

#include <QByteArray>
#include <QDomDocument>
#include <QDomNode>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <mutex>

TOLV_DECLARE_EXCEPTION(EEwsError, Exception);

namespace EwsClient {
// Token or EWS endpoint unreachable, gateway answers 502/503/504, or a
// request held back by the circuit breaker.
TOLV_DECLARE_EXCEPTION(ENetworkError, ENetworkErrorBase);

// Hold-back after the n-th failure: 30 s doubled per failure, capped at the
// fourth (240 s).
int64_t BreakerBackoffMs(int count);
} // namespace EwsClient

// Where the client talks to. The defaults are the public Microsoft cloud;
// tests (or a setting) may replace them, but only with https roots.
struct TEwsEndpoints
{
    QString ExchangeRoot; // Exchange Online origin; EWS at "/EWS/Exchange.asmx", scope "<root>/.default"
    QString LoginRoot;    // identity platform root; token at "/<tenant>/oauth2/v2.0/token"
};
TEwsEndpoints DefaultEwsEndpoints();
TEwsEndpoints EwsEndpoints();
// Empty fields take the defaults. Raises Exception for a root that is not an
// absolute https URL (nothing is changed then).
void SetEwsEndpoints(const TEwsEndpoints &endpoints);
QString EwsServiceUrl();

// ---- Process-wide breaker of every EWS client (separate from Graph's) ----

TCircuitBreaker &EwsBreaker();
// Forgets every key and closes the global breaker (the main window's
// "reconnect", together with the Graph reset).
void ResetEwsBreakers();
void NoteEwsFailure(const QString &key);
void NoteEwsSuccess(const QString &key);
// Raises EwsClient::ENetworkError while the global breaker, key or tokenKey
// holds requests back.
void CheckEwsBreaker(const QString &key, const QString &tokenKey);
// Sets client's time-outs for one exchange: the given response time-out and
// 10 s to connect, or 5 s for both while key (or the global breaker) is
// degraded.
void ApplyEwsTimeouts(THttpClient &client, const QString &key, int responseTimeoutMs);

// ---- Request text ----

// "&", "<", ">" and the double quote become entities; nothing else changes.
QString EwsXmlEscape(const QString &text);
// The envelope up to and including "<soap:Body>", impersonating mailbox.
QString BuildSoapEnvelope(const QString &mailbox);
// Folder reference: the archive root for an empty id, else t:FolderId with
// the id (and the change key when not empty).
QString FolderRefXml(const QString &folderId, const QString &changeKey);
// Members of a distribution list as t:Member elements.
struct TEwsContactRef;
QString DistListMembersXml(const QList<TEwsContactRef> &members);

// ---- XML reading (qualified names, ASCII case-insensitive) ----

// First matching descendant in document order (the node itself never
// matches); a null node when none.
QDomNode FindXmlNode(const QDomNode &node, const QString &name);
// Appends every matching descendant in document order (a match's own
// matching descendants follow it).
void CollectXmlNodes(const QDomNode &node, const QString &name, QList<QDomNode> &list);
// Text of FindXmlNode(node, name); def when there is no such element.
QString XmlNodeText(const QDomNode &node, const QString &name, const QString &def);
// The attribute's value, or def when the node or the attribute is missing.
QString XmlAttrText(const QDomNode &node, const QString &attribute, const QString &def);
// First matching direct child; a null node when none.
QDomNode FindXmlChild(const QDomNode &node, const QString &name);

// "; "-joined addresses of the t:Mailbox elements below node (empty ones left out).
QString RecipientAddressesText(const QDomNode &node);
// "; "-joined texts of the t:String elements below node (empty ones left out).
QString CategoryStringsText(const QDomNode &node);

// The answer of one exchange with HTTP status (a gateway status already
// handled): the parsed document of a good answer, else EEwsError for an empty
// or unreadable body, a SOAP fault or a first response code other than
// "NoError".
QDomDocument ReadEwsAnswer(int status, const QByteArray &body);

// ---- Records ----

struct TEwsFolder
{
    QString Id;
    QString ChangeKey;
    QString DisplayName;
    int ChildFolderCount = 0;
    int UnreadCount = 0;
    int TotalCount = 0;
};

struct TEwsMessageHeader
{
    QString Id;
    QString ChangeKey;
    QString Subject;
    QString FromName;
    QString FromAddress;
    QString ReceivedDateTime;
    bool IsRead = false;
    bool HasAttachments = false;
    int64_t Size = 0;
    QString ToRecipients;
    QString CcRecipients;
    QString Categories;
};

struct TEwsAttachmentInfo
{
    QString Id;
    QString Name;
    QString ContentType;
    bool IsInline = false;
    QString ContentId;
};

struct TEwsContactRef
{
    QString Name;
    QString EmailAddress;
};

struct TEwsDistList
{
    QString Id;
    QString ChangeKey;
    QString DisplayName;
    QList<TEwsContactRef> Members;
};

// ---- The client ----

class TEwsClient
{
public:
    TEwsClient(const QString &tenantId, const QString &clientId, const QString &clientSecret);
    ~TEwsClient();
    TEwsClient(const TEwsClient &) = delete;
    TEwsClient &operator=(const TEwsClient &) = delete;

    const QString &TenantId() const { return FTenantId; }
    // "#token:" + tenant id.
    QString TokenBreakerKey() const;

    // Folders. An empty parent id means the root of the online archive.
    QList<TEwsFolder> GetChildFolders(const QString &mailbox, const QString &parentFolderId,
                                      const QString &parentChangeKey);
    QList<TEwsFolder> GetChildFoldersFromThread(const QString &mailbox, const QString &parentFolderId,
                                                const QString &parentChangeKey);
    TEwsFolder CreateFolder(const QString &mailbox, const QString &parentFolderId, const QString &parentChangeKey,
                            const QString &displayName);
    // Returns the folder's new change key.
    QString RenameFolder(const QString &mailbox, const QString &folderId, const QString &changeKey,
                         const QString &newDisplayName);
    void DeleteFolder(const QString &mailbox, const QString &folderId, const QString &changeKey);
    // Walks display names from the top of the primary mailbox's folder tree.
    TEwsFolder ResolveFolderIdByPath(const QString &mailbox, const QStringList &path);
    static QString RealFolderXml(const QString &folderId, const QString &changeKey);
    static QString WellKnownFolderXml(const QString &wellKnownName);

    // Message lists and reading.
    QList<TEwsMessageHeader> FindMessages(const QString &mailbox, const QString &folderId, const QString &changeKey,
                                          int offset, int maxCount, int &totalCount,
                                          const QString &queryString = QString());
    TEwsMessageHeader GetMessageBody(const QString &mailbox, const QString &itemId, const QString &changeKey,
                                     QString &bodyHtml, QList<TEwsAttachmentInfo> &attachments);
    QByteArray DownloadAttachment(const QString &mailbox, const QString &attachmentId);
    QByteArray GetMimeContent(const QString &mailbox, const QString &itemId, const QString &changeKey);

    // Message changes and import. The setters return the item's new change key.
    QString SetMessageRead(const QString &mailbox, const QString &itemId, const QString &changeKey, bool read);
    QString SetItemCategories(const QString &mailbox, const QString &itemId, const QString &changeKey,
                              const QStringList &categories);
    void DeleteMessage(const QString &mailbox, const QString &itemId, const QString &changeKey);
    // Returns the new item's id (empty when the answer carries none).
    QString CreateItemFromMime(const QString &mailbox, const QString &savedFolderXml, const QByteArray &mimeBytes,
                               bool markAsRead, const QString &receivedIso);

    // Distribution lists of the mailbox's Contacts folder.
    QList<TEwsDistList> GetDistributionLists(const QString &mailbox);
    QString CreateDistributionList(const QString &mailbox, const QString &displayName,
                                   const QList<TEwsContactRef> &members);
    QString UpdateDistributionList(const QString &mailbox, const QString &itemId, const QString &changeKey,
                                   const QString &displayName, const QList<TEwsContactRef> &members);
    void DeleteDistributionList(const QString &mailbox, const QString &itemId, const QString &changeKey);
    QList<TEwsContactRef> GetPersonalDistributionListMembers(const QString &mailbox);

    static constexpr int kConnectTimeoutMs = 10000;
    static constexpr int kResponseTimeoutMs = 60000;
    static constexpr int kTokenResponseTimeoutMs = 15000;
    static constexpr int kSoapResponseTimeoutMs = 30000;

    // Element name of an operation body, for the timing log: the first 80
    // characters, trimmed, without one leading "<", cut before the first
    // blank, ">", "/", CR or LF.
    static QString OperationLabel(const QString &body);

private:
    // One SOAP exchange acting on mailbox; body is one operation element.
    // Returns the parsed answer of a good exchange.
    QDomDocument SoapRequest(const QString &mailbox, const QString &body);
    // Makes the access token valid for at least one more minute.
    void EnsureToken();
    bool TokenFresh() const;

    QString FTenantId;
    QString FClientId;
    QString FClientSecret;
    std::unique_ptr<THttpClient> FHttp;
    std::mutex FLock;
    QString FAccessToken;                     // under FLock
    std::atomic<int64_t> FTokenExpiryTick{0}; // clock tick; 0 until the first token
};
