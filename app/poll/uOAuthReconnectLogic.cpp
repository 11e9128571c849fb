/*
 * Holds the reconnection's rules as plain functions over Qt core types: classifying a failure,
 * timing the question and building its text, writing a token into account table rows, and listing
 * the context menu's items. None of them touches a widget or shared state, so each can be called
 * and tested on its own.
 */
#include "uOAuthReconnectLogic.h"

#include "uDataStore.h"
#include "uException.h"
#include "uOAuthClient.h"

TOAuthFailureKind ClassifyOAuthFailure(const std::exception &AError)
{
    // Checked first, so an EOAuthError whose message mentions AUTHENTICATE still counts as OAuth.
    if (dynamic_cast<const EOAuthError *>(&AError))
        return TOAuthFailureKind::OAuth;
    QString text;
    // The program's own Exception carries its text in Message(); any other exception gives its
    // what() decoded as UTF-8.
    if (const auto *own = dynamic_cast<const Exception *>(&AError))
        text = own->Message();
    else
        text = QString::fromUtf8(AError.what());
    // A plain substring test, so a server reply such as "NO [AUTHENTICATIONFAILED] ..." anywhere
    // in the message counts as AuthRejected.
    if (text.contains(QLatin1String("AUTHENTICATE"), Qt::CaseInsensitive) ||
        text.contains(QLatin1String("AUTHENTICATIONFAILED"), Qt::CaseInsensitive))
        return TOAuthFailureKind::AuthRejected;
    return TOAuthFailureKind::Other;
}

bool OAuthPromptDue(const QDateTime &APromptedAtUtc, const QDateTime &ANowUtc)
{
    // An invalid time means the account was never asked, or a successful sign-in cleared the
    // stamp.
    if (!APromptedAtUtc.isValid())
        return true;
    // If the clock went back, secsTo is negative and the account waits until two hours have passed
    // from the stamp.
    return APromptedAtUtc.secsTo(ANowUtc) >= kOAuthPromptIntervalSecs;
}

QString OAuthPromptText(bool AIsJmap, const QString &AEmail)
{
    const QString kind = AIsJmap ? QStringLiteral("OAuth2") : QStringLiteral("Google");
    return QStringLiteral("La connexion ") + kind + QStringLiteral(" du compte ") + AEmail +
           QStringLiteral(" a expiré ou a été révoquée.\r\n\r\nSe reconnecter maintenant ?");
}

int SetImapRowsRefreshToken(QList<TImapAccountConfig> &ARows, const QString &AEmail, const QString &AToken)
{
    int changed = 0;
    for (TImapAccountConfig &row : ARows) {
        if (SameTextAscii(row.EmailAddress, AEmail)) {
            row.OAuthRefreshToken = AToken;
            ++changed;
        }
    }
    return changed;
}

int SetJmapRowsRefreshToken(QList<TJmapAccountConfig> &ARows, const QString &AEmail, const QString &AToken)
{
    int changed = 0;
    for (TJmapAccountConfig &row : ARows) {
        // JMAP rows also match on login, so one address can change several rows; a zero count lets
        // the caller skip the save.
        if (SameTextAscii(row.EmailAddress, AEmail) || SameTextAscii(row.Login, AEmail)) {
            row.OAuthRefreshToken = AToken;
            ++changed;
        }
    }
    return changed;
}

QList<TAccountMenuItem> AccountMenuItems(const TAccountMenuInputs &AIn)
{
    QList<TAccountMenuItem> items;
    // Example: a selected account that is offline, with 3 accounts offline, gives "Reconnect",
    // "reconnect all (3)", a separator, and then the fixed items.
    if (AIn.PollOffline || AIn.PollFailStreak > 0)
        items.append({TAccountMenuAction::Reconnect, QStringLiteral("Reconnecter ce compte")});
    // With only one account offline, the "reconnect all" item is left out.
    if (AIn.OfflineAccounts > 1)
        items.append({TAccountMenuAction::ReconnectAllOffline,
                      QStringLiteral("Reconnecter tous les comptes hors ligne (%1)").arg(AIn.OfflineAccounts)});
    // The separator appears only after at least one reconnect item.
    if (!items.isEmpty())
        items.append({TAccountMenuAction::Separator, QStringLiteral("-")});
    if (AIn.FavoritesEnabled) {
        if (AIn.IsFavorite)
            items.append({TAccountMenuAction::RemoveFavorite, QStringLiteral("Retirer des favoris")});
        else
            items.append({TAccountMenuAction::AddFavorite, QStringLiteral("Ajouter aux favoris")});
    }
    items.append({TAccountMenuAction::Rename, QStringLiteral("Renommer...")});
    items.append({TAccountMenuAction::GoToSent, QStringLiteral("Aller aux Éléments envoyés")});
    items.append({TAccountMenuAction::GoToDeleted, QStringLiteral("Aller aux Éléments supprimés")});
    if (AIn.IsOAuthAccount) {
        // A token made only of whitespace counts as no token.
        const bool again = !AIn.RefreshToken.trimmed().isEmpty();
        QString caption;
        if (AIn.IsJmap)
            caption = again ? QStringLiteral("Se reconnecter (OAuth2)...") : QStringLiteral("Se connecter (OAuth2)...");
        else
            caption = again ? QStringLiteral("Se reconnecter avec Google...")
                            : QStringLiteral("Se connecter avec Google...");
        items.append({TAccountMenuAction::ConnectOAuth, caption});
    }
    return items;
}
