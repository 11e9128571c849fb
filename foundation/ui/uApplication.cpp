/*
 * Wraps every event dispatch in a catch-all that reports the exception and lets the event loop
 * continue. ShowUncaughtError always logs, and it shows at most one error dialog at a time.
 */
#include "uApplication.h"

#include "uException.h"
#include "uMessageBox.h"

#include <QDebug>

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject *AReceiver, QEvent *AEvent)
{
    try {
        return QApplication::notify(AReceiver, AEvent);
    } catch (...) {
        ShowUncaughtError(DescribeException(std::current_exception()));
    }
    // After an exception, the event is reported to Qt as not handled.
    return false;
}

void ShowUncaughtError(const QString &AMessage)
{
    // The dialog runs its own event loop, which dispatches through notify again; an error raised
    // while it is open is therefore only logged.
    static bool showing = false;
    qWarning().noquote() << QStringLiteral("Erreur non interceptée : ") + AMessage;
    if (showing)
        return;
    showing = true;
    try {
        ShowMessageDialog(AMessage, mtError, {mbOK}, 0, mbOK);
    } catch (...) {
    }
    showing = false;
}
