/*
 * Builds every data-root path from the user's generic data location without touching the disk;
 * only EnsureDataRootDir creates the folder, and AppIniValue opens app.ini through QSettings anew
 * on each call.
 */
#include "uDataRoot.h"

#include "uException.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

QString DataRootDir()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        throw Exception(QStringLiteral("Dossier de données de l'utilisateur introuvable."));
    return QDir(base).filePath(QStringLiteral("Tolvmel"));
}

QString EnsureDataRootDir()
{
    const QString root = DataRootDir();
    QDir dir(root);
    if (!dir.exists()) {
        if (!QDir().mkpath(root))
            throw Exception(QStringLiteral("Impossible de créer le dossier %1.").arg(root));
        // The owner-only mode is set only on a folder made here; an existing root keeps its mode,
        // and the result of setPermissions is not checked.
        QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return root;
}

QString AppIniFile()
{
    return QDir(DataRootDir()).filePath(QStringLiteral("app.ini"));
}

QString AppIniValue(const QString &AGroupKey, const QString &ADefault)
{
    QSettings ini(AppIniFile(), QSettings::IniFormat);
    return ini.value(AGroupKey, ADefault).toString();
}
