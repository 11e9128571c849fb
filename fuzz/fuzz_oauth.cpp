// OAuth token answers and discovery documents: any body is read or refused
// with a message, without failing; a token answer read gives a non-empty
// access token (where one is required); the endpoints a JMAP server
// announces are taken only when both are https on its own host, as the
// transport reads the address too; the organisation's answer to a new
// refresh token is true only for "ok" and otherwise says why; and the URL
// encoding of any text decodes back to it.

#include "FuzzCheck.h"
#include "FuzzUrl.h"
#include "uJmapOAuth.h"
#include "uOAuthClient.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstdint>

namespace {

const QString kServer = QStringLiteral("https://jmap.exemple.test/jmap/");

void CheckEndpoint(const QString &AUrl)
{
    FUZZ_CHECK(AUrl.startsWith(QLatin1String("https://"), Qt::CaseInsensitive));
    FUZZ_CHECK(UrlHostLower(AUrl) == QLatin1String("jmap.exemple.test"));
    // The host the transport reaches is that one too.
    FUZZ_CHECK(FuzzCurlHostOf(AUrl) == QLatin1String("jmap.exemple.test"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    TJson answer;
    try {
        answer = ReadOAuthFormAnswer(bytes, QStringLiteral("illisible"));
        FUZZ_CHECK(answer.is_object());
    } catch (const EOAuthError &e) {
        FUZZ_CHECK(e.Message() == QLatin1String("illisible"));
    }
    if (answer.is_object()) {
        try {
            const TOAuthTokenAnswer t = ReadGoogleTokenAnswer(answer);
            FUZZ_CHECK(answer.contains("access_token") && answer.contains("expires_in"));
            (void)t;
        } catch (const EOAuthError &e) {
            FUZZ_CHECK(e.Message().startsWith(QStringLiteral("Réponse du serveur d'authentification incomplète")));
        }
        for (const bool required : {true, false}) {
            try {
                const TOAuthTokenAnswer t = ReadJmapTokenAnswer(answer, required);
                FUZZ_CHECK(!required || !t.AccessToken.isEmpty());
            } catch (const EOAuthError &e) {
                FUZZ_CHECK(required && !e.Message().isEmpty());
            }
        }
        try {
            const TJmapEndpoints endpoints = ReadJmapOAuthDiscovery(answer, kServer);
            CheckEndpoint(endpoints.AuthorizeUrl);
            CheckEndpoint(endpoints.TokenUrl);
            FUZZ_CHECK(endpoints.Scope.isEmpty() || endpoints.Scope == QLatin1String("openid")
                       || endpoints.Scope == QLatin1String("offline_access")
                       || endpoints.Scope == QLatin1String("openid offline_access"));
        } catch (const EOAuthError &e) {
            FUZZ_CHECK(!e.Message().isEmpty());
        }
    }

    for (int status : {200, 403}) {
        QString message = QStringLiteral("avant");
        try {
            if (ReadOAuthTokenSaveAnswer(status, bytes, message))
                FUZZ_CHECK(status == 200 && message.isEmpty());
            else
                FUZZ_CHECK(status != 200 || !answer.is_object() || answer.contains("message"));
        } catch (const EOAuthError &e) {
            FUZZ_CHECK(status == 200 && !e.Message().isEmpty());
        }
    }

    const QString text = QString::fromUtf8(bytes);
    const QString encoded = OAuthUrlEncode(text);
    for (const QChar c : encoded)
        FUZZ_CHECK(c.unicode() < 128 && c != u'&' && c != u'=' && c != u'#' && c != u' ');
    FUZZ_CHECK(OAuthUrlDecode(encoded) == QString::fromUtf8(text.toUtf8()));
    (void)OAuthUrlDecode(text);
    return 0;
}
