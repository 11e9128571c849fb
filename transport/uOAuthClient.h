#pragma once
// OAuth 2 sign-in for mail accounts.

#include <QString>

// The SASL XOAUTH2 initial response for an account address and an access
// token: one line of Base64, whatever the length, sent after
// "AUTHENTICATE XOAUTH2 " (IMAP) or "AUTH XOAUTH2 " (SMTP).
QString BuildXOAuth2InitialResponse(const QString &AEmail, const QString &AAccessToken);
