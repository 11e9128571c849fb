#pragma once
// Per account: when the user last looked at the inbox (UTC) and, for IMAP
// accounts, the inbox UID at that visit.

#include <QDateTime>
#include <QString>

// The last visit in UTC; an invalid date-time when none is recorded (a stored
// 0 is a visit at the first second of 1970).
QDateTime GetInboxActivity(const QString &AMailbox);
void TouchInboxActivity(const QString &AMailbox);

// 0 when none is recorded.
qint64 GetImapInboxLastVisitUid(const QString &AMailbox);
void SetImapInboxLastVisitUid(const QString &AMailbox, qint64 AUid);
