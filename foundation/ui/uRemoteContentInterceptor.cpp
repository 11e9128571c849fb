/*
 * Blocks and counts each http, https, ws or wss request unless the stored allow test exists and
 * returns true. Requests with any other scheme pass untouched.
 */
#include "uRemoteContentInterceptor.h"

#include <QWebEngineUrlRequestInfo>

TRemoteContentInterceptor::TRemoteContentInterceptor(std::function<bool()> AAllowRemote, QObject *AParent)
    : QWebEngineUrlRequestInterceptor(AParent), FAllowRemote(std::move(AAllowRemote))
{
}

bool TRemoteContentInterceptor::IsRemoteUrl(const QUrl &AUrl)
{
    const QString scheme = AUrl.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ws")
           || scheme == QLatin1String("wss");
}

void TRemoteContentInterceptor::interceptRequest(QWebEngineUrlRequestInfo &AInfo)
{
    if (!IsRemoteUrl(AInfo.requestUrl()))
        return;
    if (FAllowRemote && FAllowRemote())
        return;
    AInfo.block(true);
    ++FBlocked;
}
