#pragma once
// Declares the editor pages' URL scheme as the program's start-up does (call
// before the application object exists) and points the browser at the
// French dictionary converted by the build.

#include <QWebEngineUrlScheme>

namespace editortest {

inline void RegisterEditorScheme()
{
    QWebEngineUrlScheme scheme("tolv-editor");
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme
                    | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
    qputenv("QTWEBENGINE_DICTIONARIES_PATH", TOLV_DICTIONARIES_DIR);
}

} // namespace editortest
