/*
 * Uploads files to the web space and deletes them again, using blocking POST requests.
 * UploadToWebServer packs the name, type and data, encrypts them with AES-CBC under a new random
 * key, and posts the blob as multipart form data along with the login and token. It then builds
 * the download link from the file name the server returns and the Base64url key.
 * DeleteWebServerFile posts a URL-encoded form to the sibling delete.php. Both functions read the
 * credentials and check for https first, both go through Send for the redirect policy and timing,
 * and both accept only a JSON object whose "success" member is true.
 */
#include "uComposeWebSpace.h"

#include "uAppDatabase.h"
#include "uAppInfo.h"
#include "uComposeAttachmentsLogic.h"
#include "uFileCrypto.h"
#include "uHttpClient.h"
#include "uJsonUtils.h"
#include "uPerfLog.h"

#include <QUrl>

namespace {

const QString kServerSource = QStringLiteral("Serveur");
// Each of up to 5 redirects goes through the HttpRedirectSameHostHttps policy that Send sets.
constexpr int kMaxRedirects = 5;

struct TUploadCredentials
{
    QString Login;
    QString Token;
};

// The login and the token, and an endpoint they may be sent to.
TUploadCredentials CredentialsFor(const QString &AUrl)
{
    TUploadCredentials c;
    c.Login = ReadSetting(QStringLiteral("App"), QStringLiteral("Login"), QString());
    c.Token = ReadSetting(QStringLiteral("App"), QStringLiteral("UploadToken"), QString());
    // Both settings must be non-empty. This test comes before the https test, so a missing token
    // is reported even when the address is also bad.
    if (c.Login.isEmpty() || c.Token.isEmpty())
        throw Exception(QStringLiteral("Jeton d'upload indisponible - reconnectez-vous a l'application."));
    // This check runs before any request is built, so the login and token are never posted to an
    // address that is not https.
    if (!IsHttpsUrl(AUrl))
        throw Exception(QStringLiteral("Adresse de l'espace web refusée (https obligatoire)."));
    return c;
}

THttpResponse Send(THttpRequest &ARequest, const QString &AOperation)
{
    // Every request is forced to POST. TimedHttp wraps the call under the source "Serveur" with
    // the given operation label.
    ARequest.Method = QStringLiteral("POST");
    ARequest.MaxRedirects = kMaxRedirects;
    ARequest.AllowRedirect = HttpRedirectSameHostHttps;
    // A fresh client is made for each request, so no connection state is shared between calls.
    THttpClient http;
    return TimedHttp(kServerSource, AOperation, ARequest.Url, [&] { return http.Execute(ARequest); });
}

[[noreturn]] void InvalidAnswer(const THttpResponse &AResponse)
{
    // The body is trimmed and cut to 300 characters, so a long error page still fits in the
    // message.
    const QString text = QString::fromUtf8(AResponse.Body).trimmed().left(300);
    throw Exception(QStringLiteral("Reponse invalide du serveur d'upload (code %1) : %2").arg(AResponse.StatusCode).arg(text));
}

// The answer as a JSON object; anything else is an invalid answer.
TJson AnswerObject(const THttpResponse &AResponse)
{
    const TJson answer = ParseJson(AResponse.Body);
    // A parse failure gives a discarded value instead of throwing. That value, and any JSON that
    // is not an object (an array, a bare string), both end in InvalidAnswer.
    if (answer.is_discarded() || !answer.is_object())
        InvalidAnswer(AResponse);
    return answer;
}

bool Succeeded(const TJson &AAnswer)
{
    const TJson *success = JsonMember(AAnswer, "success");
    // Only a real JSON true counts. A missing member, the string "true" and the number 1 all read
    // as failure.
    return success && success->is_boolean() && success->get<bool>();
}

[[noreturn]] void Refused(const TJson &AAnswer, const QString &AFallback, int AStatus)
{
    const QString error = JsonPairStr(AAnswer, QStringLiteral("error"), QString());
    // The server's own "error" text takes priority. Otherwise the fallback gets the HTTP status in
    // %1, for example "Echec de l'envoi (code 403).".
    throw Exception(error.isEmpty() ? AFallback.arg(AStatus) : error);
}

QString FormValue(const QString &AValue)
{
    // Percent-encodes every byte outside the unreserved set, so an '&' or '=' inside a value
    // cannot split the form. The result is ASCII.
    return QString::fromLatin1(QUrl::toPercentEncoding(AValue));
}

} // namespace

TWebSpaceUpload UploadToWebServer(const QString &AUploadUrl, const QString &AName, const QString &AContentType,
                                  const QByteArray &AData)
{
    // The same trimmed address is used for the https check, the post and the link.
    const QString url = AUploadUrl.trimmed();
    const TUploadCredentials c = CredentialsFor(url);
    // A new key is made for each upload. The request carries only the ciphertext, while the key
    // travels back in Key and inside Link.
    const QByteArray key = NewRandomKey();
    const QByteArray blob = AesCbcEncrypt(PackNamedBlob(AName, AContentType, AData), key);

    THttpRequest request;
    request.Url = url;
    request.FormParts = {
        {QStringLiteral("login"), c.Login.toUtf8(), QString(), QString()},
        {QStringLiteral("token"), c.Token.toUtf8(), QString(), QString()},
        {QStringLiteral("file"), blob, QStringLiteral("blob.bin"), QStringLiteral("application/octet-stream")},
    };
    const THttpResponse response = Send(request, QStringLiteral("envoi vers l'espace Web"));
    const TJson answer = AnswerObject(response);
    if (!Succeeded(answer))
        Refused(answer, QStringLiteral("Echec de l'envoi (code %1)."), response.StatusCode);
    const TJson *file = JsonMember(answer, "file");
    // A missing or non-string "file" member becomes an empty name and is refused, even when
    // "success" was true.
    const QString fileName = file && file->is_string() ? JsonText(file->get<std::string>()) : QString();
    if (fileName.isEmpty())
        throw Exception(QStringLiteral("Reponse du serveur sans nom de fichier."));
    TWebSpaceUpload result;
    result.File = fileName;
    result.Key = EncodeKeyBase64Url(key);
    result.Link = WebSpaceDownloadLink(url, result.File, result.Key);
    return result;
}

void DeleteWebServerFile(const QString &AUploadUrl, const QString &AFile, const QString &AKey)
{
    // The delete address is derived from the upload address, and the https check runs on that
    // derived address.
    const QString url = UploadSiblingUrl(AUploadUrl.trimmed(), QStringLiteral("delete.php"));
    const TUploadCredentials c = CredentialsFor(url);
    THttpRequest request;
    request.Url = url;
    request.Headers.Add(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
    // Each value is percent-encoded before joining, so the body is plain ASCII before toUtf8.
    request.Body = (QStringLiteral("login=") + FormValue(c.Login) + QStringLiteral("&token=") + FormValue(c.Token)
                    + QStringLiteral("&file=") + FormValue(AFile) + QStringLiteral("&key=") + FormValue(AKey))
                       .toUtf8();
    const THttpResponse response = Send(request, QStringLiteral("suppression sur l'espace Web"));
    const TJson answer = AnswerObject(response);
    // A successful delete returns nothing, and any refusal raises.
    if (!Succeeded(answer))
        Refused(answer, QStringLiteral("Echec de la suppression (code %1)."), response.StatusCode);
}
