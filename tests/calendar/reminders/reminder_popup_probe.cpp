// Run by the reminder window's test on a private X server: makes a window
// the active one, hands the reminder window a new reminder and prints
// whether the first window is still active with its focus ("kept").
#include "uCalReminderPopup.h"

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
    TfrmCalReminderPopup popup({}, {});
    TCalReminderItem item;
    item.Subject = QStringLiteral("Revue");
    item.StartLocal = QDateTime::currentDateTime();
    popup.AddItems({item});
    // Once the window is on the screen, a while for a focus change it caused to arrive.
    const bool exposed = popup.isVisible() && QTest::qWaitForWindowExposed(&popup, 30000);
    QTest::qWait(500);
    const bool shown = exposed && popup.isVisible();
    const bool kept = QApplication::activeWindow() == &typing && typing.hasFocus();
    std::puts(!shown ? "not-shown" : kept ? "kept" : "lost");
    return shown && kept ? 0 : 1;
}
