// The IMAP session: connecting and signing in, the command and response
// machinery (tags, trace, timing entries, literals, tagged completions),
// logging out and handing a connection over to another session object.

#include "uImapClient.h"

#include "uClock.h"
#include "uOAuthClient.h"
#include "uPerfLog.h"
#include "uSchannelSocket.h"
#include "uTextDecode.h"

#include <algorithm>
#include <limits>
#include <utility>

using uSchannelSocket::ENetworkError;

namespace {

// A literal larger than this is not a mail answer but a broken or hostile
// server: the read stops there instead of allocating what it announces.
constexpr qint64 kMaxLiteralBytes = 256LL * 1024 * 1024;

// Text after the tag and its space, leading spaces and control characters
// removed.
QString StatusText(const QString &ALine, const QString &ATag)
{
    // Starts just past the tag and its space, and skips every character at or below 32. Example:
    // "A0001   OK done" with tag "A0001" starts at index 6, skips to index 8 and gives "OK done".
    qsizetype i = ATag.size() + 1;
    while (i < ALine.size() && ALine.at(i).unicode() <= 32)
        ++i;
    return ALine.mid(i);
}

QString StatusWord(const QString &ALine, const QString &ATag)
{
    // The first word of the status text, or all of it when it has no space. Example: "A0001 NO
    // [AUTH] bad" gives "NO", which PerfEnd records as the result.
    const QString status = StatusText(ALine, ATag);
    const qsizetype space = status.indexOf(QLatin1Char(' '));
    return space < 0 ? status : status.left(space);
}

// A protocol line never carries a line break of its own.
QString OneLine(const QString &ACommand)
{
    // Removing CR and LF keeps a value from ending the command early and starting another protocol
    // line.
    QString line = ACommand;
    line.remove(QLatin1Char('\r'));
    line.remove(QLatin1Char('\n'));
    return line;
}

} // namespace

// ---------------------------------------------------------------------------
// Quoting

QString QuoteImapString(const QString &AValue)
{
    // Line breaks go first, because a quoted string cannot hold them. Backslashes are doubled
    // before quotes are escaped, so the backslashes added for quotes are not doubled again.
    // Example: say "hi" becomes "say \"hi\"".
    QString text = AValue;
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

bool IsOkCompletion(const QString &ALine, const QString &ATag)
{
    // The match is case-insensitive and looks only at the start of the status text.
    return StatusText(ALine, ATag).startsWith(QLatin1String("OK"), Qt::CaseInsensitive);
}

QString UnquoteImapString(const QString &AValue)
{
    // Only a value wrapped in double quotes is unescaped; anything else, including a lone quote
    // character, comes back unchanged.
    if (AValue.size() < 2 || !AValue.startsWith(QLatin1Char('"')) || !AValue.endsWith(QLatin1Char('"')))
        return AValue;
    QString text = AValue.mid(1, AValue.size() - 2);
    text.replace(QLatin1String("\\\""), QLatin1String("\""));
    text.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    return text;
}

QString QuoteLiteralText(const QString &AValue)
{
    // Works like QuoteImapString but keeps CR and LF. It rewrites a received literal as a quoted
    // string inside the joined response line, and literal text may hold line breaks.
    QString text = AValue;
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

qsizetype LiteralAnnouncement(const QString &ALine, qint64 &ASize)
{
    ASize = -1;
    if (!ALine.endsWith(QLatin1Char('}')))
        return -1;
    // Scans digits backwards from just before the closing brace. The result is the index of '{',
    // or -1 when the line does not end in {digits}.
    qsizetype i = ALine.size() - 2;
    while (i >= 0 && ALine.at(i).unicode() >= '0' && ALine.at(i).unicode() <= '9')
        --i;
    const qsizetype digits = ALine.size() - 2 - i;
    // digits < 1 rejects "{}", and i < 0 means no '{' comes before the digits.
    if (digits < 1 || i < 0 || ALine.at(i) != QLatin1Char('{'))
        return -1;
    bool ok = false;
    const qint64 size = QStringView(ALine).mid(i + 1, digits).toLongLong(&ok);
    // When the digits overflow a qint64, ASize stays -1 but the brace index is still returned;
    // ReadResponseLine then treats the line as plain.
    if (ok && size >= 0)
        ASize = size;
    return i;
}

// ---------------------------------------------------------------------------
// Construction

TImapClient::TImapClient(const QString &AHost, quint16 APort, bool AUseTls, bool AUseStartTls,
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

TImapClient::~TImapClient()
{
    FPreviewCache.clear();
    FSocket.reset();
}

QStringList TImapClient::DebugLog() const
{
    // Delegates to the socket, so after AdoptSessionFrom the log follows the socket that moved.
    return FSocket->DebugLog();
}

void TImapClient::SetSessionState(bool ALoggedIn, const QString &ASelectedFolder)
{
    // The status of the selected folder is marked unknown. Until a SELECT sets it again,
    // NoteMailboxNews ignores counts and EnsureFolderSelected reselects.
    FLoggedIn = ALoggedIn;
    FSelectedFolder = ASelectedFolder;
    FSelectedStatusKnown = false;
}

void TImapClient::ForgetSelectedFolder()
{
    // UIDVALIDITY is cleared too, so nothing from the previous folder is taken for the next one.
    FSelectedFolder.clear();
    FSelectedUidValidity.clear();
    FSelectedStatusKnown = false;
}

// ---------------------------------------------------------------------------
// Commands and answers

QString TImapClient::NextTag()
{
    ++FTagSeq;
    // Tags run A0001, A0002 and onwards. %.4d pads to at least four digits, so A9999 is followed
    // by A10000.
    return QString::asprintf("A%.4d", FTagSeq);
}

void TImapClient::SendCommand(const QString &ATag, const QString &ACommand)
{
    // Only the trace is redacted: LOGIN and AUTHENTICATE XOAUTH2 lines show fixed placeholders
    // while the real command is sent. PerfBegin keeps only the verb of ACommand.
    QString shown = ACommand;
    if (ACommand.startsWith(QLatin1String("LOGIN "), Qt::CaseInsensitive))
        shown = QStringLiteral("LOGIN <login> <mot de passe redigé>");
    else if (ACommand.startsWith(QLatin1String("AUTHENTICATE XOAUTH2 "), Qt::CaseInsensitive))
        shown = QStringLiteral("AUTHENTICATE XOAUTH2 <jeton redigé>");
    FSocket->Trace(QStringLiteral("IMAP > ") + ATag + QLatin1Char(' ') + OneLine(shown));
    PerfBegin(ATag, ACommand);
    try {
        FSocket->SendLine(ATag + QLatin1Char(' ') + OneLine(ACommand));
    } catch (const ENetworkError &) {
        // A failed send ends the pending timing entry and marks the session logged out before
        // rethrowing.
        NetworkFailed();
        throw;
    }
}

void TImapClient::NetworkFailed()
{
    // This must run inside a catch handler, because the bare throw below rethrows the exception in
    // flight. When no BYE was noted, it returns and the caller rethrows the original exception.
    // When a BYE was noted, the original is replaced by one quoting the server's text, and
    // FByeText is emptied so that text is reported once.
    FLoggedIn = false;
    PerfEnd(QStringLiteral("ERREUR reseau"));
    if (FByeText.isEmpty())
        return;
    // "Connection closed" says less than what the server said before closing.
    const QString bye = std::exchange(FByeText, QString());
    try {
        throw;
    } catch (const ENetworkError &e) {
        throw ENetworkError(QStringLiteral("Session IMAP fermée par le serveur : %1 (%2)").arg(bye, InnerErrorText(e.Message())));
    }
}

void TImapClient::NoteBye(const QString &ALine)
{
    // Keeps the text after "* BYE" for NetworkFailed; a later BYE overwrites an earlier one.
    if (ALine.startsWith(QLatin1String("* BYE"), Qt::CaseInsensitive))
        FByeText = ALine.mid(5).trimmed();
}

void TImapClient::NoteMailboxNews(const QString &ALine)
{
    // Tracks the selected folder's message count from untagged "* n EXISTS" and "* n EXPUNGE"
    // lines, but only once a status is known. Lines such as "* OK" fail the number parse and are
    // ignored.
    if (!FSelectedStatusKnown || !ALine.startsWith(QLatin1String("* ")))
        return;
    const qsizetype space = ALine.indexOf(QLatin1Char(' '), 2);
    if (space < 0)
        return;
    bool ok = false;
    const qint64 n = QStringView(ALine).mid(2, space - 2).toLongLong(&ok);
    if (!ok || n < 0)
        return;
    // The word after the number must be exactly EXISTS or EXPUNGE, so "* 5 FETCH ..." changes
    // nothing. EXISTS sets the count, clamped to qint32. EXPUNGE lowers it by one but never below
    // zero: a count of 10 and "* 3 EXPUNGE" give 9.
    const QStringView word = QStringView(ALine).mid(space + 1).trimmed();
    if (word.compare(QLatin1String("EXISTS"), Qt::CaseInsensitive) == 0)
        FSelectedStatus.ExistsCount = qint32(qMin<qint64>(n, std::numeric_limits<qint32>::max()));
    else if (word.compare(QLatin1String("EXPUNGE"), Qt::CaseInsensitive) == 0 && FSelectedStatus.ExistsCount > 0)
        --FSelectedStatus.ExistsCount;
}

QString TImapClient::ReadResponseLine()
{
    QString result;
    // Joins a response line and its literals into one string. Each {n} is replaced by the
    // literal's bytes, decoded to text and quoted, and reading continues with the next line of the
    // same response. Example: "* 1 FETCH (BODY[] {5}", then the 5 bytes hello, then ")" give * 1
    // FETCH (BODY[] "hello").
    for (;;) {
        const QString line = FSocket->ReceiveLine();
        qint64 size = -1;
        const qsizetype brace = LiteralAnnouncement(line, size);
        if (brace < 0 || size < 0) {
            // A line that carried no literal may be news of the selected folder.
            if (result.isEmpty())
                NoteMailboxNews(line);
            result += line;
            // NoteBye sees the whole joined response, not just its last piece.
            NoteBye(result);
            return result;
        }
        const QByteArray bytes = ReceiveLiteral(size);
        result += line.left(brace);
        result += QuoteLiteralText(DecodeTextBytes(bytes));
    }
}

QByteArray TImapClient::ReceiveLiteral(qint64 ASize)
{
    // Above the cap the connection is closed, because the unread bytes would otherwise be read as
    // the next lines. The cap also keeps the int conversion below within range.
    if (ASize > kMaxLiteralBytes) {
        // The rest of the stream can no longer be followed.
        FSocket->Close();
        throw ENetworkError(QStringLiteral("Réponse IMAP invalide : littéral de %1 octets annoncé.").arg(ASize));
    }
    return FSocket->ReceiveBytes(int(ASize));
}

bool TImapClient::IsTaggedLine(const QString &ALine, const QString &ATag)
{
    // The tag must be followed by a space and may match in either case; a line tagged A00012 does
    // not match tag A0001.
    if (ALine.size() <= ATag.size() || ALine.at(ATag.size()) != u' '
        || !ALine.startsWith(ATag, Qt::CaseInsensitive))
        return false;
    // When this is the tag being timed, its timing entry ends here with the status word, such as
    // OK, NO or BAD.
    if (!FPerfTag.isEmpty() && ATag == FPerfTag)
        PerfEnd(StatusWord(ALine, ATag));
    return true;
}

QStringList TImapClient::ReadTaggedResponse(const QString &ATag)
{
    // Collects untagged lines, without tracing them, until the completion with ATag arrives.
    // CAPABILITY lines and the completion, which may carry a capability code, both go to
    // NoteCapabilities. A completion other than OK throws EImapError.
    QStringList untagged;
    try {
        for (;;) {
            const QString line = ReadResponseLine();
            if (!IsTaggedLine(line, ATag)) {
                if (line.startsWith(QLatin1String("* CAPABILITY "), Qt::CaseInsensitive))
                    NoteCapabilities(line);
                untagged.append(line);
                continue;
            }
            FSocket->Trace(QStringLiteral("IMAP < ") + line);
            NoteCapabilities(line);
            if (!IsOkCompletion(line, ATag))
                throw EImapError(QStringLiteral("Commande IMAP refusée : %1").arg(line));
            return untagged;
        }
    } catch (const ENetworkError &) {
        NetworkFailed();
        throw;
    }
}

QString TImapClient::ReadCompletion(const QString &ATag)
{
    // Unlike ReadTaggedResponse, this drops untagged lines, returns the completion line itself and
    // passes nothing to NoteCapabilities. The trace is written after the catch, so a network error
    // leaves no completion in it.
    QString completion;
    try {
        for (;;) {
            const QString line = ReadResponseLine();
            if (IsTaggedLine(line, ATag)) {
                completion = line;
                break;
            }
        }
    } catch (const ENetworkError &) {
        NetworkFailed();
        throw;
    }
    FSocket->Trace(QStringLiteral("IMAP < ") + completion);
    if (!IsOkCompletion(completion, ATag))
        throw EImapError(QStringLiteral("Commande IMAP refusée : %1").arg(completion));
    return completion;
}

QStringList TImapClient::RunCommand(const QString &ACommand)
{
    const QString tag = NextTag();
    SendCommand(tag, ACommand);
    return ReadTaggedResponse(tag);
}

QStringList TImapClient::RunCommandWithLiterals(const QStringList &ATexts, const QList<QByteArray> &ALiterals)
{
    // ATexts must hold exactly one more piece than ALiterals: ATexts[0] comes first, then literal
    // k is followed by ATexts[k+1]. With no literal, only the first text is sent as an ordinary
    // command.
    if (ALiterals.isEmpty())
        return RunCommand(ATexts.value(0));
    const QString tag = NextTag();
    // Traced and timed as one line, each literal shown as a quoted string.
    QString shown;
    // The trace and timing label show each literal decoded as UTF-8 and quoted, not the bytes
    // sent.
    for (qsizetype k = 0; k < ATexts.size(); ++k) {
        shown += ATexts[k];
        if (k < ALiterals.size())
            shown += QuoteImapString(QString::fromUtf8(ALiterals[k]));
    }
    FSocket->Trace(QStringLiteral("IMAP > ") + tag + QLatin1Char(' ') + OneLine(shown));
    PerfBegin(tag, shown);
    auto announce = [&](qsizetype AIndex) -> QByteArray {
        QByteArray line = OneLine(ATexts[AIndex]).toUtf8();
        line += '{';
        line += QByteArray::number(ALiterals[AIndex].size());
        line += "}\r\n";
        return line;
    };
    QStringList untagged;
    try {
        // Each piece before a literal ends in {size}, and the literal is sent only after the
        // server's + go-ahead. Example: texts "UID SEARCH CHARSET UTF-8 SUBJECT " and "" with one
        // 5-byte literal send "A0007 UID SEARCH CHARSET UTF-8 SUBJECT {5}\r\n". After the +, the 5
        // bytes and "\r\n" follow.
        FSocket->SendBytes(tag.toUtf8() + ' ' + announce(0));
        for (qsizetype k = 0; k < ALiterals.size(); ++k) {
            // The server's go-ahead; untagged news may come first.
            for (;;) {
                const QString line = ReadResponseLine();
                if (line.startsWith(QLatin1Char('+')))
                    break;
                // A tagged line instead of + means the server refused before taking the literal,
                // so this throws without sending it.
                if (IsTaggedLine(line, tag)) {
                    FSocket->Trace(QStringLiteral("IMAP < ") + line);
                    throw EImapError(QStringLiteral("Commande IMAP refusée : %1").arg(line));
                }
                untagged.append(line);
            }
            QByteArray next = ALiterals[k];
            // The last literal is followed by the final text and CRLF, which ends the command. An
            // earlier literal is followed by the next announcement, which waits for its own
            // go-ahead.
            if (k + 1 == ALiterals.size()) {
                next += OneLine(ATexts[k + 1]).toUtf8();
                next += "\r\n";
            } else {
                next += announce(k + 1);
            }
            FSocket->SendBytes(next);
        }
    } catch (const ENetworkError &) {
        NetworkFailed();
        throw;
    }
    // Untagged lines received while waiting for go-aheads come before those read with the
    // completion.
    return untagged + ReadTaggedResponse(tag);
}

// ---------------------------------------------------------------------------
// Timing entries

void TImapClient::PerfBegin(const QString &ATag, const QString &ACommand)
{
    // The timing label is the first word, or two words for UID commands, as in "UID FETCH".
    // Starting a new entry overwrites one that was never ended. Commands that change mailbox
    // content also increment FModCount.
    const QStringList words = ACommand.split(QLatin1Char(' '));
    QString label = words.value(0);
    if (label.compare(QLatin1String("UID"), Qt::CaseInsensitive) == 0 && words.size() > 1)
        label = QStringLiteral("UID ") + words.at(1);
    FPerfVerb = label;
    FPerfTag = ATag;
    FPerfStart = PerfStart();
    static const char *const changing[] = {"UID STORE", "UID COPY", "EXPUNGE", "UID EXPUNGE", "APPEND"};
    for (const char *verb : changing) {
        if (label.compare(QLatin1String(verb), Qt::CaseInsensitive) == 0) {
            ++FModCount;
            break;
        }
    }
}

void TImapClient::PerfEnd(const QString &AResult)
{
    // Writes at most one entry per command: once FPerfTag is cleared, later calls from
    // IsTaggedLine or NetworkFailed write nothing.
    if (FPerfTag.isEmpty())
        return;
    PerfLogWrite(QStringLiteral("IMAP"), FPerfVerb, PerfTarget(), FPerfStart, AResult, -1);
    FPerfTag.clear();
}

QString TImapClient::PerfTarget() const
{
    // With XOAUTH2 the account shown is the OAuth address, otherwise the login, followed by the
    // host.
    return (FUseXOAuth2 ? FOAuthEmail : FLogin) + QLatin1Char(' ') + FHost;
}

// ---------------------------------------------------------------------------
// Signing in and out

void TImapClient::UseXOAuth2(const QString &AEmail, const QString &AAccessToken)
{
    FOAuthEmail = AEmail;
    FOAuthAccessToken = AAccessToken;
    // This takes effect on the next OpenSession, which then signs in with AUTHENTICATE XOAUTH2
    // instead of LOGIN.
    FUseXOAuth2 = true;
}

void TImapClient::Connect()
{
    const QString target = PerfTarget();
    // The whole of OpenSession is timed as one step, labelled with the target taken before
    // connecting.
    TimedStep(QStringLiteral("IMAP"), QStringLiteral("CONNEXION complete"), target, target, [this] { OpenSession(); });
}

void TImapClient::OpenSession()
{
    // Resets all per-connection state first, so a reconnect with the same object starts clean.
    FLoggedIn = false;
    ForgetSelectedFolder();
    FUidPlus = false;
    FUnselect = false;
    FByeText.clear();
    if (FUseTls)
        FSocket->ConnectTls(FHost, FPort);
    else
        FSocket->Connect(FHost, FPort);

    const QString greeting = FSocket->ReceiveLine();
    FSocket->Trace(QStringLiteral("IMAP < ") + greeting);
    const bool preauth = greeting.startsWith(QLatin1String("* PREAUTH"), Qt::CaseInsensitive);
    // Only a PREAUTH or OK greeting is accepted; any other greeting, a BYE included, throws.
    if (!preauth && !greeting.startsWith(QLatin1String("* OK"), Qt::CaseInsensitive))
        throw EImapError(QStringLiteral("Réponse initiale IMAP inattendue : %1").arg(greeting));
    NoteCapabilities(greeting);

    // A required STARTTLS is never skipped, not even after PREAUTH: a server
    // that cannot upgrade refuses it and the session stops there.
    if (FUseStartTls && !FSocket->TlsActive()) {
        // STARTTLS must complete with OK before the handshake starts; a refusal throws from
        // RunCommand.
        RunCommand(QStringLiteral("STARTTLS"));
        FSocket->StartTls();
        FUidPlus = false;  // what was announced in the clear does not count
        FUnselect = false;
    }

    GlobalClock().SleepMs(300);

    // A server that pre-authenticated the connection refuses a second sign-in.
    if (preauth) {
        FLoggedIn = true;
        return;
    }

    const QString tag = NextTag();
    if (FUseXOAuth2) {
        // The initial response goes on the AUTHENTICATE line itself, so no empty challenge is
        // awaited first.
        SendCommand(tag, QStringLiteral("AUTHENTICATE XOAUTH2 ")
                             + BuildXOAuth2InitialResponse(FOAuthEmail, FOAuthAccessToken));
        for (;;) {
            QString line;
            try {
                line = ReadResponseLine();
            } catch (const ENetworkError &) {
                NetworkFailed();
                throw;
            }
            // Every line of this exchange is traced, untagged ones included.
            FSocket->Trace(QStringLiteral("IMAP < ") + line);
            if (line.startsWith(QLatin1Char('+'))) {
                // The server's error challenge: an empty answer ends the exchange.
                try {
                    // After the empty answer, ReadTaggedResponse reads the completion and throws
                    // unless it is OK.
                    FSocket->SendLine(QString());
                } catch (const ENetworkError &) {
                    NetworkFailed();
                    throw;
                }
                ReadTaggedResponse(tag);
                break;
            }
            if (IsTaggedLine(line, tag)) {
                if (IsOkCompletion(line, tag)) {
                    NoteCapabilities(line);
                    break;
                }
                throw EImapError(QStringLiteral("Commande IMAP refusée : %1").arg(line));
            }
        }
    } else {
        // Both values are quoted; SendCommand keeps them out of the trace.
        SendCommand(tag, QStringLiteral("LOGIN ") + QuoteImapString(FLogin) + QLatin1Char(' ')
                             + QuoteImapString(FPassword));
        ReadTaggedResponse(tag);
    }
    FLoggedIn = true;
}

void TImapClient::Logout()
{
    // Does nothing unless signed in. Any std::exception from LOGOUT is swallowed, and the socket
    // is closed either way.
    if (!FLoggedIn)
        return;
    try {
        RunCommand(QStringLiteral("LOGOUT"));
    } catch (const std::exception &) {
        // The server's answer does not matter any more.
    }
    FLoggedIn = false;
    FSocket->Close();
}

void TImapClient::Noop()
{
    RunCommand(QStringLiteral("NOOP"));
}

TImapFolderStatus TImapClient::EnsureFolderSelected(const QString &AFolderName)
{
    // Reselects unless this folder is already selected with a known status. Otherwise a NOOP lets
    // untagged EXISTS and EXPUNGE lines update the cached count through NoteMailboxNews before
    // that count is returned.
    if (!FLoggedIn || !FSelectedStatusKnown || !IsSelected(AFolderName))
        return SelectFolder(AFolderName);
    Noop();
    return FSelectedStatus;
}

void TImapClient::AdoptSessionFrom(TImapClient &AOther)
{
    // Swaps the connection and its session state with AOther, so AOther receives this object's old
    // socket. FTagSeq moves with the socket, so tags keep rising on it. The XOAUTH2 settings are
    // copied, not swapped, while host, port, login and password stay as they are. Both pending
    // timing entries are dropped without being written.
    if (&AOther == this)
        return;
    std::swap(FSocket, AOther.FSocket);
    std::swap(FLoggedIn, AOther.FLoggedIn);
    std::swap(FSelectedFolder, AOther.FSelectedFolder);
    std::swap(FSelectedUidValidity, AOther.FSelectedUidValidity);
    std::swap(FSelectedStatus, AOther.FSelectedStatus);
    std::swap(FSelectedStatusKnown, AOther.FSelectedStatusKnown);
    std::swap(FTagSeq, AOther.FTagSeq);
    std::swap(FUidPlus, AOther.FUidPlus);
    std::swap(FUnselect, AOther.FUnselect);
    std::swap(FByeText, AOther.FByeText);
    FUseXOAuth2 = AOther.FUseXOAuth2;
    FOAuthEmail = AOther.FOAuthEmail;
    FOAuthAccessToken = AOther.FOAuthAccessToken;
    FPerfTag.clear();
    AOther.FPerfTag.clear();
}

// ---------------------------------------------------------------------------
// Searching

QStringList TImapClient::UidSearch(const QString &ACriteria)
{
    // The receive timeout is raised to 120 s for the search, and the previous value is restored
    // whether the command succeeds or throws.
    const int previous = FSocket->ReceiveTimeoutMs();
    FSocket->SetLiveReceiveTimeout(120000);
    QStringList texts;
    QList<QByteArray> literals;
    SearchCommandParts(ACriteria, texts, literals);
    QStringList lines;
    try {
        lines = RunCommandWithLiterals(texts, literals);
    } catch (...) {
        FSocket->SetLiveReceiveTimeout(previous);
        throw;
    }
    FSocket->SetLiveReceiveTimeout(previous);

    QStringList uids;
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        // Numbers from every "* SEARCH" line are collected, in the order received.
        if (!line.startsWith(QLatin1String("* SEARCH"), Qt::CaseInsensitive))
            continue;
        // Only the numbers: "(MODSEQ n)" may follow them.
        for (const QString &piece : line.mid(8).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // A piece with any non-digit, such as "(MODSEQ" or "123)", is skipped; SkipEmptyParts
            // leaves no empty piece.
            if (std::all_of(piece.cbegin(), piece.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
                uids.append(piece);
        }
    }
    return uids;
}
