#pragma once
// The layout of the main window: the splitters and the sizes they store, the
// reading pane below or beside the list, the folding of the account tree, the
// switch between the mail, calendar and contacts tabs, and the list columns
// that are hidden rather than zero wide.

#include "uMainController.h"

class QTreeView;

class TMainLayout : public TMainController
{
public:
    TMainLayout(TfrmMain &AMain, TMainState &AState);

    // Connects the splitters, the fold bar and the tab switch.
    void Connect();
    // Widths and heights of the panes from the options.
    void ApplyStoredPaneSizes();
    void ApplyInboxLayout();
    void UpdateMailboxToggleLabel();
    void PageControl1Change();

    void Splitter1Moved();
    void splMailboxNavMoved();
    void splCalendarNavMoved();
    void Splitter2Moved();
    void sbMailboxToggleClick();

    // A column of zero width is hidden, so its divider cannot be dragged open.
    static void SetListColumnWidth(QTreeView *AList, int AColumn, int AWidth);

private:
    bool FApplying = false; // pane sizes set by code are not stored back
};
