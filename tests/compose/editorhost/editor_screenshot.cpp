// Shows a compose editor on a real window with a reply being written (a
// misspelt word for the French spell check, the signature block, a quoted
// message), points at the attach button and saves the window as a PNG.

#include "EditorScheme.h"
#include "TestEnv.h"
#include "uEditorHost.h"
#include "uEditorScript.h"
#include "uJsonUtils.h"
#include "uProfiles.h"

#include <QApplication>
#include <QPixmap>
#include <QProcess>
#include <QTimer>
#include <QWebEngineView>
#include <QtTest/QTest>
#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: editor_screenshot OUT.png\n");
        return 2;
    }
    editortest::RegisterEditorScheme();
    QApplication app(argc, argv);
    testenv::ScopedDataHome home;
    SetCurrentProfileName(QStringLiteral("Capture"));

    QWidget window;
    window.setWindowTitle(QStringLiteral("Nouveau message"));
    window.resize(1500, 620);
    window.show();
    TEditorHost host(&window, kEditorHostCompose);
    host.SetOnLog([](const QString &line) { std::fprintf(stderr, "%s\n", qPrintable(line)); });
    host.Initialize([&] {
        host.ExecJS(JsCall("SetEditorHtml",
                           {JsonQuote(QStringLiteral(
                               "<p>Bonjour Claire,</p><p>Merci pour le compte-rendu de la réunoin ; je le relis "
                               "et je te réponds avant jeudi.</p>"
                               "<p>-------- Message d'origine --------</p><blockquote><p><b>De :</b> Claire "
                               "Martin</p><p>Voici le compte-rendu.</p></blockquote>"))}));
        host.ExecJS(JsCall("InsertSignatureBlockAt",
                           {JsonQuote(QStringLiteral("<p><b>Jean Dupont</b><br>Service comptabilité</p>")),
                            JsBool(true), JsBool(true)}));
        // Caret into the text so that the spell checker looks at it.
        host.ExecJS(QStringLiteral("(function(){var ed=hugerte.activeEditor; ed.focus();"
                                   "ed.selection.setCursorLocation(ed.getBody().children[1].firstChild, 20);"
                                   "return 1;})()"));
    });
    if (!QTest::qWaitFor([&] { return host.Ready(); }, 60000)) {
        std::fprintf(stderr, "editor not ready\n");
        return 1;
    }
    QTest::qWait(1500);
    // The pointer on the attach button, for its tooltip.
    QRect button;
    bool measured = false;
    host.ExecJS(QStringLiteral("(function(){var b=document.querySelector('[aria-label=\\\"Joindre un fichier\\\"]');"
                               "if(!b) return null; var r=b.getBoundingClientRect();"
                               "return [r.left, r.top, r.width, r.height];})()"),
                [&](const QString &AResult, bool) {
                    const TJson r = ParseJson(AResult.toUtf8());
                    if (r.is_array() && r.size() == 4)
                        button = QRect(int(r[0].get<double>()), int(r[1].get<double>()), int(r[2].get<double>()),
                                       int(r[3].get<double>()));
                    measured = true;
                });
    if (!QTest::qWaitFor([&] { return measured; }, 10000))
        std::fprintf(stderr, "attach button not measured\n");
    std::fprintf(stderr, "attach button at %d,%d %dx%d\n", button.x(), button.y(), button.width(), button.height());
    if (!button.isEmpty() && host.View()->focusProxy()) {
        QWidget *target = host.View()->focusProxy();
        QTest::mouseMove(target, button.center() - QPoint(20, 0));
        QTest::qWait(200);
        QTest::mouseMove(target, button.center());
    }
    QTest::qWait(2500);
    const QString out = QString::fromLocal8Bit(argv[1]);
    // With "--screen" the whole screen is taken (the tooltip is a window of its own).
    if (argc > 2 && QByteArray(argv[2]) == "--screen")
        return QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), out});
    const QPixmap shot = window.grab();
    if (!shot.save(out)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
