#pragma once
// Protected strings: secrets of the configuration database (logins,
// passwords, refresh tokens, client secrets) are stored in a form that only
// this user on this computer can read back.

#include <QString>

// Base64 (no line breaks) of the protected UTF-8 bytes; "" stays "".
// Raises Exception when the protection fails.
QString ProtectString(const QString &AText);

// The clear text of a protected string. A value that is not one (clear text
// stored earlier, a value from another computer, a damaged value) comes back
// unchanged. Never raises.
QString UnprotectString(const QString &AText);
