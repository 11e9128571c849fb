#pragma once
// The local journal of deleted, moved and copied messages (table "ActionLog"
// of the configuration database), kept for ActionLogRetentionDays days.
// Safe from any thread: every operation holds the database lock.

#include <QString>

void EnsureActionLogTable();
// Appends one row stamped with the current local time. Raises on database errors.
void AppendActionLog(const QString &AMailbox, const QString &AFolderId, const QString &AFolderName,
                     const QString &AActionType, const QString &AMessageId, const QString &ASubject);
// Deletes the rows older than the retention (rows exactly at the limit stay).
void PurgeActionLog();
// Forgets the opened table (after the database was closed or replaced).
void ResetActionLogTable();
