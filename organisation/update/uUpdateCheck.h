#pragma once
// The update server's announcement: GET <update server>?arch=linux-x86_64
// answers {"statut": 1, "version", "url", "sha256", "signature"} when a
// version is offered ("statut" anything else: none). The signature is the
// RSA PKCS#1 v1.5 SHA-256 signature of version + "|" + the lower-case digest,
// made with the update key (app.ini [Update] PublicKey). Widget-free: the
// exchange runs on a worker thread.

#include <QByteArray>
#include <QString>

extern const QString kUpdateArchQuery; // "?arch=linux-x86_64"

// Compares dotted versions part by part (missing or non-numeric parts are 0):
// positive when A is newer, 0 when equal ("1.2" equals "1.2.0").
int CompareVersions(const QString &AVersionA, const QString &AVersionB);

struct TUpdateAnnouncement
{
    bool Offered = false;   // a newer version is announced, complete and signed
    QString Version;
    QString Url;
    QString Sha256;
    QString Signature;
    QString Error;          // why the check failed ("" when it did not)
};

// The server's answer (its status and body) read against the running
// version; never raises.
TUpdateAnnouncement ReadUpdateAnnouncement(int AStatus, const QByteArray &ABody, const QString &ACurrentVersion);

// One check against AServerUrl (timed as "recherche de mise a jour"); never
// raises. An announcement without digest or signature is refused here,
// before anyone is asked.
TUpdateAnnouncement FetchUpdateAnnouncement(const QString &AServerUrl, const QString &ACurrentVersion);
