/*
 * WriteFileWhole opens a QSaveFile, sets the permissions, writes the bytes and hands the file to
 * CommitWhole, which flushes, fsyncs and commits. Every failure returns through Fail, which fills
 * AError when it is given and returns false. Each failure before the commit first goes through
 * Cancel.
 */
#include "uWholeFile.h"

#include <QByteArray>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

bool Fail(QString *AError, const QString &AReason)
{
    if (AError)
        *AError = AReason;
    return false;
}

// Gives up the writing: the temporary file goes, the old file stays.
bool Cancel(QSaveFile &AFile, QString *AError, const QString &AReason)
{
    AFile.cancelWriting();
    // After cancelWriting, commit discards the temporary file and leaves the target as it was.
    AFile.commit();
    return Fail(AError, AReason);
}

QString WriteFailure(const QSaveFile &AFile)
{
    // A short write with no error recorded still needs a reason of its own.
    if (AFile.error() == QFileDevice::NoError)
        return QStringLiteral("écriture incomplète");
    return QStringLiteral("écriture impossible (%1)").arg(AFile.errorString());
}

} // namespace

bool CommitWhole(QSaveFile &AFile, QString *AError)
{
    if (!AFile.isOpen())
        return Fail(AError, QStringLiteral("fichier non ouvert (%1)").arg(AFile.errorString()));
    // A flush that wrote part of the buffer reports no reason: the second
    // one writes the rest, or meets the failure again and names it.
    if (AFile.error() != QFileDevice::NoError || !(AFile.flush() || AFile.flush()))
        return Cancel(AFile, AError, WriteFailure(AFile));
    // The sync runs on the temporary file's descriptor, and errno is saved at once, before another
    // call can change it.
    if (::fsync(AFile.handle()) != 0) {
        const int error = errno;
        return Cancel(AFile, AError,
                      QStringLiteral("synchronisation sur le disque impossible (%1)")
                          .arg(QString::fromLocal8Bit(std::strerror(error))));
    }
    if (!AFile.commit())
        return Fail(AError, QStringLiteral("remplacement du fichier impossible (%1)").arg(AFile.errorString()));
    return true;
}

bool WriteFileWhole(const QString &APath, const QByteArray &ABytes, QString *AError,
                    std::optional<QFileDevice::Permissions> APermissions)
{
    QSaveFile file(APath);
    if (!file.open(QIODevice::WriteOnly))
        return Fail(AError, QStringLiteral("ouverture impossible (%1)").arg(file.errorString()));
    if (APermissions && !file.setPermissions(*APermissions))
        return Cancel(file, AError, QStringLiteral("droits du fichier non appliqués (%1)").arg(file.errorString()));
    // A write shorter than ABytes counts as a failure even when no error is set; WriteFailure then
    // gives "écriture incomplète".
    if (file.write(ABytes) != ABytes.size())
        return Cancel(file, AError, WriteFailure(file));
    return CommitWhole(file, AError);
}
