#include <QApplication>
#include <QMainWindow>
#include <QWebEngineUrlScheme>

namespace {

// The HTML views and the editor page are served from our own URL schemes.
// Qt needs every custom scheme declared before the application object exists.
void RegisterBrowserSchemes()
{
    for (const char *name : {"tolv-mail", "tolv-editor", "tolv-app"}) {
        QWebEngineUrlScheme scheme(name);
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
        scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme
                        | QWebEngineUrlScheme::LocalAccessAllowed);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    RegisterBrowserSchemes();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tolvane"));
    QApplication::setOrganizationName(QStringLiteral("Tolvmel"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tolvane"));
    window.resize(1100, 720);
    window.show();
    return app.exec();
}
