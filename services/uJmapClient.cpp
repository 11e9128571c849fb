// TJmapClient: construction, authentication, session discovery and the
// method-call batch.

#include "uJmapClient.h"
#include "uJmapJson.h"

#include "uHttpClient.h"
#include "uOAuthClient.h"
#include "uPerfLog.h"

#include <QUrl>

using namespace jmapjson;

namespace {

// Capability URIs of the JMAP standard. Core and mail are sent with every call.
const QString kCoreCap = QStringLiteral("urn:ietf:params:jmap:core");
const QString kMailCap = QStringLiteral("urn:ietf:params:jmap:mail");
const QString kSubmissionCap = QStringLiteral("urn:ietf:params:jmap:submission");
const QString kContactsCap = QStringLiteral("urn:ietf:params:jmap:contacts");
// Used to lay out multi-line error messages, and removed from the Basic credentials.
const QString kCrLf = QStringLiteral("\r\n");
constexpr int kMaxSessionRedirects = 5;

bool StartsWithCI(const QString &aText, const QString &aPrefix)
{
    return aText.startsWith(aPrefix, Qt::CaseInsensitive);
}

} // namespace

// ---------------------------------------------------------------------------
// Free helpers

QString JsonMemberText(const TJmapJson *aObject, const QString &aName, const QString &aDefault)
{
    // A null pointer, a non-object or a null member gives aDefault; any other value goes through
    // ValueText.
    if (!aObject || !aObject->is_object())
        return aDefault;
    auto it = aObject->find(aName.toStdString());
    if (it == aObject->end() || it->is_null())
        return aDefault;
    return ValueText(*it);
}

// The template values take the same form encoding as OAuth parameters.
QString JmapUrlEncode(const QString &aText)
{
    return OAuthUrlEncode(aText);
}

QString JmapResolveAnnounced(const QString &aSessionUrl, const QString &aAnnounced)
{
    // Makes the announced URL absolute: it is kept when it has a scheme, otherwise joined to the
    // session URL's scheme, origin or folder. Empty text stays empty.
    const QString url = TrimControls(aAnnounced);
    if (url.isEmpty())
        return url;
    // Absolute: a scheme followed by ":".
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    // A scheme is a letter followed by letters, digits, "+", "-" or ".". So "mailto:x" is
    // absolute, while ":x", "a b:x" or "a/b:x" are resolved as relative.
    if (colon > 0) {
        bool scheme = url.at(0).isLetter();
        for (qsizetype i = 1; scheme && i < colon; ++i) {
            const QChar c = url.at(i);
            scheme = c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.');
        }
        if (scheme && url.at(0).unicode() < 128)
            return url;
    }
    const qsizetype schemeEnd = aSessionUrl.indexOf(QStringLiteral("://"));
    // If the session URL has no "://", there is nothing to resolve against, and the text is
    // returned as given.
    if (schemeEnd < 0)
        return url;
    if (url.startsWith(QStringLiteral("//")))
        return aSessionUrl.left(schemeEnd + 1) + url;
    // The authority ends at the first "/", "?" or "#" after "://", or at the end of the string.
    const qsizetype authorityEnd = [&] {
        qsizetype i = schemeEnd + 3;
        while (i < aSessionUrl.size() && aSessionUrl.at(i) != QLatin1Char('/') && aSessionUrl.at(i) != QLatin1Char('?')
               && aSessionUrl.at(i) != QLatin1Char('#'))
            ++i;
        return i;
    }();
    const QString origin = aSessionUrl.left(authorityEnd);
    // An absolute path replaces the session URL's path, query and fragment.
    if (url.startsWith(QLatin1Char('/')))
        return origin + url;
    // Relative path: against the folder of the session URL's path.
    QString path = aSessionUrl.mid(authorityEnd);
    for (qsizetype i = 0; i < path.size(); ++i)
        if (path.at(i) == QLatin1Char('?') || path.at(i) == QLatin1Char('#')) {
            path.truncate(i);
            break;
        }
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // For example, a session path "/jmap/session?x" loses "?x" and keeps "/jmap/", so "api"
    // resolves to origin plus "/jmap/api". A session URL with no path gives origin plus "/api".
    path = slash >= 0 ? path.left(slash + 1) : QStringLiteral("/");
    return origin + path + url;
}

// ---------------------------------------------------------------------------
// TJmapClient

TJmapClient::TJmapClient(const QString &aBaseUrl, const QString &aLogin, const QString &aPassword)
{
    QString url = TrimControls(aBaseUrl);
    // Plain http is refused outright rather than upgraded.
    if (StartsWithCI(url, QStringLiteral("http://")))
        throw EJmapError(QStringLiteral(
            "Adresse refusée : HTTPS est obligatoire (les identifiants ne doivent pas circuler en clair)."));
    if (!StartsWithCI(url, QStringLiteral("https://")))
        url.prepend(QStringLiteral("https://"));
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    if (url.size() <= 8)
        throw EJmapError(QStringLiteral("Adresse du serveur vide."));
    FBaseUrl = url;
    FLogin = aLogin;
    FPassword = aPassword;
    // FHttp serves every request of this client except the event stream, which builds a client of
    // its own.
    FHttp = std::make_unique<THttpClient>();
    FHttp->SetConnectTimeoutMs(ConnectTimeoutMs);
    FHttp->SetResponseTimeoutMs(ResponseTimeoutMs);
}

TJmapClient::~TJmapClient() = default;

void TJmapClient::UseBearer(TJmapTokenFunc aGetToken)
{
    // Exchange, ListenEvents and CreateTwin read the provider under the same lock.
    std::lock_guard<std::mutex> guard(FLock);
    FGetToken = std::move(aGetToken);
}

void TJmapClient::SetCaFile(const QString &aPath)
{
    std::lock_guard<std::mutex> guard(FLock);
    // Also kept as text for ListenEvents and CreateTwin, which configure transports of their own.
    FCaFile = aPath;
    FHttp->SetCaFile(aPath);
}

void TJmapClient::SetResponseTimeoutMs(int aMs)
{
    // Affects only FHttp; the event stream uses EventResponseTimeoutMs.
    FHttp->SetResponseTimeoutMs(aMs);
}

std::unique_ptr<TJmapClient> TJmapClient::CreateTwin() const
{
    // Copies the address, credentials, token provider and CA file, but nothing read by ReadSession
    // (API URL, accounts, capabilities). The twin has its own FHttp and FLock, so its requests do
    // not wait for this client's.
    auto twin = std::make_unique<TJmapClient>(FBaseUrl, FLogin, FPassword);
    std::lock_guard<std::mutex> guard(FLock);
    twin->FGetToken = FGetToken;
    if (!FCaFile.isEmpty()) {
        twin->FCaFile = FCaFile;
        twin->FHttp->SetCaFile(FCaFile);
    }
    return twin;
}

bool TJmapClient::HasCapability(const QString &aUri) const
{
    // Case-insensitive search over the keys of the session's "capabilities" member.
    for (const QString &cap : FCapabilities)
        if (cap.compare(aUri, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString TJmapClient::AuthHeader() const
{
    // A token provider, when set, takes precedence over login and password, and is called on every
    // request.
    if (FGetToken)
        return QStringLiteral("Bearer ") + FGetToken();
    // Basic credentials: login and password joined with ":", encoded as UTF-8, then Base64.
    const QByteArray raw = (FLogin + QLatin1Char(':') + FPassword).toUtf8().toBase64();
    QString value = QString::fromLatin1(raw);
    value.remove(kCrLf);
    return QStringLiteral("Basic ") + value;
}

bool TJmapClient::IsOnEnteredHost(const QString &aUrl) const
{
    // Characters that URL parsers disagree about never reach the transport.
    for (QChar c : aUrl)
        if (c.unicode() <= 32 || c == QLatin1Char('\\') || c.unicode() == 127)
            return false;
    const QUrl target(aUrl, QUrl::TolerantMode);
    const QUrl base(FBaseUrl, QUrl::TolerantMode);
    if (!target.isValid() || !base.isValid())
        return false;
    // The scheme must be https and the hosts must match ignoring case; port and path are not
    // compared.
    if (target.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) != 0)
        return false;
    const QString host = target.host();
    return !host.isEmpty() && host.compare(base.host(), Qt::CaseInsensitive) == 0;
}

QString TJmapClient::UpgradeAnnounced(const QString &aUrl) const
{
    // Only an http URL is rewritten, and only when its https form lands on the entered host.
    // Otherwise the URL comes back unchanged, for the caller's own host check.
    if (StartsWithCI(aUrl, QStringLiteral("http://"))) {
        const QString candidate = QStringLiteral("https://") + aUrl.mid(7);
        if (IsOnEnteredHost(candidate))
            return candidate;
    }
    return aUrl;
}

void TJmapClient::Connect()
{
    // Cleared first, so after a failed reconnect Call refuses to run until a Connect succeeds.
    FConnected = false;
    const QString url = FBaseUrl + QStringLiteral("/.well-known/jmap");
    THttpRequest request;
    request.Method = QStringLiteral("GET");
    request.Url = url;
    request.Headers.Set(QStringLiteral("Accept"), QStringLiteral("application/json"));
    // Servers answer the well-known address with a redirect; the
    // credentials follow it only to https on the same host.
    request.MaxRedirects = kMaxSessionRedirects;
    request.AllowRedirect = HttpRedirectSameHostHttps;
    const THttpResponse response =
        Exchange(request, QStringLiteral("GET session ") + FLogin, QStringLiteral("Connexion impossible : "));
    CheckStatus(response, QStringLiteral("découverte JMAP"), true);
    // Relative URLs in the session resolve against the address reached after redirects, or against
    // the well-known address when none was reported.
    ReadSession(response.Body, response.Url.isEmpty() ? url : response.Url);
}

void TJmapClient::ReadSession(const QByteArray &aBody, const QString &aSessionUrl)
{
    FConnected = false;
    const TJmapJson doc = ParseObject(aBody);
    if (!doc.is_object())
        throw EJmapError(QStringLiteral("Réponse de session JMAP invalide (JSON attendu)."));

    // Stored before the announced URLs are read, because announced() resolves against it.
    FSessionUrl = aSessionUrl;
    auto announced = [&](const char *name) {
        return JmapResolveAnnounced(FSessionUrl, JsonMemberText(&doc, QString::fromLatin1(name)));
    };

    FApiUrl = announced("apiUrl");
    if (FApiUrl.isEmpty())
        throw EJmapError(QStringLiteral("Session JMAP sans \"apiUrl\"."));
    // Records whether the announced API URL was moved from http to https.
    FApiUrlAdjusted = false;
    if (StartsWithCI(FApiUrl, QStringLiteral("http://"))) {
        const QString upgraded = UpgradeAnnounced(FApiUrl);
        if (upgraded != FApiUrl) {
            FApiUrl = upgraded;
            FApiUrlAdjusted = true;
        }
    }
    // The API URL must pass this check after the upgrade. Download and upload URLs must pass too
    // when announced, while an off-host event source is only dropped, so ListenEvents raises
    // EJmapNoPush.
    if (!IsOnEnteredHost(FApiUrl))
        throw EJmapError(QStringLiteral("L'URL d'API annoncée par le serveur n'est pas en HTTPS sur le même hôte "
                                        "que l'adresse saisie : connexion refusée pour ne pas envoyer les "
                                        "identifiants ailleurs.")
                         + kCrLf + QStringLiteral("  Adresse saisie : ") + FBaseUrl + kCrLf
                         + QStringLiteral("  URL d'API annoncée : ") + FApiUrl);

    FUsername = JsonMemberText(&doc, QStringLiteral("username"));
    FDownloadUrl = UpgradeAnnounced(announced("downloadUrl"));
    FUploadUrl = UpgradeAnnounced(announced("uploadUrl"));
    if (!FUploadUrl.isEmpty() && !IsOnEnteredHost(FUploadUrl))
        throw EJmapError(QStringLiteral("L'URL d'envoi de fichiers annoncée par le serveur n'est pas en HTTPS sur "
                                        "le même hôte : refus.")
                         + kCrLf + QStringLiteral("  URL annoncée : ") + FUploadUrl);
    FEventSourceUrl = UpgradeAnnounced(announced("eventSourceUrl"));
    if (!FEventSourceUrl.isEmpty() && !IsOnEnteredHost(FEventSourceUrl))
        FEventSourceUrl.clear();
    if (!FDownloadUrl.isEmpty() && !IsOnEnteredHost(FDownloadUrl))
        throw EJmapError(QStringLiteral("L'URL de téléchargement annoncée par le serveur n'est pas en HTTPS sur "
                                        "le même hôte : refus.")
                         + kCrLf + QStringLiteral("  URL annoncée : ") + FDownloadUrl);

    // Rebuilt from the keys of "capabilities". If that member is missing or not an object, the
    // list stays empty and the mail check below fails.
    FCapabilities.clear();
    if (const TJmapJson *caps = Member(doc, "capabilities"); caps && caps->is_object())
        for (auto it = caps->begin(); it != caps->end(); ++it)
            FCapabilities.append(QString::fromStdString(it.key()));
    if (!HasCapability(kMailCap))
        throw EJmapError(QStringLiteral("Ce serveur n'annonce pas la capacité \"mail\" JMAP."));

    const TJmapJson *primary = Member(doc, "primaryAccounts");
    // A non-object "primaryAccounts" is ignored; JsonMemberText then returns empty for the null
    // pointer, and the session is refused.
    if (primary && !primary->is_object())
        primary = nullptr;
    FAccountId = JsonMemberText(primary, kMailCap);
    if (FAccountId.isEmpty())
        throw EJmapError(QStringLiteral("Aucun compte \"mail\" principal dans la session JMAP."));
    FContactsAccountId = JsonMemberText(primary, kContactsCap);
    // With no contacts account announced, ContactArgs uses the mail account.
    if (FContactsAccountId.isEmpty())
        FContactsAccountId = FAccountId;
    // Set only at the end, so any throw above leaves the client disconnected.
    FConnected = true;
}

TJmapJson TJmapClient::Call(TJmapJson aMethodCalls)
{
    if (!FConnected)
        throw EJmapError(QStringLiteral("Non connecté (appeler Connect d'abord)."));

    QStringList names;
    // The log label joins the method names with "+", e.g. "Email/get+Email/set". Entries that are
    // not non-empty arrays add nothing to it.
    if (aMethodCalls.is_array())
        for (const auto &call : aMethodCalls)
            if (call.is_array() && !call.empty())
                names.append(ValueText(call.at(0)));
    const QString label = names.join(QLatin1Char('+'));

    QByteArray body;
    {
        TJmapJson request = TJmapJson::object();
        // Core and mail always; submission and contacts only when the session announced them.
        TJmapJson uses = TJmapJson::array({kCoreCap.toStdString(), kMailCap.toStdString()});
        if (HasCapability(kSubmissionCap))
            uses.push_back(kSubmissionCap.toStdString());
        if (HasCapability(kContactsCap))
            uses.push_back(kContactsCap.toStdString());
        request["using"] = std::move(uses);
        request["methodCalls"] = std::move(aMethodCalls);
        // Serialized in its own scope, so the request document holding the moved calls is released
        // before the network exchange.
        body = Serialize(request);
    }

    // Started before Exchange takes FLock, so the reported wait includes time spent waiting for
    // the lock.
    const qint64 start = PerfStart();
    THttpRequest request;
    request.Method = QStringLiteral("POST");
    request.Url = FApiUrl;
    request.Headers.Set(QStringLiteral("Accept"), QStringLiteral("application/json"));
    request.Headers.Set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    request.Body = body;
    const THttpResponse response =
        Exchange(request, label + QLatin1Char(' ') + FLogin, QStringLiteral("Appel JMAP impossible : "), start);
    CheckStatus(response, QStringLiteral("appel JMAP"), true);
    // Returns the "methodResponses" array, from which FindResponse picks each answer by call id.
    return ReadMethodResponses(response.Body);
}

TJmapJson TJmapClient::ReadMethodResponses(const QByteArray &aBody)
{
    TJmapJson doc = ParseObject(aBody);
    if (!doc.is_object())
        throw EJmapError(QStringLiteral("Réponse JMAP invalide (JSON attendu)."));
    auto it = doc.find("methodResponses");
    if (it == doc.end() || !it->is_array()) {
        QString detail = JsonMemberText(&doc, QStringLiteral("detail"));
        // An answer without "methodResponses" is described by its "detail" member, or by "type"
        // when there is no "detail" member at all.
        if (!doc.contains("detail"))
            detail = JsonMemberText(&doc, QStringLiteral("type"));
        throw EJmapError(QStringLiteral("Réponse JMAP sans \"methodResponses\" : ") + detail);
    }
    // Moves the array out of the local document instead of copying it.
    return std::move(*it);
}

THttpResponse TJmapClient::Exchange(THttpRequest &aRequest, const QString &aOperation, const QString &aFailPrefix,
                                    qint64 aCallStart)
{
    // FLock is held for the whole exchange, so requests on one client run one at a time, and
    // AuthHeader reads FGetToken under the lock.
    std::unique_lock<std::mutex> guard(FLock);
    try {
        aRequest.Headers.Set(QStringLiteral("Authorization"), AuthHeader());
        // -1 when the caller gave no start time; otherwise the time since the call began, lock
        // wait included.
        const qint64 wait = aCallStart < 0 ? -1 : PerfElapsedMs(aCallStart);
        return TimedHttp(QStringLiteral("JMAP"), aOperation, aRequest.Url, [&] { return FHttp->Execute(aRequest); },
                         wait);
    } catch (const Exception &e) {
        // Errors derived from Exception get the caller's prefix; other exception types pass
        // through unchanged.
        throw EJmapError(aFailPrefix + e.Message());
    }
}

void TJmapClient::CheckStatus(const THttpResponse &aResponse, const QString &aContext, bool aOwn401)
{
    // With aOwn401 a 401 gets the credentials message; without it, a 401 falls through to the
    // generic status message.
    if (aOwn401 && aResponse.StatusCode == 401)
        throw EJmapError(QStringLiteral("Identifiants refusés par le serveur (401)."));
    // For example, 404 with reason "Not Found" in context "appel JMAP" gives "Le serveur a répondu
    // 404 Not Found (appel JMAP)."
    if (aResponse.StatusCode < 200 || aResponse.StatusCode > 299)
        throw EJmapError(QStringLiteral("Le serveur a répondu %1 %2 (%3).")
                             .arg(aResponse.StatusCode)
                             .arg(aResponse.ReasonPhrase, aContext));
}

const TJmapJson &TJmapClient::FindResponse(const TJmapJson &aResponses, const QString &aCallId)
{
    if (!aResponses.is_array())
        throw EJmapError(QStringLiteral("Réponse JMAP invalide (JSON attendu)."));
    const std::string callId = aCallId.toStdString();
    for (const auto &item : aResponses) {
        if (!item.is_array())
            throw EJmapError(QStringLiteral("Réponse JMAP invalide (JSON attendu)."));
        // Entries with fewer than three elements are skipped, and the first entry whose call id
        // matches is used.
        if (item.size() <= 2 || ValueText(item.at(2)) != aCallId)
            continue;
        const TJmapJson &args = item.at(1);
        // A method name of "error", in any case, turns the match into an exception carrying the
        // error's type and description.
        if (ValueText(item.at(0)).compare(QStringLiteral("error"), Qt::CaseInsensitive) != 0)
            return args;
        throw EJmapError(QStringLiteral("Erreur JMAP : ") + JsonMemberText(&args, QStringLiteral("type")) + QLatin1Char(' ')
                         + JsonMemberText(&args, QStringLiteral("description")));
    }
    // No entry for the id raises, so callers always get either arguments or an exception.
    throw EJmapError(QStringLiteral("Réponse JMAP manquante pour l'appel ") + aCallId + QLatin1Char('.'));
}

QString TJmapClient::RunSet(const QString &aMethod, TJmapJson aArgs, const QString &aCreationId)
{
    TJmapJson calls = TJmapJson::array();
    // A single call with the fixed call id "s0", which is looked up again below.
    calls.push_back(TJmapJson::array({aMethod.toStdString(), std::move(aArgs), "s0"}));
    const TJmapJson responses = Call(std::move(calls));
    const TJmapJson &result = FindResponse(responses, QStringLiteral("s0"));

    // Checked in this order. The first non-empty map's first entry supplies the message, and any
    // further refusals are not reported.
    for (const char *setName : {"notCreated", "notUpdated", "notDestroyed"}) {
        const TJmapJson *refused = Member(result, setName);
        if (!refused || !refused->is_object() || refused->empty())
            continue;
        const TJmapJson &error = refused->begin().value();
        throw EJmapError(QStringLiteral("Le serveur a refusé l'opération : ") + JsonMemberText(&error, QStringLiteral("type"))
                         + QLatin1Char(' ') + JsonMemberText(&error, QStringLiteral("description"))
                         + QStringLiteral(" (") + QString::fromLatin1(setName) + QLatin1Char(')'));
    }
    // Without a creation id, nothing more is read and an empty id is returned.
    if (aCreationId.isEmpty())
        return {};
    QString id;
    if (const TJmapJson *created = Member(result, "created"); created && created->is_object()) {
        // The created object is looked up by aCreationId; a missing entry or an empty "id" raises
        // below.
        auto it = created->find(aCreationId.toStdString());
        if (it != created->end()) {
            if (!it->is_object())
                throw EJmapError(QStringLiteral("Réponse JMAP invalide (JSON attendu)."));
            id = JsonMemberText(&*it, QStringLiteral("id"));
        }
    }
    if (id.isEmpty())
        throw EJmapError(QStringLiteral("Le serveur n'a pas renvoyé l'identifiant de l'objet créé."));
    return id;
}

TJmapJson TJmapClient::MailArgs() const
{
    TJmapJson args = TJmapJson::object();
    // Mail methods use the primary mail account; ContactArgs uses the contacts account, which
    // falls back to it.
    args["accountId"] = FAccountId.toStdString();
    return args;
}

TJmapJson TJmapClient::ContactArgs() const
{
    TJmapJson args = TJmapJson::object();
    args["accountId"] = FContactsAccountId.toStdString();
    return args;
}
