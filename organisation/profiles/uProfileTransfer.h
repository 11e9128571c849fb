#pragma once
// A profile carried to another workstation as one password-protected file
// (".tvprofile"): its settings and its Microsoft 365 tenant registrations.
// The organisation sign-in state (login, device token, upload token) is never
// carried; the account tables are not either (the next sign-in brings them).
//
// File: "TVPF2", a 16-byte salt, the PBKDF2-HMAC-SHA256 iteration count
// (u32 little-endian, 200000 when written), then IV + AES-256-CBC of the
// payload under the 32-byte derived key. A file of 24 bytes or fewer, or one
// not beginning with "TVPF2", is the older form: IV + ciphertext under the
// SHA-256 of the password.
//
// Payload: {"formatVersion": 1, "sourceProfile", "settings": [{"s","k","v"}],
// "tenants": [{"section","name","tenantId","clientId","clientSecret"}]}, the
// tenant secrets in clear inside the encrypted file and protected again for
// the importing user.
//
// Both run on the user-interface thread of the profile dialog and raise
// Exception with the French message on any failure.

#include "uJsonUtils.h"

#include <QByteArray>
#include <QString>

class TDatabase;

constexpr int kProfileExportIterations = 200000;
// Iteration counts read from a file outside these bounds are refused at once
// (a count of four billion would hold the program for hours).
constexpr quint32 kProfileImportMinIterations = 10000;
constexpr quint32 kProfileImportMaxIterations = 10000000;

// App/Login, App/DeviceToken and App/UploadToken (ignoring case).
bool IsExcludedExportKey(const QString &ASection, const QString &AKey);
// SHA-256 of the UTF-8 password: the key of the older file form.
QByteArray LegacyProfileKey(const QString &APassword);

// The payload object of a file's bytes (either form). Raises Exception
// "Mot de passe incorrect ou fichier corrompu." for an iteration count
// outside the bounds and for anything that does not decrypt to a JSON object.
TJson ReadProfileFilePayload(const QByteArray &AFile, const QString &APassword);
// Writes the payload's settings and tenants into the new profile's database
// (tables created, one transaction); members of the wrong kind are skipped
// or read as empty texts.
void WriteProfileTables(TDatabase &ADb, const TJson &APayload);

void ExportProfileFile(const QString &AProfileName, const QString &AFileName, const QString &APassword);
// Creates the profile AProfileName; on failure nothing of it is left behind.
void ImportProfileFile(const QString &AFileName, const QString &AProfileName, const QString &APassword);
