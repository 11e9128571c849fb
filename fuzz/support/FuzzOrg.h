#pragma once
// For the targets that run the organisation's appliers (sign-in, rights
// check): the restart and shared-data hooks record what reaches them, and
// each input starts from empty organisation tables. Built with the sign-in
// sources those targets compile in, not into tolv_fuzzsupport.

#include <QString>
#include <QStringList>

struct TFuzzOrgRecord
{
    QStringList Shared;   // what reached the shared-data hooks, after the hook's name
    QStringList Restarts; // restarts asked for
};

// Sets the restart and shared-data hooks to record (collected addresses
// follow the user).
void FuzzRecordOrgHooks();
// What the hooks recorded since the last FuzzClearOrgTables.
const TFuzzOrgRecord &FuzzOrgRecord();
// Empties the restrictions, the tenants, the IMAP, JMAP and OAuth client
// tables, and the record.
void FuzzClearOrgTables();
// A value of the settings group "App" ("" when unset).
QString FuzzAppSetting(const char *AKey);
