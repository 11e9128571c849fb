#include "uSmtpClient.h"

#include "uClock.h"
#include "uOAuthClient.h"
#include "uPerfLog.h"

namespace {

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
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    text.replace("\n.", "\n..");
    if (text.startsWith('.'))
        text.prepend('.');
    text.replace("\n", "\r\n");
    if (!text.endsWith("\r\n"))
        text.append("\r\n");
    return text;
}

bool HasEightBit(const QByteArray &AData)
{
    for (const char c : AData) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    }
    return false;
}

bool StartsWithNoCase(const QByteArray &AText, const char *APrefix)
{
    const qsizetype n = qsizetype(qstrlen(APrefix));
    return AText.size() >= n && qstrnicmp(AText.constData(), APrefix, n) == 0;
}

// The lines of a header block, each with its own line end.
QList<QByteArray> HeaderLines(const QByteArray &AHead)
{
    QList<QByteArray> lines;
    qsizetype from = 0;
    while (from < AHead.size()) {
        qsizetype end = AHead.indexOf('\n', from);
        end = end < 0 ? AHead.size() : end + 1;
        lines.append(AHead.mid(from, end - from));
        from = end;
    }
    return lines;
}

// The unfolded value of a header field, '' when absent.
QByteArray HeaderField(const QList<QByteArray> &ALines, const char *AName)
{
    const QByteArray prefix = QByteArray(AName) + ':';
    for (qsizetype i = 0; i < ALines.size(); ++i) {
        if (!StartsWithNoCase(ALines[i], prefix.constData()))
            continue;
        QByteArray value = ALines[i].mid(prefix.size());
        for (qsizetype j = i + 1; j < ALines.size() && (ALines[j].startsWith(' ') || ALines[j].startsWith('\t')); ++j)
            value += ALines[j];
        value.replace("\r", "").replace("\n", "");
        return value.trimmed();
    }
    return QByteArray();
}

// A parameter of a structured field ("boundary" of a Content-Type).
QByteArray ParameterValue(const QByteArray &AField, const char *AName)
{
    const QByteArray lower = AField.toLower();
    const QByteArray key = QByteArray(AName) + '=';
    for (qsizetype at = lower.indexOf(key); at >= 0; at = lower.indexOf(key, at + 1)) {
        if (at > 0 && lower[at - 1] != ';' && lower[at - 1] != ' ' && lower[at - 1] != '\t')
            continue;
        qsizetype i = at + key.size();
        if (i < AField.size() && AField[i] == '"') {
            const qsizetype close = AField.indexOf('"', i + 1);
            return AField.mid(i + 1, close < 0 ? -1 : close - i - 1);
        }
        qsizetype end = i;
        while (end < AField.size() && AField[end] != ';' && AField[end] != ' ' && AField[end] != '\t')
            ++end;
        return AField.mid(i, end - i);
    }
    return QByteArray();
}

// Quoted-printable text (RFC 2045): line ends kept as CR LF, lines cut at 76
// characters with soft breaks, blanks before a line end encoded.
QByteArray QuotedPrintable(const QByteArray &ABody)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(ABody.size() * 3 / 2);
    qsizetype from = 0;
    while (from <= ABody.size()) {
        qsizetype end = ABody.indexOf('\n', from);
        const bool lastLine = end < 0;
        if (lastLine)
            end = ABody.size();
        qsizetype stop = end;
        if (stop > from && ABody[stop - 1] == '\r')
            --stop;
        int column = 0;
        for (qsizetype i = from; i < stop; ++i) {
            const unsigned char c = static_cast<unsigned char>(ABody[i]);
            const bool blankAtEnd = (c == ' ' || c == '\t') && i + 1 == stop;
            const bool literal = ((c >= 33 && c <= 126 && c != '=') || c == ' ' || c == '\t') && !blankAtEnd;
            const int width = literal ? 1 : 3;
            if (column + width > 75) {
                out += "=\r\n";
                column = 0;
            }
            if (literal) {
                out += char(c);
            } else {
                out += '=';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
            column += width;
        }
        if (lastLine)
            break;
        out += "\r\n";
        from = end + 1;
    }
    return out;
}

QByteArray SevenBitEntity(const QByteArray &AEntity, int ADepth)
{
    if (ADepth > 30 || !HasEightBit(AEntity))
        return AEntity;
    // Header block (each line with its line end), the blank line, the body.
    qsizetype headSize = -1, blankSize = 0;
    if (AEntity.startsWith("\r\n") || AEntity.startsWith('\n')) {
        headSize = 0;
        blankSize = AEntity.startsWith('\r') ? 2 : 1;
    } else {
        const qsizetype crlf = AEntity.indexOf("\r\n\r\n");
        const qsizetype lf = AEntity.indexOf("\n\n");
        if (crlf >= 0 && (lf < 0 || crlf + 1 <= lf)) {
            headSize = crlf + 2;
            blankSize = 2;
        } else if (lf >= 0) {
            headSize = lf + 1;
            blankSize = 1;
        }
    }
    if (headSize < 0)
        return AEntity;  // headers only
    const QByteArray head = AEntity.left(headSize);
    const QByteArray blank = AEntity.mid(headSize, blankSize);
    const QByteArray body = AEntity.mid(headSize + blankSize);
    QList<QByteArray> lines = HeaderLines(head);
    const QByteArray type = HeaderField(lines, "Content-Type");
    const QByteArray lowerType = type.toLower();
    const QByteArray encoding = HeaderField(lines, "Content-Transfer-Encoding").toLower();

    if (lowerType.startsWith("multipart/")) {
        const QByteArray boundary = ParameterValue(type, "boundary");
        if (boundary.isEmpty())
            return AEntity;
        const QByteArray delimiter = "--" + boundary;
        // Every part lies between the end of one delimiter line and the line
        // break before the next one.
        QList<QPair<qsizetype, qsizetype>> parts;
        qsizetype contentStart = -1;
        qsizetype from = 0;
        while (from < body.size()) {
            qsizetype end = body.indexOf('\n', from);
            end = end < 0 ? body.size() : end + 1;
            const QByteArray line = body.mid(from, end - from).trimmed();
            if (line == delimiter || line == delimiter + "--") {
                if (contentStart >= 0) {
                    qsizetype stop = from;
                    if (stop > contentStart && body[stop - 1] == '\n')
                        --stop;
                    if (stop > contentStart && body[stop - 1] == '\r')
                        --stop;
                    parts.append({contentStart, stop});
                }
                if (line != delimiter)
                    break;
                contentStart = end;
            }
            from = end;
        }
        QByteArray out = body;
        for (qsizetype k = parts.size() - 1; k >= 0; --k) {
            const auto [start, stop] = parts[k];
            out.replace(start, stop - start, SevenBitEntity(body.mid(start, stop - start), ADepth + 1));
        }
        return head + blank + out;
    }

    const bool identity = encoding.isEmpty() || encoding == "7bit" || encoding == "8bit";
    if (!identity || !HasEightBit(body))
        return AEntity;
    const QByteArray lineEnd = head.contains("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
    QByteArray newHead;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!StartsWithNoCase(lines[i], "Content-Transfer-Encoding:")) {
            newHead += lines[i];
            continue;
        }
        while (i + 1 < lines.size() && (lines[i + 1].startsWith(' ') || lines[i + 1].startsWith('\t')))
            ++i;
    }
    if (lowerType.startsWith("message/")) {
        // An attached message cannot be encoded; its own parts can.
        newHead += "Content-Transfer-Encoding: 7bit" + lineEnd;
        return newHead + blank + SevenBitEntity(body, ADepth + 1);
    }
    if (!lowerType.isEmpty() && !lowerType.startsWith("text/"))
        return AEntity;  // 8-bit data that is not text is left to the server
    newHead += "Content-Transfer-Encoding: quoted-printable" + lineEnd;
    return newHead + blank + QuotedPrintable(body);
}

} // namespace

QByteArray SevenBitMime(const QByteArray &AMime)
{
    return SevenBitEntity(AMime, 0);
}

bool IsValidSmtpMailbox(const QString &AAddress)
{
    if (AAddress.isEmpty())
        return false;
    for (QChar c : AAddress) {
        const char16_t u = c.unicode();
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
}

TSmtpClient::~TSmtpClient() = default;

void TSmtpClient::UseXOAuth2(const QString &AEmail, const QString &AAccessToken)
{
    FUseXOAuth2 = true;
    FOAuthEmail = AEmail;
    FOAuthAccessToken = AAccessToken;
}

void TSmtpClient::SendCommand(const QString &ALine, const QString &ATraceText)
{
    FSocket->Trace(QStringLiteral("SMTP > ") + ATraceText);
    FSocket->SendLine(ALine);
}

TSmtpClient::TReply TSmtpClient::ReadReply()
{
    TReply reply;
    auto isCode = [](const QString &s) {
        return s.size() >= 3 && s[0].isDigit() && s[1].isDigit() && s[2].isDigit() && s[0].unicode() < 128 &&
               s[1].unicode() < 128 && s[2].unicode() < 128;
    };
    for (;;) {
        const QString line = FSocket->ReceiveLine();
        FSocket->Trace(QStringLiteral("SMTP < ") + line);
        if (reply.Lines.size() >= kMaxReplyLines)
            throw ESmtpError(QStringLiteral("Réponse SMTP trop longue (plus de %1 lignes).").arg(kMaxReplyLines));
        reply.Lines.append(line);
        if (!isCode(line))
            continue;
        if (line.size() == 3) {
            reply.Code = line.toInt();
            return reply;
        }
        if (line[3] == u' ' || line[3] == u'\t') {
            reply.Code = line.left(3).toInt();
            reply.Text = line.mid(4);
            return reply;
        }
    }
}

TSmtpClient::TReply TSmtpClient::ExpectReply(int ACode, const QString &AContext)
{
    TReply reply = ReadReply();
    if (reply.Code != ACode)
        throw ESmtpError(QStringLiteral("%1 : réponse SMTP inattendue (%2 %3).").arg(AContext).arg(reply.Code).arg(reply.Text));
    return reply;
}

void TSmtpClient::SendEhlo()
{
    SendCommand(QStringLiteral("EHLO Tolvmel"), QStringLiteral("EHLO Tolvmel"));
    const TReply reply = ReadReply();
    FSupportsDsn = false;
    FSupports8BitMime = false;
    FAuthMechanisms.clear();
    for (const QString &line : reply.Lines) {
        const QString keyword = line.mid(4).trimmed();
        if (keyword.compare(QStringLiteral("DSN"), Qt::CaseInsensitive) == 0)
            FSupportsDsn = true;
        else if (keyword.compare(QStringLiteral("8BITMIME"), Qt::CaseInsensitive) == 0)
            FSupports8BitMime = true;
        else if (keyword.startsWith(QStringLiteral("AUTH "), Qt::CaseInsensitive)
                 || keyword.startsWith(QStringLiteral("AUTH="), Qt::CaseInsensitive))
            FAuthMechanisms += keyword.mid(5).toUpper().split(u' ', Qt::SkipEmptyParts);
    }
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
    if (FUseTls)
        FSocket->ConnectTls(FHost, FPort);
    else
        FSocket->Connect(FHost, FPort);

    const TReply greeting = ReadReply();
    if (greeting.Code != 220)
        throw ESmtpError(QStringLiteral("Salutation SMTP inattendue (%1 %2).").arg(greeting.Code).arg(greeting.Text));
    GlobalClock().SleepMs(300);
    SendEhlo();

    if (FUseStartTls && !FSocket->TlsActive()) {
        SendCommand(QStringLiteral("STARTTLS"), QStringLiteral("STARTTLS"));
        ExpectReply(220, QStringLiteral("STARTTLS"));
        FSocket->StartTls();
        SendEhlo();
    }

    if (FUseXOAuth2) {
        SendCommand(QStringLiteral("AUTH XOAUTH2 ") + BuildXOAuth2InitialResponse(FOAuthEmail, FOAuthAccessToken),
                    QStringLiteral("AUTH XOAUTH2 <jeton redigé>"));
        TReply reply = ReadReply();
        if (reply.Code == 334) {
            // The server's error details come as a challenge; an empty
            // answer ends the exchange with the final refusal.
            SendCommand(QString(), QString());
            reply = ReadReply();
            throw ESmtpError(QStringLiteral("AUTH XOAUTH2 refusé (%1 %2).").arg(reply.Code).arg(reply.Text));
        }
        if (reply.Code != 235)
            throw ESmtpError(QStringLiteral("AUTH XOAUTH2 refusé (%1 %2).").arg(reply.Code).arg(reply.Text));
    } else if (!FLogin.isEmpty()) {
        SignInWithPassword();
    }
}

void TSmtpClient::SignInWithPassword()
{
    // AUTH LOGIN unless the server names its mechanisms and LOGIN is not
    // among them while PLAIN is (the same credentials in one step).
    if (FAuthMechanisms.contains(QStringLiteral("PLAIN")) && !FAuthMechanisms.contains(QStringLiteral("LOGIN"))) {
        const QByteArray credentials = '\0' + FLogin.toUtf8() + '\0' + FPassword.toUtf8();
        SendCommand(QStringLiteral("AUTH PLAIN ") + QString::fromLatin1(credentials.toBase64()),
                    QStringLiteral("AUTH PLAIN <identifiants redigés>"));
        ExpectReply(235, QStringLiteral("AUTH PLAIN"));
        return;
    }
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
    if (AToAddresses.isEmpty())
        throw ESmtpError(QStringLiteral("Aucun destinataire."));
    if (!IsValidSmtpMailbox(AFromAddress))
        throw ESmtpError(QStringLiteral("Adresse de l'expéditeur invalide (caractères interdits)."));
    for (const QString &to : AToAddresses) {
        if (!IsValidSmtpMailbox(to)) {
            QString shown = to.left(60);
            shown.replace(u'\r', u' ').replace(u'\n', u' ');
            throw ESmtpError(QStringLiteral("Adresse de destinataire invalide (caractères interdits) : %1").arg(shown));
        }
    }

    const bool dsn = ARequestDeliveryNotice && FSupportsDsn;
    const bool eightBit = HasEightBit(AMimeBytes);
    QString mailParam = eightBit && FSupports8BitMime ? QStringLiteral(" BODY=8BITMIME") : QString();
    if (dsn)
        mailParam += QStringLiteral(" RET=HDRS");
    const QString rcptParam = dsn ? QStringLiteral(" NOTIFY=SUCCESS,FAILURE,DELAY") : QString();
    const QByteArray data = DotStuff(eightBit && !FSupports8BitMime ? SevenBitMime(AMimeBytes) : AMimeBytes);

    const QString mailFrom = QStringLiteral("MAIL FROM:<") + AFromAddress + QStringLiteral(">") + mailParam;
    SendCommand(mailFrom, mailFrom);
    ExpectReply(250, QStringLiteral("MAIL FROM"));

    try {
        for (const QString &to : AToAddresses) {
            const QString rcpt = QStringLiteral("RCPT TO:<") + to + QStringLiteral(">") + rcptParam;
            SendCommand(rcpt, rcpt);
            const TReply reply = ReadReply();
            if (reply.Code != 250 && reply.Code != 251)
                throw ESmtpError(
                    QStringLiteral("RCPT TO <%1> refusé (%2 %3).").arg(to).arg(reply.Code).arg(reply.Text));
        }

        SendCommand(QStringLiteral("DATA"), QStringLiteral("DATA"));
        ExpectReply(354, QStringLiteral("DATA"));
        FSocket->SendBytes(data);
        FSocket->SendLine(QStringLiteral("."));
        ExpectReply(250, QStringLiteral("Envoi du message (DATA)"));
    } catch (const ESmtpError &) {
        ResetTransaction();
        throw;
    }
}

void TSmtpClient::ResetTransaction()
{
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
        FSocket->SendLine(QStringLiteral("QUIT"));
    } catch (const Exception &) {
        // The session is over either way.
    }
    FSocket->Close();
}
