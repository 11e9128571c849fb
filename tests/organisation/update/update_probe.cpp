// A stand-in for the program inside ~/.local/lib/tolvane/versions/<v>/bin:
//   --finish-update <v> --after-pid <pid>   finishes an update, then "starts"
//   --install <url> <version> <sha> <sig>    starts, then installs one (key:
//                                           $TOLV_PROBE_KEY)
//   --install-version <dir> <version>       the built program placing itself
//                                           (scripts/install-version.sh)
//   --register                              starts, then registers its file
//                                           types ("registered" or the error
//                                           on the standard output)
//   (nothing)                               "starts"
// Starting mends and clears what a cut install left, as the program's start
// does, and appends "started <own version> <finish result>" to
// $HOME/probe.log; its own version is read from its folder's "version" file
// when the process begins, as the program's is built in.
//
// A finish that finds a newer version installed starts current/bin/tolvane
// in its place, as the program does, and appends "handed over <own version>"
// to probe.log. A finish that has to wait for the old process or the lock
// appends "<pid> waiting" to $HOME/probe-waits.log once.
//
// Every step of a change to the layout is appended to $HOME/probe-steps.log
// as "<pid> <step>". A cut ends the process at once after a step, as a kill
// would, and appends "cut <step>" to probe.log: $TOLV_PROBE_CUT names the
// step, or $TOLV_PROBE_CUT_AT gives its number counted over the steps log
// (all processes together).

#include "uFileTypes.h"
#include "uInstallLayout.h"
#include "uSignedBlock.h"
#include "uUpdateInstaller.h"
#include "uVersionLayout.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <cstdio>
#include <unistd.h>

namespace {

QString gOwnVersion;

QString ReadOwnVersion()
{
    QFile f(QCoreApplication::applicationDirPath() + QStringLiteral("/../version"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QStringLiteral("?");
}

void Append(const QString &AFile, const QByteArray &ALine)
{
    QFile log(QDir::home().filePath(AFile));
    if (log.open(QIODevice::Append))
        log.write(ALine + '\n');
}

void Started(const QString &AFinish)
{
    Append(QStringLiteral("probe.log"), QStringLiteral("started %1 %2").arg(gOwnVersion, AFinish).toUtf8());
}

void Step(const char *AStep)
{
    Append(QStringLiteral("probe-steps.log"), QByteArray::number(qint64(getpid())) + ' ' + AStep);
    bool cut = qEnvironmentVariable("TOLV_PROBE_CUT") == QLatin1String(AStep);
    const int at = qEnvironmentVariableIntValue("TOLV_PROBE_CUT_AT");
    if (at > 0) {
        QFile steps(QDir::home().filePath(QStringLiteral("probe-steps.log")));
        cut = cut || (steps.open(QIODevice::ReadOnly) && steps.readAll().count('\n') == at);
    }
    if (!cut)
        return;
    Append(QStringLiteral("probe.log"), QByteArray("cut ") + AStep);
    _exit(9);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 2 && args[1] == QLatin1String("--install-version"))
        return InstallVersionCommand(args.mid(1), &Step);
    // As the program: its path and version as they were when it started.
    const QString exe = QCoreApplication::applicationFilePath();
    gOwnVersion = ReadOwnVersion();
    if (args.size() >= 6 && args[1] == QLatin1String("--install")) {
        ClearInterruptedInstall(TUpdateLayout::ForUser(), exe, &Step);
        TUpdateEnvironment env;
        env.ExePath = exe;
        env.CurrentVersion = gOwnVersion;
        env.DownloadParent = QDir::home().filePath(QStringLiteral("tmp"));
        env.Key = RsaPublicKeyFromText(qEnvironmentVariable("TOLV_PROBE_KEY"));
        env.AfterStep = &Step;
        env.StartDetached = [](const QString &AProgram, const QStringList &AArgs) {
            return QProcess::startDetached(AProgram, AArgs);
        };
        const QString error = InstallUpdate(args[2], args[3], args[4], args[5], env);
        std::printf("%s\n", qPrintable(error.isEmpty() ? QStringLiteral("launched") : error));
        return error.isEmpty() ? 0 : 1;
    }
    QString error, newer;
    TFinishOptions finish;
    finish.AfterStep = &Step;
    finish.OnWait = [] { Append(QStringLiteral("probe-waits.log"), QByteArray::number(qint64(getpid())) + " waiting"); };
    const bool finishing = FinishUpdateFromArguments(args, &error, &newer, finish);
    if (!newer.isEmpty() && StartProgram(newer, {})) {
        Append(QStringLiteral("probe.log"), "handed over " + gOwnVersion.toUtf8());
        return 0;
    }
    ClearInterruptedInstall(TUpdateLayout::ForUser(), exe, &Step);
    if (args.size() == 2 && args[1] == QLatin1String("--register")) {
        const bool registered = RegisterFileAssociations(error);
        std::printf("%s\n", registered ? "registered" : qPrintable(error));
        return registered ? 0 : 1;
    }
    Started(finishing ? (error.isEmpty() ? QStringLiteral("finish=ok") : QStringLiteral("finish=") + error)
                      : QStringLiteral("plain"));
    return 0;
}
