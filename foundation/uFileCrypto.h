#pragma once
// Encryption of whole files: the profile export (key from the user's password
// by PBKDF2) and the files uploaded to the organisation's web space (random
// key, the file packed with its name and type).
//
// Encrypted data: 16-byte random IV, then the AES-CBC ciphertext with PKCS#7
// padding (always at least one padding byte). AES-128/192/256 by key length.
// No header, no authentication: callers check what they decrypt.
// Named blob: u16le name length, UTF-8 name, u16le type length, UTF-8 type,
// then the data.
//
// Failures raise Exception with the French message; codes are the OpenSSL
// error codes as eight capital hexadecimal digits.

#include <QByteArray>
#include <QString>

QByteArray RandomBytes(int ACount);          // nothing for 0
QByteArray NewRandomKey();                   // 32 random bytes

// PBKDF2 with HMAC-SHA256 over the UTF-8 bytes of the password; an
// iteration count below 1 acts as 1.
QByteArray DeriveKeyPbkdf2(const QString &APassword, const QByteArray &ASalt, int AIterations, int AKeyLength);

QByteArray AesCbcEncrypt(const QByteArray &APlain, const QByteArray &AKey);
// "Données chiffrées invalides (trop courtes)." below 16 bytes;
// "Mot de passe incorrect ou fichier corrompu." when the ciphertext or its
// padding is not valid (the usual sign of a wrong key).
QByteArray AesCbcDecrypt(const QByteArray &AData, const QByteArray &AKey);

// Raises Exception when the name or the type exceeds 65,535 UTF-8 bytes.
QByteArray PackNamedBlob(const QString &AName, const QString &AMimeType, const QByteArray &AData);
