/*
 * Stands in for TImapClient by overriding its network calls with operations on Folders, a map from
 * folder name to a list of messages; the selected folder is kept through SetSessionState. Calls
 * that act on a UID go through Selected, so they need SelectFolder first and throw EImapError when
 * the UID is not in the selected folder. UIDs come from NextUid, which Add, APPEND and COPY share.
 * AppendsBeforeFailure and DeletesBeforeFailure count down on each successful call and fail once
 * they reach zero, while Connects and CopySearches count calls for the tests to check.
 */
#pragma once
// A mail session over folders held in memory, for the transfer tests: the
// messages keep their bytes, \Seen, \Flagged, keywords and internal date;
// APPEND answers a new UID (none without UIDPLUS) and can be made to fail
// after a number of appends. Used by one thread at a time.

#include "uImapClient.h"
#include "uMessageTransferLogic.h"
#include "uSchannelSocket.h"

#include <QMap>
#include <QStringList>

struct TStoredMessage
{
    QString Uid;
    QByteArray Mime;
    bool Seen = false;
    bool Flagged = false;
    bool Deleted = false;
    QStringList Keywords;
    QString InternalDate;
};

class TMemoryMailSession : public TImapClient
{
public:
    TMemoryMailSession() : TImapClient(QStringLiteral("127.0.0.1"), 1, true, false, QStringLiteral("u"), QStringLiteral("p"))
    {
    }

    QMap<QString, QList<TStoredMessage>> Folders;
    int NextUid = 100;
    bool UidPlus = true;
    int AppendsBeforeFailure = -1; // -1: appends never fail
    int DeletesBeforeFailure = -1; // -1: removals never fail; the failing one leaves \Deleted set
    int CopySearches = 0;          // FindMessageCopies calls
    int Connects = 0;

    TStoredMessage &Add(const QString &AFolder, const QByteArray &AMime)
    {
        TStoredMessage m;
        m.Uid = QString::number(NextUid++);
        m.Mime = AMime;
        Folders[AFolder].append(m);
        // The reference points into the folder's QList and stays valid only until that list
        // changes again.
        return Folders[AFolder].last();
    }
    const TStoredMessage *Find(const QString &AFolder, const QString &AUid) const
    {
        for (const TStoredMessage &m : Folders.value(AFolder))
            if (m.Uid == AUid)
                return &m;
        return nullptr;
    }

    void Connect() override
    {
        ++Connects;
        // Marks the session connected with no folder selected, so a UID call made before
        // SelectFolder throws from Selected.
        SetSessionState(true, QString());
    }
    void Logout() override { SetSessionState(false, QString()); }
    QList<TImapFolder> ListFolders() override
    {
        QList<TImapFolder> out;
        for (const QString &name : Folders.keys()) {
            TImapFolder f;
            f.Name = name;
            f.Delimiter = QStringLiteral("/");
            out << f;
        }
        return out;
    }
    TImapFolderStatus SelectFolder(const QString &AFolderName) override
    {
        if (!Folders.contains(AFolderName))
            throw EImapError(QStringLiteral("NO dossier inconnu ") + AFolderName);
        SetSessionState(true, AFolderName);
        TImapFolderStatus s;
        // Only the message count is filled in; the other status fields keep their defaults.
        s.ExistsCount = int(Folders.value(AFolderName).size());
        return s;
    }
    QByteArray FetchMessageMimeBytes(const QString &AUid, const QString &, qint32) override
    {
        return Selected(AUid).Mime;
    }
    QString AppendMessage(const QString &AFolderName, const QByteArray &AMimeBytes, bool ASeenFlag,
                          const QString &AInternalDate) override
    {
        if (!Folders.contains(AFolderName))
            throw EImapError(QStringLiteral("NO [TRYCREATE] dossier inconnu"));
        // With AppendsBeforeFailure = 2, the first two appends succeed, taking it to 1 and then 0,
        // and the third throws without storing anything; -1 skips both checks.
        if (AppendsBeforeFailure == 0)
            throw EImapError(QStringLiteral("NO quota dépassé"));
        if (AppendsBeforeFailure > 0)
            --AppendsBeforeFailure;
        TStoredMessage &m = Add(AFolderName, AMimeBytes);
        m.Seen = ASeenFlag;
        m.InternalDate = AInternalDate;
        // Without UIDPLUS the message is still stored with a UID, but the caller receives an empty
        // string.
        return UidPlus ? m.Uid : QString();
    }
    void SetFlagged(const QString &AUid, bool AValue) override { Selected(AUid).Flagged = AValue; }
    void SetCategoryKeyword(const QString &AUid, const QString &ACategoryName, bool AValue) override
    {
        QStringList &k = Selected(AUid).Keywords;
        // Removing before adding keeps each keyword at most once, whether it is set twice or
        // cleared.
        k.removeAll(EncodeCategoryKeyword(ACategoryName));
        if (AValue)
            k << EncodeCategoryKeyword(ACategoryName);
    }
    void CopyMessage(const QString &AUid, const QString &ADestFolder) override { CopyMessageGetUid(AUid, ADestFolder); }
    QString CopyMessageGetUid(const QString &AUid, const QString &ADestFolder) override
    {
        // Selected throws before the destination is checked when the UID is missing; the copy
        // carries the same flags, keywords and date under a new UID.
        TStoredMessage copy = Selected(AUid);
        if (!Folders.contains(ADestFolder))
            throw EImapError(QStringLiteral("NO [TRYCREATE] dossier inconnu"));
        copy.Uid = QString::number(NextUid++);
        Folders[ADestFolder].append(copy);
        return UidPlus ? copy.Uid : QString();
    }
    QString MoveMessageGetUid(const QString &AUid, const QString &ADestFolder) override
    {
        // Copy first, then delete: when DeletesBeforeFailure makes the delete fail, the copy
        // already exists in the destination and the source keeps \Deleted set.
        const QString uid = CopyMessageGetUid(AUid, ADestFolder);
        DeleteMessage(AUid, true);
        return uid;
    }
    void DeleteMessage(const QString &AUid, bool) override
    {
        TStoredMessage &m = Selected(AUid);
        if (DeletesBeforeFailure == 0) {
            // Flagged, then the expunge never answers.
            m.Deleted = true;
            // Leaves the session disconnected, as after a timed-out read.
            SetSessionState(false, QString());
            throw uSchannelSocket::ENetworkError(QStringLiteral("Lecture réseau échouée (délai de 30000 ms dépassé)"));
        }
        if (DeletesBeforeFailure > 0)
            --DeletesBeforeFailure;
        // Removal looks only in the selected folder, where Selected has just found the message.
        Folders[SelectedFolder()].removeIf([&](const TStoredMessage &s) { return s.Uid == AUid; });
    }
    QStringList FindMessageCopies(const QString &AMessageId, qint64 ASize) override
    {
        ++CopySearches;
        QStringList found;
        for (const TStoredMessage &m : Folders.value(SelectedFolder()))
            if (!AMessageId.isEmpty() && MessageIdOfMime(m.Mime) == AMessageId && m.Mime.size() == ASize)
                found << m.Uid;
        return found;
    }
    bool MessageExists(const QString &AUid) override { return Find(SelectedFolder(), AUid) != nullptr; }
    QStringList SearchUidsByCriteria(const QString &) override { return {}; }
    QList<TImapMessageHeader> FetchMessagesByUidSet(const QString &, bool) override { return {}; }
    QList<TImapMessageHeader> FetchMessageList(qint32, qint32, bool) override { return {}; }
    qint32 GetUnseenCount(const QString &) override { return 0; }

private:
    TStoredMessage &Selected(const QString &AUid)
    {
        // find rather than operator[], so a lookup for an unknown or unselected folder does not
        // add an empty folder to Folders.
        const auto folder = Folders.find(SelectedFolder());
        if (folder != Folders.end())
            for (TStoredMessage &m : *folder)
                if (m.Uid == AUid)
                    return m;
        throw EImapError(QStringLiteral("NO message introuvable ") + AUid);
    }
};
