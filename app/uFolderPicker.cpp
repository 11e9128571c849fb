#include "uFolderPicker.h"

// Until the dialog comes, nothing is ever chosen.
bool TfrmFolderPicker::Execute(const TMailboxList &, TMailboxEntry *, const QString &, TMailboxEntry *&,
                               QString &AFolderId, QString &AFolderLabel, QStringList &AFolderPath)
{
    AFolderId.clear();
    AFolderLabel.clear();
    AFolderPath.clear();
    return false;
}
