#pragma once
// Message pages of IMAP and JMAP folders. Until they are built, opening such
// a folder shows nothing: the page buttons and the reload call these entry
// points already.

#include "uMainController.h"

#include <QString>

class TMainImapPages : public TMainController
{
public:
    TMainImapPages(TfrmMain &AMain, TMainState &AState);

    // Opens the folder at page 1.
    void LoadImapFolder(const QString &AFolderName, const QString &ALabel);
    // Loads and shows one page of the current folder.
    void FetchImapPage(int APage);
};
