#pragma once
// The profile's configuration database "content.dat": an encrypted file in the
// profile folder holding the table "Settings" (section, key, value; rows in
// append order) and the other tables of the profile. Settings are read and
// written through ReadSetting/WriteSetting; other tables bind to AppDatabase()
// with a TTable (uDataStore.h).
//
// Sections and keys match ignoring the case of the ASCII letters only; the
// first matching row wins and keeps the spelling it was first stored with.
//
// The two passwords come from "Tolvmel/app.ini" ([Database] Password and
// LegacyPassword) with built-in defaults. A file that opens only with the
// legacy password is re-keyed to the current one.

#include "uDataStore.h"

#include <QString>
#include <memory>

// CurrentProfileDir()/content.dat. When that file is missing and a
// "content.dat" lies beside the executable, that file is copied first (never
// overwriting; a failed copy is ignored).
QString DatabaseFilePath();

QString DatabasePassword();
QString LegacyDatabasePassword();

// The database lock: re-entrant, may be taken from any thread. Hold it across
// several operations that must not interleave with others.
void LockDatabase();
void UnlockDatabase();

// Holds the database lock for a scope.
class TDatabaseLock
{
public:
    TDatabaseLock() { LockDatabase(); }
    ~TDatabaseLock() { UnlockDatabase(); }
    TDatabaseLock(const TDatabaseLock &) = delete;
    TDatabaseLock &operator=(const TDatabaseLock &) = delete;
};

// Opens the database when it is not open. Call it with the lock held.
// A missing file, a file of no byte and a database without any table get the
// Settings table. Any other file is read whole before anything is written
// into it: one that is damaged, held by another process or locked with
// another password raises EDatabaseError and stays as it was, byte for byte.
void EnsureDatabaseOpen();

// The profile's database object, opened when needed (under the lock). It
// reopens by itself after CloseDatabase. Its lock is the database lock.
TDatabase &AppDatabase();

// Opens the database when needed and returns its name ("WendmoorDb"); the
// object is found by FindDatabase(name).
QString GetDatabaseName();

// The stored value of (ASection, AKey); when there is none, stores ADefault
// under them and returns it.
QString ReadSetting(const QString &ASection, const QString &AKey, const QString &ADefault);

// Stores AValue under (ASection, AKey): updates the first matching row or
// appends one. An empty value is stored as such.
void WriteSetting(const QString &ASection, const QString &AKey, const QString &AValue);

// Closes the database; the next operation opens it again.
void CloseDatabase();

// Opens another profile's "content.dat" as a database object of its own,
// named "TolvmelStandaloneDb_{guid}", with the same password sequence. With
// AAllowCreate, a missing file is created empty (no table). Raises
// "Fichier introuvable : %s" for a missing file otherwise.
std::unique_ptr<TDatabase> OpenStandaloneDatabase(const QString &AFileName, bool AAllowCreate);
