#pragma once
// Move and copy of the selected messages to a folder of any account. Inside
// one account the server moves or copies; between accounts the message
// travels as MIME and its read state, categories, follow-up flag and
// received time follow as far as the destination allows. The command runs on
// one background thread at a time, holding the main mail sessions of the
// IMAP and JMAP accounts involved; a move across accounts removes the source
// only once the destination has the copy. The synchronous Microsoft 365 move
// to a fixed folder (junk, inbox, a folder the messages are dropped on) is
// here too.

#include "uMainController.h"
#include "uMessageRow.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class QMenu;
class TWaitCursor;

class TMainMessageTransfer : public TMainController
{
public:
    TMainMessageTransfer(TfrmMain &AMain, TMainState &AState);
    ~TMainMessageTransfer() override;

    // The menu of the ribbon's move button.
    void Connect();

    void DoMoveOrCopySelectedMessages(bool ACopy, TMailboxEntry *ATargetMailbox);
    void MoveSelectedTo(const QString &ADestinationFolderId, const QString &AActionType, const QString &AActionText);
    // The selected IMAP/JMAP messages dropped on a folder of their account.
    void MoveSelectedImapMessagesTo(TMailboxEntry *AEntry, const QString &ADestFolder, const QString &ADestLabel);

    // Any thread (the account's main session must be held by the caller).
    bool CopyMessageAcrossAccounts(TMailboxEntry *ASource, TMailboxEntry *ADest, const QString &AMessageId,
                                   const QString &ADestFolderId, bool ARead, const QString &ACategories,
                                   const QString &AFlagStatus, const QDateTime &AReceived,
                                   const QString &ASourceFolderId = QString(),
                                   QSet<QString> *AClaimedCopies = nullptr);
    void CopyGraphMessageToMailbox(TMailboxEntry *ASource, TMailboxEntry *ADest, const QString &AMessageId,
                                   const QString &ADestFolderId, const QStringList &ADestPath, bool ARead,
                                   const QDateTime &AReceived);
    void PreserveGraphReceivedTime(TMailboxEntry *AEntry, const QString &AMessageId, const QDateTime &AReceived);

private:
    struct TJob;
    void RunJob(TJob &AJob);
    void TransferRow(TJob &AJob, TMailboxEntry *ASource, const TMessageRow &ARow);
    void CompleteJob(TJob &AJob);
    // Whether the source's folder no longer holds the message (looked at
    // afresh, reconnecting when needed); false when that cannot be told.
    bool SourceMessageGone(TMailboxEntry *ASource, const QString &AFolder, const QString &AUid);
    QString SelectedFolderName() const;

    std::unique_ptr<TWaitCursor> FMoveCursor;
};
