// Message operations of the IMAP session on the selected folder: searching,
// raw message bytes, seen/flagged state and categories, copying, moving and
// deleting one message or many, and appending a message to a folder.

#include "uImapClient.h"

#include "uSchannelSocket.h"

#include <QRegularExpression>

using uSchannelSocket::ENetworkError;

namespace {

// UIDs per command of the bulk operations.
constexpr qsizetype kChunk = 200;

} // namespace

// ---------------------------------------------------------------------------
// Reading

void TImapClient::ReadRawResponse(QStringList &ASegments, QList<QByteArray> &ALiterals)
{
    // Reads one server response that may span several lines. A line that ends in a literal
    // announcement has the announcement cut off, and the announced number of raw bytes that follow
    // go to ALiterals; reading goes on until a line with no announcement. ASegments therefore
    // always ends up with one more entry than ALiterals. Example: "* 3 FETCH (BODY[] {5}", then 5
    // bytes, then ")" gives segments "* 3 FETCH (BODY[] " and ")" and one 5-byte literal.
    for (;;) {
        QString line = FSocket->ReceiveLine();
        qint64 size = -1;
        const qsizetype brace = LiteralAnnouncement(line, size);
        if (brace < 0 || size < 0) {
            // Only a response that is a single line is passed to NoteBye and NoteMailboxNews; a
            // segment that closes a multi-line response is not checked.
            if (ASegments.isEmpty()) {
                NoteBye(line);
                NoteMailboxNews(line);
            }
            ASegments.append(std::move(line));
            return;
        }
        line.truncate(brace);
        ASegments.append(std::move(line));
        ALiterals.append(ReceiveLiteral(size));
    }
}

// Returns true as soon as AResponse.Parse accepts an untagged response. It returns false, with the
// command's tagged line in ACompletion, once that line arrives. Untagged responses that do not
// parse are skipped.
bool TImapClient::ReadFetchResponse(const QString &ATag, QStringList &ASegments, QList<QByteArray> &ALiterals,
                                    TFetchResponse &AResponse, QString &ACompletion)
{
    for (;;) {
        // Each round starts empty so that the segments and literals passed to Parse belong to the
        // current response alone.
        ASegments.clear();
        ALiterals.clear();
        ReadRawResponse(ASegments, ALiterals);
        // first() always has an entry here, because ReadRawResponse appends a segment before each
        // of its returns.
        if (IsTaggedLine(ASegments.first(), ATag)) {
            ACompletion = ASegments.first();
            return false;
        }
        if (AResponse.Parse(ASegments, ALiterals))
            return true;
    }
}

// Takes the capability list either from a "* CAPABILITY " line or from a "[CAPABILITY ...]"
// response code. A line with neither returns before the flags are touched.
void TImapClient::NoteCapabilities(const QString &ALine)
{
    QStringView list;
    if (ALine.startsWith(QLatin1String("* CAPABILITY "), Qt::CaseInsensitive)) {
        // 13 is the length of "* CAPABILITY ", so the view starts at the first capability name.
        list = QStringView(ALine).mid(13);
    } else {
        // A response code right after the status word: "* OK [CAPABILITY ...]".
        const qsizetype open = ALine.indexOf(QLatin1String("[CAPABILITY "), 0, Qt::CaseInsensitive);
        if (open < 0 || open > 24)
            return;
        const qsizetype close = ALine.indexOf(QLatin1Char(']'), open);
        // 12 is the length of "[CAPABILITY ". With no closing bracket the list runs to the end of
        // the line. Example: "* OK [CAPABILITY IMAP4rev1 UIDPLUS] ready" gives "IMAP4rev1
        // UIDPLUS".
        list = QStringView(ALine).mid(open + 12, close < 0 ? -1 : close - open - 12);
    }
    // Both flags are reset before the scan, so a newer capability list that omits a word clears
    // what an older list had set.
    FUidPlus = false;
    FUnselect = false;
    for (const QStringView word : list.split(u' ', Qt::SkipEmptyParts)) {
        if (word.compare(u"UIDPLUS", Qt::CaseInsensitive) == 0)
            FUidPlus = true;
        else if (word.compare(u"UNSELECT", Qt::CaseInsensitive) == 0)
            FUnselect = true;
    }
}

// ---------------------------------------------------------------------------
// Searching

namespace {

bool HasNonAscii(QStringView AText)
{
    for (const QChar c : AText) {
        if (c.unicode() >= 128)
            return true;
    }
    return false;
}

} // namespace

// Splits the search into text pieces and literals for sending. ATexts always holds one more entry
// than ALiterals, and each literal is sent between ATexts[i] and ATexts[i+1]. Pure ASCII criteria
// give a single text and no literal. Example: SUBJECT "café" SEEN gives the texts "UID SEARCH
// CHARSET UTF-8 SUBJECT " and " SEEN", with a 5-byte UTF-8 literal between them.
void SearchCommandParts(const QString &ACriteria, QStringList &ATexts, QList<QByteArray> &ALiterals)
{
    ATexts.clear();
    ALiterals.clear();
    if (!HasNonAscii(ACriteria)) {
        ATexts.append(QStringLiteral("UID SEARCH ") + ACriteria);
        return;
    }
    // Servers read a quoted string as 7-bit text: without a charset some
    // answer no message at all for non-ASCII text instead of refusing it.
    QString text = QStringLiteral("UID SEARCH CHARSET UTF-8 ");
    // Closes the current text piece and queues the value as a literal. The literal carries the
    // bare value: the quotes and backslash escapes of a quoted string are not sent.
    auto literal = [&](const QString &AValue) {
        ATexts.append(text);
        ALiterals.append(AValue.toUtf8());
        text.clear();
    };
    const qsizetype n = ACriteria.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = ACriteria.at(i);
        if (c == u'"') {
            QString content;
            qsizetype j = i + 1;
            while (j < n && ACriteria.at(j) != u'"') {
                // A backslash makes the next character literal; a trailing lone backslash is kept
                // as it stands.
                if (ACriteria.at(j) == u'\\' && j + 1 < n)
                    ++j;
                content.append(ACriteria.at(j));
                ++j;
            }
            // Steps past the closing quote. The min keeps i at n when the quote is never closed,
            // so the rest of the line becomes the content.
            j = std::min(j + 1, n);
            if (HasNonAscii(content))
                literal(content);
            else
                text += QStringView(ACriteria).mid(i, j - i);
            i = j;
        } else if (c == u' ' || c == u'(' || c == u')') {
            text += c;
            ++i;
        } else {
            // An atom runs up to the next space, parenthesis or quote, so a keyword stuck to a
            // quote still splits at the quote.
            qsizetype j = i;
            while (j < n && ACriteria.at(j) != u' ' && ACriteria.at(j) != u'(' && ACriteria.at(j) != u')'
                   && ACriteria.at(j) != u'"')
                ++j;
            const QStringView atom = QStringView(ACriteria).mid(i, j - i);
            if (HasNonAscii(atom))
                literal(atom.toString());
            else
                text += atom;
            i = j;
        }
    }
    ATexts.append(text);
}

QStringList TImapClient::SearchTextUids(const QString &AQuery)
{
    return UidSearch(QStringLiteral("TEXT ") + QuoteImapString(AQuery));
}

QStringList TImapClient::SearchSubjectFromUids(const QString &AQuery)
{
    const QString quoted = QuoteImapString(AQuery);
    // The same quoted string feeds both keys, so a message matches when either its subject or its
    // sender contains the query.
    return UidSearch(QStringLiteral("OR SUBJECT ") + quoted + QStringLiteral(" FROM ") + quoted);
}

QStringList TImapClient::SearchUidsByCriteria(const QString &ACriteria)
{
    return UidSearch(ACriteria);
}

// True only for non-empty text made entirely of visible ASCII characters (0x21 to 0x7E), so the id
// holds no space, control or non-ASCII character.
bool IsPrintableAsciiId(const QString &AText)
{
    if (AText.isEmpty())
        return false;
    for (const QChar c : AText)
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return false;
    return true;
}

// Returns the UIDs in the selected folder whose Message-ID header search matches and whose size
// equals ASize exactly. It returns an empty list when the id is refused or the search finds
// nothing.
QStringList TImapClient::FindMessageCopies(const QString &AMessageId, qint64 ASize)
{
    if (!IsPrintableAsciiId(AMessageId))
        return {};
    const QStringList uids = UidSearch(QStringLiteral("HEADER Message-ID ") + QuoteImapString(AMessageId));
    if (uids.isEmpty())
        return {};
    // The search matches a part of the header: the size settles it.
    QStringList found;
    for (const TImapMessageHeader &h : FetchMessageHeadersLight(uids.join(QLatin1Char(','))))
        if (h.SizeBytes == ASize && uids.contains(h.Uid))
            found.append(h.Uid);
    return found;
}

bool TImapClient::MessageExists(const QString &AUid)
{
    // The UID must read as an unsigned number, and a leading '+' is refused as well. The command
    // then carries QString::number(wanted), so "007" is sent as 7.
    bool number = false;
    const qulonglong wanted = AUid.toULongLong(&number);
    if (!number || AUid.startsWith(QLatin1Char('+')))
        return false;
    // An expunge made by another connection reaches this one with its news.
    Noop();
    // A UID that is gone gives a completion and no FETCH response.
    static const QRegularExpression fetchUid(QStringLiteral("^\\*\\s+\\d+\\s+FETCH\\s+\\(.*\\bUID\\s+(\\d+)"),
                                             QRegularExpression::CaseInsensitiveOption);
    for (const QString &line : RunCommand(QStringLiteral("UID FETCH ") + QString::number(wanted)
                                          + QStringLiteral(" (UID)"))) {
        // The greedy ".*" makes the capture take the last "UID n" on the line. Only a FETCH line
        // for exactly this UID counts.
        const QRegularExpressionMatch match = fetchUid.match(line);
        if (match.hasMatch() && match.captured(1).toULongLong() == wanted)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Message bytes

QByteArray TImapClient::FetchMessageMimeBytes(const QString &AUid, const QString &ASection, qint32 AMaxBytes)
{
    // When AMaxBytes is 1 or more, only the first bytes of the section are asked for. Example:
    // 4096 on section "1" sends BODY.PEEK[1]<0.4096>. With zero or less the whole section is
    // fetched. BODY.PEEK leaves the \Seen flag unchanged.
    const QString range = AMaxBytes >= 1 ? QStringLiteral("<0.%1>").arg(AMaxBytes) : QString();
    // One UID FETCH; false with the server's final line when it sent no content.
    const auto fetch = [&](QByteArray &AContent, QString &AFinalLine) -> bool {
        // Returns true only after a BODY[ item that carries content. Responses for another UID, or
        // responses without a BODY[ item, are skipped.
        const QString tag = NextTag();
        SendCommand(tag, QStringLiteral("UID FETCH ") + AUid + QStringLiteral(" (BODY.PEEK[") + ASection
                             + QStringLiteral("]") + range + QStringLiteral(")"));
        try {
            TFetchResponse response;
            QStringList segments;
            QList<QByteArray> literals;
            for (;;) {
                if (!ReadFetchResponse(tag, segments, literals, response, AFinalLine))
                    return false;
                // Another message's news (flags changed elsewhere) is not the answer.
                const TFetchResponse::TItem *uidItem = response.Find(QLatin1String("UID"));
                // A response with no UID item is not skipped by this test; only a UID that differs
                // excludes it.
                if (uidItem && response.TokenText(uidItem->First) != AUid)
                    continue;
                const TFetchResponse::TItem *bodyItem = response.Find(QLatin1String("BODY["), true);
                if (!bodyItem)
                    continue;
                bool found = false;
                AContent = response.ValueBytes(*bodyItem, found);
                if (found)
                    break;
            }
        } catch (const ENetworkError &) {
            // Only network errors get NetworkFailed before being rethrown; other exceptions pass
            // through unchanged.
            NetworkFailed();
            throw;
        }
        // The content arrives before the tagged line. The rest of the response must be read here,
        // or the next command would read it as its own answer.
        ReadTaggedResponse(tag);
        return true;
    };
    QByteArray content;
    QString finalLine;
    if (fetch(content, finalLine))
        return content;
    // A message delivered after the folder was selected stays outside this
    // session's view until the server is asked for news; ask, and try once more.
    Noop();
    if (fetch(content, finalLine))
        return content;
    // Both tries gave no content; the message carries the last final line received.
    throw EImapError(QStringLiteral("FETCH UID %1 : aucun contenu reçu (%2)").arg(AUid, finalLine));
}

// ---------------------------------------------------------------------------
// Flags and categories

void TImapClient::SetSeen(const QString &AUid, bool AValue)
{
    // +FLAGS adds the flag and -FLAGS removes it, leaving other flags alone. Example:
    // SetSeen("42", true) sends UID STORE 42 +FLAGS (\Seen).
    RunCommand(QStringLiteral("UID STORE %1 %2 (\\Seen)")
                   .arg(AUid, AValue ? QLatin1String("+FLAGS") : QLatin1String("-FLAGS")));
}

void TImapClient::SetFlagged(const QString &AUid, bool AValue)
{
    RunCommand(QStringLiteral("UID STORE %1 %2 (\\Flagged)")
                   .arg(AUid, AValue ? QLatin1String("+FLAGS") : QLatin1String("-FLAGS")));
}

void TImapClient::SetCategoryKeyword(const QString &AUid, const QString &ACategoryName, bool AValue)
{
    const QString keyword = EncodeCategoryKeyword(ACategoryName);
    // A category that encodes to an empty keyword sends no command at all.
    if (keyword.isEmpty())
        return;
    RunCommand(QStringLiteral("UID STORE %1 %2 (%3)")
                   .arg(AUid, AValue ? QLatin1String("+FLAGS") : QLatin1String("-FLAGS"), keyword));
}

// ---------------------------------------------------------------------------
// Copying, moving, deleting

QString TImapClient::CopyUidSetGetTagged(const QString &AUidSet, const QString &ADestFolder)
{
    const QString tag = NextTag();
    SendCommand(tag, QStringLiteral("UID COPY ") + AUidSet + QLatin1Char(' ') + QuoteImapString(ADestFolder));
    // The whole tagged completion line is returned, so that callers can read its COPYUID response
    // code.
    return ReadCompletion(tag);
}

QString TImapClient::CopyMessageGetUid(const QString &AUid, const QString &ADestFolder)
{
    // Matches only single numbers, as a one-message copy gives: "[COPYUID 123 42 77]" yields "77".
    // Without the code in the completion the result is empty.
    static const QRegularExpression copyUid(QStringLiteral("\\[COPYUID \\d+ \\d+ (\\d+)\\]"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QString completion = CopyUidSetGetTagged(AUid, ADestFolder);
    const QRegularExpressionMatch match = copyUid.match(completion);
    return match.hasMatch() ? match.captured(1) : QString();
}

void TImapClient::CopyMessage(const QString &AUid, const QString &ADestFolder)
{
    CopyMessageGetUid(AUid, ADestFolder);
}

QString TImapClient::MoveMessageGetUid(const QString &AUid, const QString &ADestFolder)
{
    // The original is marked deleted and expunged only after the copy command has completed. This
    // happens even when the new UID is empty.
    const QString uid = CopyMessageGetUid(AUid, ADestFolder);
    DeleteMessage(AUid, true);
    return uid;
}

void TImapClient::MoveMessage(const QString &AUid, const QString &ADestFolder)
{
    MoveMessageGetUid(AUid, ADestFolder);
}

void TImapClient::ExpungeDeleted(const QString &AUidSet)
{
    // With UIDPLUS only the given UIDs are expunged. Otherwise plain EXPUNGE removes every message
    // in the folder that is marked \Deleted, whoever marked it.
    if (FUidPlus)
        RunCommand(QStringLiteral("UID EXPUNGE ") + AUidSet);
    else
        RunCommand(QStringLiteral("EXPUNGE"));
}

void TImapClient::DeleteMessage(const QString &AUid, bool AExpunge)
{
    RunCommand(QStringLiteral("UID STORE ") + AUid + QStringLiteral(" +FLAGS (\\Deleted)"));
    if (AExpunge)
        ExpungeDeleted(AUid);
}

void TImapClient::DeleteMessages(const QStringList &AUids, bool AExpunge)
{
    QStringList sets;
    // Marks the UIDs in chunks of kChunk. Example: 450 UIDs give sets of 200, 200 and 50.
    for (qsizetype from = 0; from < AUids.size(); from += kChunk) {
        const QString set = UidSetFromStrings(AUids, from, std::min(kChunk, AUids.size() - from));
        RunCommand(QStringLiteral("UID STORE ") + set + QStringLiteral(" +FLAGS (\\Deleted)"));
        sets.append(set);
    }
    // An empty list sends no command. Without AExpunge the messages stay marked but present.
    if (!AExpunge || AUids.isEmpty())
        return;
    // With UIDPLUS each chunk set is expunged separately; without it a single EXPUNGE covers them
    // all.
    if (FUidPlus) {
        for (const QString &set : sets)
            ExpungeDeleted(set);
    } else {
        RunCommand(QStringLiteral("EXPUNGE"));
    }
}

QStringList TImapClient::MoveMessagesGetUids(const QStringList &AUids, const QString &ADestFolder)
{
    // Captures the source and target UID sets, which may be ranges or lists such as 4:6,9.
    static const QRegularExpression copyUid(QStringLiteral("\\[COPYUID \\d+ ([\\d:,]+) ([\\d:,]+)\\]"),
                                            QRegularExpression::CaseInsensitiveOption);
    QStringList result;
    // The result has the same length and order as AUids; an entry stays empty when no mapping
    // names that UID.
    result.reserve(AUids.size());
    for (qsizetype i = 0; i < AUids.size(); ++i)
        result.append(QString());

    for (qsizetype from = 0; from < AUids.size(); from += kChunk) {
        const qsizetype count = std::min(kChunk, AUids.size() - from);
        const QString set = UidSetFromStrings(AUids, from, count);
        const QString completion = CopyUidSetGetTagged(set, ADestFolder);
        const QRegularExpressionMatch match = copyUid.match(completion);
        if (match.hasMatch()) {
            QList<qint64> sources, targets;
            // A mapping that names more messages than were copied is not
            // the answer to this copy.
            if (ExpandUidSet(match.captured(1), sources, count) && ExpandUidSet(match.captured(2), targets, count)
                && sources.size() == targets.size()) {
                QHash<qint64, qint64> map;
                for (qsizetype k = 0; k < sources.size(); ++k)
                    map.insert(sources[k], targets[k]);
                for (qsizetype k = from; k < from + count; ++k) {
                    bool ok = false;
                    // Each input UID is trimmed and parsed, so " 5" still finds the mapping for 5.
                    const qint64 uid = AUids[k].trimmed().toLongLong(&ok);
                    const auto found = ok ? map.constFind(uid) : map.constEnd();
                    if (found != map.constEnd())
                        result[k] = QString::number(*found);
                }
            }
        }
        // The chunk is marked and expunged whether or not a mapping was read, so its messages
        // leave the folder either way.
        RunCommand(QStringLiteral("UID STORE ") + set + QStringLiteral(" +FLAGS (\\Deleted)"));
        ExpungeDeleted(set);
    }
    return result;
}

// ---------------------------------------------------------------------------
// Appending

QString TImapClient::AppendMessage(const QString &AFolderName, const QByteArray &AMimeBytes, bool ASeenFlag,
                                   const QString &AInternalDate)
{
    // Captures the new UID from "[APPENDUID validity uid]"; the result is empty when the
    // completion lacks that code.
    static const QRegularExpression appendUid(QStringLiteral("\\[APPENDUID \\d+ (\\d+)\\]"),
                                              QRegularExpression::CaseInsensitiveOption);
    const QString tag = NextTag();
    QString command = QStringLiteral("APPEND ") + QuoteImapString(AFolderName);
    if (ASeenFlag)
        command += QStringLiteral(" (\\Seen)");
    if (!AInternalDate.isEmpty())
        command += QLatin1Char(' ') + QuoteImapString(AInternalDate);
    // The announcement gives the byte count of AMimeBytes, not its character count. The server
    // must answer "+" before those bytes are sent.
    command += QStringLiteral(" {%1}").arg(AMimeBytes.size());
    const QString line = tag + QLatin1Char(' ') + command;

    // The command is traced and sent here, not through SendCommand, because the message bytes must
    // wait for the server's continuation.
    FSocket->Trace(QStringLiteral("IMAP > ") + line);
    PerfBegin(tag, command);
    try {
        FSocket->SendLine(line);
        // Untagged news (EXISTS, EXPUNGE, alerts) may come before the "+".
        QString answer;
        for (;;) {
            answer = ReadResponseLine();
            FSocket->Trace(QStringLiteral("IMAP < ") + answer);
            if (!answer.startsWith(QLatin1String("* ")))
                break;
        }
        // Any other line, such as the tagged refusal, ends the append before the message bytes are
        // sent. The performance record is closed with REFUSE first.
        if (answer.isEmpty() || !answer.startsWith(QLatin1Char('+'))) {
            PerfEnd(QStringLiteral("REFUSE"));
            throw EImapError(QStringLiteral("APPEND refusé avant envoi des données : %1").arg(answer));
        }
        // The message and the line end in one write: a separate small write
        // would wait for the server to acknowledge the message first.
        FSocket->SendBytes(AMimeBytes + QByteArrayLiteral("\r\n"));
    } catch (const ENetworkError &) {
        NetworkFailed();
        throw;
    }
    // Read after the bytes: the completion carries the APPENDUID code when the server gives one.
    const QString completion = ReadCompletion(tag);
    const QRegularExpressionMatch match = appendUid.match(completion);
    return match.hasMatch() ? match.captured(1) : QString();
}
