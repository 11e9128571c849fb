/*
 * Keeps a journal of message actions in a table of the application database: the table is created
 * on first use, rows are appended with a local timestamp, and old rows are purged by age. Every
 * operation holds the database lock. gTableReady remembers that the table exists so later calls
 * skip the check, and ResetActionLogTable clears it so the next call checks again.
 */
#include "uActionLog.h"

#include "uAppDatabase.h"
#include "uAppSettings.h"
#include "uClock.h"

#include <atomic>

namespace {

const QString kTable = QStringLiteral("ActionLog");
// Set once the table is known to exist; cleared only by ResetActionLogTable.
std::atomic<bool> gTableReady{false};

// A fresh binding on each call, taken from AppDatabase(), which opens the database first when it
// is closed.
TTable Table()
{
    return TTable(AppDatabase(), kTable);
}

} // namespace

void EnsureActionLogTable()
{
    TDatabaseLock lock;
    // Tested under the lock, so two threads cannot both try to create the table.
    if (gTableReady.load())
        return;
    TTable table = Table();
    if (!table.Exists())
        table.Create({{QStringLiteral("LogTime"), TFieldType::DateTime},
                      {QStringLiteral("Mailbox"), TFieldType::String, 320},
                      {QStringLiteral("FolderId"), TFieldType::String, 500},
                      {QStringLiteral("FolderName"), TFieldType::String, 200},
                      {QStringLiteral("ActionType"), TFieldType::String, 40},
                      {QStringLiteral("MessageId"), TFieldType::Memo},
                      {QStringLiteral("Subject"), TFieldType::String, 255}});
    gTableReady.store(true);
}

void ResetActionLogTable()
{
    gTableReady.store(false);
}

void AppendActionLog(const QString &AMailbox, const QString &AFolderId, const QString &AFolderName,
                     const QString &AActionType, const QString &AMessageId, const QString &ASubject)
{
    TDatabaseLock lock;
    // Makes sure the table exists before appending, so the first append on a new database has a
    // table to write to.
    EnsureActionLogTable();
    Table().Append(TRecord()
                       .Set(QStringLiteral("LogTime"), GlobalClock().NowUtc().toLocalTime())
                       .Set(QStringLiteral("Mailbox"), AMailbox)
                       .Set(QStringLiteral("FolderId"), AFolderId)
                       .Set(QStringLiteral("FolderName"), AFolderName)
                       .Set(QStringLiteral("ActionType"), AActionType)
                       .Set(QStringLiteral("MessageId"), AMessageId)
                       .Set(QStringLiteral("Subject"), ASubject));
}

void PurgeActionLog()
{
    TDatabaseLock lock;
    EnsureActionLogTable();
    // Retention is in days: with 180 the cutoff lies 180 × 86,400 = 15,552,000 seconds before now,
    // in local time like the stored stamps.
    const QDateTime cutoff =
        GlobalClock().NowUtc().toLocalTime().addSecs(-qint64(AppSettings::ActionLogRetentionDays.load()) * 24 * 3600);
    TTable table = Table();
    TTransaction tx(table.Database());
    for (const TRow &row : table.Rows())
        if (row.AsDateTime(QStringLiteral("LogTime")) < cutoff)
            table.Delete(row.RowId);
    tx.Commit();
}
