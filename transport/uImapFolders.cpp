// Folder operations of the IMAP session: listing, the special folders,
// selecting and counting, creating, renaming and deleting.

#include "uImapClient.h"

#include <QRegularExpression>

namespace {

// Equal when the texts differ only in the case of ASCII letters.
bool SameTextAscii(const QString &A, const QString &B)
{
    // Texts of different lengths can never match, since the folding below maps each UTF-16 unit to
    // exactly one unit.
    if (A.size() != B.size())
        return false;
    for (qsizetype i = 0; i < A.size(); ++i) {
        ushort a = A.at(i).unicode();
        ushort b = B.at(i).unicode();
        // Only A to Z are folded, by adding 32. Every other unit, accented letters included, must
        // match exactly, so "SENT" equals "sent" but "ENVOYÉS" does not equal "Envoyés".
        if (a >= 'A' && a <= 'Z')
            a += 32;
        if (b >= 'A' && b <= 'Z')
            b += 32;
        if (a != b)
            return false;
    }
    return true;
}

// Leaf names that mark the sent folder. FindByLeaf walks folders in LIST order and tries every
// name for each folder, so the first matching folder wins, not the first listed name.
const char *const kSentNames[] = {"Envoyes", "Envoyés", "Sent", "Sent Items", "Sent Mail",
                                  "Messages envoyés", "INBOX.Sent"};
const char *const kTrashNames[] = {"Corbeille", "Trash", "Deleted Items", "Deleted Messages", "Bin",
                                   "INBOX.Trash"};
const char *const kJunkNames[] = {"Courrier indésirable", "Indesirables", "Indésirables", "Junk",
                                  "Junk E-mail", "Spam"};

// Gives the full server name of the first selectable folder whose last path component matches one
// of ANames, ignoring ASCII case, or '' when none does. NoSelect folders are skipped because they
// cannot hold messages.
template <size_t N>
QString FindByLeaf(const QList<TImapFolder> &AFolders, const char *const (&ANames)[N])
{
    for (const TImapFolder &folder : AFolders) {
        if (folder.NoSelect)
            continue;
        const QString leaf = LeafFolderName(folder);
        for (const char *name : ANames) {
            if (SameTextAscii(leaf, QString::fromUtf8(name)))
                return folder.Name;
        }
    }
    return QString();
}

// The first number captured by APattern in any of ALines, as text.
QString FirstCapture(const QStringList &ALines, const QRegularExpression &APattern)
{
    // Lines are tried in order and only capture group 1 of the first match counts. When no line
    // matches the result is '', which the callers' toInt or toLongLong turn into 0.
    for (const QString &line : ALines) {
        const auto m = APattern.match(line);
        if (m.hasMatch())
            return m.captured(1);
    }
    return QString();
}

} // namespace

// The name is decoded from modified UTF-7 before the delimiter is searched, so the split happens
// on the decoded text. For example, "INBOX.Sent" with delimiter "." gives "Sent". With no
// delimiter, or none in the name, the whole decoded name is the leaf.
QString LeafFolderName(const TImapFolder &AFolder)
{
    const QString decoded = TImapClient::ImapUtf7Decode(AFolder.Name);
    if (!AFolder.Delimiter.isEmpty()) {
        const qsizetype at = decoded.lastIndexOf(AFolder.Delimiter);
        if (at >= 0)
            return decoded.mid(at + AFolder.Delimiter.size());
    }
    return decoded;
}

QList<TImapFolder> TImapClient::ListFolders()
{
    // The three groups are the attribute list, the delimiter (NIL or a quoted string that may hold
    // backslash escapes) and everything after it as the name. Lines that do not match, such as the
    // tagged completion, are skipped.
    static const QRegularExpression listLine(
        QStringLiteral("^\\* LIST \\(([^)]*)\\)\\s+(NIL|\"(?:[^\"\\\\]|\\\\.)*\")\\s+(.+)$"),
        QRegularExpression::CaseInsensitiveOption);
    const QStringList lines = RunCommand(QStringLiteral("LIST \"\" \"*\""));
    QList<TImapFolder> folders;
    for (const QString &line : lines) {
        const auto m = listLine.match(line);
        if (!m.hasMatch())
            continue;
        TImapFolder folder;
        folder.Name = UnquoteImapString(m.captured(3));
        const QString delimiter = m.captured(2);
        // A NIL delimiter leaves Delimiter empty, so LeafFolderName then treats the whole name as
        // the leaf.
        if (delimiter.compare(QLatin1String("NIL"), Qt::CaseInsensitive) != 0)
            folder.Delimiter = UnquoteImapString(delimiter);
        // The attributes are upper-cased once so both flag tests ignore case. A flag is found
        // anywhere in the list text.
        const QString attributes = m.captured(1).toUpper();
        folder.NoSelect = attributes.contains(QLatin1String("\\NOSELECT"));
        folder.HasChildren = attributes.contains(QLatin1String("\\HASCHILDREN"));
        folders.append(folder);
    }
    return folders;
}

QString TImapClient::TrashFolderNameIn(const QList<TImapFolder> &AFolders)
{
    return FindByLeaf(AFolders, kTrashNames);
}

QString TImapClient::FindSentFolderName()
{
    return FindByLeaf(ListFolders(), kSentNames);
}

QString TImapClient::FindTrashFolderName()
{
    return TrashFolderNameIn(ListFolders());
}

QString TImapClient::FindJunkFolderName()
{
    return FindByLeaf(ListFolders(), kJunkNames);
}

TImapFolderStatus TImapClient::SelectFolder(const QString &AFolderName)
{
    // EXISTS and RECENT must fill a whole untagged line. UIDVALIDITY and UIDNEXT are response
    // codes found anywhere in a line, so "* OK [UIDNEXT 4392] Predicted next UID" gives 4392.
    static const QRegularExpression exists(QStringLiteral("^\\* (\\d+) EXISTS$"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression recent(QStringLiteral("^\\* (\\d+) RECENT$"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression validity(QStringLiteral("\\[UIDVALIDITY (\\d+)\\]"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression uidNext(QStringLiteral("\\[UIDNEXT (\\d+)\\]"),
                                            QRegularExpression::CaseInsensitiveOption);

    // After a failed SELECT the server has no folder selected: neither the
    // folder nor the status kept is that of a selected folder any more.
    FSelectedFolder.clear();
    FSelectedUidValidity.clear();
    FSelectedStatusKnown = false;
    const QStringList lines = RunCommand(QStringLiteral("SELECT ") + QuoteImapString(AFolderName));
    TImapFolderStatus status;
    for (const QString &line : lines) {
        QRegularExpressionMatch m;
        if ((m = exists.match(line)).hasMatch()) {
            bool ok = false;
            // A count that does not parse as int becomes 0.
            status.ExistsCount = m.captured(1).toInt(&ok);
            if (!ok)
                status.ExistsCount = 0;
        } else if ((m = recent.match(line)).hasMatch()) {
            bool ok = false;
            status.RecentCount = m.captured(1).toInt(&ok);
            if (!ok)
                status.RecentCount = 0;
        } else if ((m = validity.match(line)).hasMatch()) {
            // UIDVALIDITY is kept as its digits. If the reply has no such code it stays empty, and
            // SelectIfNeeded will then select again.
            status.UidValidity = m.captured(1);
        } else if ((m = uidNext.match(line)).hasMatch()) {
            bool ok = false;
            status.UidNext = m.captured(1).toLongLong(&ok);
            if (!ok)
                status.UidNext = 0;
        }
    }
    // The folder and its status are recorded only after every reply line has been read. A SELECT
    // that does not return here leaves the session with nothing selected.
    FSelectedFolder = AFolderName;
    FSelectedUidValidity = status.UidValidity;
    FSelectedStatus = status;
    FSelectedStatusKnown = true;
    return status;
}

qint32 TImapClient::GetUnseenCount(const QString &AFolderName)
{
    static const QRegularExpression unseen(QStringLiteral("\\(UNSEEN (\\d+)\\)"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QStringList lines =
        RunCommand(QStringLiteral("STATUS ") + QuoteImapString(AFolderName) + QStringLiteral(" (UNSEEN)"));
    // The STATUS reply carries "(UNSEEN n)". With no match the capture is '' and toInt gives 0.
    return FirstCapture(lines, unseen).toInt();
}

qint64 TImapClient::GetUidNext(const QString &AFolderName)
{
    static const QRegularExpression uidNext(QStringLiteral("\\(UIDNEXT (\\d+)\\)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QStringList lines =
        RunCommand(QStringLiteral("STATUS ") + QuoteImapString(AFolderName) + QStringLiteral(" (UIDNEXT)"));
    return FirstCapture(lines, uidNext).toLongLong();
}

qint32 TImapClient::GetUnseenCountFromUid(const QString &AFolderName, qint64 AFromUid)
{
    SelectFolder(AFolderName);
    // Any AFromUid of 0 or below is searched from 1.
    const qint64 from = qMax<qint64>(AFromUid, 1);
    // "n:*" also names the last message when n lies beyond it: only UIDs at
    // or above the one asked for are new.
    const QStringList uids = UidSearch(QStringLiteral("UID %1:* UNSEEN").arg(from));
    qint32 count = 0;
    for (const QString &uid : uids) {
        bool ok = false;
        const qint64 value = uid.toLongLong(&ok);
        // For example, asking from 50 in a folder whose highest UID is 40 makes the server return
        // 40 for "50:*". This test drops it, so the count is 0.
        if (ok && value >= from)
            ++count;
    }
    return count;
}

bool TImapClient::IsSelected(const QString &AFolderName) const
{
    // INBOX is case-insensitive in IMAP, so any ASCII-case spelling of it matches the selected
    // INBOX. All other names must match exactly.
    return SameTextAscii(AFolderName, QStringLiteral("INBOX")) ? SameTextAscii(FSelectedFolder, AFolderName)
                                                                : FSelectedFolder == AFolderName;
}

void TImapClient::SelectIfNeeded(const QString &AFolderName)
{
    // The folder is also selected again when its UIDVALIDITY is unknown, for example after a
    // SELECT whose reply gave none.
    if (!IsSelected(AFolderName) || FSelectedUidValidity.isEmpty())
        SelectFolder(AFolderName);
}

void TImapClient::CloseIfSelected(const QString &AFolderName)
{
    // Renaming or deleting the selected folder makes some servers end the
    // session right after their OK: the folder is closed first, and the
    // session stays usable with no folder selected.
    if (FSelectedFolder.isEmpty() || !IsSelected(AFolderName))
        return;
    // UNSELECT is used when FUnselect is set, otherwise CLOSE. CLOSE also expunges messages
    // flagged \Deleted. ForgetSelectedFolder then drops the recorded selection.
    RunCommand(FUnselect ? QStringLiteral("UNSELECT") : QStringLiteral("CLOSE"));
    ForgetSelectedFolder();
}

void TImapClient::CreateFolder(const QString &AFolderName)
{
    RunCommand(QStringLiteral("CREATE ") + QuoteImapString(AFolderName));
}

void TImapClient::RenameFolder(const QString &AOldName, const QString &ANewName)
{
    CloseIfSelected(AOldName);
    RunCommand(QStringLiteral("RENAME ") + QuoteImapString(AOldName) + QLatin1Char(' ')
               + QuoteImapString(ANewName));
}

void TImapClient::DeleteFolder(const QString &AFolderName)
{
    // Same order as RenameFolder: close the folder if it is selected, then delete it.
    CloseIfSelected(AFolderName);
    RunCommand(QStringLiteral("DELETE ") + QuoteImapString(AFolderName));
}
