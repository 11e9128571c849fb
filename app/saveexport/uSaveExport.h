#pragma once
// Messages leaving the program as files: the ".eml" save of the selected
// message, and the selected messages as ".eml" files for a drag out of the
// list or for the clipboard, downloaded only when a file manager asks.
// The window's methods (SaveMessageAsEml, FetchRowMimeBytes,
// MakeMessageMimeProvider, SelectedMessagesAsVirtualFiles,
// CopySelectedMessagesToClipboard) are declared in uMain.h; the rules of
// this file stated as data in, data out are here.

#include <QString>

class TMailboxEntry;
class TfrmMain;

// Where the raw message of a row is fetched, fixed when the files are made
// (so a paste after switching accounts still reads the right one).
struct TRowMimeSource
{
    uint64_t AccountId = 0;  // TMailboxEntry::InstanceId; 0: no account
    QString MsgId;
    QString Folder;          // IMAP/JMAP: the message's folder
    bool IsEws = false;      // an archive item ("item id|change key")
};

// The folder of an IMAP/JMAP message: its own folder, else the one on show.
QString RowMimeFolder(const QString &AParentFolderId, const QString &ACurrentFolderId);

// The proposed file name of the ".eml" save: the subject made safe ("message"
// without a selected line) with ".eml".
QString EmlSaveFileName(const QString &ASubject, bool AHasSelection);

// Splits "item id|change key"; false for any other form.
bool SplitEwsKey(const QString &AKey, QString &AItemId, QString &AChangeKey);

// Selects AFolder on the account's main session (signing in first) unless it
// is the selected one already. IMAP folder names differ by letter case
// ("Projets" and "projets" are two folders); only INBOX ignores it.
void SelectImapMessageFolder(TfrmMain &AMain, TMailboxEntry *AEntry, const QString &AFolder);
