/*
 * Joins and cleans paths as plain text, so a name such as ":x" under "/d" gives "/d/:x".
 */
#include "uFilePaths.h"

#include <QDir>

QString PathInFolder(const QString &AFolder, const QString &AName)
{
    if (AFolder.endsWith(QLatin1Char('/')))
        return AFolder + AName;
    return AFolder + QLatin1Char('/') + AName;
}

bool IsSystemAbsolutePath(const QString &APath)
{
    return APath.startsWith(QLatin1Char('/'));
}

QString SystemAbsolutePath(const QString &APath)
{
    // The cleaning is textual: "/a/../:x" becomes "/:x".
    return QDir::cleanPath(IsSystemAbsolutePath(APath) ? APath : PathInFolder(QDir::currentPath(), APath));
}
