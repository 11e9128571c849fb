/*
 * Runs an SQLCipher-encrypted SQLite file behind a small table API. TDatabase opens and keys the
 * file, checks every page, then keeps an exclusive file lock until it is closed; it also registers
 * itself by name so that a TTable can find it. TTable builds its SQL with quoted names and
 * numbered parameters and binds values through TStatement, which maps QVariant types to SQLite
 * types and back and stores dates as local-time text. Each call holds the database's lock for its
 * scope. A TTransaction nests through numbered savepoints and holds that lock from construction
 * until it commits or is destroyed.
 */
#include "uDataStore.h"

#include <sqlcipher/sqlite3.h>

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Guards Registry, which the TDatabase constructor and destructor write and FindDatabase reads.
QMutex GRegistryLock;
QHash<QString, TDatabase *> &Registry()
{
    // A function-local static, built on first use.
    static QHash<QString, TDatabase *> r;
    return r;
}

// Text with milliseconds and no zone offset; Bind writes local time in this form and AsDateTime
// reads it back.
const QString KDateFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");

[[noreturn]] void RaiseSqlite(int ACode, const QString &AText)
{
    // Masks extended result codes down to the primary code, so SQLITE_BUSY_SNAPSHOT maps the same
    // way as SQLITE_BUSY.
    switch (ACode & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        throw EDatabaseError(QStringLiteral("La base de données est utilisée par un autre processus."));
    case SQLITE_NOTADB:
        throw EDatabaseError(QStringLiteral("Mot de passe incorrect ou fichier de base de données endommagé."));
    default:
        throw EDatabaseError(QStringLiteral("Erreur de base de données : %1").arg(AText));
    }
}

[[noreturn]] void Raise(sqlite3 *ADb, int ACode)
{
    // Without a connection, the generic text for the code is used.
    RaiseSqlite(ACode, ADb ? QString::fromUtf8(sqlite3_errmsg(ADb)) : QString::fromUtf8(sqlite3_errstr(ACode)));
}

QString QuoteSqlText(const QString &AText)
{
    QString s = AText;
    // Single quotes are doubled so the text stays one SQL literal: O'k becomes 'O''k'.
    s.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

void ExecOn(sqlite3 *ADb, const QString &ASql)
{
    char *err = nullptr;
    const int rc = sqlite3_exec(ADb, ASql.toUtf8().constData(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        const QString text = err ? QString::fromUtf8(err) : QString::fromUtf8(sqlite3_errstr(rc));
        // The error text is freed before raising, because the throw leaves this function.
        sqlite3_free(err);
        RaiseSqlite(rc, text);
    }
}

// A prepared statement, finalised on every way out.
class TStatement
{
public:
    TStatement(sqlite3 *ADb, const QString &ASql) : FDb(ADb)
    {
        // The length is given in bytes, that is UTF-16 units times two.
        const int rc = sqlite3_prepare16_v2(ADb, ASql.utf16(), int(ASql.size() * 2), &FStmt, nullptr);
        if (rc != SQLITE_OK)
            Raise(ADb, rc);
    }
    // Finalised in the destructor, so a Bind or Step that raises still releases the statement.
    ~TStatement() { sqlite3_finalize(FStmt); }
    TStatement(const TStatement &) = delete;
    TStatement &operator=(const TStatement &) = delete;

    void Bind(int AIndex, const QVariant &AValue)
    {
        int rc;
        if (!AValue.isValid() || AValue.isNull()) {
            rc = sqlite3_bind_null(FStmt, AIndex);
        } else {
            switch (AValue.typeId()) {
            case QMetaType::Bool:
                // Booleans are stored as integer 0 or 1.
                rc = sqlite3_bind_int64(FStmt, AIndex, AValue.toBool() ? 1 : 0);
                break;
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::Long:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
            case QMetaType::Short:
            case QMetaType::UShort:
                rc = sqlite3_bind_int64(FStmt, AIndex, AValue.toLongLong());
                break;
            case QMetaType::QDateTime: {
                const QDateTime dt = AValue.toDateTime();
                if (!dt.isValid()) {
                    rc = sqlite3_bind_null(FStmt, AIndex);
                    break;
                }
                // Converted to local time before formatting; because the text carries no offset, a
                // value read back is taken as local time.
                const QString text = dt.toLocalTime().toString(KDateFormat);
                rc = sqlite3_bind_text16(FStmt, AIndex, text.utf16(), int(text.size() * 2), SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::QByteArray: {
                const QByteArray b = AValue.toByteArray();
                // SQLITE_TRANSIENT makes SQLite copy the bytes, since b is destroyed at the end of
                // this block.
                rc = sqlite3_bind_blob(FStmt, AIndex, b.constData(), int(b.size()), SQLITE_TRANSIENT);
                break;
            }
            default: {
                const QString text = AValue.toString();
                // Pointing an empty string at an empty literal makes even a null QString bind as
                // '' and never as SQL NULL.
                const void *p = text.isEmpty() ? static_cast<const void *>(u"") : text.utf16();
                rc = sqlite3_bind_text16(FStmt, AIndex, p, int(text.size() * 2), SQLITE_TRANSIENT);
                break;
            }
            }
        }
        if (rc != SQLITE_OK)
            Raise(FDb, rc);
    }

    // True while a row is available.
    bool Step()
    {
        const int rc = sqlite3_step(FStmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        // Every other result code raises; Raise never returns, so no value is needed after it.
        Raise(FDb, rc);
    }

    int ColumnCount() const { return sqlite3_column_count(FStmt); }
    QString ColumnName(int i) const
    {
        return QString::fromUtf16(static_cast<const char16_t *>(sqlite3_column_name16(FStmt, i)));
    }
    qint64 Int(int i) const { return sqlite3_column_int64(FStmt, i); }
    QString Text(int i) const
    {
        const void *p = sqlite3_column_text16(FStmt, i);
        const int n = sqlite3_column_bytes16(FStmt, i);
        // The byte count is halved to UTF-16 units; SQL NULL gives a null QString.
        return p ? QString::fromUtf16(static_cast<const char16_t *>(p), n / 2) : QString();
    }
    QVariant Value(int i) const
    {
        // Integers come back as qint64 and blobs are copied into a QByteArray.
        switch (sqlite3_column_type(FStmt, i)) {
        case SQLITE_NULL:
            return QVariant();
        case SQLITE_INTEGER:
            return QVariant(qint64(sqlite3_column_int64(FStmt, i)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(FStmt, i));
        case SQLITE_BLOB:
            return QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(FStmt, i)),
                                       sqlite3_column_bytes(FStmt, i)));
        default:
            return QVariant(Text(i));
        }
    }

private:
    sqlite3 *FDb;
    sqlite3_stmt *FStmt = nullptr;
};

// Reads every page of the file's tables and checks their structure; raises
// as a damaged file when one cannot be read (an encrypted page whose check
// fails) or when the structure is broken.
void CheckWholeFile(sqlite3 *ADb)
{
    // quick_check gives a single "ok" row for a sound file and otherwise one row per problem, so
    // any other row marks the file as damaged.
    TStatement st(ADb, QStringLiteral("PRAGMA quick_check"));
    bool whole = true;
    while (st.Step())
        whole = whole && st.Text(0) == QLatin1String("ok");
    if (!whole)
        RaiseSqlite(SQLITE_CORRUPT, QString::fromUtf8(sqlite3_errstr(SQLITE_CORRUPT)));
}

// Holds a database's lock for a scope.
class TLockScope
{
public:
    explicit TLockScope(TDatabase &ADb) : FDb(ADb) { FDb.Lock(); }
    ~TLockScope() { FDb.Unlock(); }

private:
    TDatabase &FDb;
};

} // namespace

// --- TRow ---------------------------------------------------------------

bool TRow::IsNull(const QString &AField) const
{
    const auto it = Values.constFind(AField);
    // A field missing from the row counts as null.
    return it == Values.constEnd() || it->isNull();
}

QString TRow::AsString(const QString &AField) const
{
    const auto it = Values.constFind(AField);
    return it == Values.constEnd() || it->isNull() ? QString() : it->toString();
}

qint64 TRow::AsInteger(const QString &AField) const
{
    const auto it = Values.constFind(AField);
    // A missing field gives 0, and so does a null value, through QVariant's conversion.
    return it == Values.constEnd() ? 0 : it->toLongLong();
}

bool TRow::AsBoolean(const QString &AField) const
{
    return AsInteger(AField) != 0;
}

QDateTime TRow::AsDateTime(const QString &AField) const
{
    const QString text = AsString(AField);
    if (text.isEmpty())
        return QDateTime();
    // The storage format is tried first, then ISO with milliseconds; text neither can parse gives
    // an invalid QDateTime.
    QDateTime dt = QDateTime::fromString(text, KDateFormat);
    if (!dt.isValid())
        dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    return dt;
}

// --- TDatabase ----------------------------------------------------------

TDatabase::TDatabase(QString AName) : FName(std::move(AName))
{
    QMutexLocker lock(&GRegistryLock);
    // A second database with the same name replaces the first one in the registry.
    Registry().insert(FName, this);
}

TDatabase::~TDatabase()
{
    {
        QMutexLocker lock(&GRegistryLock);
        // The entry is removed only if it still points at this object, so destroying a replaced
        // database leaves the newer one registered.
        if (Registry().value(FName) == this)
            Registry().remove(FName);
    }
    Close();
}

QString TDatabase::FileName() const
{
    QMutexLocker lock(&FMutex);
    return FFileName;
}

bool TDatabase::Connected() const
{
    QMutexLocker lock(&FMutex);
    return FDb != nullptr;
}

void TDatabase::Open(const QString &AFileName, const QString &APassword, bool AAllowCreate)
{
    TLockScope lock(*this);
    // An open file is closed first, so a failure further down leaves the database closed.
    Close();
    const QByteArray path = QFile::encodeName(AFileName);
    if (!QFileInfo::exists(AFileName)) {
        if (!AAllowCreate)
            throw EDatabaseError(QStringLiteral("Fichier introuvable : %1").arg(AFileName));
        // A new file is the user's alone; the journal files inherit its mode.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            throw EDatabaseError(QStringLiteral("Impossible de créer le fichier %1.").arg(AFileName));
        if (fd >= 0)
            ::close(fd);
    }
    sqlite3 *db = nullptr;
    // Without SQLITE_OPEN_CREATE the file must already exist, which is why it was created just
    // above.
    int rc = sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString text = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        RaiseSqlite(rc, text);
    }
    try {
        // The key must be set before anything reads the file; a wrong key only shows at the first
        // read below, as SQLITE_NOTADB.
        ExecOn(db, QStringLiteral("PRAGMA key = %1").arg(QuoteSqlText(APassword)));
        ExecOn(db, QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"));
        // Reading the schema proves the password; every page is then read
        // and checked before anything is written: a file damaged anywhere,
        // or one that another process holds, is left exactly as it was.
        ExecOn(db, QStringLiteral("SELECT count(*) FROM sqlite_master"));
        CheckWholeFile(db);
        // The write transaction takes the exclusive lock, which the locking
        // mode keeps until close.
        ExecOn(db, QStringLiteral("BEGIN EXCLUSIVE; PRAGMA user_version = 0; COMMIT"));
    } catch (...) {
        // The handle is closed before rethrowing, so FDb stays null and no connection is left
        // behind.
        sqlite3_close_v2(db);
        throw;
    }
    // The connection is stored only after every check has passed.
    FDb = db;
    FFileName = AFileName;
}

void TDatabase::Rekey(const QString &ANewPassword)
{
    TLockScope lock(*this);
    if (!FDb)
        throw EDatabaseError(QStringLiteral("La base de données n'est pas ouverte."));
    // Re-encrypts the open file under the new password.
    ExecOn(FDb, QStringLiteral("PRAGMA rekey = %1").arg(QuoteSqlText(ANewPassword)));
}

void TDatabase::Close()
{
    TLockScope lock(*this);
    if (FDb) {
        sqlite3_close_v2(FDb);
        FDb = nullptr;
        // Closing ends any open savepoints, so the nesting counter starts again from zero.
        FSavepoints = 0;
    }
}

sqlite3 *TDatabase::Handle()
{
    TLockScope lock(*this);
    // When closed, the opener callback gets a chance to open the database; if it leaves it closed,
    // an error is raised.
    if (!FDb && FOpener)
        FOpener(*this);
    if (!FDb)
        throw EDatabaseError(QStringLiteral("La base de données n'est pas ouverte."));
    return FDb;
}

void TDatabase::Exec(const QString &ASql)
{
    TLockScope lock(*this);
    // The lock is held across ExecOn, so no other thread uses the connection in the middle of the
    // statement.
    ExecOn(Handle(), ASql);
}

TDatabase *FindDatabase(const QString &AName)
{
    QMutexLocker lock(&GRegistryLock);
    return Registry().value(AName, nullptr);
}

// --- TTable -------------------------------------------------------------

TTable::TTable(TDatabase &ADatabase, QString ATableName) : FDb(&ADatabase), FName(std::move(ATableName)) {}

TTable::TTable(const QString &ADatabaseName, QString ATableName) : FDb(FindDatabase(ADatabaseName)), FName(std::move(ATableName))
{
    // An unknown database name fails at construction instead of at first use.
    if (!FDb)
        throw EDatabaseError(QStringLiteral("Base de données inconnue : %1").arg(ADatabaseName));
}

bool TTable::Exists()
{
    TLockScope lock(*FDb);
    // The name is compared without regard to ASCII case, as SQLite does for table names.
    TStatement st(FDb->Handle(), QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE"));
    st.Bind(1, FName);
    return st.Step();
}

void TTable::Create(const QList<TFieldDef> &AFields)
{
    QStringList cols;
    for (const TFieldDef &f : AFields) {
        QString type;
        switch (f.DataType) {
        // VARCHAR(n) keeps the size, so Fields can read it back as a String of size n.
        case TFieldType::String: type = QStringLiteral("VARCHAR(%1)").arg(f.Size); break;
        case TFieldType::Memo: type = QStringLiteral("TEXT"); break;
        case TFieldType::Integer: type = QStringLiteral("INTEGER"); break;
        case TFieldType::Boolean: type = QStringLiteral("BOOLEAN"); break;
        case TFieldType::DateTime: type = QStringLiteral("DATETIME"); break;
        }
        cols << QuoteSqlName(f.Name) + QLatin1Char(' ') + type;
    }
    // CREATE TABLE needs at least one column.
    if (cols.isEmpty())
        throw EDatabaseError(QStringLiteral("La table %1 n'a aucune colonne.").arg(FName));
    FDb->Exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(QuoteSqlName(FName), cols.join(QStringLiteral(", "))));
}

void TTable::Drop()
{
    FDb->Exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(QuoteSqlName(FName)));
}

QList<TFieldDef> TTable::Fields()
{
    static const QRegularExpression varchar(QStringLiteral("^VARCHAR\\((\\d+)\\)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    TLockScope lock(*FDb);
    TStatement st(FDb->Handle(), QStringLiteral("PRAGMA table_info(%1)").arg(QuoteSqlName(FName)));
    QList<TFieldDef> result;
    while (st.Step()) {
        TFieldDef f;
        f.Name = st.Text(1);
        // Types are trimmed and uppercased; "varchar(40)" becomes String with size 40, and TEXT or
        // any unknown type becomes Memo.
        const QString type = st.Text(2).trimmed().toUpper();
        const auto m = varchar.match(type);
        if (m.hasMatch()) {
            f.DataType = TFieldType::String;
            f.Size = m.captured(1).toInt();
        } else if (type == QLatin1String("INTEGER")) {
            f.DataType = TFieldType::Integer;
        } else if (type == QLatin1String("BOOLEAN")) {
            f.DataType = TFieldType::Boolean;
        } else if (type == QLatin1String("DATETIME")) {
            f.DataType = TFieldType::DateTime;
        } else {
            f.DataType = TFieldType::Memo;
        }
        result.append(f);
    }
    return result;
}

bool TTable::HasField(const QString &AField)
{
    for (const TFieldDef &f : Fields())
        if (f.Name == AField)
            return true;
    return false;
}

QList<TRow> TTable::Rows()
{
    TLockScope lock(*FDb);
    // _rowid_ is selected first, so column 0 is the row id and the columns after it are the
    // table's own.
    TStatement st(FDb->Handle(), QStringLiteral("SELECT _rowid_, * FROM %1 ORDER BY _rowid_").arg(QuoteSqlName(FName)));
    QList<TRow> rows;
    QStringList names;
    for (int i = 0; i < st.ColumnCount(); ++i)
        names << st.ColumnName(i);
    while (st.Step()) {
        TRow r;
        r.RowId = st.Int(0);
        // Starts at 1 to leave the row id out of Values.
        for (int i = 1; i < names.size(); ++i)
            r.Values.insert(names.at(i), st.Value(i));
        rows.append(std::move(r));
    }
    return rows;
}

bool TTable::LocateAscii(const QList<std::pair<QString, QString>> &AMatch, TRow *ARow)
{
    TLockScope lock(*FDb);
    // SQLite's NOCASE folds exactly the ASCII letters A-Z, nothing else.
    QStringList conds;
    for (qsizetype i = 0; i < AMatch.size(); ++i)
        conds << QStringLiteral("%1 = ?%2 COLLATE NOCASE").arg(QuoteSqlName(AMatch.at(i).first)).arg(i + 1);
    QString sql = QStringLiteral("SELECT _rowid_, * FROM %1").arg(QuoteSqlName(FName));
    if (!conds.isEmpty())
        sql += QStringLiteral(" WHERE ") + conds.join(QStringLiteral(" AND "));
    // Of several matching rows, the one with the lowest rowid is returned.
    sql += QStringLiteral(" ORDER BY _rowid_ LIMIT 1");
    TStatement st(FDb->Handle(), sql);
    for (qsizetype i = 0; i < AMatch.size(); ++i)
        st.Bind(int(i + 1), AMatch.at(i).second);
    if (!st.Step())
        return false;
    // ARow may be null, and then the call only tests whether a match exists.
    if (ARow) {
        ARow->RowId = st.Int(0);
        ARow->Values.clear();
        for (int i = 1; i < st.ColumnCount(); ++i)
            ARow->Values.insert(st.ColumnName(i), st.Value(i));
    }
    return true;
}

qint64 TTable::Append(const TRecord &ARecord)
{
    TLockScope lock(*FDb);
    sqlite3 *db = FDb->Handle();
    QString sql;
    if (ARecord.Values.isEmpty()) {
        // An empty record inserts a row made only of column defaults.
        sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(QuoteSqlName(FName));
    } else {
        QStringList cols, params;
        for (qsizetype i = 0; i < ARecord.Values.size(); ++i) {
            cols << QuoteSqlName(ARecord.Values.at(i).first);
            params << QStringLiteral("?%1").arg(i + 1);
        }
        sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(QuoteSqlName(FName), cols.join(QStringLiteral(", ")), params.join(QStringLiteral(", ")));
    }
    TStatement st(db, sql);
    for (qsizetype i = 0; i < ARecord.Values.size(); ++i)
        st.Bind(int(i + 1), ARecord.Values.at(i).second);
    // An INSERT gives no row; any failure raises inside Step.
    st.Step();
    // Read while the lock is still held, so an insert by another thread on the same connection
    // cannot come in between.
    return sqlite3_last_insert_rowid(db);
}

void TTable::Update(qint64 ARowId, const TRecord &ARecord)
{
    // With nothing to set, no statement runs and no error is raised, even for a row id that does
    // not exist.
    if (ARecord.Values.isEmpty())
        return;
    TLockScope lock(*FDb);
    QStringList sets;
    for (qsizetype i = 0; i < ARecord.Values.size(); ++i)
        sets << QStringLiteral("%1 = ?%2").arg(QuoteSqlName(ARecord.Values.at(i).first)).arg(i + 1);
    // The row id parameter comes after the values: with two values it is ?3.
    const int idParam = int(ARecord.Values.size() + 1);
    TStatement st(FDb->Handle(), QStringLiteral("UPDATE %1 SET %2 WHERE _rowid_ = ?%3")
                                     .arg(QuoteSqlName(FName), sets.join(QStringLiteral(", ")))
                                     .arg(idParam));
    for (qsizetype i = 0; i < ARecord.Values.size(); ++i)
        st.Bind(int(i + 1), ARecord.Values.at(i).second);
    st.Bind(idParam, ARowId);
    // A row id that matches no row changes nothing and raises nothing.
    st.Step();
}

void TTable::Delete(qint64 ARowId)
{
    TLockScope lock(*FDb);
    TStatement st(FDb->Handle(), QStringLiteral("DELETE FROM %1 WHERE _rowid_ = ?1").arg(QuoteSqlName(FName)));
    st.Bind(1, ARowId);
    st.Step();
}

void TTable::DeleteAll()
{
    FDb->Exec(QStringLiteral("DELETE FROM %1").arg(QuoteSqlName(FName)));
}

// --- TTransaction -------------------------------------------------------

TTransaction::TTransaction(TDatabase &ADatabase) : FDb(ADatabase)
{
    // The lock is taken before Handle and kept until Commit or the destructor, so other threads'
    // statements cannot interleave with the transaction.
    FDb.Lock();
    try {
        sqlite3 *db = FDb.Handle();
        // The counter gives nested transactions distinct savepoint names: the outer one is
        // tolv_sp_1, the inner one tolv_sp_2.
        FName = QStringLiteral("tolv_sp_%1").arg(++FDb.FSavepoints);
        ExecOn(db, QStringLiteral("SAVEPOINT %1").arg(FName));
    } catch (...) {
        FDb.Unlock();
        throw;
    }
}

void TTransaction::Commit()
{
    if (FDone)
        return;
    // RELEASE commits when this is the outermost savepoint, otherwise it merges into the enclosing
    // one; if it raises, FDone stays false and the destructor rolls back.
    ExecOn(FDb.Handle(), QStringLiteral("RELEASE %1").arg(FName));
    FDone = true;
    --FDb.FSavepoints;
    FDb.Unlock();
}

TTransaction::~TTransaction()
{
    if (FDone)
        return;
    try {
        // ROLLBACK TO undoes the work but leaves the savepoint open, so RELEASE follows to remove
        // it; nothing is sent once the database is closed.
        if (FDb.FDb) {
            ExecOn(FDb.FDb, QStringLiteral("ROLLBACK TO %1").arg(FName));
            ExecOn(FDb.FDb, QStringLiteral("RELEASE %1").arg(FName));
        }
    } catch (...) {
    }
    // Keeps the counter from going below zero, for example after Close has reset it.
    if (FDb.FSavepoints > 0)
        --FDb.FSavepoints;
    FDb.Unlock();
}

// --- helpers ------------------------------------------------------------

bool SameTextAscii(const QString &A, const QString &B)
{
    // Only A–Z are folded, by adding 32, so "É" and "é" stay different, as with NOCASE.
    if (A.size() != B.size())
        return false;
    for (qsizetype i = 0; i < A.size(); ++i) {
        char16_t a = A.at(i).unicode(), b = B.at(i).unicode();
        if (a >= u'A' && a <= u'Z')
            a += 32;
        if (b >= u'A' && b <= u'Z')
            b += 32;
        if (a != b)
            return false;
    }
    return true;
}

QString QuoteSqlName(const QString &AName)
{
    QString s = AName;
    // Double quotes are doubled inside the quoted name: a"b becomes "a""b".
    s.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}
