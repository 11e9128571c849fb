// A stand-in for the program inside ~/.local/lib/tolvane/versions/<v>/bin:
//   --finish-update <v> --after-pid <pid>   finishes an update, then "starts"
//   --install <url> <version> <sha> <sig>    installs one (key: $TOLV_PROBE_KEY)
//   (nothing)                               "starts"
// Starting clears what a cut install left, as the program's start does, and
// appends "started <own version> <finish result>" to $HOME/probe.log. With
// $TOLV_PROBE_CUT naming a step of the install or of its finish, the process
// appends "cut <step>" there and ends at once after that step, as a kill
// would end it.

#include "uSignedBlock.h"
#include "uUpdateInstaller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <cstdio>
#include <unistd.h>

namespace {

QString OwnVersion()
{
    QFile f(QCoreApplication::applicationDirPath() + QStringLiteral("/../version"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QStringLiteral("?");
}

void Started(const QString &AFinish)
{
    QFile log(QDir::home().filePath(QStringLiteral("probe.log")));
    if (log.open(QIODevice::Append))
        log.write(QStringLiteral("started %1 %2\n").arg(OwnVersion(), AFinish).toUtf8());
}

void CutAfter(const char *AStep)
{
    if (qEnvironmentVariable("TOLV_PROBE_CUT") != QLatin1String(AStep))
        return;
    QFile log(QDir::home().filePath(QStringLiteral("probe.log")));
    if (log.open(QIODevice::Append))
        log.write(QByteArray("cut ") + AStep + '\n');
    log.close();
    _exit(9);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 6 && args[1] == QLatin1String("--install")) {
        TUpdateEnvironment env;
        env.ExePath = QCoreApplication::applicationFilePath();
        env.CurrentVersion = OwnVersion();
        env.DownloadParent = QDir::home().filePath(QStringLiteral("tmp"));
        env.Key = RsaPublicKeyFromText(qEnvironmentVariable("TOLV_PROBE_KEY"));
        env.AfterStep = &CutAfter;
        env.StartDetached = [](const QString &AProgram, const QStringList &AArgs) {
            return QProcess::startDetached(AProgram, AArgs);
        };
        const QString error = InstallUpdate(args[2], args[3], args[4], args[5], env);
        std::printf("%s\n", qPrintable(error.isEmpty() ? QStringLiteral("launched") : error));
        return error.isEmpty() ? 0 : 1;
    }
    QString error;
    const bool finishing = FinishUpdateFromArguments(args, &error, &CutAfter);
    ClearInterruptedInstall(TUpdateLayout::ForUser(), QCoreApplication::applicationFilePath());
    Started(finishing ? (error.isEmpty() ? QStringLiteral("finish=ok") : QStringLiteral("finish=") + error)
                      : QStringLiteral("plain"));
    return 0;
}
