// Forwarders of the window into areas that are not built yet: each does the
// least that keeps the window consistent, or nothing. Each area's own file
// replaces its forwarders here when it comes.

#include "uMain.h"

// ---- Categories ----

// Reads the account's category list and its colours.
void TfrmMain::LoadMasterCategories() {}
void TfrmMain::ApplyMasterCategories(const TJson *, const QString &) {}
