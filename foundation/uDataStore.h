#pragma once
// Encrypted database files and their tables (SQLCipher underneath).
//
// A TDatabase is one open "content.dat": an AES-256 encrypted file, opened
// exclusively (no other process can open it while it is open). The profile's
// own configuration database is AppDatabase() in uAppDatabase.h; another
// profile's file is opened with OpenStandaloneDatabase().
//
// Tables are plain row lists: rows come back in the order in which they were
// appended; there is no index and no unique key. Typical use:
//
//     TTable t(AppDatabase(), QStringLiteral("Tenants"));
//     if (!t.Exists())
//         t.Create({{"Name", TFieldType::String, 120}, {"Secret", TFieldType::Memo}});
//     {
//         TTransaction tx(t.Database());       // all or nothing, holds the lock
//         t.DeleteAll();
//         t.Append(TRecord().Set("Name", name).Set("Secret", ProtectString(s)));
//         tx.Commit();                          // not committed: rolled back
//     }
//     for (const TRow &r : t.Rows())            // append order
//         use(r.AsString("Name"), r.RowId);
//     t.Update(rowId, TRecord().Set("Name", other));   // only the given columns
//     t.Delete(rowId);
//
// Every operation of a TDatabase and of its tables holds the database's
// re-entrant lock for its run, so tables may be used from several threads;
// a TTransaction holds it from its start to its end. For the profile's
// database this lock is the one of LockDatabase()/UnlockDatabase().
// Failures raise EDatabaseError with the database's message.
//
// The exclusive hold rests on POSIX record locks, which a process loses when
// it closes any descriptor of the file: while a database is open, do not
// open its file with other file functions (copy it only when closed).

#include "uException.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QRecursiveMutex>
#include <QString>
#include <QVariant>

#include <functional>
#include <utility>

struct sqlite3;

TOLV_DECLARE_EXCEPTION(EDatabaseError, Exception);

// Column types. String has a declared width (Size, in characters); values
// longer than it are stored whole. Memo is text of any length. Integer is a
// 64-bit integer, Boolean true/false, DateTime a local date and time with
// milliseconds.
enum class TFieldType { String, Memo, Integer, Boolean, DateTime };

struct TFieldDef
{
    QString Name;
    TFieldType DataType = TFieldType::Memo;
    int Size = 0; // String only
};

// One row as read. A column that was never set (NULL) or that the table lacks
// reads as empty text, 0, false or an invalid date-time.
struct TRow
{
    qint64 RowId = 0;             // identifies the row for Update and Delete
    QHash<QString, QVariant> Values;

    bool Has(const QString &AField) const { return Values.contains(AField); }
    bool IsNull(const QString &AField) const;
    QString AsString(const QString &AField) const;
    qint64 AsInteger(const QString &AField) const;
    bool AsBoolean(const QString &AField) const;
    QDateTime AsDateTime(const QString &AField) const;
};

// Column values to write, in the order set. QString for String and Memo,
// integers for Integer, bool for Boolean, QDateTime for DateTime; a null
// QVariant stores NULL.
class TRecord
{
public:
    TRecord &Set(const QString &AField, const QVariant &AValue)
    {
        Values.append({AField, AValue});
        return *this;
    }
    QList<std::pair<QString, QVariant>> Values;
};

class TDatabase
{
public:
    // A closed database object with the given name (see FindDatabase).
    explicit TDatabase(QString AName);
    ~TDatabase();
    TDatabase(const TDatabase &) = delete;
    TDatabase &operator=(const TDatabase &) = delete;

    QString DatabaseName() const { return FName; }
    QString FileName() const;
    bool Connected() const;

    // Opens AFileName with APassword, exclusively. The file must exist unless
    // AAllowCreate; a new file is made readable by the user only. Every page
    // is read and checked before anything is written. Raises EDatabaseError
    // for a wrong password, a file damaged anywhere or a file that another
    // process holds; the object stays closed then and the file untouched.
    void Open(const QString &AFileName, const QString &APassword, bool AAllowCreate);
    // Re-encrypts the open file under a new password.
    void Rekey(const QString &ANewPassword);
    void Close();

    // The re-entrant lock of this database.
    void Lock() { FMutex.lock(); }
    void Unlock() { FMutex.unlock(); }

    // Called under the lock before an operation when the database is closed
    // (the profile's database opens itself this way); none by default.
    void SetOpener(std::function<void(TDatabase &)> AOpener) { FOpener = std::move(AOpener); }

    // Runs ASql (no rows) under the lock; for schema work of callers.
    void Exec(const QString &ASql);

    // The connection, for code of this unit; valid while the lock is held.
    sqlite3 *Handle();

private:
    friend class TTransaction;
    QString FName;
    QString FFileName;
    sqlite3 *FDb = nullptr;
    mutable QRecursiveMutex FMutex;
    std::function<void(TDatabase &)> FOpener;
    int FSavepoints = 0;
};

// The live database object of that name (the profile's database or a
// standalone one), or nullptr.
TDatabase *FindDatabase(const QString &AName);

class TTable
{
public:
    TTable(TDatabase &ADatabase, QString ATableName);
    // Binds by database name; raises EDatabaseError when no such database.
    TTable(const QString &ADatabaseName, QString ATableName);

    TDatabase &Database() const { return *FDb; }
    QString TableName() const { return FName; }

    bool Exists();
    void Create(const QList<TFieldDef> &AFields);  // raises when it exists
    void Drop();                                    // no-op when missing
    QList<TFieldDef> Fields();                      // in column order
    bool HasField(const QString &AField);           // exact name

    QList<TRow> Rows();                             // every row, append order
    // The first row, in append order, whose given text columns each equal the
    // given text ignoring the case of the ASCII letters only; false when none.
    bool LocateAscii(const QList<std::pair<QString, QString>> &AMatch, TRow *ARow);
    qint64 Append(const TRecord &ARecord);          // returns the new RowId
    void Update(qint64 ARowId, const TRecord &ARecord);
    void Delete(qint64 ARowId);
    void DeleteAll();

private:
    TDatabase *FDb;
    QString FName;
};

// All-or-nothing group of operations on one database; nests. Holds the
// database's lock from construction to Commit or destruction. Not committed
// when destroyed: rolled back.
class TTransaction
{
public:
    explicit TTransaction(TDatabase &ADatabase);
    ~TTransaction();
    TTransaction(const TTransaction &) = delete;
    TTransaction &operator=(const TTransaction &) = delete;
    void Commit();

private:
    TDatabase &FDb;
    QString FName;
    bool FDone = false;
};

// Equality of two texts ignoring the case of the ASCII letters A-Z only;
// every other character must match exactly.
bool SameTextAscii(const QString &A, const QString &B);

// Quotes a name for SQL ("a""b").
QString QuoteSqlName(const QString &AName);
