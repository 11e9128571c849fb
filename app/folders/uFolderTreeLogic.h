#pragma once
// The folder tree as data: captions, the tree that an IMAP or JMAP folder
// list makes, and the per-account set of expanded folders. QtCore only.

#include "uFolderNodeData.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct TImapFolder;

// "name (unread/total)".
QString FolderCaption(const QString &AName, int AUnread, int ATotal);

// One node below the account root. Parent is an index into the same list
// (-1: the root); a parent always comes before its children. Data is set for
// a listed, selectable folder; an unlisted or NoSelect level has none.
struct TImapTreeNode
{
    int Parent = -1;
    QString Caption;
    std::optional<TFolderNodeData> Data;
    QString Path; // the level's name as the server lists it (the folder's own name for a folder)
};

struct TImapTree
{
    QString RootDelimiter; // the first folder's delimiter, "." for an empty list
    QList<TImapTreeNode> Nodes;
};

// Folders sorted by name ignoring the case of A-Z, each name split at its own
// delimiter; paths are matched case-sensitively, so "Inbox.Old" beside
// "INBOX" gets a level "Inbox" of its own. Captions are the decoded levels.
TImapTree BuildImapFolderTree(const QList<TImapFolder> &AFolders);

// The expanded set of an account: AId appended unless present (ignoring
// case) / the first entry equal to AId ignoring case removed. True when the
// set changed and must be saved.
bool AddExpandedFolder(QStringList &AIds, const QString &AId);
bool RemoveExpandedFolder(QStringList &AIds, const QString &AId);
bool IsExpandedFolder(const QStringList &AIds, const QString &AId);
