#pragma once
// The modal dialog "Choisir un dossier de destination": an account and one of
// its folders, as the destination of a move, a copy or a filing.

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TMailboxEntry;

class TfrmFolderPicker
{
public:
    using TMailboxList = std::vector<std::unique_ptr<TMailboxEntry>>;
    // True when the user confirmed an account and a folder: ASelected, the
    // folder's id, caption and path (names from the account's top) are set.
    // ACaptionText is shown beside the buttons ("1 message à traiter"...).
    static bool Execute(const TMailboxList &AMailboxes, TMailboxEntry *ACurrentMailbox, const QString &ACaptionText,
                        TMailboxEntry *&ASelected, QString &AFolderId, QString &AFolderLabel,
                        QStringList &AFolderPath);
};
