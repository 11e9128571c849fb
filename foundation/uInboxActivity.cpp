/*
 * Keeps two values per mailbox in the settings store, each under its own section with the mailbox
 * name as the key. One is the last inbox visit, stored as whole seconds since 1970 UTC; the other
 * is the last visited IMAP UID; both are stored as decimal text.
 */
#include "uInboxActivity.h"

#include "uAppDatabase.h"
#include "uClock.h"

namespace {

const QString kActivity = QStringLiteral("InboxActivity");
const QString kLastVisitUid = QStringLiteral("ImapInboxLastVisitUid");

// A missing setting reads as empty text, which fails to convert, so ok is false and value is 0.
bool ReadInt64(const QString &section, const QString &mailbox, qint64 *value)
{
    bool ok = false;
    *value = ReadSetting(section, mailbox, QString()).toLongLong(&ok);
    return ok;
}

} // namespace

QDateTime GetInboxActivity(const QString &AMailbox)
{
    qint64 seconds = 0;
    if (!ReadInt64(kActivity, AMailbox, &seconds))
        return QDateTime();
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

void TouchInboxActivity(const QString &AMailbox)
{
    WriteSetting(kActivity, AMailbox, QString::number(GlobalClock().NowUtc().toSecsSinceEpoch()));
}

qint64 GetImapInboxLastVisitUid(const QString &AMailbox)
{
    qint64 uid = 0;
    return ReadInt64(kLastVisitUid, AMailbox, &uid) ? uid : 0;
}

void SetImapInboxLastVisitUid(const QString &AMailbox, qint64 AUid)
{
    WriteSetting(kLastVisitUid, AMailbox, QString::number(AUid));
}
