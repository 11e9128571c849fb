#pragma once
// Message pages of Microsoft 365 folders: Graph folders page by page through
// the service's continuation links (on a background job, filled up to ten
// raw pages when a client-side filter thins them out), archive folders by
// offset through EWS (on the user-interface thread). Also what every view
// shares: the page buttons and label, the refresh command and the deferred
// reload.

#include "uJsonUtils.h"
#include "uMainController.h"
#include "uMessageRow.h"

#include <QList>
#include <QString>

#include <memory>

class TMailboxEntry;
class TWaitCursor;
struct TEwsMessageHeader;

class TMainGraphPages : public TMainController
{
public:
    TMainGraphPages(TfrmMain &AMain, TMainState &AState);
    ~TMainGraphPages() override;

    // The page buttons and the refresh button.
    void Connect();

    void LoadGraphFolder(const QString &AFolderId, const QString &ALabel);
    void FetchMessagesPage(const QString &AUrl, bool AKeepFill);
    void ApplyGraphPage(const TJson &AJson, TMailboxEntry *AEntry);
    int CountGraphFilteredTotal(bool &ATruncated);

    void OpenEwsArchiveFolder(const QString &AFolderId, const QString &AChangeKey, const QString &ALabel);
    void LoadEwsArchivePage(int APage);
    int CountEwsFilteredTotal(bool &ATruncated);
    void ApplyEwsPage(const QList<TEwsMessageHeader> &AHeaders, int ATotal, int AOffset);

    QString PageInfoText(int ATotal, bool ATruncated) const;
    void ReloadCurrentView();
    void RunDeferredListReload();
    void btnPrevPageClick();
    void btnNextPageClick();

    // Graph: messages in the last page answer before client-side filtering.
    int FLastRawMessageCount = 0;
    // The page fill under way: rows gathered so far, a request outstanding,
    // extra raw pages fetched for the page.
    TMessageRows FFillAccum;
    bool FFillPending = false;
    int FFillDepth = 0;
    // The page whose next link turned out empty: it offers no next page any
    // more (0: none), so ">" does not lead to the empty page again.
    int FNoNextAfterPage = 0;
    // The hourglass from a Graph page request to its answer.
    std::unique_ptr<TWaitCursor> FFetchCursor;

private:
    void ResetFill();
    // The filtered total by ACount; a failure is logged after AErrorPrefix
    // and leaves the total uncounted.
    void CountFilteredTotal(int (TMainGraphPages::*ACount)(bool &), const QString &AErrorPrefix);
    // The page label from the filtered total, or the server's total.
    void ShowPageLabel();
    // Runs AWork under the loading box "Chargement de la page...".
    template <class F>
    void WithPageBox(F &&AWork);
};
