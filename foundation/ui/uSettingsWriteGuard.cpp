#include "uSettingsWriteGuard.h"

#include "uAppDatabase.h"
#include "uAppSettings.h"
#include "uException.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

// Set once a failure was told, until control is back in the event loop.
bool GFailureTold = false;

void TellFailure(const QString &AMessage, TDialogService &ADialogs)
{
    if (GFailureTold)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    // Without an event loop there is no action to end: every failure is told.
    GFailureTold = app != nullptr;
    ADialogs.MessageDialog(QStringLiteral("Enregistrement des options impossible : ") + AMessage, mtError, {mbOK},
                           mbOK);
    // Posted after the dialog: the dialog's own loop does not end the action,
    // the return to the event loop does.
    if (app)
        QTimer::singleShot(0, app, [] { GFailureTold = false; });
}

} // namespace

bool RunSettingsWriteOrTell(const std::function<void()> &AWrite, TDialogService &ADialogs)
{
    try {
        AWrite();
        return true;
    } catch (const std::exception &) {
        TellFailure(DescribeException(std::current_exception()), ADialogs);
    }
    return false;
}

bool SaveAppSettingsOrTell(TDialogService &ADialogs)
{
    return RunSettingsWriteOrTell([] { SaveAppSettings(); }, ADialogs);
}

bool WriteSettingOrTell(const QString &ASection, const QString &AKey, const QString &AValue, TDialogService &ADialogs)
{
    return RunSettingsWriteOrTell([&] { WriteSetting(ASection, AKey, AValue); }, ADialogs);
}
