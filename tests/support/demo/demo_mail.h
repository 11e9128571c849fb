#pragma once
// The sample mailbox of the demonstration: a few weeks of ordinary French
// office mail, some unread or flagged, with attachments, an HTML newsletter
// and a conversation, spread over the inbox and a few folders.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

struct TDemoMessage
{
    QString Folder;
    QByteArray Bytes;
    QStringList Flags;
    QString InternalDate; // IMAP form
};

// Every sample message for the mailbox `address`, dated back from `now`.
QList<TDemoMessage> DemoMessages(const QString &address, const QDateTime &now);
