/*
 * Drives an SMTP submission session over a TSchannelSocket. Connect runs OpenSession inside
 * TimedStep: greeting, EHLO, optional STARTTLS with a second EHLO, then XOAUTH2, PLAIN or LOGIN
 * sign-in. SendMessage runs TransmitMessage the same way for each message. Every command goes
 * through SendCommand, which traces a separate text so sign-in lines can be logged with their
 * secrets replaced. Every reply is gathered line by line through AddSmtpReplyLine until its final
 * line. The EHLO reply sets the DSN, 8BITMIME and AUTH values that later steps read, so Connect
 * must come before SendMessage.
 */
#include "uSmtpClient.h"

#include "uClock.h"
#include "uOAuthClient.h"
#include "uPerfLog.h"

#include <atomic>

namespace {

// The source label given to TimedStep for both the connection step and the sending step.
const QString kSource = QStringLiteral("SMTP");
// No server's reply runs to this many lines (an EHLO reply has a few dozen):
// a peer that never sends the final line is cut off before memory runs out.
constexpr int kMaxReplyLines = 1000;

// CR LF line ends (bare LFs and bare CRs become CR LF), every line that
// begins with "." gets one more, and the text ends with CR LF. Works on the
// bytes, so text that is not valid UTF-8 still goes out unchanged.
// A bare CR never reaches the server: some servers take "CR . CR LF" for the
// end of the data, which would let the rest of the text be read as commands.
QByteArray DotStuff(const QByteArray &mime)
{
    QByteArray text = mime;
    // Order matters: CR LF pairs collapse to LF first, so the next line does not turn each of them
    // into two line breaks, and after that every line end is a single LF.
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    // Dot doubling runs on LF-only text, where every line start is exactly one byte after a LF;
    // the first line has no LF before it and is handled separately.
    text.replace("\n.", "\n..");
    if (text.startsWith('.'))
        text.prepend('.');
    // Trace for "a.\r\n.b\rc": LF form "a.\n.b\nc", doubled "a.\n..b\nc", then "a.\r\n..b\r\nc",
    // and finally a CR LF is appended because the text lacked one.
    text.replace("\n", "\r\n");
    if (!text.endsWith("\r\n"))
        text.append("\r\n");
    return text;
}

// Process-wide defaults that each new client's constructor reads. They are atomics because
// SetSmtpTimeouts may be called from any thread. Seeded from TSmtpTimeouts' own defaults (30 s and
// 10 min).
std::atomic<int> GReplyMs{TSmtpTimeouts().ReplyMs};
std::atomic<int> GDataEndReplyMs{TSmtpTimeouts().DataEndReplyMs};

} // namespace

void SetSmtpTimeouts(const TSmtpTimeouts &ATimeouts)
{
    GReplyMs = ATimeouts.ReplyMs;
    GDataEndReplyMs = ATimeouts.DataEndReplyMs;
}

TSmtpTimeouts SmtpTimeouts()
{
    // Reads each atomic once into a fresh value, so the caller holds a snapshot that later
    // SetSmtpTimeouts calls do not change.
    TSmtpTimeouts t;
    t.ReplyMs = GReplyMs;
    t.DataEndReplyMs = GDataEndReplyMs;
    return t;
}

bool IsValidSmtpMailbox(const QString &AAddress)
{
    if (AAddress.isEmpty())
        return false;
    for (QChar c : AAddress) {
        const char16_t u = c.unicode();
        // Rejects every code point up to 32 (controls and space), DEL, and the angle brackets that
        // delimit MAIL FROM:<...> and RCPT TO:<...>. CR and LF fall under the first test, so no
        // address can carry a line break into a command line. Characters above 127 pass.
        if (u <= 32 || u == 127 || u == u'<' || u == u'>')
            return false;
    }
    return true;
}

TSmtpClient::TSmtpClient(const QString &AHost, uint16_t APort, bool AUseTls, bool AUseStartTls,
                         const QString &ALogin, const QString &APassword)
    : FSocket(std::make_unique<TSchannelSocket>()),
      FHost(AHost),
      FPort(APort),
      FUseTls(AUseTls),
      FUseStartTls(AUseStartTls),
      FLogin(ALogin),
      FPassword(APassword)
{
    // Takes the process-wide time-outs as they are at construction; later SetSmtpTimeouts calls do
    // not reach this client.
    SetTimeouts(SmtpTimeouts());
}

TSmtpClient::~TSmtpClient() = default;

void TSmtpClient::SetTimeouts(const TSmtpTimeouts &ATimeouts)
{
    FTimeouts = ATimeouts;
    // Only the socket's stored value changes, and the socket applies it at its next Connect.
    // DataEndReplyMs stays in FTimeouts, where ReadDataEndReply reads it on each message.
    FSocket->SetReceiveTimeoutMs(ATimeouts.ReplyMs);
}

void TSmtpClient::UseXOAuth2(const QString &AEmail, const QString &AAccessToken)
{
    FUseXOAuth2 = true;
    FOAuthEmail = AEmail;
    FOAuthAccessToken = AAccessToken;
}

void TSmtpClient::SendCommand(const QString &ALine, const QString &ATraceText)
{
    // The trace gets ATraceText rather than ALine, so callers can hide passwords and tokens while
    // the real line still goes to the socket.
    FSocket->Trace(QStringLiteral("SMTP > ") + ATraceText);
    FSocket->SendLine(ALine);
}

bool AddSmtpReplyLine(TSmtpReply &AReply, const QString &ALine)
{
    // QChar::isDigit also accepts non-ASCII digits, hence the extra below-128 checks on each of
    // the three characters.
    auto isCode = [](const QString &s) {
        return s.size() >= 3 && s[0].isDigit() && s[1].isDigit() && s[2].isDigit() && s[0].unicode() < 128 &&
               s[1].unicode() < 128 && s[2].unicode() < 128;
    };
    // The check comes before the append, so the 1,000th line is still accepted and the 1,001st
    // throws.
    if (AReply.Lines.size() >= kMaxReplyLines)
        throw ESmtpError(QStringLiteral("Réponse SMTP trop longue (plus de %1 lignes).").arg(kMaxReplyLines));
    AReply.Lines.append(ALine);
    // A line without a leading code is kept in Lines but never ends the reply.
    if (!isCode(ALine))
        return false;
    // A bare code such as "250" completes the reply and leaves Text empty.
    if (ALine.size() == 3) {
        AReply.Code = ALine.toInt();
        return true;
    }
    // "250 OK" gives Code 250 and Text "OK"; "250-SIZE" has '-' at index 3, so it is a
    // continuation and false is returned.
    if (ALine[3] == u' ' || ALine[3] == u'\t') {
        AReply.Code = ALine.left(3).toInt();
        AReply.Text = ALine.mid(4);
        return true;
    }
    return false;
}

TSmtpExtensions ReadEhloExtensions(const TSmtpReply &AReply)
{
    TSmtpExtensions out;
    for (const QString &line : AReply.Lines) {
        // The keyword starts after the code and its separator, so "250-AUTH PLAIN LOGIN" gives
        // "AUTH PLAIN LOGIN". Every line is scanned, including the first and the last. mid(5)
        // below drops "AUTH " or "AUTH=", and repeated AUTH lines append, so duplicate names may
        // appear.
        const QString keyword = line.mid(4).trimmed();
        if (keyword.compare(QStringLiteral("DSN"), Qt::CaseInsensitive) == 0)
            out.Dsn = true;
        else if (keyword.compare(QStringLiteral("8BITMIME"), Qt::CaseInsensitive) == 0)
            out.EightBitMime = true;
        else if (keyword.startsWith(QStringLiteral("AUTH "), Qt::CaseInsensitive)
                 || keyword.startsWith(QStringLiteral("AUTH="), Qt::CaseInsensitive))
            out.AuthMechanisms += keyword.mid(5).toUpper().split(u' ', Qt::SkipEmptyParts);
    }
    return out;
}

TSmtpClient::TReply TSmtpClient::ReadReply()
{
    TReply reply;
    for (;;) {
        // Lines are read until AddSmtpReplyLine reports a final one. A time-out or a lost
        // connection surfaces as the socket's exception, and the line cap bounds a reply that
        // never ends.
        const QString line = FSocket->ReceiveLine();
        FSocket->Trace(QStringLiteral("SMTP < ") + line);
        if (AddSmtpReplyLine(reply, line))
            return reply;
    }
}

TSmtpClient::TReply TSmtpClient::ExpectReply(int ACode, const QString &AContext)
{
    TReply reply = ReadReply();
    // Any other code, 4xx and 5xx included, becomes ESmtpError carrying the context and the
    // server's last line.
    if (reply.Code != ACode)
        throw ESmtpError(QStringLiteral("%1 : réponse SMTP inattendue (%2 %3).").arg(AContext).arg(reply.Code).arg(reply.Text));
    return reply;
}

void TSmtpClient::SendEhlo()
{
    SendCommand(QStringLiteral("EHLO Tolvmel"), QStringLiteral("EHLO Tolvmel"));
    const TReply reply = ReadReply();
    // The extensions are taken before the code is checked, so even a refused EHLO overwrites the
    // values from an earlier one.
    const TSmtpExtensions offered = ReadEhloExtensions(reply);
    FSupportsDsn = offered.Dsn;
    FSupports8BitMime = offered.EightBitMime;
    FAuthMechanisms = offered.AuthMechanisms;
    if (reply.Code != 250)
        throw ESmtpError(QStringLiteral("EHLO refusé (%1 %2).").arg(reply.Code).arg(reply.Text));
}

void TSmtpClient::Connect()
{
    const QString target = FLogin + QStringLiteral(" ") + FHost;
    TimedStep(kSource, QStringLiteral("CONNEXION complete"), target, target, [this] { OpenSession(); });
}

void TSmtpClient::OpenSession()
{
    // With implicit TLS the handshake happens before any SMTP byte, so the greeting itself already
    // arrives over TLS.
    if (FUseTls)
        FSocket->ConnectTls(FHost, FPort);
    else
        FSocket->Connect(FHost, FPort);

    const TReply greeting = ReadReply();
    if (greeting.Code != 220)
        throw ESmtpError(QStringLiteral("Salutation SMTP inattendue (%1 %2).").arg(greeting.Code).arg(greeting.Text));
    GlobalClock().SleepMs(300);
    SendEhlo();

    // TlsActive is checked so STARTTLS is never sent on a connection that implicit TLS already
    // protects. After the handshake, what was announced before TLS no longer holds, so EHLO is
    // sent again and its reply replaces the DSN, 8BITMIME and AUTH values.
    if (FUseStartTls && !FSocket->TlsActive()) {
        SendCommand(QStringLiteral("STARTTLS"), QStringLiteral("STARTTLS"));
        ExpectReply(220, QStringLiteral("STARTTLS"));
        FSocket->StartTls();
        SendEhlo();
    }

    if (FUseXOAuth2) {
        // The token travels as the initial response on the AUTH line; only the redacted text
        // reaches the trace.
        SendCommand(QStringLiteral("AUTH XOAUTH2 ") + BuildXOAuth2InitialResponse(FOAuthEmail, FOAuthAccessToken),
                    QStringLiteral("AUTH XOAUTH2 <jeton redigé>"));
        TReply reply = ReadReply();
        if (reply.Code == 334) {
            // The server's error details come as a challenge; an empty
            // answer ends the exchange with the final refusal.
            SendCommand(QString(), QString());
            reply = ReadReply();
            // Once a 334 challenge has come, the exchange counts as refused, whatever code the
            // final reply carries.
            throw ESmtpError(QStringLiteral("AUTH XOAUTH2 refusé (%1 %2).").arg(reply.Code).arg(reply.Text));
        }
        if (reply.Code != 235)
            throw ESmtpError(QStringLiteral("AUTH XOAUTH2 refusé (%1 %2).").arg(reply.Code).arg(reply.Text));
    } else if (!FLogin.isEmpty()) {
        // With neither XOAUTH2 nor a login, no AUTH command is sent.
        SignInWithPassword();
    }
}

void TSmtpClient::SignInWithPassword()
{
    // AUTH PLAIN, the standard mechanism, whenever the server offers it;
    // AUTH LOGIN otherwise (also when the server names no mechanism).
    if (FAuthMechanisms.contains(QStringLiteral("PLAIN"))) {
        // SASL PLAIN layout: empty authorisation identity, NUL, login, NUL, password, all UTF-8,
        // then Base64. Login "a" and password "b" give the four bytes 00 61 00 62, sent as
        // "AGEAYg==". The contains test above is case-sensitive and matches only because
        // ReadEhloExtensions upper-cases mechanism names.
        const QByteArray credentials = '\0' + FLogin.toUtf8() + '\0' + FPassword.toUtf8();
        SendCommand(QStringLiteral("AUTH PLAIN ") + QString::fromLatin1(credentials.toBase64()),
                    QStringLiteral("AUTH PLAIN <identifiants redigés>"));
        ExpectReply(235, QStringLiteral("AUTH PLAIN"));
        return;
    }
    // The login and the password each go as a Base64 line after a 334 prompt; the text of each
    // prompt is not checked.
    SendCommand(QStringLiteral("AUTH LOGIN"), QStringLiteral("AUTH LOGIN"));
    ExpectReply(334, QStringLiteral("AUTH LOGIN"));
    SendCommand(QString::fromLatin1(FLogin.toUtf8().toBase64()), QStringLiteral("<login en base64>"));
    ExpectReply(334, QStringLiteral("AUTH LOGIN (login)"));
    SendCommand(QString::fromLatin1(FPassword.toUtf8().toBase64()),
                QStringLiteral("<mot de passe redigé, en base64 sur le fil>"));
    ExpectReply(235, QStringLiteral("AUTH LOGIN (mot de passe)"));
}

void TSmtpClient::SendMessage(const QString &AFromAddress, const QStringList &AToAddresses,
                              const QByteArray &AMimeBytes, bool ARequestDeliveryNotice)
{
    const QString target = QStringLiteral("%1 %2 (%3 octets)").arg(FLogin, FHost).arg(AMimeBytes.size());
    TimedStep(kSource, QStringLiteral("ENVOI"), target, FLogin + QStringLiteral(" ") + FHost,
              [&] { TransmitMessage(AFromAddress, AToAddresses, AMimeBytes, ARequestDeliveryNotice); });
}

void TSmtpClient::TransmitMessage(const QString &AFromAddress, const QStringList &AToAddresses,
                                  const QByteArray &AMimeBytes, bool ARequestDeliveryNotice)
{
    // These checks run before any command, so a bad address sends nothing and leaves no
    // transaction to reset.
    if (AToAddresses.isEmpty())
        throw ESmtpError(QStringLiteral("Aucun destinataire."));
    if (!IsValidSmtpMailbox(AFromAddress))
        throw ESmtpError(QStringLiteral("Adresse de l'expéditeur invalide (caractères interdits)."));
    for (const QString &to : AToAddresses) {
        if (!IsValidSmtpMailbox(to)) {
            // Only the first 60 characters are shown, with CR and LF blanked so the error text
            // stays on one line.
            QString shown = to.left(60);
            shown.replace(u'\r', u' ').replace(u'\n', u' ');
            throw ESmtpError(QStringLiteral("Adresse de destinataire invalide (caractères interdits) : %1").arg(shown));
        }
    }

    // The DSN parameters go out only when the caller asks for them and the last EHLO reply offered
    // DSN.
    const bool dsn = ARequestDeliveryNotice && FSupportsDsn;
    // Lines over 998 octets are refused by servers; 8-bit bytes by those
    // without 8BITMIME: such parts are re-encoded first.
    QByteArray mime = AMimeBytes;
    // The message is re-encoded only when it has to be; a message that already fits goes out byte
    // for byte. MimeHasEightBit is tested again on the result: with 8BITMIME the body may still
    // hold 8-bit bytes and is announced, while without it the fitted text is 7-bit and nothing is
    // announced.
    if ((!FSupports8BitMime && MimeHasEightBit(mime)) || MimeHasLongLine(mime))
        mime = FitMimeForSmtp(mime, FSupports8BitMime);
    QString mailParam = FSupports8BitMime && MimeHasEightBit(mime) ? QStringLiteral(" BODY=8BITMIME") : QString();
    if (dsn)
        mailParam += QStringLiteral(" RET=HDRS");
    const QString rcptParam = dsn ? QStringLiteral(" NOTIFY=SUCCESS,FAILURE,DELAY") : QString();
    const QByteArray data = DotStuff(mime);

    const QString mailFrom = QStringLiteral("MAIL FROM:<") + AFromAddress + QStringLiteral(">") + mailParam;
    SendCommand(mailFrom, mailFrom);
    ExpectReply(250, QStringLiteral("MAIL FROM"));

    // Only ESmtpError, such as a refused recipient or a refused DATA, leads to RSET; other
    // exceptions pass straight through.
    try {
        for (const QString &to : AToAddresses) {
            const QString rcpt = QStringLiteral("RCPT TO:<") + to + QStringLiteral(">") + rcptParam;
            SendCommand(rcpt, rcpt);
            const TReply reply = ReadReply();
            // 251 is accepted like 250. A single refused recipient aborts the whole message.
            if (reply.Code != 250 && reply.Code != 251)
                throw ESmtpError(
                    QStringLiteral("RCPT TO <%1> refusé (%2 %3).").arg(to).arg(reply.Code).arg(reply.Text));
        }

        SendCommand(QStringLiteral("DATA"), QStringLiteral("DATA"));
        ExpectReply(354, QStringLiteral("DATA"));
    } catch (const ESmtpError &) {
        ResetTransaction();
        throw;
    }
    // Until the final dot is out the server holds no message: a failure up
    // to here sent nothing.
    FSocket->SendBytes(data);
    // The lone "." line ends the data. DotStuff made the text end with CR LF, so this dot stands
    // on its own line.
    FSocket->SendLine(QStringLiteral("."));
    const TReply reply = ReadDataEndReply();
    // A non-250 reply here is a definite refusal, so RSET prepares the session for the next
    // message. A reply that never comes is handled in ReadDataEndReply instead.
    if (reply.Code != 250) {
        ResetTransaction();
        throw ESmtpError(QStringLiteral("Envoi du message (DATA) : réponse SMTP inattendue (%1 %2).")
                             .arg(reply.Code)
                             .arg(reply.Text));
    }
}

TSmtpClient::TReply TSmtpClient::ReadDataEndReply()
{
    // TRestore's destructor puts ReplyMs back whether the function returns or throws, so the long
    // limit covers this one reply only.
    struct TRestore
    {
        TSchannelSocket &Socket;
        int Ms;
        ~TRestore() { Socket.SetLiveReceiveTimeout(Ms); }
    } restore{*FSocket, FTimeouts.ReplyMs};
    FSocket->SetLiveReceiveTimeout(FTimeouts.DataEndReplyMs);
    try {
        // An ESmtpError from ReadReply, such as a reply that is too long, is not caught here and
        // passes through unchanged.
        return ReadReply();
    } catch (const ENetworkErrorBase &e) {
        // No reset: the session is lost or the server is still busy with
        // the message, which it may deliver.
        throw ESmtpDeliveryUnknown(
            QStringLiteral("Le serveur n'a pas confirmé la réception du message après l'avoir reçu en entier (%1). "
                           "Le message a peut-être été remis : vérifiez auprès du destinataire ou dans le dossier "
                           "des éléments envoyés avant de l'envoyer à nouveau.")
                .arg(InnerErrorText(e.Message())));
    }
}

void TSmtpClient::ResetTransaction()
{
    // The code of the RSET reply is read but ignored, and any Exception raised by the attempt is
    // swallowed.
    try {
        SendCommand(QStringLiteral("RSET"), QStringLiteral("RSET"));
        ReadReply();
    } catch (const Exception &) {
        // The refusal being reported matters more than the reset's answer.
    }
}

void TSmtpClient::Disconnect()
{
    try {
        // The reply to QUIT is not awaited, and Close runs even when the send throws.
        FSocket->SendLine(QStringLiteral("QUIT"));
    } catch (const Exception &) {
        // The session is over either way.
    }
    FSocket->Close();
}
