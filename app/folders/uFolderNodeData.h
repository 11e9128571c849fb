#pragma once
// The data of one node of the folder tree, owned by its node. A placeholder
// child ("...") and an unlisted intermediate IMAP level carry none.

#include <QString>

struct TFolderNodeData
{
    QString Id;                 // Graph/EWS folder id, IMAP/JMAP full name; empty for the root
    bool ChildrenLoaded = false;
    int LoadToken = 0;          // token of the EWS child load running for the node
    bool IsEws = false;
    bool IsImap = false;
    QString Delimiter;
    QString EwsChangeKey;
    QString DisplayName;
    int UnreadCount = 0;
    int TotalCount = 0;
};

class QTreeWidgetItem;

// The data of a folder-tree node; nullptr for a node without data (or null).
TFolderNodeData *FolderNodeData(const QTreeWidgetItem *ANode);
