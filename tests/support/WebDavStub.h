#pragma once
// A scripted HTTPS server for WebDAV and CalDAV tests (any method, PROPFIND
// and REPORT included), run as a child process (webdav_stub.py) on 127.0.0.1
// with the test CA's certificate. Each scripted answer is used once, oldest
// first; an unscripted request gets 404. Every request is recorded.
//
//   WebDavStub dav;
//   dav.Script("PROPFIND", "/cal/", 207, {}, "<d:multistatus .../>");
//   ... client talks to dav.Url("/cal/") ...
//   EXPECT_EQ(dav.Requests().size(), 1);

#include "TestProcess.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QTemporaryDir>
#include <memory>

struct TStubRequest
{
    QString Method;
    QString Path;
    QMap<QString, QString> Headers;   // names as sent
    QString Body;
    QString Header(const QString &name) const;
};

class WebDavStub
{
public:
    WebDavStub();
    ~WebDavStub();
    WebDavStub(const WebDavStub &) = delete;
    WebDavStub &operator=(const WebDavStub &) = delete;

    quint16 Port() const { return FPort; }
    QString Url(const QString &path = QString()) const;
    void Script(const QString &method, const QString &path, int status,
                const QList<QPair<QString, QString>> &headers = {}, const QString &body = {});
    QList<TStubRequest> Requests() const;

private:
    std::unique_ptr<QTemporaryDir> FDir;
    testenv::TestChild FServer;
    quint16 FPort = 0;
};
