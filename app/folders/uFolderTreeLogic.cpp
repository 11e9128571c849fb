/*
 * Widget-free helpers for the folder tree: the node caption, the conversion of a flat IMAP folder
 * list into nodes that point to their parent by index, and the list of expanded folder ids
 * compared without ASCII case.
 */
#include "uFolderTreeLogic.h"

#include "uDataStore.h"
#include "uImapClient.h"

#include <QHash>

#include <algorithm>

namespace {

// Only A–Z are folded; accented and other letters compare by their UTF-16 code unit.
char16_t FoldAscii(QChar AChar)
{
    const char16_t c = AChar.unicode();
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

// When one name is a prefix of the other, the shorter sorts first, so "INBOX" comes before
// "inbox.Sent".
bool LessIgnoringAsciiCase(const QString &A, const QString &B)
{
    const qsizetype n = std::min(A.size(), B.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t a = FoldAscii(A.at(i)), b = FoldAscii(B.at(i));
        if (a != b)
            return a < b;
    }
    return A.size() < B.size();
}

} // namespace

// For example, "Inbox", 3, 120 gives "Inbox (3/120)".
QString FolderCaption(const QString &AName, int AUnread, int ATotal)
{
    return QStringLiteral("%1 (%2/%3)").arg(AName).arg(AUnread).arg(ATotal);
}

TImapTree BuildImapFolderTree(const QList<TImapFolder> &AFolders)
{
    TImapTree tree;
    // With no folders the delimiter defaults to ".".
    tree.RootDelimiter = AFolders.isEmpty() ? QStringLiteral(".") : AFolders.first().Delimiter;
    QList<TImapFolder> sorted = AFolders;
    // The sort places each parent before its children, and stable_sort keeps server order for
    // names equal apart from ASCII case.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TImapFolder &a, const TImapFolder &b) { return LessIgnoringAsciiCase(a.Name, b.Name); });
    QHash<QString, int> byPath; // path -> node index; the root (-1) has the empty path
    for (const TImapFolder &folder : sorted) {
        // A NoSelect folder gets no node of its own. If a child needs its level, that level is
        // created as an intermediate node without data. For example, only "A.B" listed gives node
        // 0 "A" (Parent -1, no data) and node 1 "B" (Parent 0, Id "A.B").
        if (folder.NoSelect)
            continue;
        const QStringList levels = folder.Delimiter.isEmpty() ? QStringList{folder.Name}
                                                              : folder.Name.split(folder.Delimiter);
        int parent = -1;
        QString path;
        for (qsizetype i = 0; i < levels.size(); ++i) {
            path = i == 0 ? levels.at(i) : path + folder.Delimiter + levels.at(i);
            // Each level path gets one node. A child's parent index is always lower than its own,
            // which ApplyImapFolderTree relies on.
            const auto found = byPath.constFind(path);
            if (found != byPath.constEnd()) {
                parent = *found;
                continue;
            }
            TImapTreeNode node;
            node.Parent = parent;
            node.Caption = TImapClient::ImapUtf7Decode(levels.at(i));
            node.Path = path;
            if (path == folder.Name) {
                TFolderNodeData data;
                data.Id = folder.Name;
                data.DisplayName = node.Caption;
                data.IsImap = true;
                data.Delimiter = folder.Delimiter;
                data.ChildrenLoaded = true;
                node.Data = data;
            }
            tree.Nodes.append(node);
            parent = int(tree.Nodes.size() - 1);
            byPath.insert(path, parent);
        }
    }
    return tree;
}

bool IsExpandedFolder(const QStringList &AIds, const QString &AId)
{
    return std::any_of(AIds.cbegin(), AIds.cend(), [&](const QString &id) { return SameTextAscii(id, AId); });
}

// Returns whether the list changed, so callers write the settings only then; empty ids are never
// added.
bool AddExpandedFolder(QStringList &AIds, const QString &AId)
{
    if (AId.isEmpty() || IsExpandedFolder(AIds, AId))
        return false;
    AIds.append(AId);
    return true;
}

// Removes only the first matching entry.
bool RemoveExpandedFolder(QStringList &AIds, const QString &AId)
{
    for (qsizetype i = 0; i < AIds.size(); ++i) {
        if (SameTextAscii(AIds.at(i), AId)) {
            AIds.removeAt(i);
            return true;
        }
    }
    return false;
}
