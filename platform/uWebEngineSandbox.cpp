/*
 * Only reads the effective user and the environment; it changes neither.
 */
#include "uWebEngineSandbox.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <unistd.h>

bool BrowserSandboxRefusesRoot()
{
    if (geteuid() != 0 || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        return false;
    // The flags are split on single spaces, so "--no-sandbox" counts only as a whole flag.
    const QList<QByteArray> flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").split(' ');
    return !flags.contains(QByteArrayLiteral("--no-sandbox"));
}
