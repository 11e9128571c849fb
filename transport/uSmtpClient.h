#pragma once
// SMTP submission: one session (implicit TLS or STARTTLS, EHLO, AUTH LOGIN,
// PLAIN or XOAUTH2) and any number of messages sent over it. Runs on its
// caller's thread; one client per thread.

#include "uException.h"
#include "uSchannelSocket.h"
#include "uSmtpMime.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

TOLV_DECLARE_EXCEPTION(ESmtpError, Exception);
// The whole message was handed over but the server's reply to its end never
// came (time-out, connection lost): the server may have taken the message.
TOLV_DECLARE_EXCEPTION(ESmtpDeliveryUnknown, ESmtpError);

// How long a reply is awaited. Every reply: the socket's read time-out. The
// reply to the end of the message data: 10 minutes (RFC 5321, 4.5.3.2.6), as
// a server may check a large message before it answers.
struct TSmtpTimeouts
{
    int ReplyMs = 30000;
    int DataEndReplyMs = 600000;
};
// The time-outs of the clients made from now on (any thread).
void SetSmtpTimeouts(const TSmtpTimeouts &ATimeouts);
TSmtpTimeouts SmtpTimeouts();

// One reply of the server: its code, the text of its last line, and every
// line received for it.
struct TSmtpReply
{
    int Code = 0;
    QString Text;
    QStringList Lines;
};

// Adds one received line to the reply being read. True once it is complete:
// a line that starts with three ASCII digits and is either only them or goes
// on with a space or a tab (its code and text are then set). Other lines
// ("250-..." continuations, anything else) are kept and the reading goes on.
// Raises ESmtpError when the reply would pass 1,000 lines.
bool AddSmtpReplyLine(TSmtpReply &AReply, const QString &ALine);

// What an EHLO reply offers (its keywords compared ignoring case).
struct TSmtpExtensions
{
    bool Dsn = false;
    bool EightBitMime = false;
    QStringList AuthMechanisms; // upper case, from "AUTH x y" and "AUTH=x y"
};
TSmtpExtensions ReadEhloExtensions(const TSmtpReply &AReply);

class TSmtpClient
{
public:
    TSmtpClient(const QString &AHost, uint16_t APort, bool AUseTls, bool AUseStartTls, const QString &ALogin,
                const QString &APassword);
    virtual ~TSmtpClient();
    TSmtpClient(const TSmtpClient &) = delete;
    TSmtpClient &operator=(const TSmtpClient &) = delete;

    // Sign in with AUTH XOAUTH2 instead of a password; call before Connect.
    void UseXOAuth2(const QString &AEmail, const QString &AAccessToken);
    // Greeting, EHLO, STARTTLS when asked, sign-in. Raises ESmtpError or the
    // socket's ENetworkError.
    void Connect();
    // One message transaction. Addresses are bare (no angle brackets);
    // AToAddresses holds every envelope recipient (To, Cc and Bcc). 8-bit
    // content is announced with BODY=8BITMIME where the server offers it and
    // otherwise made 7-bit (SevenBitMime); parts with lines over 998 octets
    // are re-encoded for every server (FitMimeForSmtp). A
    // transaction that fails after MAIL FROM is reset before the error is
    // raised, so the next message on the session starts clean. When the
    // reply to the end of the data does not come, ESmtpDeliveryUnknown says
    // that the message may have been delivered all the same.
    void SendMessage(const QString &AFromAddress, const QStringList &AToAddresses, const QByteArray &AMimeBytes,
                     bool ARequestDeliveryNotice);
    void Disconnect();

    const QStringList &DebugLog() const { return FSocket->DebugLog(); }
    bool SupportsDsn() const { return FSupportsDsn; }
    bool Supports8BitMime() const { return FSupports8BitMime; }
    const TSmtpTimeouts &Timeouts() const { return FTimeouts; }
    // Takes effect at the next Connect, and for the end of the data at once.
    void SetTimeouts(const TSmtpTimeouts &ATimeouts);

private:
    using TReply = TSmtpReply;

    void SendCommand(const QString &ALine, const QString &ATraceText);
    TReply ReadReply();
    TReply ExpectReply(int ACode, const QString &AContext);
    // The reply to the end of the data, awaited DataEndReplyMs.
    TReply ReadDataEndReply();
    void SendEhlo();
    void SignInWithPassword();
    // RSET after a failed transaction; its own failure is not reported.
    void ResetTransaction();
    void OpenSession();
    void TransmitMessage(const QString &AFromAddress, const QStringList &AToAddresses, const QByteArray &AMimeBytes,
                         bool ARequestDeliveryNotice);

    std::unique_ptr<TSchannelSocket> FSocket;
    QString FHost;
    uint16_t FPort;
    bool FUseTls;
    bool FUseStartTls;
    QString FLogin;
    QString FPassword;
    bool FUseXOAuth2 = false;
    QString FOAuthAccessToken;
    QString FOAuthEmail;
    bool FSupportsDsn = false;
    bool FSupports8BitMime = false;
    QStringList FAuthMechanisms;  // from the last EHLO reply, upper case
    TSmtpTimeouts FTimeouts;
};

// An envelope address is usable when it is not empty and holds no control
// character, space, DEL, "<" or ">".
bool IsValidSmtpMailbox(const QString &AAddress);

