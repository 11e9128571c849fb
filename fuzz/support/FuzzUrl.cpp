/*
 * Asks libcurl's URL parser for the lower-cased host of QUrl's encoded form of an address; any
 * parse failure leaves it empty.
 */
#include "FuzzUrl.h"

#include <QUrl>

#include <curl/curl.h>

QString FuzzCurlHostOf(const QString &AUrl)
{
    const QByteArray encoded = QUrl(AUrl).toEncoded();
    CURLU *u = curl_url();
    QString host;
    if (curl_url_set(u, CURLUPART_URL, encoded.constData(), 0) == CURLUE_OK) {
        char *h = nullptr;
        if (curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK) {
            host = QString::fromUtf8(h).toLower();
            curl_free(h);
        }
    }
    curl_url_cleanup(u);
    return host;
}
