/*
 * The window's calls to open an IMAP folder or fetch one of its pages go to its FImapPages
 * controller, a TMainImapPages built on the shared window and state.
 */
#include "uImapPages.h"

TMainImapPages::TMainImapPages(TfrmMain &AMain, TMainState &AState) : TMainController(AMain, AState) {}

void TMainImapPages::LoadImapFolder(const QString &, const QString &) {}

void TMainImapPages::FetchImapPage(int) {}

#include "uMain.h"

void TfrmMain::LoadImapFolder(const QString &AFolderName, const QString &ALabel)
{
    FImapPages->LoadImapFolder(AFolderName, ALabel);
}
void TfrmMain::FetchImapPage(int APage) { FImapPages->FetchImapPage(APage); }
