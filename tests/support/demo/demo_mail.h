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
    QDateTime When;       // the same, for ordering
};

// Every sample message for the mailbox `address`, dated back from `now`.
QList<TDemoMessage> DemoMessages(const QString &address, const QDateTime &now);

// `count` more messages of ordinary office mail over the last months, made
// the same way for the same `seed`: spread over the inbox and nested folders
// (some with accented names, in modified UTF-7), some unread, flagged or
// with categories (IMAP keywords), some with attachments, some answering
// others.
QList<TDemoMessage> DemoBulkMessages(const QString &address, const QDateTime &now, int count, quint32 seed);
