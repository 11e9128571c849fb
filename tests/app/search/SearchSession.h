#pragma once
// A scripted mail session for the search and the attachment scan: a folder's
// UIDs are 1..size, every third message (UID divisible by 3) has an
// attachment, a search matches the UIDs given, UIDVALIDITY is given or not,
// and what was asked is recorded. A hook runs on the worker's thread at a
// chosen request, so a test can act between two batches.

#include "../imapnav/ScriptedImapSession.h"

#include <QTimeZone>

#include <algorithm>
#include <functional>

class TSearchSession : public TScriptedSession
{
public:
    QString UidValidity = QStringLiteral("77");
    QStringList Hits;                    // what both searches match
    QStringList TextQueries, FastQueries;
    QList<int> LightSets, StructureSets; // UIDs per header request
    QList<QStringList> FlagSets;         // UIDs per attachment request
    // Called with the request's number (1 = first) before it is answered.
    std::function<void(int)> OnLight, OnFlags;

    static bool HasAttachment(const QString &AUid) { return AUid.toInt() % 3 == 0; }

    TImapFolderStatus SelectFolder(const QString &AFolderName) override
    {
        TImapFolderStatus s = TScriptedSession::SelectFolder(AFolderName);
        FSelectedUidValidity = UidValidity;
        s.UidValidity = UidValidity;
        return s;
    }
    QStringList SearchTextUids(const QString &AQuery) override
    {
        TextQueries << AQuery;
        return Hits;
    }
    QStringList SearchSubjectFromUids(const QString &AQuery) override
    {
        FastQueries << AQuery;
        return Hits;
    }
    QList<TImapMessageHeader> FetchMessageHeadersLight(const QString &AUidSet) override
    {
        const QStringList uids = Sorted(AUidSet);
        LightSets << int(uids.size());
        if (OnLight)
            OnLight(int(LightSets.size()));
        return Headers(uids, false);
    }
    QList<TImapMessageHeader> FetchMessagesByUidSet(const QString &AUidSet, bool) override
    {
        const QStringList uids = Sorted(AUidSet);
        StructureSets << int(uids.size());
        return Headers(uids, true);
    }
    QList<QPair<QString, bool>> FetchAttachmentFlags(const QString &AUidSet) override
    {
        const QStringList uids = AUidSet.split(QLatin1Char(','));
        FlagSets << uids;
        if (OnFlags)
            OnFlags(int(FlagSets.size()));
        QList<QPair<QString, bool>> out;
        for (const QString &uid : Sorted(AUidSet))
            out.append({uid, HasAttachment(uid)});
        return out;
    }

private:
    // As a server answers: ascending UIDs.
    static QStringList Sorted(const QString &AUidSet)
    {
        QStringList uids = AUidSet.split(QLatin1Char(','), Qt::SkipEmptyParts);
        std::sort(uids.begin(), uids.end(), [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
        return uids;
    }
    QList<TImapMessageHeader> Headers(const QStringList &AUids, bool AWithStructure) const
    {
        QList<TImapMessageHeader> out;
        for (const QString &uid : AUids) {
            TImapMessageHeader h;
            h.Uid = uid;
            h.Subject = SelectedFolder() + QLatin1Char(' ') + uid;
            // Later UIDs arrived later: the dates sort like the UIDs.
            h.InternalDate = FormatImapInternalDate(
                QDateTime(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc()).addSecs(uid.toLongLong() * 60));
            h.HasAttachment = AWithStructure && HasAttachment(uid);
            out << h;
        }
        return out;
    }
};
