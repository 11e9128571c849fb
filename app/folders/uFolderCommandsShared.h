#pragma once
// What the folder commands' own files share: ASCII-folded id comparisons,
// the yes/no question, the loading box while it lives and the state of a
// tree copy.

#include "uBackgroundTasks.h"
#include "uDataStore.h"
#include "uFolderCommands.h"
#include "uImapClient.h"
#include "uMain.h"
#include "uMessageBox.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace folder_commands {

inline const QString kArchiveRootId = QStringLiteral("archivemsgfolderroot");

inline bool SameId(const QString &A, const QString &B)
{
    return SameTextAscii(A, B);
}

inline bool ContainsId(const QStringList &AIds, const QString &AId)
{
    for (const QString &id : AIds)
        if (SameId(id, AId))
            return true;
    return false;
}

inline QString Described()
{
    return DescribeException(std::current_exception());
}

// A question with the warning icon, No by default.
inline bool AskYesNo(const QString &AQuestion)
{
    return ShowMessageDialog(AQuestion, mtWarning, {mbYes, mbNo}, 0, mbNo) == mrYes;
}

// The loading box while it lives.
class TLoadingBox
{
public:
    TLoadingBox(TfrmMain &AMain, const QString &AText) : FMain(AMain)
    {
        FMain.Services().ShowLoadingBox(&FMain, AText);
    }
    ~TLoadingBox() { FMain.Services().HideLoadingBox(); }
    TLoadingBox(const TLoadingBox &) = delete;
    TLoadingBox &operator=(const TLoadingBox &) = delete;

private:
    TfrmMain &FMain;
};

} // namespace folder_commands

struct TMainFolderCommands::TCopyState
{
    int Copied = 0;
    int Errors = 0;
    int AlreadyThere = 0; // messages found at the destination from an earlier run
    QList<TImapFolder> SourceFolders;
    QList<TImapFolder> DestFolders;
    QSet<QString> Reached; // IMAP source folders whose messages were read
};
