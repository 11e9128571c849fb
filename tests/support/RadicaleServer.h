#pragma once
// Radicale (CalDAV) as a private instance on 127.0.0.1 for tests: https with
// the test CA's certificate, users from a plain htpasswd file, storage in a
// temp folder.
//
//   RadicaleServer dav({{"alice", "secret"}});
//   dav.MakeCalendar("alice", "work", "Travail");  // MKCALENDAR /alice/work/
//   TCalDavClient c(dav.BaseUrl() + "/alice/", "alice", "secret");
//
// Needs the radicale package of scripts/install-deps.sh and Debian's
// /usr/bin/python3.

#include "TestProcess.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class RadicaleServer
{
public:
    // Users as (login, password); logins and passwords may hold any letters.
    explicit RadicaleServer(const QList<QPair<QString, QString>> &users);
    ~RadicaleServer();
    RadicaleServer(const RadicaleServer &) = delete;
    RadicaleServer &operator=(const RadicaleServer &) = delete;

    static bool Available();

    quint16 Port() const { return FPort; }
    // "https://127.0.0.1:PORT".
    QString BaseUrl() const;
    // MKCALENDAR on /USER/NAME/ with a display name (empty: none); raises
    // HarnessError unless the server answers 201.
    void MakeCalendar(const QString &user, const QString &name, const QString &displayName = {});
    // Any request as that user, through curl; returns the HTTP status and
    // fills body (and the response headers when given).
    int Request(const QString &user, const QString &method, const QString &path, const QByteArray &data = {},
                const QStringList &headers = {}, QByteArray *body = nullptr, QByteArray *responseHeaders = nullptr);
    QString Log() const;

private:
    std::unique_ptr<QTemporaryDir> FDir;
    testenv::TestChild FServer;
    quint16 FPort = 0;
    QList<QPair<QString, QString>> FUsers;
};
