/*
 * Shared helpers for the service clients. NormalizedServiceRoot checks and trims a configured root
 * URL, ServiceFailureText turns an exception into display text, and IsGatewayStatus picks out
 * gateway failure statuses.
 */
#include "ServiceCommon.h"

#include "uException.h"

#include <QUrl>

QString NormalizedServiceRoot(const QString &ARoot, const QString &AFallback, const QString &ARefusedText)
{
    QString r = ARoot.trimmed();
    if (r.isEmpty())
        return AFallback;
    // Every trailing slash is chopped before the URL check, so a root ending in "//" loses both
    // slashes.
    while (r.endsWith(QLatin1Char('/')))
        r.chop(1);
    const QUrl url(r, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() ||
        !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        throw Exception(ARefusedText + QStringLiteral(" : ") + ARoot);
    return r;
}

QString ServiceFailureText(const std::exception &AError)
{
    if (auto *ex = dynamic_cast<const Exception *>(&AError))
        return ex->Message();
    return QString::fromUtf8(AError.what());
}

bool IsGatewayStatus(int AStatus)
{
    return AStatus == 502 || AStatus == 503 || AStatus == 504;
}
