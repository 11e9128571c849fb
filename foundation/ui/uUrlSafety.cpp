/*
 * Implements the path from a clicked link to the desktop. OpenUrlSafely first filters the raw text
 * and strips mailto attachment parameters, then checks both the raw prefix and the parsed scheme.
 * A refusal goes to Refuse, which logs it and queues a notice. When checking is on,
 * IsUrlFlaggedDangerous asks the lookup service, and a flagged link needs a Yes before it opens.
 * Every diagnostic passes through UrlSafetyLog, which drops the text while UrlSafetyLogProc is
 * unset.
 */
#include "uUrlSafety.h"

#include "uAppInfo.h"
#include "uAppSettings.h"
#include "uHttpClient.h"
#include "uJsonUtils.h"
#include "uMessageBox.h"
#include "uPerfLog.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMetaObject>
#include <QUrl>

std::function<void(const QString &)> UrlSafetyLogProc;

namespace {

// This value is applied to both the connect timeout and the response timeout of each lookup.
constexpr int kLookupTimeoutMs = 4000;
// A refused link is cut to this many characters, both in the log line and in the notice.
constexpr int kShownUrlLength = 200;

bool StartsWith(const QString &AUrl, const char *APrefix)
{
    return AUrl.startsWith(QLatin1String(APrefix), Qt::CaseInsensitive);
}

// The scheme a URL parser sees must be one of the allowed ones as well: the
// text test alone would let a link through that the desktop reads otherwise.
bool ParsedSchemeAllowed(const QUrl &AUrl)
{
    const QString scheme = AUrl.scheme().toLower();
    return AUrl.isValid()
        && (scheme == QLatin1String("https") || scheme == QLatin1String("http") || scheme == QLatin1String("mailto"));
}

// A "mailto:" link without its "attach"/"attachment" parameters: some mail
// handlers attach the local file they name.
QString WithoutAttachParameters(const QString &AUrl)
{
    // Only the text after the first '?' is filtered, with any '#' fragment set aside and
    // re-appended. For example, "mailto:x?subject=Hi&attach=f.txt&body=y#top" becomes
    // "mailto:x?subject=Hi&body=y#top". When every parameter is dropped, the '?' goes too, so
    // "mailto:x?attach=f.txt" becomes "mailto:x".
    const qsizetype q = AUrl.indexOf(u'?');
    if (q < 0)
        return AUrl;
    QString query = AUrl.mid(q + 1);
    QString fragment;
    if (const qsizetype h = query.indexOf(u'#'); h >= 0) {
        fragment = query.mid(h);
        query.truncate(h);
    }
    QStringList kept;
    for (const QString &item : query.split(u'&')) {
        // Each parameter name is percent-decoded and trimmed before comparing, so an encoded or
        // space-padded "attach" is dropped as well. Parameter values are kept as they are.
        const QString name = QUrl::fromPercentEncoding(item.section(u'=', 0, 0).toUtf8()).trimmed();
        if (name.compare(QLatin1String("attach"), Qt::CaseInsensitive) == 0
            || name.compare(QLatin1String("attachment"), Qt::CaseInsensitive) == 0)
            continue;
        kept << item;
    }
    QString result = AUrl.left(q);
    if (!kept.isEmpty())
        result += u'?' + kept.join(u'&');
    return result + fragment;
}

void QueueRefusalNotice(const QString &ARefused)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    // Queued even on the user-interface thread: the notice comes after the
    // click's event has been handled, in the order of the refusals.
    QMetaObject::invokeMethod(
        app,
        [Refused = ARefused] {
            ShowInfoMessage(QStringLiteral("Lien non ouvert : seules les adresses web (http, https) et les adresses "
                                           "e-mail (mailto) sont autorisées.\r\n\r\n")
                            + Refused);
        },
        Qt::QueuedConnection);
}

void Refuse(const QString &AUrl)
{
    const QString refused = AUrl.left(kShownUrlLength);
    UrlSafetyLog(QStringLiteral("lien refuse (type d'adresse non autorise) : ") + refused);
    QueueRefusalNotice(refused);
}

} // namespace

void UrlSafetyLog(const QString &AText)
{
    if (UrlSafetyLogProc)
        UrlSafetyLogProc(QStringLiteral("Safe Browsing : ") + AText);
}

bool IsAllowedLinkScheme(const QString &AUrl)
{
    return StartsWith(AUrl, "https://") || StartsWith(AUrl, "http://") || StartsWith(AUrl, "mailto:");
}

QByteArray SafeBrowsingRequestBody(const QString &AUrl)
{
    // The URL is the only variable part and is passed through JsonQuote. The rest is a fixed
    // request for four threat types on any platform.
    return QByteArrayLiteral("{\"client\":{\"clientId\":\"tolvaro\",\"clientVersion\":\"1.0\"},"
                             "\"threatInfo\":{\"threatTypes\":[\"MALWARE\",\"SOCIAL_ENGINEERING\","
                             "\"UNWANTED_SOFTWARE\",\"POTENTIALLY_HARMFUL_APPLICATION\"],"
                             "\"platformTypes\":[\"ANY_PLATFORM\"],\"threatEntryTypes\":[\"URL\"],"
                             "\"threatEntries\":[{\"url\":")
        + JsonQuote(AUrl).toUtf8() + QByteArrayLiteral("}]}}");
}

bool IsUrlFlaggedDangerous(const QString &AUrl)
{
    // An empty or blank key disables the lookup, and the link then counts as not dangerous.
    const QString key = AppSettings::SafeBrowsingApiKey.Get().trimmed();
    if (key.isEmpty())
        return false;
    // The key travels in the query string, so the percent-encoded form is the one that might be
    // echoed back. For that reason scrub replaces both forms.
    const QByteArray encodedKey = QUrl::toPercentEncoding(key);
    // Whatever reaches the log passes through here: a server or a library
    // that echoes the request must not carry the key into it.
    const auto scrub = [&](QString AText) {
        AText.replace(key, QStringLiteral("***"));
        AText.replace(QString::fromLatin1(encodedKey), QStringLiteral("***"));
        return AText;
    };

    THttpRequest request;
    request.Method = QStringLiteral("POST");
    request.Url = GSafeBrowsingUrl() + QStringLiteral("/v4/threatMatches:find?key=") + QString::fromLatin1(encodedKey);
    request.Headers.Add(QStringLiteral("Content-Type"), QStringLiteral("application/json; charset=utf-8"));
    request.Body = SafeBrowsingRequestBody(AUrl);
    THttpClient http;
    http.SetConnectTimeoutMs(kLookupTimeoutMs);
    http.SetResponseTimeoutMs(kLookupTimeoutMs);

    THttpResponse response;
    try {
        // The timing log gets a fixed target text, never the address and key.
        response = TimedHttp(QStringLiteral("Safe Browsing"), QStringLiteral("verification de lien"),
                             QStringLiteral("service Google Safe Browsing"),
                             [&] { return http.Execute(request); });
    } catch (const Exception &e) {
        UrlSafetyLog(scrub(QStringLiteral("echec de la requete pour %1 (%2) - lien ouvert sans verification.")
                               .arg(AUrl, InnerErrorText(e.Message()))));
        return false;
    } catch (const std::exception &e) {
        UrlSafetyLog(scrub(QStringLiteral("echec de la requete pour %1 (%2) - lien ouvert sans verification.")
                               .arg(AUrl, InnerErrorText(QString::fromUtf8(e.what())))));
        return false;
    }

    // Any status other than 200 is logged together with the response body and treated as not
    // dangerous.
    if (response.StatusCode != 200) {
        UrlSafetyLog(scrub(QStringLiteral("HTTP %1 pour %2 (%3) - lien ouvert sans verification.")
                               .arg(response.StatusCode)
                               .arg(AUrl, QString::fromUtf8(response.Body))));
        return false;
    }
    try {
        const TJson answer = TJson::parse(response.Body.toStdString());
        // Only a JSON object holding a non-empty "matches" array counts as a hit. Any other shape,
        // or a parse error, gives false.
        if (!answer.is_object())
            return false;
        const auto matches = answer.find("matches");
        return matches != answer.end() && matches->is_array() && !matches->empty();
    } catch (const std::exception &) {
        return false;
    }
}

void OpenUrlSafely(const QString &AUrl)
{
    // These links open nothing and produce neither a log line nor a notice.
    if (AUrl.isEmpty() || StartsWith(AUrl, "about:") || StartsWith(AUrl, "data:") || StartsWith(AUrl, "cid:"))
        return;
    QString url = AUrl;
    if (StartsWith(url, "mailto:"))
        url = WithoutAttachParameters(url);
    const QUrl parsed(url, QUrl::TolerantMode);
    // Both tests must pass: the raw text prefix, and the scheme that QUrl parses in tolerant mode,
    // which must also be valid.
    if (!IsAllowedLinkScheme(url) || !ParsedSchemeAllowed(parsed)) {
        Refuse(AUrl);
        return;
    }
    if (AppSettings::CheckLinkSafetyEnabled.load()) {
        bool dangerous = false;
        // Any exception from the lookup, including non-standard ones, counts as not dangerous, so
        // the link still opens.
        try {
            dangerous = IsUrlFlaggedDangerous(url);
        } catch (...) {
            dangerous = false;
        }
        // Only an explicit Yes opens a flagged link. Any other dialog result returns without
        // opening it.
        if (dangerous
            && ShowMessageDialog(QStringLiteral("Ce lien a ete signale comme potentiellement DANGEREUX "
                                                "(hameconnage/logiciel malveillant) par Google Safe Browsing :"
                                                "\r\n\r\n")
                                     + url + QStringLiteral("\r\n\r\nVoulez-vous vraiment l'ouvrir ?"),
                                 mtWarning, {mbYes, mbNo})
                   != mrYes)
            return;
    }
    // An argument list, never a shell line: the URL is one argument.
    QDesktopServices::openUrl(parsed);
}
