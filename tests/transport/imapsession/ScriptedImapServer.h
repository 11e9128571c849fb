#pragma once
// A loopback server that plays a fixed IMAP script against the client under
// test and records both sides, for the answers a real server never gives
// (broken greetings, odd literals, lower-case completions...).
//
//   ScriptedImapServer server;
//   server.Line("* OK ready").Expect("A0001 LOGIN \"alice\" \"pw\"").Line("A0001 OK");
//   server.Start();
//   ... client connects to 127.0.0.1:server.Port() ...
//   server.Finish();                  // waits for the script's end
//   EXPECT_TRUE(server.Errors().isEmpty());
//   server.Transcript()               // "S: ..." and "C: ..." lines in order

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>
#include <thread>

class ScriptedImapServer
{
public:
    ScriptedImapServer();
    ~ScriptedImapServer();

    // Sends one line (CR LF added).
    ScriptedImapServer &Line(const QString &ALine);
    // Sends bytes as they are.
    ScriptedImapServer &Raw(const QByteArray &ABytes);
    // Waits, so that what follows reaches the client in a later read.
    ScriptedImapServer &Pause(int AMs);
    // Reads one line from the client and checks it.
    ScriptedImapServer &Expect(const QString &ALine);
    ScriptedImapServer &ExpectStart(const QString &APrefix);
    // Closes the connection.
    ScriptedImapServer &Hangup();
    // Closes the connection and accepts the next one.
    ScriptedImapServer &AcceptNext();

    void Start();
    quint16 Port() const { return FPort; }
    // Waits for the script to end (a pending read ends after a few seconds).
    void Finish();
    QStringList Errors() const;
    QStringList Transcript() const;
    // Lines the client sent after the script was done, read until it closed.
    QStringList Extra() const;

private:
    enum class EKind { Send, Pause, Expect, ExpectStart, Hangup, AcceptNext };
    struct TStep
    {
        EKind Kind;
        QByteArray Bytes;
        QString Text;
        int Ms = 0;
    };

    void Run();
    bool ReadLine(int AConn, QByteArray &ALine);
    void Record(const QString &AEntry);
    void Fail(const QString &AError);

    QList<TStep> FSteps;
    int FListen = -1;
    quint16 FPort = 0;
    std::thread FThread;
    mutable std::mutex FLock;
    QStringList FTranscript;
    QStringList FErrors;
    QStringList FExtra;
    QByteArray FPending;
};
