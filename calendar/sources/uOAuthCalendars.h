#pragma once
// CalDAV clients for IMAP accounts (bearer token for OAuth accounts, login and
// password otherwise) and the calendar list of a signed-in Google user. Any
// thread.

#include "uCalDavClient.h"
#include "uImapVault.h"

#include <QList>
#include <QString>
#include <memory>

// A new client for the account's CalDAV address. For an OAuth account the
// access token comes from GetOAuthAccessToken; its error propagates.
std::unique_ptr<TCalDavClient> MakeCalDavClientForAccount(const QString &AEmail, const TImapAccountConfig &AAccount);

// Every calendar of the signed-in Google user as a CalDAV collection, in the
// order the calendar list gives them. Raises EOAuthError.
QList<TCalDavCalendarInfo> DiscoverGoogleCalendarsViaApi(const QString &AAccessToken);
