/*
 * Serves editor files under the tolv-editor scheme. Callers register a folder for each host and
 * key; the handler installed on the browser profile turns each GET request's URL into a file
 * inside that folder and replies with it and a content type. The host/key-to-folder map is shared,
 * and every read or write of it takes the mutex. A folder must be registered before its page
 * loads; once it is unregistered, its URLs get "not found".
 */
#include "uEditorScheme.h"

#include "uWebView2Init.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QMutex>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>

const QString kEditorScheme = QStringLiteral("tolv-editor");

namespace {

QMutex gFoldersLock;
QHash<QString, QString> gFolders; // "host/key" -> folder

// The host is lower-cased and the key is kept as given, so KEY matches case-sensitively:
// FolderKey("Compose", "Ab1") gives "compose/Ab1".
QString FolderKey(const QString &AHost, const QString &AKey) { return AHost.toLower() + QLatin1Char('/') + AKey; }

class TEditorSchemeHandler : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    // Only GET is served; any other method is denied before the path is looked at.
    void requestStarted(QWebEngineUrlRequestJob *AJob) override
    {
        if (AJob->requestMethod() != QByteArrayLiteral("GET")) {
            AJob->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        const QString path = EditorFileForUrl(AJob->requestUrl());
        if (path.isEmpty()) {
            AJob->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // The file is parented to the job so it lives as long as the reply reads from it; if
        // opening fails it is deleted at once and the job fails as "not found".
        auto *file = new QFile(path, AJob);
        if (!file->open(QIODevice::ReadOnly)) {
            delete file;
            AJob->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        AJob->reply(EditorContentType(path), file);
    }
};

} // namespace

void RegisterEditorFolder(const QString &AHost, const QString &AKey, const QString &AFolder)
{
    QMutexLocker lock(&gFoldersLock);
    gFolders.insert(FolderKey(AHost, AKey), AFolder);
}

void UnregisterEditorFolder(const QString &AHost, const QString &AKey)
{
    QMutexLocker lock(&gFoldersLock);
    gFolders.remove(FolderKey(AHost, AKey));
}

QUrl EditorPageUrl(const QString &AHost, const QString &AKey, const QString &ARelativePath)
{
    QUrl url;
    url.setScheme(kEditorScheme);
    url.setHost(AHost);
    url.setPath(QLatin1Char('/') + AKey + QLatin1Char('/') + ARelativePath);
    return url;
}

QString ResolveFolderFile(const QString &AFolder, const QString &AEncodedPath)
{
    // These checks run on the still-encoded text, so a decoded name cannot hold a slash, backslash
    // or NUL that the browser did not see as one.
    if (AFolder.isEmpty() || AEncodedPath.isEmpty() || AEncodedPath.startsWith(QLatin1Char('/'))
        || AEncodedPath.contains(QLatin1Char('\\')) || AEncodedPath.contains(QLatin1String("%2f"), Qt::CaseInsensitive)
        || AEncodedPath.contains(QLatin1String("%5c"), Qt::CaseInsensitive)
        || AEncodedPath.contains(QLatin1String("%00")))
        return QString();
    const QString relative = QUrl::fromPercentEncoding(AEncodedPath.toUtf8());
    // Empty, "." and ".." segments are refused, so "a//b", "./x" and "../x" all give empty.
    for (const QString &segment : relative.split(QLatin1Char('/'))) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return QString();
    }
    // Both paths are canonicalised, which follows links. The target must lie under the folder's
    // real path plus "/", so a link pointing outside is refused, and so is a sibling folder such
    // as "/tmp/ab" when the root is "/tmp/a".
    const QString root = QFileInfo(AFolder).canonicalFilePath();
    const QFileInfo target(QDir(AFolder).filePath(relative));
    const QString canonical = target.canonicalFilePath(); // follows links; empty when missing
    if (root.isEmpty() || canonical.isEmpty() || !target.isFile()
        || !canonical.startsWith(root + QLatin1Char('/')))
        return QString();
    return canonical;
}

QString EditorFileForUrl(const QUrl &AUrl)
{
    if (AUrl.scheme().compare(kEditorScheme, Qt::CaseInsensitive) != 0)
        return QString();
    // The key is the first segment of the fully encoded path, and the rest goes on still encoded:
    // "/k1/css/a.css" gives key "k1" and "css/a.css", while "/k1" has no second slash and yields
    // empty.
    const QString path = AUrl.path(QUrl::FullyEncoded);
    if (!path.startsWith(QLatin1Char('/')))
        return QString();
    const qsizetype slash = path.indexOf(QLatin1Char('/'), 1);
    if (slash < 0)
        return QString();
    const QString key = path.mid(1, slash - 1);
    QString folder;
    {
        // Only the lookup holds the lock; the file checks run after it is released. An
        // unregistered host/key gives an empty folder, which ResolveFolderFile refuses.
        QMutexLocker lock(&gFoldersLock);
        folder = gFolders.value(FolderKey(AUrl.host(), key));
    }
    return ResolveFolderFile(folder, path.mid(slash + 1));
}

QByteArray EditorContentType(const QString &AFilePath)
{
    const QString suffix = QFileInfo(AFilePath).suffix().toLower();
    if (suffix == QLatin1String("html") || suffix == QLatin1String("htm"))
        return QByteArrayLiteral("text/html");
    if (suffix == QLatin1String("js"))
        return QByteArrayLiteral("text/javascript");
    if (suffix == QLatin1String("css"))
        return QByteArrayLiteral("text/css");
    if (suffix == QLatin1String("txt") || suffix == QLatin1String("md"))
        return QByteArrayLiteral("text/plain");
    // The common editor suffixes are fixed; any other file is typed by its extension alone,
    // without reading its content.
    return QMimeDatabase().mimeTypeForFile(AFilePath, QMimeDatabase::MatchExtension).name().toLatin1();
}

void EnsureEditorSchemeHandler()
{
    QWebEngineProfile *profile = BrowserProfile();
    // Returns early when a handler for the scheme already exists, so it may be called before every
    // editor starts; the new handler is parented to the profile.
    if (profile->urlSchemeHandler(kEditorScheme.toLatin1()))
        return;
    profile->installUrlSchemeHandler(kEditorScheme.toLatin1(), new TEditorSchemeHandler(profile));
}
