#pragma once
// The folder commands as data: the server names of created, renamed and
// moved IMAP/JMAP folders, the subtree of a folder in a folder list, the
// order in which a subtree is deleted, the levels a copy of a tree walks,
// and the rules of the folder path of a message. QtCore only.

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

struct TImapFolder;

// The delimiter of a folder node, "." when it has none.
QString EffectiveDelimiter(const QString &ADelimiter);

// True when a folder name typed by the user holds the account's delimiter
// (it would create or move the folder into another path).
bool NameHoldsDelimiter(const QString &AName, const QString &ADelimiter);
// "Le nom du dossier ne peut pas contenir le caractère « d »."
QString DelimiterRefusalText(const QString &ADelimiter);

// The server name of a folder AName (as typed) below AParentId; only the
// encoded name when AParentId is empty (a top-level folder). Also the new
// name of a folder moved below AParentId.
QString ImapChildName(const QString &AParentId, const QString &ADelimiter, const QString &AName);
// The server name of AId renamed to ANewName (as typed): the parent part of
// AId with its delimiter, then the encoded new name.
QString ImapRenamedName(const QString &AId, const QString &ADelimiter, const QString &ANewName);
// A dragged folder dropped on ATargetId: the target, the delimiter and the
// dragged folder's last level (the whole id when it has no delimiter).
QString ImapDroppedName(const QString &ADraggedId, const QString &ATargetId, const QString &ADelimiter);
// ATargetId is ADraggedId itself or lies below it (ASCII case folded).
bool ImapIsSameOrBelow(const QString &ADraggedId, const QString &ATargetId, const QString &ADelimiter);

// The folder AName followed by every listed folder below it, in list order:
// names starting with AName and the listed folder's own delimiter, compared
// case-sensitively (IMAP names are case-sensitive). AName comes first even
// when it is not listed itself.
QList<TImapFolder> ImapFolderSubtree(const QString &AName, const QList<TImapFolder> &AFolders);
QStringList FolderNames(const QList<TImapFolder> &AFolders);
// Children before parents: longest names first, equal lengths in their order.
QStringList BottomUpOrder(QStringList ANames);

// One level directly below a folder of an IMAP-like source, as a copy of the
// tree walks it: every listed folder below AParent contributes its next
// level, so levels that are NoSelect or not listed at all are walked too
// (they get a folder at the destination but carry no messages).
struct TImapChildLevel
{
    QString Name;         // full server name of the level
    QString DisplayName;  // the decoded last level
    bool Selectable = false; // listed and not NoSelect: holds messages
};
QList<TImapChildLevel> ImapChildLevels(const QString &AParent, const QList<TImapFolder> &AFolders);

// The listed folders of ASubtree that a copy did not reach (NoSelect
// folders need not be reached: they hold no messages).
QStringList ImapFoldersNotCopied(const QList<TImapFolder> &ASubtree, const QSet<QString> &ACopied);

// ---- A tree copy between accounts in progress ----

// What the profile keeps while a folder tree is copied or moved to another
// account, so that a run cut by the end of the process is reported at the
// next start.
struct TFolderTransferRecord
{
    bool Copy = false;
    QString Folder, SourceAccount, DestFolder, DestAccount;
    QDateTime Started; // UTC
};
// The settings key and the stored text (JSON, ASCII) of a record.
inline const char *const kFolderTransferSection = "App";
inline const char *const kFolderTransferKey = "FolderTransferInProgress";
QString FolderTransferRecordText(const TFolderTransferRecord &ARecord);
// False for an empty or unreadable text.
bool ReadFolderTransferRecord(const QString &AText, TFolderTransferRecord &ARecord);
// The log line of an interrupted run: what it was and how to finish it.
QString InterruptedFolderTransferLine(const TFolderTransferRecord &ARecord);
// What the closing line of a complete run adds to its count: " (n déjà
// présent(s) à la destination)" when an earlier run had copied some, else
// nothing.
QString AlreadyThereSuffix(int AAlreadyThere);

// ---- Folder path of a message ----

// A Graph path without the names of the mailbox's own root.
QStringList DropMailboxRootNames(const QStringList &ANames);
// The levels of an IMAP/JMAP folder name as shown: decoded, split at "/".
QStringList ImapPathLevels(const QString &AFolderName);
// "address/level/level", empty levels left out.
QString FolderPathText(const QString &AAddress, const QStringList &ALevels);
// Pages tried after the first one when looking for a message: 10000
// messages' worth of pages of APageSize, at least 20.
int FindMessagePageLimit(int APageSize);
