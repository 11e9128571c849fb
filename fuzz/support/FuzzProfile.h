#pragma once
// For targets whose parser writes settings or tables: a private data root (in
// /dev/shm when the system has it, so the database costs no disk writes) with
// the profile "Fuzz", made once per process and removed when it ends.

#include <QString>

// Makes the data root and selects the profile; later calls do nothing.
void FuzzUseOwnProfile();
// The data root of that profile ("" before FuzzUseOwnProfile).
QString FuzzDataHome();
// A value of "app.ini" in the data root ("Group/Key").
void FuzzWriteAppIni(const QString &AGroupKey, const QString &AValue);
