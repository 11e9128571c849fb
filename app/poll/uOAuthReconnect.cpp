/*
 * Handles OAuth reconnection for accounts and the account tree's context menu. Any thread may call
 * NoteOAuthFailure: it sets an atomic mark on the entry and queues
 * PromptOAuthReconnectionsIfNeeded onto the main window. That prompt asks about each marked
 * account whose interval has passed and, on Yes, runs ConnectGoogleForEntry, which hands JMAP
 * entries to ConnectJmapForEntry. Both sign-ins follow the same steps: get a code through the
 * consent window, exchange it for a refresh token, push the token to the server, then write it
 * into the entry and the saved account table. A viewport event filter sends tree presses here
 * before the tree sees them, and the menu's items come from AccountMenuItems.
 */
#include "uOAuthReconnect.h"

#include "uAppSettings.h"
#include "uClock.h"
#include "uDataStore.h"
#include "uDialogService.h"
#include "uImapVault.h"
#include "uJmapOAuth.h"
#include "uMain.h"
#include "uMailboxTypes.h"
#include "uOAuthClient.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTreeWidget>

#include <vector>

// Watches the presses in the account tree before the tree handles them, so
// that the account selected at the press is still known.
class TOAuthReconnect::TTreeWatch : public QObject
{
public:
    // Holds only a reference, so the owner must outlive the filter; the owner's destructor deletes
    // it.
    explicit TTreeWatch(TOAuthReconnect &AOwner) : FOwner(AOwner) {}

protected:
    // Only mouse presses go to the owner. Returning true swallows the press so the tree never
    // handles it, as happens for the context menu. Every other event goes to the base filter
    // unchanged.
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::MouseButtonPress) {
            auto *mouse = static_cast<QMouseEvent *>(AEvent);
            if (FOwner.tvMailboxesMouseDown(mouse->button(), mouse->position().toPoint()))
                return true;
        }
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
    TOAuthReconnect &FOwner;
};

TOAuthReconnect::TOAuthReconnect(TfrmMain &AMain, TMainState &AState) : TMainController(AMain, AState) {}

TOAuthReconnect::~TOAuthReconnect()
{
    // FTreeWatch stays null until Setup runs, and deleting null does nothing; the filter has no Qt
    // parent, so it is owned here.
    delete FTreeWatch;
}

void TOAuthReconnect::Setup()
{
    // Parented to the main window, so Qt destroys it with the window; FillAccountMenu refills it
    // for each right-click.
    pmMailboxFavorite = new QMenu(&Main);
    pmMailboxFavorite->setObjectName(QStringLiteral("pmMailboxFavorite"));
    FTreeWatch = new TTreeWatch(*this);
    // Installed on the viewport because mouse presses reach the viewport; the positions are
    // therefore in viewport coordinates, which itemAt expects.
    Main.tvMailboxes->viewport()->installEventFilter(FTreeWatch);
}

bool TOAuthReconnect::IsOAuthEntry(const TMailboxEntry *AEntry)
{
    // Null-safe, so every caller may pass a missing entry; true only when the entry is an IMAP
    // account whose config IsOAuthAccount accepts.
    return AEntry && AEntry->IsImapAccount() && IsOAuthAccount(AEntry->ImapAccount.Get());
}

// ---- Failures met by workers ----

void TOAuthReconnect::NoteOAuthFailure(TMailboxEntry *AEntry, const std::exception &AError)
{
    // Any thread may call this, so it only touches the atomic mark or the token cache and leaves
    // the dialog work to the main thread.
    if (!IsOAuthEntry(AEntry))
        return;
    switch (ClassifyOAuthFailure(AError)) {
    case TOAuthFailureKind::OAuth: {
        // The mark stays set until a sign-in succeeds; the queued prompt reads it later.
        AEntry->OAuthReconnectNeeded = true;
        TfrmMain *main = &Main;
        // Queued so that the question runs on the main window's thread. The lambda captures the
        // window rather than this, and it checks for shutdown when it finally runs.
        QMetaObject::invokeMethod(
            main,
            [main] {
                if (!ApplicationTerminating())
                    main->PromptOAuthReconnectionsIfNeeded();
            },
            Qt::QueuedConnection);
        break;
    }
    case TOAuthFailureKind::AuthRejected:
        // The server refused the cached access token; forgetting it means the next use does not
        // reuse it, and the account is not marked for a new sign-in.
        ForgetOAuthAccessToken(AEntry->Email);
        break;
    case TOAuthFailureKind::Other:
        break;
    }
}

void TOAuthReconnect::PromptOAuthReconnectionsIfNeeded()
{
    // The busy flag keeps a second queued prompt from starting while one is asking. While the user
    // is away nothing is asked, and the marks stay set for a later call.
    if (S.FOAuthPromptBusy || ApplicationTerminating() || !Main.UserIsActive())
        return;
    S.FOAuthPromptBusy = true;
    // The loop walks a copy of the entry pointers, so it does not iterate the container while
    // questions are on screen; the entries themselves must stay alive until the loop ends.
    std::vector<TMailboxEntry *> snapshot;
    for (const auto &entry : S.FMailboxes)
        snapshot.push_back(entry.get());
    TClock &clock = Main.Services().ClockRef();
    try {
        for (TMailboxEntry *entry : snapshot) {
            if (!entry->OAuthReconnectNeeded.load())
                continue;
            // Example: an account asked at 10:00 that fails again at 11:30 is skipped, since 5400
            // s is less than 7200 s; from 12:00 it is asked again.
            if (!OAuthPromptDue(entry->OAuthPromptedAt.Get(), clock.NowUtc()))
                continue;
            // An IMAP account whose provider has no client config is skipped without a question
            // and without a stamp, because no sign-in could follow; it is asked once a config
            // exists.
            if (!entry->IsJmapAccount) {
                TOAuthClientConfig client;
                if (!FindOAuthClientConfig(entry->ImapAccount.Get().OAuthProvider, client))
                    continue;
            }
            // The stamp is set before the question, so a No answer or a failed sign-in waits the
            // full interval before the account is asked again.
            entry->OAuthPromptedAt = clock.NowUtc();
            const int answer = Main.Services().DialogService().MessageDialog(
                OAuthPromptText(entry->IsJmapAccount, entry->Email), mtConfirmation, {mbYes, mbNo}, mbYes);
            // On success both the mark and the stamp are cleared, so a later failure is asked
            // about at once.
            if (answer == mrYes && ConnectGoogleForEntry(entry)) {
                entry->OAuthReconnectNeeded = false;
                entry->OAuthPromptedAt = QDateTime();
                Main.RefreshUnreadCount();
            }
        }
    } catch (...) {
        // The busy flag is reset on every way out, including an exception, which is then passed
        // on.
        S.FOAuthPromptBusy = false;
        throw;
    }
    S.FOAuthPromptBusy = false;
}

void TOAuthReconnect::ProcessPendingOAuthReconnections()
{
    // Failing accounts are collected first and signed in after the loop, so no consent window
    // opens while the remaining tokens are still being checked.
    std::vector<TMailboxEntry *> failing;
    for (const auto &owned : S.FMailboxes) {
        TMailboxEntry *entry = owned.get();
        if (!IsOAuthEntry(entry))
            continue;
        const TImapAccountConfig account = entry->ImapAccount.Get();
        try {
            // The call's result is not used; it only tests whether the refresh token still works,
            // and an EOAuthError means it does not.
            GetOAuthAccessToken(entry->Email, account.OAuthProvider, account.OAuthRefreshToken);
        } catch (const EOAuthError &) {
            failing.push_back(entry);
        } catch (const std::exception &) {
            // Not a token problem (the network, a server down): the poll
            // reports it, and the start-up goes on.
        }
    }
    // Each failing account goes straight to the consent window, without the question and the
    // interval that the prompt path uses.
    for (TMailboxEntry *entry : failing)
        ConnectGoogleForEntry(entry);
}

// ---- Interactive sign-in ----

void TOAuthReconnect::ErrorBox(const QString &AText)
{
    Main.Services().DialogService().MessageDialog(AText, mtError, {mbOK}, mbOK);
}

void TOAuthReconnect::SignedIn(TMailboxEntry *AEntry)
{
    // The calendars were loaded under the old sign-in; clearing them and their loaded flag means
    // the rebuilt tree no longer shows them.
    AEntry->CalendarsLoaded = false;
    AEntry->Calendars = QList<TCalendarInfo>();
    Main.CalendarArea().RebuildCalendarTree();
}

bool TOAuthReconnect::ConnectGoogleForEntry(TMailboxEntry *AEntry)
{
    // Entries that are not OAuth return false without any box; JMAP entries are forwarded to
    // ConnectJmapForEntry.
    if (!IsOAuthEntry(AEntry))
        return false;
    if (AEntry->IsJmapAccount)
        return ConnectJmapForEntry(AEntry);
    TMainServices &svc = Main.Services();
    TImapAccountConfig account = AEntry->ImapAccount.Get();
    const QString email = AEntry->Email;
    TOAuthClientConfig client;
    // Without a client config no authorisation URL can be built, so the user is told and nothing
    // changes.
    if (!FindOAuthClientConfig(account.OAuthProvider, client)) {
        ErrorBox(QStringLiteral(
            "Aucun client OAuth2 configuré côté serveur pour ce fournisseur (voir admin/oauth_clients.php)."));
        return false;
    }
    QString verifier, challenge;
    // The verifier stays here for the exchange and only its challenge goes into the URL; state
    // lets RequestOAuthCode match the reply to this request.
    GeneratePkcePair(verifier, challenge);
    const QString state = NewOAuthState();
    const QString url = BuildGoogleAuthorizeUrl(account.OAuthProvider, client.ClientId, challenge, state, email);
    QString code, error;
    // A false result with an empty error is treated as the user giving up, so no box is shown.
    if (!svc.RequestOAuthCode(&Main, url, state, code, error)) {
        if (!error.isEmpty())
            ErrorBox(QStringLiteral("Connexion Google refusée : ") + error);
        return false;
    }
    QString accessToken, refreshToken;
    int expiresIn = 0;
    try {
        ExchangeGoogleAuthCode(account.OAuthProvider, client.ClientId, client.ClientSecret, code, verifier, accessToken,
                               refreshToken, expiresIn);
    } catch (const EOAuthError &e) {
        ErrorBox(QStringLiteral("Echec de l'echange du code d'autorisation : ") + e.Message());
        return false;
    }
    // The flow needs a refresh token to store; without one nothing is saved and the old token
    // stays.
    if (refreshToken.isEmpty()) {
        ErrorBox(QStringLiteral("Google n'a renvoyé aucun jeton de rafraîchissement - réessayez."));
        return false;
    }
    QString refusal;
    // The organisation server gets the token first. If it refuses, the entry and the tables keep
    // the old token, so the two sides do not differ.
    if (!PushOAuthRefreshToken(email, account.OAuthProvider, refreshToken, refusal)) {
        ErrorBox(QStringLiteral("Connexion Google réussie, mais l'enregistrement côté serveur a échoué : ") + refusal);
        return false;
    }
    // After the push, the entry is updated, then the cached access token is forgotten so it is not
    // reused under the new refresh token, then the saved IMAP rows are updated.
    account.OAuthRefreshToken = refreshToken;
    AEntry->ImapAccount = account;
    ForgetOAuthAccessToken(email);
    // The whole table is reloaded, patched by address with ASCII case folding, and saved back.
    QList<TImapAccountConfig> rows = LoadImapAccountConfigs();
    SetImapRowsRefreshToken(rows, email, refreshToken);
    SaveImapAccountConfigs(rows);
    Main.Log(QStringLiteral("Compte Google connecté : ") + email);
    SignedIn(AEntry);
    return true;
}

// Same steps as the IMAP path, except that the server's own OAuth service builds the URL, the
// verifier and the state, and no client config is looked up.
bool TOAuthReconnect::ConnectJmapForEntry(TMailboxEntry *AEntry)
{
    TMainServices &svc = Main.Services();
    const QString email = AEntry->Email;
    QString verifier, state, url;
    try {
        url = BuildJmapAuthorizeUrl(email, verifier, state);
    } catch (const EOAuthError &e) {
        ErrorBox(QStringLiteral("Connexion OAuth2 impossible : ") + e.Message());
        return false;
    }
    QString code, error;
    if (!svc.RequestOAuthCode(&Main, url, state, code, error)) {
        if (!error.isEmpty())
            ErrorBox(QStringLiteral("Connexion OAuth2 refusée : ") + error);
        return false;
    }
    QString refreshToken;
    try {
        refreshToken = ExchangeJmapAuthCode(email, code, verifier);
    } catch (const EOAuthError &e) {
        ErrorBox(QStringLiteral("Echec de l'echange du code d'autorisation : ") + e.Message());
        return false;
    }
    if (refreshToken.isEmpty()) {
        ErrorBox(QStringLiteral("Le serveur n'a renvoyé aucun jeton de rafraîchissement (la portée \"offline_access\" "
                                "est-elle autorisée pour ce client ?)."));
        return false;
    }
    QString refusal;
    // Pushed under the provider name "jmap", the same name PersistJmapRefreshToken uses.
    if (!PushOAuthRefreshToken(email, QStringLiteral("jmap"), refreshToken, refusal)) {
        ErrorBox(QStringLiteral("Connexion réussie, mais l'enregistrement côté serveur a échoué : ") + refusal);
        return false;
    }
    // The token goes into the entry's ImapAccount config even for JMAP; FillAccountMenu reads it
    // from there to choose its caption.
    TImapAccountConfig account = AEntry->ImapAccount.Get();
    account.OAuthRefreshToken = refreshToken;
    AEntry->ImapAccount = account;
    UpdateJmapRefreshToken(email, refreshToken);
    QList<TJmapAccountConfig> rows = LoadJmapAccountConfigs();
    SetJmapRowsRefreshToken(rows, email, refreshToken);
    SaveJmapAccountConfigs(rows);
    // This path clears the mark itself, so a sign-in started from the menu also ends the
    // prompting.
    AEntry->OAuthReconnectNeeded = false;
    Main.Log(QStringLiteral("Compte JMAP connecté (OAuth2) : ") + email);
    SignedIn(AEntry);
    return true;
}

// Keeps a rotated refresh token. Every JMAP entry with this address is updated in memory, then the
// saved table, then the server; a failure in either of the last two is logged instead of raised.
void TOAuthReconnect::PersistJmapRefreshToken(const QString &AEmail, const QString &ANewToken)
{
    for (const auto &owned : S.FMailboxes) {
        TMailboxEntry *entry = owned.get();
        if (!entry->IsJmapAccount || !SameTextAscii(entry->Email, AEmail))
            continue;
        TImapAccountConfig account = entry->ImapAccount.Get();
        account.OAuthRefreshToken = ANewToken;
        entry->ImapAccount = account;
    }
    try {
        QList<TJmapAccountConfig> rows = LoadJmapAccountConfigs();
        // Saved only when at least one row matched, so an unknown address leaves the file
        // untouched.
        if (SetJmapRowsRefreshToken(rows, AEmail, ANewToken) > 0)
            SaveJmapAccountConfigs(rows);
    } catch (const std::exception &e) {
        Main.Log(QStringLiteral("Nouveau jeton OAuth2 JMAP non enregistre localement : ") +
                 QString::fromUtf8(e.what()));
    }
    QString refusal;
    if (!PushOAuthRefreshToken(AEmail, QStringLiteral("jmap"), ANewToken, refusal))
        Main.Log(QStringLiteral("Nouveau jeton OAuth2 JMAP non enregistre cote serveur : ") + refusal);
}

// ---- Context menu ----

void TOAuthReconnect::ConnectGoogleMenuClick()
{
    // Works on the tree's selected account; tvMailboxesMouseDown makes the right-clicked node
    // current before the menu opens, so this is the clicked account.
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    if (!entry)
        return;
    // Failures have already been shown by ConnectGoogleForEntry, or were a cancel, so a box is
    // added here only on success.
    if (ConnectGoogleForEntry(entry))
        Main.Services().DialogService().MessageDialog(
            QStringLiteral("Connexion réussie pour ") + entry->Email + QLatin1Char('.'), mtInformation, {mbOK}, mbOK);
}

bool TOAuthReconnect::IsFavorite(const QString &AEmail) const
{
    // Favourites are one delimited setting, and an address matches with ASCII case folding.
    for (const QString &item : SplitDelimitedText(AppSettings::FavoriteMailboxes))
        if (SameTextAscii(item, AEmail))
            return true;
    return false;
}

void TOAuthReconnect::AddFavoriteMenuClick()
{
    if (TMailboxEntry *entry = Main.SelectedMailboxEntry())
        Main.InsertFavorite(entry->Email, QString());
}

void TOAuthReconnect::RemoveFavoriteMenuClick()
{
    if (TMailboxEntry *entry = Main.SelectedMailboxEntry())
        Main.RemoveFavorite(entry->Email);
}

void TOAuthReconnect::FillAccountMenu(TMailboxEntry *AEntry)
{
    // The previous popup's actions are removed first, so the menu only ever holds one account's
    // items.
    pmMailboxFavorite->clear();
    TAccountMenuInputs in;
    in.PollOffline = AEntry->PollOffline.load();
    in.PollFailStreak = AEntry->PollFailStreak.load();
    // Counts every offline account, including hidden ones, for the "reconnect all" item.
    for (const auto &owned : S.FMailboxes)
        in.OfflineAccounts += owned->PollOffline.load() ? 1 : 0;
    in.FavoritesEnabled = AppSettings::FavoritesEnabled;
    in.IsFavorite = IsFavorite(AEntry->Email);
    in.IsOAuthAccount = IsOAuthEntry(AEntry);
    in.IsJmap = AEntry->IsJmapAccount;
    // An empty or blank token makes the OAuth caption offer a first sign-in instead of a
    // reconnection.
    in.RefreshToken = AEntry->ImapAccount.Get().OAuthRefreshToken;
    for (const TAccountMenuItem &item : AccountMenuItems(in)) {
        if (item.Action == TAccountMenuAction::Separator) {
            pmMailboxFavorite->addSeparator();
            continue;
        }
        QAction *action = pmMailboxFavorite->addAction(item.Caption);
        action->setData(int(item.Action));
        action->setStatusTip(AEntry->Email);
        // Each action captures only its kind, and the handlers read the selected entry when
        // triggered instead of holding AEntry. The connection goes away with the action when the
        // menu is cleared.
        QObject::connect(action, &QAction::triggered, &Main, [this, a = item.Action] {
            switch (a) {
            case TAccountMenuAction::Reconnect:
                Main.ReconnectAccount(Main.SelectedMailboxEntry());
                break;
            case TAccountMenuAction::ReconnectAllOffline:
                Main.ReconnectAllOfflineAccounts();
                break;
            case TAccountMenuAction::RemoveFavorite:
                RemoveFavoriteMenuClick();
                break;
            case TAccountMenuAction::AddFavorite:
                AddFavoriteMenuClick();
                break;
            case TAccountMenuAction::Rename:
                Main.RenameAccountMenuClick();
                break;
            case TAccountMenuAction::GoToSent:
                Main.GoToSentItemsMenuClick();
                break;
            case TAccountMenuAction::GoToDeleted:
                Main.GoToDeletedItemsMenuClick();
                break;
            case TAccountMenuAction::ConnectOAuth:
                ConnectGoogleMenuClick();
                break;
            case TAccountMenuAction::Separator:
                break;
            }
        });
    }
}

bool TOAuthReconnect::tvMailboxesMouseDown(Qt::MouseButton AButton, const QPoint &APos)
{
    QTreeWidget *tree = Main.tvMailboxes;
    QTreeWidgetItem *node = tree->itemAt(APos);
    if (AButton == Qt::LeftButton) {
        // Seen before the tree handles the press: the current node is still
        // the one selected when the button went down.
        if (node && node == tree->currentItem() && TfrmMain::NodeEntry(node))
            Main.tvMailboxesChange(node); // a second click opens the account again
        // The press still goes on to the tree after this.
        return false;
    }
    // Presses with other buttons, and right-clicks on empty space, are left to the tree.
    if (AButton != Qt::RightButton || !node)
        return false;
    // Making the node current first lets the menu handlers, which read the selected entry, act on
    // the clicked account.
    tree->setCurrentItem(node);
    TMailboxEntry *entry = TfrmMain::NodeEntry(node);
    // A right-click on a node with no entry is swallowed and no menu opens.
    if (!entry)
        return true;
    FillAccountMenu(entry);
    // The click position is mapped to screen coordinates for the popup.
    pmMailboxFavorite->popup(tree->viewport()->mapToGlobal(APos));
    return true;
}
