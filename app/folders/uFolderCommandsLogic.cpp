/*
 * Pure helpers behind the folder commands. They build IMAP folder names with the server delimiter
 * (new child, rename, drop target) and test whether one folder lies at or below another. They pick
 * a folder's subtree or direct child levels out of a listed folder set and order names children
 * first. They split a message's folder path into display levels and cap message search pages. They
 * write and read the JSON record of an interrupted copy or move between accounts, and build its
 * French log line. Callers chain them: ImapFolderSubtree, then FolderNames, then BottomUpOrder
 * gives a deletion order with children before parents.
 */
#include "uFolderCommandsLogic.h"

#include "uImapClient.h"
#include "uJsonUtils.h"

#include <QHash>

#include <algorithm>

namespace {

// Lowercases only ASCII A to Z, by adding 32, and leaves every other character unchanged, so
// comparisons ignore ASCII case without locale rules: "INBOX" becomes "inbox" but "É" stays.
QString FoldAscii(const QString &AText)
{
    QString out = AText;
    for (QChar &c : out)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    return out;
}

bool StartsWithFolded(const QString &AText, const QString &APrefix)
{
    return FoldAscii(AText).startsWith(FoldAscii(APrefix));
}

} // namespace

// Any non-empty delimiter is returned as it is; only an empty one becomes ".".
QString EffectiveDelimiter(const QString &ADelimiter)
{
    return ADelimiter.isEmpty() ? QStringLiteral(".") : ADelimiter;
}

// With an empty delimiter no name is ever refused.
bool NameHoldsDelimiter(const QString &AName, const QString &ADelimiter)
{
    return !ADelimiter.isEmpty() && AName.contains(ADelimiter);
}

QString DelimiterRefusalText(const QString &ADelimiter)
{
    return QStringLiteral("Le nom du dossier ne peut pas contenir le caractère « %1 ».").arg(ADelimiter);
}

QString ImapChildName(const QString &AParentId, const QString &ADelimiter, const QString &AName)
{
    const QString encoded = TImapClient::ImapUtf7Encode(AName);
    return AParentId.isEmpty() ? encoded : AParentId + ADelimiter + encoded;
}

// p < 1 covers both a missing delimiter and one at position 0, and in both cases only the encoded
// name is returned. For example, "INBOX.Old" with "." and "New" gives p = 5 and "INBOX.New", while
// "Old" gives "New".
QString ImapRenamedName(const QString &AId, const QString &ADelimiter, const QString &ANewName)
{
    const QString encoded = TImapClient::ImapUtf7Encode(ANewName);
    const qsizetype p = ADelimiter.isEmpty() ? -1 : AId.lastIndexOf(ADelimiter);
    if (p < 1)
        return encoded;
    return AId.left(p + ADelimiter.size()) + encoded;
}

// Only the dragged folder's last level, kept in its stored encoding, is appended to the target, so
// "INBOX.A.B" dropped on "Archive" with "." gives "Archive.B".
QString ImapDroppedName(const QString &ADraggedId, const QString &ATargetId, const QString &ADelimiter)
{
    const qsizetype p = ADelimiter.isEmpty() ? -1 : ADraggedId.lastIndexOf(ADelimiter);
    const QString leaf = p < 0 ? ADraggedId : ADraggedId.mid(p + ADelimiter.size());
    return ATargetId + ADelimiter + leaf;
}

// The delimiter is added to both sides so that a sibling sharing a prefix does not match:
// "INBOX.Ab." does not start with "INBOX.A.", while the folder itself and its descendants do.
// ASCII case is ignored.
bool ImapIsSameOrBelow(const QString &ADraggedId, const QString &ATargetId, const QString &ADelimiter)
{
    return StartsWithFolded(ATargetId + ADelimiter, ADraggedId + ADelimiter);
}

// The folder comes first, then its descendants in list order. If the folder is not listed, it is a
// default entry with only its name; if it is listed more than once, the last match wins. Entries
// with an empty delimiter are never taken as descendants.
QList<TImapFolder> ImapFolderSubtree(const QString &AName, const QList<TImapFolder> &AFolders)
{
    QList<TImapFolder> out;
    TImapFolder self;
    self.Name = AName;
    for (const TImapFolder &f : AFolders)
        if (f.Name == AName)
            self = f;
    out.append(self);
    for (const TImapFolder &f : AFolders)
        if (!f.Delimiter.isEmpty() && f.Name.startsWith(AName + f.Delimiter))
            out.append(f);
    return out;
}

QStringList FolderNames(const QList<TImapFolder> &AFolders)
{
    QStringList names;
    for (const TImapFolder &f : AFolders)
        names << f.Name;
    return names;
}

// A child's name extends its parent's, so sorting longest first puts children before parents:
// "A.B.C", "A.B", "A". The stable sort keeps equal lengths in their input order.
QStringList BottomUpOrder(QStringList ANames)
{
    std::stable_sort(ANames.begin(), ANames.end(),
                     [](const QString &A, const QString &B) { return A.size() > B.size(); });
    return ANames;
}

// Gives one entry per direct child level even when only deeper folders are listed. For example,
// parent "A" with only "A.B.C" yields "A.B", which is unselectable because cut >= 0. A level is
// selectable only if it is itself listed without NoSelect. Repeated levels are merged by OR-ing
// their selectability.
QList<TImapChildLevel> ImapChildLevels(const QString &AParent, const QList<TImapFolder> &AFolders)
{
    QList<TImapChildLevel> out;
    QHash<QString, qsizetype> at;
    for (const TImapFolder &f : AFolders) {
        if (f.Delimiter.isEmpty() || !f.Name.startsWith(AParent + f.Delimiter))
            continue;
        const QString rest = f.Name.mid(AParent.size() + f.Delimiter.size());
        if (rest.isEmpty())
            continue;
        const qsizetype cut = rest.indexOf(f.Delimiter);
        const QString level = cut < 0 ? rest : rest.left(cut);
        const QString name = AParent + f.Delimiter + level;
        const bool selectable = cut < 0 && !f.NoSelect;
        if (auto it = at.find(name); it != at.end()) {
            out[*it].Selectable = out[*it].Selectable || selectable;
            continue;
        }
        at.insert(name, out.size());
        out.append({name, TImapClient::ImapUtf7Decode(level), selectable});
    }
    return out;
}

// NoSelect folders are never reported as not copied.
QStringList ImapFoldersNotCopied(const QList<TImapFolder> &ASubtree, const QSet<QString> &ACopied)
{
    QStringList missing;
    for (const TImapFolder &f : ASubtree)
        if (!f.NoSelect && !ACopied.contains(f.Name))
            missing << f.Name;
    return missing;
}

// ---- Folder path of a message ----

QStringList DropMailboxRootNames(const QStringList &ANames)
{
    // Each name is compared with ASCII-only case folding, so "TOP OF INFORMATION STORE" is also
    // dropped.
    static const QStringList roots = {QStringLiteral("Top of Information Store"),
                                      QStringLiteral("Haut de la banque d'informations")};
    QStringList out;
    for (const QString &n : ANames) {
        bool root = false;
        for (const QString &r : roots)
            root = root || FoldAscii(n) == FoldAscii(r);
        if (!root)
            out << n;
    }
    return out;
}

// Splits on '/' after decoding, whatever the server's delimiter is.
QStringList ImapPathLevels(const QString &AFolderName)
{
    return TImapClient::ImapUtf7Decode(AFolderName).split(QLatin1Char('/'));
}

QString FolderPathText(const QString &AAddress, const QStringList &ALevels)
{
    QString path = AAddress;
    for (const QString &l : ALevels)
        if (!l.isEmpty())
            path += QLatin1Char('/') + l;
    return path;
}

// A non-positive page size counts as 1, and the limit never falls below 20: a size of 50 gives
// 200, and a size of 1000 gives 20.
int FindMessagePageLimit(int APageSize)
{
    const int size = APageSize > 0 ? APageSize : 1;
    return std::max(20, 10000 / size);
}

// ---- A tree copy between accounts in progress ----

QString FolderTransferRecordText(const TFolderTransferRecord &ARecord)
{
    TJson o = TJson::object();
    o["action"] = ARecord.Copy ? "copy" : "move";
    o["folder"] = ARecord.Folder.toStdString();
    o["source"] = ARecord.SourceAccount.toStdString();
    o["destFolder"] = ARecord.DestFolder.toStdString();
    o["dest"] = ARecord.DestAccount.toStdString();
    // The start time is stored in UTC in ISO form, so ReadFolderTransferRecord can parse it back.
    o["started"] = ARecord.Started.toUTC().toString(Qt::ISODate).toStdString();
    return QString::fromStdString(o.dump(-1, ' ', true));
}

bool ReadFolderTransferRecord(const QString &AText, TFolderTransferRecord &ARecord)
{
    // Returns false for blank text, unparsable JSON, a non-object, or an empty folder. Missing
    // fields read as empty, and any action other than "copy" reads as a move.
    if (AText.trimmed().isEmpty())
        return false;
    TJson o;
    try {
        o = ParseJson(AText.toUtf8());
    } catch (...) {
        return false;
    }
    if (!o.is_object())
        return false;
    ARecord.Copy = JsonStr(o, QStringLiteral("action"), QString()) == QLatin1String("copy");
    ARecord.Folder = JsonStr(o, QStringLiteral("folder"), QString());
    ARecord.SourceAccount = JsonStr(o, QStringLiteral("source"), QString());
    ARecord.DestFolder = JsonStr(o, QStringLiteral("destFolder"), QString());
    ARecord.DestAccount = JsonStr(o, QStringLiteral("dest"), QString());
    // An absent or unparsable date leaves Started invalid, and InterruptedFolderTransferLine then
    // omits the date.
    ARecord.Started = QDateTime::fromString(JsonStr(o, QStringLiteral("started"), QString()), Qt::ISODate);
    return !ARecord.Folder.isEmpty();
}

QString InterruptedFolderTransferLine(const TFolderTransferRecord &ARecord)
{
    // The date is shown in local time. The " le …" part is dropped when Started is invalid, so %6
    // becomes empty.
    const QString when = ARecord.Started.isValid()
                             ? QStringLiteral(" le ") + ARecord.Started.toLocalTime().toString(QStringLiteral("dd/MM/yyyy - HH:mm:ss"))
                             : QString();
    return QStringLiteral("%1 du dossier \"%2\" (%3) vers \"%4\" (%5) interrompu%6 : la destination peut en contenir "
                          "une copie partielle, le dossier source est conservé. Relancez %7 pour %8 : les messages déjà "
                          "copiés ne sont pas recopiés.")
        .arg(ARecord.Copy ? QStringLiteral("Copie") : QStringLiteral("Déplacement"), ARecord.Folder,
             ARecord.SourceAccount, ARecord.DestFolder, ARecord.DestAccount, when,
             ARecord.Copy ? QStringLiteral("la même copie") : QStringLiteral("le même déplacement"),
             ARecord.Copy ? QStringLiteral("la terminer") : QStringLiteral("le terminer"));
}

QString AlreadyThereSuffix(int AAlreadyThere)
{
    // A count of zero or less gives an empty suffix.
    return AAlreadyThere > 0 ? QStringLiteral(" (%1 déjà présent(s) à la destination)").arg(AAlreadyThere) : QString();
}
