/*
 * Maps profile names to folders under the data root, keeps the name of the profile in use behind a
 * mutex, and reads and writes two marker files beside the profiles. Every name passes through
 * SanitizeProfileName before it becomes a folder, so ProfileDir, rename and delete all agree on
 * the same folder form. Markers are written as UTF-8 with a byte-order mark and read back trimmed.
 * The marker helpers swallow every exception and answer with an empty name instead.
 */
#include "uProfiles.h"

#include "uException.h"
#include "uWholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStringDecoder>

#include <algorithm>

namespace {

// Guards only GCurrentProfileName; readers get a copy taken while the lock is held.
QMutex GProfileNameLock;
QString GCurrentProfileName;

// Trims characters up to and including the blank (blanks and control
// characters), and nothing else.
QString TrimBlanks(const QString &S)
{
    // Any code unit at or below 0x20 counts as blank, so tabs, newlines and NUL are trimmed but
    // non-ASCII spaces stay; "\t Work \n" gives "Work".
    qsizetype b = 0, e = S.size();
    while (b < e && S.at(b).unicode() <= 0x20)
        ++b;
    while (e > b && S.at(e - 1).unicode() <= 0x20)
        --e;
    return S.mid(b, e - b);
}

void WriteMarker(const QString &APath, const QString &AName)
{
    // A failure to create the data root or to write is dropped, and the marker is then simply not
    // written.
    try {
        EnsureDataRootDir();
        WriteFileWhole(APath, "\xEF\xBB\xBF" + AName.toUtf8());
    } catch (...) {
    }
}

// Reads a marker as UTF-8 (a leading byte-order mark skipped), trimmed.
// Empty when the file is missing, unreadable or not valid UTF-8.
QString ReadMarker(const QString &APath)
{
    try {
        QFile f(APath);
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        QByteArray raw = f.readAll();
        if (raw.startsWith("\xEF\xBB\xBF"))
            raw.remove(0, 3);
        // Stateless, so a file cut inside a multi-byte character counts as invalid instead of
        // being held back.
        QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = dec.decode(raw);
        // Invalid UTF-8 reads the same as a missing file: an empty name.
        if (dec.hasError())
            return QString();
        return TrimBlanks(text);
    } catch (...) {
        return QString();
    }
}

} // namespace

QString ProfilesRootDir()
{
    return QDir(DataRootDir()).filePath(QStringLiteral("Profiles"));
}

QString SanitizeProfileName(const QString &AName)
{
    static const QString removed = QStringLiteral("\"*/:<>?\\|");
    QString s = TrimBlanks(AName);
    s.removeIf([](const QChar &c) { return removed.contains(c); });
    // Removing characters can bare new blanks: " a ?" trims to "a ?", loses the "?" to give "a ",
    // then trims to "a". A name of only removed characters, such as "?", ends empty and becomes
    // "Profil".
    s = TrimBlanks(s);
    if (s.isEmpty())
        s = QStringLiteral("Profil");
    return s;
}

QString ProfileDir(const QString &AName)
{
    const QString folder = SanitizeProfileName(AName);
    // Dots are not removed, so these two would resolve to the profiles folder itself or to its
    // parent.
    if (folder == QLatin1String(".") || folder == QLatin1String(".."))
        throw Exception(QStringLiteral("Nom de profil invalide : \"%1\".").arg(AName));
    return QDir(ProfilesRootDir()).filePath(folder);
}

QString CurrentProfileName()
{
    QMutexLocker lock(&GProfileNameLock);
    return GCurrentProfileName;
}

void SetCurrentProfileName(const QString &AName)
{
    QMutexLocker lock(&GProfileNameLock);
    GCurrentProfileName = AName;
}

QString CurrentProfileDir()
{
    const QString dir = ProfileDir(CurrentProfileName());
    EnsureDataRootDir();
    if (!QDir().mkpath(dir))
        throw Exception(QStringLiteral("Impossible de créer le dossier %1.").arg(dir));
    return dir;
}

QList<QString> ListProfiles()
{
    QDir root(ProfilesRootDir());
    if (!root.exists())
        return {};
    // Hidden folders are listed too; the names are the folder forms on disk, not the names as
    // first typed.
    QList<QString> names = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        // Ties under the case-insensitive order, such as "Work" and "work", fall back to the
        // case-sensitive order, so the result does not depend on the listing order.
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

void RenameProfileFolder(const QString &AOldName, const QString &ANewName)
{
    const QString oldDir = ProfileDir(AOldName);
    const QString newDir = ProfileDir(ANewName);
    if (!QFileInfo(oldDir).isDir())
        throw Exception(QStringLiteral("Le profil \"%1\" n'existe pas.").arg(AOldName));
    // The check uses folder forms, so renaming "Work" to "Work?" finds its own folder and raises
    // the already-exists message.
    if (QFileInfo(newDir).isDir())
        throw Exception(QStringLiteral("Un profil porte déjà le nom \"%1\".").arg(ANewName));
    if (!QDir().rename(oldDir, newDir))
        throw Exception(QStringLiteral("Impossible de renommer le profil \"%1\".").arg(AOldName));
}

void DeleteProfileFolder(const QString &AName)
{
    QDir dir(ProfileDir(AName));
    // A profile without a folder is not an error.
    if (!dir.exists())
        return;
    if (!dir.removeRecursively())
        throw Exception(QStringLiteral("Impossible de supprimer le profil \"%1\".").arg(AName));
}

QString AppWindowCaption()
{
    const QString name = CurrentProfileName();
    if (name.isEmpty())
        return QStringLiteral("Tolvane");
    return QStringLiteral("Tolvane - ") + name;
}

QString PendingProfileFilePath()
{
    return QDir(DataRootDir()).filePath(QStringLiteral("PendingProfile.txt"));
}

void SetPendingProfile(const QString &AName)
{
    try {
        WriteMarker(PendingProfileFilePath(), AName);
    } catch (...) {
    }
}

QString TakePendingProfile()
{
    try {
        const QString path = PendingProfileFilePath();
        if (!QFileInfo::exists(path))
            return QString();
        const QString name = ReadMarker(path);
        // The marker is removed even when it read back empty, so an unreadable marker is not tried
        // again at the next start.
        QFile::remove(path);
        return name;
    } catch (...) {
        return QString();
    }
}

QString DefaultProfileFilePath()
{
    return QDir(DataRootDir()).filePath(QStringLiteral("DefaultProfile.txt"));
}

QString GetDefaultProfile()
{
    try {
        return ReadMarker(DefaultProfileFilePath());
    } catch (...) {
        return QString();
    }
}

void SetDefaultProfile(const QString &AName)
{
    try {
        const QString path = DefaultProfileFilePath();
        // A name of only blanks is not empty here; it writes a marker that GetDefaultProfile reads
        // back as empty.
        if (AName.isEmpty()) {
            if (QFileInfo::exists(path))
                QFile::remove(path);
            return;
        }
        WriteMarker(path, AName);
    } catch (...) {
    }
}
