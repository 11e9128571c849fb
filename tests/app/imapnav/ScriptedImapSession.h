#pragma once
// A mail session without a server for the navigation tests: folders of a
// given size whose headers are numbered "<folder> <n>", connection and
// command failures on demand, and counts of what was asked of it. Used by one
// thread at a time (the test joins a job's thread before looking).

#include "uImapClient.h"

#include <QHash>
#include <QStringList>

class TScriptedSession : public TImapClient
{
public:
    TScriptedSession() : TImapClient(QStringLiteral("127.0.0.1"), 1, true, false, QStringLiteral("u"), QStringLiteral("p")) {}

    int Connects = 0, Logouts = 0;
    int FailConnects = 0; // the next n connections fail
    int FailSelects = 0;  // the next n selections fail
    QStringList Selected;
    QHash<QString, int> Sizes; // messages per folder; 3 when not given
    QList<TImapFolder> Folders;

    void SetLoggedIn(bool AValue) { SetSessionState(AValue, QString()); }

    void Connect() override
    {
        ++Connects;
        if (FailConnects > 0) {
            --FailConnects;
            throw EImapError(QStringLiteral("connexion refusée"));
        }
        SetSessionState(true, QString());
    }
    void Logout() override
    {
        ++Logouts;
        SetSessionState(false, QString());
    }
    QList<TImapFolder> ListFolders() override { return Folders; }
    TImapFolderStatus SelectFolder(const QString &AFolderName) override
    {
        if (FailSelects > 0) {
            --FailSelects;
            SetSessionState(false, QString());
            throw EImapError(QStringLiteral("connexion perdue"));
        }
        Selected << AFolderName;
        SetSessionState(true, AFolderName);
        TImapFolderStatus s;
        s.ExistsCount = Sizes.value(AFolderName, 3);
        s.UidNext = s.ExistsCount + 1;
        return s;
    }
    QStringList SearchUidsByCriteria(const QString &) override
    {
        QStringList uids;
        for (int n = 1; n <= Sizes.value(SelectedFolder(), 3); ++n)
            uids << QString::number(n);
        return uids;
    }
    QList<TImapMessageHeader> FetchMessagesByUidSet(const QString &AUidSet, bool) override
    {
        QList<TImapMessageHeader> out;
        for (const QString &uid : AUidSet.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            TImapMessageHeader h;
            h.Uid = uid;
            h.Subject = SelectedFolder() + QLatin1Char(' ') + uid;
            out << h;
        }
        return out;
    }
    QList<TImapMessageHeader> FetchMessageList(qint32 AFromSeq, qint32 AToSeq, bool) override
    {
        QList<TImapMessageHeader> out;
        for (qint32 n = AFromSeq; n <= AToSeq; ++n) {
            TImapMessageHeader h;
            h.Uid = QString::number(n);
            h.Subject = SelectedFolder() + QLatin1Char(' ') + QString::number(n);
            h.FromAddress = QStringLiteral("bob@example.org");
            out << h;
        }
        return out;
    }
};
