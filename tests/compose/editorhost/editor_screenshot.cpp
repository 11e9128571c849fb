// Shows a compose editor on a real window with a reply being written (a
// misspelt word for the French spell check, the signature block, a quoted
// message), points at the attach button and saves the window as a PNG.

#include "TestEnv.h"
#include "uEditorHost.h"
#include "uEditorScript.h"
#include "uJsonUtils.h"
#include "uProfiles.h"

#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <QWebEngineUrlScheme>
#include <QWebEngineView>
#include <QtTest/QTest>
#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: editor_screenshot OUT.png\n");
        return 2;
    }
    QWebEngineUrlScheme scheme("tolv-editor");
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme
                    | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
    qputenv("QTWEBENGINE_DICTIONARIES_PATH", TOLV_DICTIONARIES_DIR);
    QApplication app(argc, argv);
    testenv::ScopedDataHome home;
    SetCurrentProfileName(QStringLiteral("Capture"));

    QWidget window;
    window.setWindowTitle(QStringLiteral("Nouveau message"));
    window.resize(1000, 640);
    window.show();
    TEditorHost host(&window, kEditorHostCompose);
    host.SetOnLog([](const QString &line) { std::fprintf(stderr, "%s\n", qPrintable(line)); });
    host.Initialize([&] {
        host.ExecJS(JsCall("SetEditorHtml",
                           {JsonQuote(QStringLiteral(
                               "<p>Bonjour Claire,</p><p>Merci pour le compte-rendu de la réunion ; je le relis "
                               "et je te répond avant jeudi.</p>"
                               "<p>-------- Message d'origine --------</p><blockquote><p><b>De :</b> Claire "
                               "Martin</p><p>Voici le compte-rendu.</p></blockquote>"))}));
        host.ExecJS(JsCall("InsertSignatureBlockAt",
                           {JsonQuote(QStringLiteral("<p><b>Jean Dupont</b><br>Service comptabilité</p>")),
                            JsBool(true), JsBool(true)}));
        // Caret into the text so that the spell checker looks at it, then
        // the pointer on the attach button to show its tooltip.
        host.ExecJS(QStringLiteral(
            "(function(){var ed=hugerte.activeEditor; ed.focus();"
            "ed.selection.setCursorLocation(ed.getBody().children[1].firstChild, 20);"
            "var b=document.querySelector('[aria-label=\"Joindre un fichier\"]');"
            "['mouseover','mouseenter'].forEach(function(t){b.dispatchEvent(new MouseEvent(t,{bubbles:true}));});"
            "return !!b;})()"));
    });
    if (!QTest::qWaitFor([&] { return host.Ready(); }, 60000)) {
        std::fprintf(stderr, "editor not ready\n");
        return 1;
    }
    QTest::qWait(2500);
    const QPixmap shot = window.grab();
    if (!shot.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
