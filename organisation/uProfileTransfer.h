#pragma once
// Carrying a profile in a password-protected ".tvprofile" file.

#include <QString>

// Writes the named profile to AFileName, protected by APassword. Raises on failure.
void ExportProfileFile(const QString &AProfileName, const QString &AFileName, const QString &APassword);
// Creates the profile ANewProfileName from AFileName. Raises on failure
// (wrong password, damaged file, name taken).
void ImportProfileFile(const QString &AFileName, const QString &ANewProfileName, const QString &APassword);
