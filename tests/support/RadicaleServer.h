#pragma once
// Radicale (CalDAV) as a private instance on 127.0.0.1 for tests: https with
// the test CA's certificate, users from a plain htpasswd file, storage in a
// temp folder.
//
//   RadicaleServer dav({{"alice", "secret"}});
//   dav.MakeCalendar("alice", "work", "Travail");  // MKCALENDAR /alice/work/
//   TCalDavClient c(dav.BaseUrl() + "/alice/", "alice", "secret");
//
// A folder given to the constructor keeps the configuration and the
// collections when the server stops; a server started on it again serves
// them (the demonstration's kept profile). A port given is listened on
// instead of a free one picked at start.
//
// Needs the radicale package of scripts/install-deps.sh and Debian's
// /usr/bin/python3.

#include "TestEnv.h"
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
    explicit RadicaleServer(const QList<QPair<QString, QString>> &users, const QString &folder = QString(),
                            quint16 port = 0);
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
    std::unique_ptr<testenv::ServerFolder> FDir;
    testenv::TestChild FServer;
    quint16 FPort = 0;
    QList<QPair<QString, QString>> FUsers;
};
