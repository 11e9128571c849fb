// Run by the loading-box test on a private X server: shows a window, makes it
// the active one, shows the loading box over it and prints whether the
// window is still the active one ("kept") or not ("lost").
#include "uLoadingBox.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QLineEdit typing;
    typing.setWindowTitle(QStringLiteral("Saisie"));
    typing.setGeometry(100, 100, 600, 80);
    typing.show();
    typing.activateWindow();
    if (!QTest::qWaitForWindowActive(&typing, 30000)) {
        std::puts("never-active");
        return 2;
    }
    ShowLoadingBox(&typing, QStringLiteral("Fermeture propre en cours, veuillez patienter..."));
    // Once the box is on the screen, a while for a focus change it caused to arrive.
    const bool exposed = CurrentLoadingBox() && QTest::qWaitForWindowExposed(CurrentLoadingBox(), 30000);
    QTest::qWait(500);
    const bool shown = exposed && CurrentLoadingBox() && CurrentLoadingBox()->isVisible();
    const bool kept = QApplication::activeWindow() == &typing && typing.hasFocus();
    std::puts(!shown ? "not-shown" : kept ? "kept" : "lost");
    HideLoadingBox();
    return shown && kept ? 0 : 1;
}
