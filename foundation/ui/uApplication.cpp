#include "uApplication.h"

#include "uException.h"
#include "uMessageBox.h"

#include <QDebug>

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject *AReceiver, QEvent *AEvent)
{
    try {
        return QApplication::notify(AReceiver, AEvent);
    } catch (const Exception &e) {
        ShowUncaughtError(e.Message());
    } catch (const std::exception &e) {
        ShowUncaughtError(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowUncaughtError(QStringLiteral("Erreur inattendue."));
    }
    return false;
}

void ShowUncaughtError(const QString &AMessage)
{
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
