// Opening of the account of an account-tree node; does nothing until the
// account opening fills it in.
#include "uMain.h"

void TfrmMain::tvMailboxesChange(QTreeWidgetItem *) {}
