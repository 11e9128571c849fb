// A stand-in for the program of a per-user installation, for what starts it
// again: the restart and the new instance.
//   restart_probe --restart       takes the instance of profile "Maison",
//                                 then restarts (RestartApplication)
//   restart_probe --new-instance  starts a new instance (the main window's
//                                 StartNewInstance)
//   restart_probe --switch        takes the instance of profile "Maison",
//                                 then restarts on profile "Travail"; when
//                                 that comes back, it answers hand-overs
//                                 ("opened <argument>") until $HOME/end exists
//   (anything else)               only "starts"
// Each start appends "started <own version> <own path> <arguments>" to
// $HOME/restart.log; its version is read from its folder's "version" file.
// The action waits for the file $HOME/go, so that the test can first change
// the installation under the running probe. The dialogs it shows are closed
// at once and their texts appended ("dialog <text>"; TOLV_SCREENSHOT_DIR
// keeps a picture of each); after an action the
// probe appends what became of it ("stayed running=<0|1> pending=<profile>"
// when the restart came back, "new-instance ok|failed"; after a switch also
// "current=<profile> other=<0|1> folder=<0|1>" for "Travail") and ends.

#include "uMainServices.h"
#include "uProfiles.h"
#include "uSingleInstance.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace {

void Append(const QString &ALine)
{
    QFile log(QDir::home().filePath(QStringLiteral("restart.log")));
    if (log.open(QIODevice::Append))
        log.write(ALine.toUtf8() + '\n');
}

// Closes every modal dialog as it opens, noting its text.
void CloseDialogs()
{
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (!dialog)
            return;
        QStringList texts;
        for (const QLabel *label : dialog->findChildren<QLabel *>())
            if (!label->text().isEmpty())
                texts << label->text();
        Append(QStringLiteral("dialog ") + texts.join(QLatin1Char('|')));
        // TOLV_SCREENSHOT_DIR=folder keeps a picture of each (run under Xvfb to see it).
        static int shown = 0;
        const QString shots = qEnvironmentVariable("TOLV_SCREENSHOT_DIR");
        if (!shots.isEmpty())
            dialog->grab().save(QStringLiteral("%1/restart-dialog-%2.png").arg(shots).arg(++shown));
        dialog->close();
    });
    timer->start(10);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString path = QApplication::applicationFilePath();  // kept by Qt from here on
    QFile version(QApplication::applicationDirPath() + QStringLiteral("/../version"));
    const QString own = version.open(QIODevice::ReadOnly) ? QString::fromUtf8(version.readAll()).trimmed()
                                                          : QStringLiteral("?");
    const QStringList args = app.arguments().mid(1);
    Append(QStringLiteral("started %1 %2 %3").arg(own, path, args.join(QLatin1Char(' '))));
    const bool restart = args == QStringList{QStringLiteral("--restart")};
    const bool toOther = args == QStringList{QStringLiteral("--switch")};
    if (!restart && !toOther && args != QStringList{QStringLiteral("--new-instance")})
        return 0;

    SetCurrentProfileName(QStringLiteral("Maison"));
    if ((restart || toOther) && !AcquireSingleInstance())
        return 1;
    while (!QFileInfo::exists(QDir::home().filePath(QStringLiteral("go"))))
        QThread::msleep(10);
    CloseDialogs();
    if (restart) {
        RestartApplication(QStringLiteral("Changement de profil vers \"Maison\"..."));
        Append(QStringLiteral("stayed running=%1 pending=%2")
                   .arg(IsProfileRunning(QStringLiteral("Maison")) ? 1 : 0)
                   .arg(TakePendingProfile()));
        return 0;
    }
    if (toOther) {
        const QString other = QStringLiteral("Travail");
        RestartApplication(QStringLiteral("Changement de profil vers \"Travail\"..."), other);
        Append(QStringLiteral("stayed running=%1 pending=%2 current=%3 other=%4 folder=%5")
                   .arg(IsProfileRunning(QStringLiteral("Maison")) ? 1 : 0)
                   .arg(TakePendingProfile(), CurrentProfileName())
                   .arg(IsProfileRunning(other) ? 1 : 0)
                   .arg(QFileInfo::exists(ProfileDir(other)) ? 1 : 0));
        SetHandOverHandlers([](const QString &AArgument) { Append(QStringLiteral("opened ") + AArgument); }, {});
        MarkStartupCompleted();
        auto *end = new QTimer(qApp);
        QObject::connect(end, &QTimer::timeout, [] {
            if (QFileInfo::exists(QDir::home().filePath(QStringLiteral("end"))))
                QCoreApplication::quit();
        });
        end->start(20);
        QApplication::exec();
        return 0;
    }
    TMainServices services;
    FillMainServiceDefaults(services);
    Append(services.StartNewInstance() ? QStringLiteral("new-instance ok") : QStringLiteral("new-instance failed"));
    return 0;
}
