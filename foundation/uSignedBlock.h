#pragma once
// Signed blocks of the organisation server and the signature check of update
// announcements.
//
// A signed block is Base64 text of: a 16-byte IV, then AES-256-CBC (PKCS#7)
// ciphertext under the SHA-256 digest of the UTF-8 key text "first:second"
// (the login and the password at sign-in, the login and the device token in
// the rights check). The plaintext is a JSON object {"payload": text,
// "signature": Base64 of an RSA PKCS#1 v1.5 SHA-256 signature over the
// payload text exactly as received}.
//
// The public keys are not taken from the profile (which imports and server
// answers write) but from "app.ini" of the data root, with the built-in key
// as default: [Organisation] PublicKey for signed blocks, [Update] PublicKey
// for update announcements. The text form of a key is the modulus in
// hexadecimal (512 digits for 2048 bits), ":" and the public exponent in
// hexadecimal ("010001" or "10001": a leading zero is implied).
//
// Everything here keeps no state and may run on any thread.

#include "uException.h"

#include <QString>

TOLV_DECLARE_EXCEPTION(ESignedBlockError, Exception);

struct TRsaPublicKey
{
    QString ModulusHex;
    QString ExponentHex;
};

extern const QString kBuiltInOrganisationPublicKey;

// "modulus:exponent" split in two; a text without ":" gives an empty
// exponent (the key then fails to import).
TRsaPublicKey RsaPublicKeyFromText(const QString &AText);
QString RsaPublicKeyText(const TRsaPublicKey &AKey);

// True when the key imports (both numbers readable, neither zero).
bool RsaPublicKeyReadable(const TRsaPublicKey &AKey);

TRsaPublicKey OrganisationPublicKey();
TRsaPublicKey UpdatePublicKey();

// Opens a block up to its plaintext (UTF-8 decoded). Raises ESignedBlockError:
// "Bloc chiffré trop court (IV manquant)." for 16 decoded bytes or fewer,
// "Déchiffrement AES échoué - mot de passe incorrect ou données corrompues
// (0x........)." for a wrong key, damaged data, text that is not Base64 or
// a plaintext that is not UTF-8.
QString DecryptAesBlock(const QString &ABlock, const QString &AKeyFirst, const QString &AKeySecond);

// True only when ASignatureBase64 is a valid signature of the UTF-8 bytes of
// AText under AKey; a signature that does not match (or is not Base64) gives
// false. A key that cannot be imported raises
// "Import de la clé publique RSA échoué (0x........).".
bool VerifyRsaSignature(const QString &AText, const QString &ASignatureBase64, const TRsaPublicKey &AKey);
// The same with the organisation key.
bool VerifyRsaSignature(const QString &AText, const QString &ASignatureBase64);

// The rights check's reader; never raises. APayload is cleared first and holds
// the "payload" text whenever the plaintext parsed as a JSON object. True only
// when the block is not empty, decrypts under ALogin:ADeviceToken, carries a
// non-empty "payload" and "signature", and the signature verifies under AKey.
bool ReadSignedBlock(const QString &ABlock, const QString &ALogin, const QString &ADeviceToken, QString &APayload,
                     const TRsaPublicKey &AKey);
bool ReadSignedBlock(const QString &ABlock, const QString &ALogin, const QString &ADeviceToken, QString &APayload);
