// The organisation's appliers end in RestartApplication, which lives with
// the single instance of the main window; the targets that run them record
// restarts through SetOrgRestartHook instead, so reaching this one is a
// finding (and the main window's library need not be built for them).

#include "FuzzCheck.h"

#include <QString>

void RestartApplication(const QString &, const QString &)
{
    FUZZ_CHECK(!"a restart that did not go through the organisation's restart hook");
}
