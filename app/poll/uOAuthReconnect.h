#pragma once
// OAuth reconnection of IMAP accounts signed in with Google and of JMAP
// accounts signed in with their server's OAuth service: the mark a worker
// sets when a refresh token fails, the question asked at most once every two
// hours per account while the user is at the window, the sign-in through the
// consent window (the new refresh token goes to the organisation server first,
// then to the account tables), the check of every token at start-up, the
// local keeping of a refresh token that a JMAP server rotated, and the
// account tree's context menu.

#include "uMainController.h"
#include "uOAuthReconnectLogic.h"

#include <QPoint>
#include <QString>

#include <exception>

class QMenu;
class QTreeWidgetItem;
class TMailboxEntry;

class TOAuthReconnect : public TMainController
{
public:
    TOAuthReconnect(TfrmMain &AMain, TMainState &AState);
    ~TOAuthReconnect() override;

    // Creates the context menu and watches the account tree's mouse presses.
    void Setup();

    // Any thread.
    void NoteOAuthFailure(TMailboxEntry *AEntry, const std::exception &AError);
    static bool IsOAuthEntry(const TMailboxEntry *AEntry);

    void PromptOAuthReconnectionsIfNeeded();
    void ProcessPendingOAuthReconnections();
    bool ConnectGoogleForEntry(TMailboxEntry *AEntry);
    bool ConnectJmapForEntry(TMailboxEntry *AEntry);
    void PersistJmapRefreshToken(const QString &AEmail, const QString &ANewToken);

    void ConnectGoogleMenuClick();
    void AddFavoriteMenuClick();
    void RemoveFavoriteMenuClick();
    bool IsFavorite(const QString &AEmail) const;

    // A press in the account tree at APos (viewport coordinates); true when it
    // was handled (a second click on the selected account, the context menu).
    bool tvMailboxesMouseDown(Qt::MouseButton AButton, const QPoint &APos);
    // Clears and fills the context menu for the account (tests read it).
    void FillAccountMenu(TMailboxEntry *AEntry);

    QMenu *pmMailboxFavorite = nullptr;

private:
    void ErrorBox(const QString &AText);
    void SignedIn(TMailboxEntry *AEntry);

    class TTreeWatch;
    TTreeWatch *FTreeWatch = nullptr;
};
