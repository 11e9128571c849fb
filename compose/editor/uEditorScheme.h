#pragma once
// The editor pages' files, served under our own URL scheme:
//   tolv-editor://HOST/KEY/relative/path
// HOST is the fixed name of the kind of window ("compose", "signatures"...);
// KEY tells apart the editors of one kind open at once (each has a folder of
// its own). Only files inside the registered folder are served: paths with
// "..", absolute or encoded-slash paths, and links that lead out of the
// folder get "not found".

#include <QByteArray>
#include <QString>
#include <QUrl>

extern const QString kEditorScheme;

// Maps HOST/KEY to a folder, until unregistered. User-interface thread.
void RegisterEditorFolder(const QString &AHost, const QString &AKey, const QString &AFolder);
void UnregisterEditorFolder(const QString &AHost, const QString &AKey);

// tolv-editor://AHost/AKey/ARelativePath
QUrl EditorPageUrl(const QString &AHost, const QString &AKey, const QString &ARelativePath);

// The file that AEncodedPath ("/"-separated, percent-encoded as in a URL,
// relative) names inside AFolder, canonical; empty when it names none.
QString ResolveFolderFile(const QString &AFolder, const QString &AEncodedPath);
// The file an editor URL names (registered host and key, then
// ResolveFolderFile); empty when none.
QString EditorFileForUrl(const QUrl &AUrl);
// The content type a served file is sent with.
QByteArray EditorContentType(const QString &AFilePath);

// Installs the handler of the scheme on the process's browser profile once.
void EnsureEditorSchemeHandler();
