#pragma once
// The workstation's antivirus daemon (clamd) over its local socket: one
// connection per request, "zPING" to see whether it is there, "zINSTREAM" to
// scan bytes held in memory (chunks each preceded by their length as four
// big-endian bytes, then a zero length; the answer ends with a NUL).
// Blocking, on the caller's thread; no widgets; never raises.

#include <QByteArray>
#include <QString>

struct TClamdTimeouts
{
    int ConnectMs = 2000;  // to connect to the socket
    int AnswerMs = 30000;  // from the connection to the end of the answer
};

enum class TClamdVerdict { Clean, Found, Failed };

struct TClamdResult
{
    TClamdVerdict Verdict = TClamdVerdict::Failed;
    // Found: the signature's name; Failed: what went wrong; Clean: empty.
    QString Detail;
};

// Bytes of each INSTREAM chunk.
constexpr int kClamdChunkSize = 65536;

// True when the daemon answered "PONG"; AError says why not otherwise.
bool ClamdPing(const QString &ASocketPath, QString &AError, const TClamdTimeouts &ATimeouts = {});

// Scans AData. "... FOUND" is Found; "... OK" is Clean; an "... ERROR" answer
// (the size limit, a broken database), silence, a closed connection or a
// missing socket is Failed.
TClamdResult ClamdScan(const QString &ASocketPath, const QByteArray &AData, const TClamdTimeouts &ATimeouts = {});
