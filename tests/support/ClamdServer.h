#pragma once
// A private clamd (ClamAV daemon) for tests, listening on a local socket in a
// temporary folder. No signature download happens: the database is made at
// start from the files the test names (one MD5 hash signature each, written
// by `sigtool --md5`), so only those contents are detected.
//
//   ClamdServer clamd({{"eicar.com", ClamdServer::EicarTestFile()}});
//   ... scanner under test talks to clamd.SocketPath() ...
//   // INSTREAM of the EICAR bytes answers "stream: eicar.com.UNOFFICIAL FOUND"
//
// Start-up takes a few seconds (the constructor waits for "PONG"); the
// destructor stops the daemon (it also dies with the test process). As root
// the daemon runs as root.

#include "TestProcess.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>
#include <memory>

struct ClamdOptions
{
    // File name -> content: each becomes a hash signature named after the file.
    QList<QPair<QString, QByteArray>> Detected;
    // clamd's StreamMaxLength in bytes; 0 keeps the daemon's default (25 MB).
    qint64 StreamMaxLength = 0;
};

class ClamdServer
{
public:
    explicit ClamdServer(ClamdOptions options = ClamdOptions());
    ~ClamdServer();
    ClamdServer(const ClamdServer &) = delete;
    ClamdServer &operator=(const ClamdServer &) = delete;

    QString SocketPath() const { return FSocketPath; }
    QString LogPath() const;
    // Stops the daemon; its socket then refuses connections.
    void Stop();

    // The 68-byte EICAR anti-virus test file (harmless; every scanner knows it).
    static QByteArray EicarTestFile();

private:
    std::unique_ptr<QTemporaryDir> FDir;
    QString FSocketPath;
    testenv::TestChild FChild;
};
