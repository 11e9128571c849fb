#pragma once
// A JMAP account driven through the mail-session interface of TImapClient,
// so that every window treats it like an IMAP account.
//
// Folders are the account's mailboxes under IMAP-style paths: "/" as the
// delimiter, "INBOX" for the inbox, each other level its name with "/"
// turned into "-" and encoded in modified UTF-7. Siblings whose names give
// the same level (without regard to case) are told apart: the first in the
// server's order keeps the plain name, the next ones get " (2)", " (3)"...
// A path that still reaches several mailboxes is refused by the operations
// that change or destroy a folder.
//
// Message "uids" are JMAP e-mail ids. A folder's UIDNEXT is the Unix time of
// its newest message's receivedAt plus 1 (1 when empty); UIDVALIDITY is "1".
//
// Threads: one session per thread, as for IMAP (use CreateTwin). The mailbox
// cache has a lock of its own that is never held across a request.

#include "uImapClient.h"
#include "uJmapClient.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

class TJmapImapAdapter : public TImapClient
{
public:
    TJmapImapAdapter(const QString &AJmapUrl, const QString &ALogin, const QString &APassword);
    // A fresh, unconnected adapter on the same account (same URL, credentials
    // and token function) for another thread.
    static std::unique_ptr<TJmapImapAdapter> CreateTwin(const TJmapImapAdapter &ASource);
    ~TJmapImapAdapter() override;

    void UseBearer(TJmapTokenFunc AGetToken);
    // Trusted CAs instead of the system store (passed to the JMAP client).
    void SetCaFile(const QString &APath);
    TJmapClient &Jmap() { return *FJmap; }

    // ---- The mail-session interface ----
    void UseXOAuth2(const QString &AEmail, const QString &AAccessToken) override;
    void Connect() override;
    void Logout() override;
    QList<TImapFolder> ListFolders() override;
    TImapFolderStatus SelectFolder(const QString &AFolderName) override;
    qint32 GetUnseenCount(const QString &AFolderName) override;
    qint64 GetUidNext(const QString &AFolderName) override;
    qint32 GetUnseenCountFromUid(const QString &AFolderName, qint64 AFromUid) override;
    QList<TImapMessageHeader> FetchMessageList(qint32 AFromSeq, qint32 AToSeq, bool AFetchPreview) override;
    QList<TImapMessageHeader> FetchMessagesByUidSet(const QString &AUidSet, bool AFetchPreview) override;
    QStringList SearchTextUids(const QString &AQuery) override;
    QStringList SearchSubjectFromUids(const QString &AQuery) override;
    QStringList SearchUidsByCriteria(const QString &ACriteria) override;
    QStringList FindMessageCopies(const QString &AMessageId, qint64 ASize) override;
    bool MessageExists(const QString &AUid) override;
    QByteArray FetchMessageMimeBytes(const QString &AUid, const QString &ASection, qint32 AMaxBytes) override;
    void SetSeen(const QString &AUid, bool AValue) override;
    void SetFlagged(const QString &AUid, bool AValue) override;
    void SetCategoryKeyword(const QString &AUid, const QString &ACategoryName, bool AValue) override;
    void CopyMessage(const QString &AUid, const QString &ADestFolder) override;
    void MoveMessage(const QString &AUid, const QString &ADestFolder) override;
    QString CopyMessageGetUid(const QString &AUid, const QString &ADestFolder) override;
    QString MoveMessageGetUid(const QString &AUid, const QString &ADestFolder) override;
    void DeleteMessage(const QString &AUid, bool AExpunge) override;
    QStringList MoveMessagesGetUids(const QStringList &AUids, const QString &ADestFolder) override;
    void DeleteMessages(const QStringList &AUids, bool AExpunge) override;
    QString FindSentFolderName() override;
    QString FindTrashFolderName() override;
    QString FindJunkFolderName() override;
    QString AppendMessage(const QString &AFolderName, const QByteArray &AMimeBytes, bool ASeenFlag,
                          const QString &AInternalDate) override;
    void CreateFolder(const QString &AFolderName) override;
    void RenameFolder(const QString &AOldName, const QString &ANewName) override;
    void DeleteFolder(const QString &AFolderName) override;

    // ---- Own operations ----
    // Destroys every message of the folder; returns how many.
    qint32 EmptyFolder(const QString &AFolderName);
    QString FindDraftsFolderName();
    // Stores AMime as a draft and removes the previous one; the new draft's id.
    QString SaveDraft(const QString &APreviousId, const QByteArray &AMime);
    void DiscardDraft(const QString &ADraftId);
    // Keeps a copy in the sent folder and submits it; a refused submission
    // leaves no copy.
    void SendMime(const QString &AFromAddress, const QStringList &ARecipients, const QByteArray &AMime);

    // ---- Helpers (public for the tests and the other units) ----
    static qint64 IsoToUnixSeconds(const QString &AText);
    static QString UnixSecondsToIso(qint64 ASeconds);

private:
    TJmapImapAdapter(std::unique_ptr<TJmapClient> AJmap, const QString &ALogin, const QString &APassword);

    void RefreshMailboxes();
    QString BuildMailboxPath(const QString &AId, int ADepth) const;  // FLock held
    // A copy of the first mailbox of APath (without regard to case), and in
    // AShared whether other mailboxes have that path too.
    std::optional<TJmapMailbox> MailboxAtPath(const QString &APath, bool *AShared = nullptr) const;
    // The one mailbox of APath (refreshing once on a miss); unknown:
    // "Dossier JMAP introuvable"; with AUnique, a path that reaches several
    // mailboxes is refused.
    QString MailboxIdOfPath(const QString &APath, bool AUnique = false);
    static void SplitParentPath(const QString &APath, QString &AParent, QString &ALeaf);
    QString PathOfRole(const QString &ARole);
    QString SelectedMailboxId() const;
    static std::unique_ptr<TJmapJson> InMailboxFilter(const QString &AMailboxId);
    qint64 NewestReceivedUnix(const QString &AMailboxId);
    QStringList QueryAllIds(const TJmapJson &AFilter);
    TImapMessageHeader HeaderFromEmail(const TJmapEmailFull &AEmail) const;
    QString MessageBlobId(const QString &AUid, TJmapEmailFull *AEmail = nullptr);
    // Email/import into one mailbox. A server that knows a message by its
    // content answers "alreadyExists" for bytes it holds already: that
    // message is then added to the mailbox and its id returned.
    QString ImportInto(const QString &ABlobId, const QString &AMailboxId, const QStringList &AKeywords,
                       const QString &AReceivedAt);
    // Takes messages out of one mailbox: a message that is in other
    // mailboxes too only leaves this one, one that is no longer in it is
    // left alone, the others are destroyed.
    void RemoveFromMailbox(const QStringList &AIds, const QString &AMailboxId);
    // The mailboxes each of AIds (at most 100) is in, by message id; a
    // message the server no longer has is absent.
    QHash<QString, QSet<QString>> MailboxesOf(const QStringList &AIds);
    // The same for the selected mailbox; without one the messages are destroyed.
    void RemoveFromSelected(const QStringList &AIds);

    std::unique_ptr<TJmapClient> FJmap;
    mutable std::mutex FLock;
    QList<TJmapMailbox> FMailboxes;
    QStringList FSegments;  // the level of each mailbox, unique among its siblings
    QStringList FPaths;
    QString FSelectedId;
};

// ---- Conversions shared by the adapter's units ----

// True for the keywords that never become categories (compared in lower case).
bool IsJmapSystemKeyword(const QString &AKeyword);
// The category names of a keyword list, decoded, in order.
QStringList JmapKeywordCategories(const QStringList &AKeywords);
// "dd-Mon-yyyy hh:mm:ss +0000" of a UTC JMAP date ('' when unreadable).
QString JmapDateToImapDate(const QString &AText);
// The same form for a JMAP date with its own zone offset kept ("Z" gives
// "+0000"); '' when unreadable.
QString JmapSentAtToImapDate(const QString &AText);
