#pragma once
// Rules of the OAuth reconnection as data: what kind of failure a worker met,
// when an account may be asked again (at most once every two hours), the
// question's text, the refresh token written into the account table rows,
// and the account tree's context menu. QtCore only.

#include "uImapVault.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <exception>

enum class TOAuthFailureKind {
    OAuth,          // the refresh token failed: the account needs a new sign-in
    AuthRejected,   // the server refused the access token: drop the cached one
    Other,          // nothing to do here
};

// An EOAuthError (or subclass) is OAuth; another failure whose message holds
// "AUTHENTICATE" or "AUTHENTICATIONFAILED" (any case) is AuthRejected.
TOAuthFailureKind ClassifyOAuthFailure(const std::exception &AError);

// Two hours between two questions about one account.
constexpr qint64 kOAuthPromptIntervalSecs = 2 * 60 * 60;

// True when the account may be asked now (never asked, or two hours passed).
bool OAuthPromptDue(const QDateTime &APromptedAtUtc, const QDateTime &ANowUtc);

// "La connexion <OAuth2|Google> du compte <e-mail> a expiré ou a été révoquée.
// \r\n\r\nSe reconnecter maintenant ?"
QString OAuthPromptText(bool AIsJmap, const QString &AEmail);

// Writes the refresh token into every row whose address (and, for JMAP, login)
// equals AEmail, ASCII letters folded; returns the number of rows changed.
int SetImapRowsRefreshToken(QList<TImapAccountConfig> &ARows, const QString &AEmail, const QString &AToken);
int SetJmapRowsRefreshToken(QList<TJmapAccountConfig> &ARows, const QString &AEmail, const QString &AToken);

// ---- The account tree's context menu ----

enum class TAccountMenuAction {
    Separator,
    Reconnect,
    ReconnectAllOffline,
    RemoveFavorite,
    AddFavorite,
    Rename,
    GoToSent,
    GoToDeleted,
    ConnectOAuth,
};

struct TAccountMenuItem
{
    TAccountMenuAction Action;
    QString Caption;
};

struct TAccountMenuInputs
{
    bool PollOffline = false;
    int PollFailStreak = 0;
    int OfflineAccounts = 0;      // over every account
    bool FavoritesEnabled = false;
    bool IsFavorite = false;
    bool IsOAuthAccount = false;
    bool IsJmap = false;
    QString RefreshToken;
};

QList<TAccountMenuItem> AccountMenuItems(const TAccountMenuInputs &AIn);
