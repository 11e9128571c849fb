/*
 * Keeps one CalDAV account's start URL and credentials, and derives the authority and the
 * Authorization header from them.
 */
#include "uCalDavClient.h"

#include <QByteArray>

TCalDavClient::TCalDavClient(const QString &AStartUrl, const QString &ALogin, const QString &APassword)
    : FStartUrl(AStartUrl), FLogin(ALogin), FPassword(APassword), FHttp(std::make_unique<THttpClient>())
{
    FHttp->SetConnectTimeoutMs(ConnectTimeoutMs);
    FHttp->SetResponseTimeoutMs(ResponseTimeoutMs);
    const qsizetype scheme = AStartUrl.indexOf(QStringLiteral("://"));
    const qsizetype slash = scheme < 0 ? -1 : AStartUrl.indexOf(QLatin1Char('/'), scheme + 3);
    FAuthority = slash < 0 ? AStartUrl : AStartUrl.left(slash);
}

TCalDavClient::~TCalDavClient() = default;

void TCalDavClient::UseBearerToken(const QString &AAccessToken)
{
    FUseBearer = true;
    FAccessToken = AAccessToken;
}

QString TCalDavClient::AuthorizationHeader() const
{
    if (FUseBearer)
        return QStringLiteral("Bearer ") + FAccessToken;
    // Basic credentials are login:password in UTF-8, base64 encoded; line breaks are stripped so
    // the header stays on one line.
    QByteArray b64 = (FLogin + QLatin1Char(':') + FPassword).toUtf8().toBase64();
    b64.replace('\r', QByteArray()).replace('\n', QByteArray());
    return QStringLiteral("Basic ") + QString::fromLatin1(b64);
}
