#pragma once
// Protection of small secrets bound to this user account on this computer:
// AES-256-GCM under a random 32-byte key kept in the file "protection.key"
// of the data root (readable by the user only, created on first use).
// A protected blob is: version byte (1), 12-byte nonce, ciphertext, 16-byte tag.

#include <QByteArray>
#include <optional>

// Raises Exception (with the reason) when the key cannot be read or made.
QByteArray ProtectData(const QByteArray &AData);

// The original bytes, or nothing when the blob is not one of ours, was made
// under another key or was altered. Never raises.
std::optional<QByteArray> UnprotectData(const QByteArray &ABlob);
