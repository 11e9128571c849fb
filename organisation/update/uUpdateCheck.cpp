/*
 * Asks the update server whether a newer build exists for this platform and reads its answer into
 * a TUpdateAnnouncement. FetchUpdateAnnouncement performs the timed GET, ReadUpdateAnnouncement
 * checks the status, the JSON shape and the required fields, and CompareVersions decides whether
 * the offered version is newer than the running one.
 */
#include "uUpdateCheck.h"

#include "uHttpClient.h"
#include "uJsonUtils.h"
#include "uPerfLog.h"

#include <QStringList>

const QString kUpdateArchQuery = QStringLiteral("?arch=linux-x86_64");

int CompareVersions(const QString &AVersionA, const QString &AVersionB)
{
    // Parts are compared as numbers, so "1.10" beats "1.9"; "1.2" equals "1.2.0" because a missing
    // part counts as 0.
    const QStringList a = AVersionA.split(QLatin1Char('.'));
    const QStringList b = AVersionB.split(QLatin1Char('.'));
    const qsizetype n = qMax(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        bool ok = false;
        qlonglong x = i < a.size() ? a[i].trimmed().toLongLong(&ok) : 0;
        // A part that is not a plain number also counts as 0, so "1.2b" compares like "1.0".
        if (!ok)
            x = 0;
        qlonglong y = i < b.size() ? b[i].trimmed().toLongLong(&ok) : 0;
        if (!ok)
            y = 0;
        if (x != y)
            return x > y ? 1 : -1;
    }
    return 0;
}

TUpdateAnnouncement ReadUpdateAnnouncement(int AStatus, const QByteArray &ABody, const QString &ACurrentVersion)
{
    TUpdateAnnouncement out;
    if (AStatus < 200 || AStatus > 299) {
        out.Error = QStringLiteral("réponse serveur invalide (code %1)").arg(AStatus);
        return out;
    }
    const TJson answer = ParseJson(ABody);
    if (answer.is_discarded() || !answer.is_object()) {
        out.Error = QStringLiteral("réponse illisible");
        return out;
    }
    // Any "statut" other than 1 means no update: the announcement stays empty, with no error and
    // Offered false.
    if (JsonInt(answer, QStringLiteral("statut"), 0) != 1)
        return out;
    out.Version = JsonStr(answer, QStringLiteral("version"), QString());
    out.Url = JsonStr(answer, QStringLiteral("url"), QString());
    out.Sha256 = JsonStr(answer, QStringLiteral("sha256"), QString());
    out.Signature = JsonStr(answer, QStringLiteral("signature"), QString());
    // Offered can only become true when version, url, hash and signature are all present.
    if (out.Version.isEmpty() || out.Url.isEmpty())
        out.Error = QStringLiteral("réponse incomplète (version/url manquante)");
    else if (out.Sha256.isEmpty() || out.Signature.isEmpty())
        out.Error = QStringLiteral(
            "réponse serveur non signée (empreinte/signature manquante) - mise à jour refusée par sécurité");
    else
        out.Offered = CompareVersions(out.Version, ACurrentVersion) > 0;
    return out;
}

TUpdateAnnouncement FetchUpdateAnnouncement(const QString &AServerUrl, const QString &ACurrentVersion)
{
    try {
        THttpClient http;
        const QString url = AServerUrl.trimmed();
        const THttpResponse r = TimedHttp(QStringLiteral("Serveur"), QStringLiteral("recherche de mise a jour"), url,
                                          [&] { return http.Get(url + kUpdateArchQuery); });
        return ReadUpdateAnnouncement(r.StatusCode, r.Body, ACurrentVersion);
    } catch (const std::exception &e) {
        // A transport failure becomes an error text, with Offered left false.
        TUpdateAnnouncement out;
        out.Error = QStringLiteral("impossible de joindre le serveur de mise à jour (%1)")
                        .arg(InnerErrorText(QString::fromUtf8(e.what())));
        return out;
    }
}
