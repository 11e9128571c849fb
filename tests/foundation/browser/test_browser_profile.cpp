/*
 * Runs a separate probe program, once per call, against one scoped data home: a first run writes
 * browser local storage for a profile, and later runs read it back. This checks that the value
 * lands in that profile's folder and outlives the process, while another profile reads nothing.
 */
#include "TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

QString RunProbe(const QStringList &args, const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TOLV_BROWSER_PROBE), args);
    EXPECT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

TEST(BrowserProfile, LocalStorageSurvivesInTheProfileFolder)
{
    testenv::ScopedDataHome home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Points the child processes at the scoped home, so the profile folders are created under it.
    env.insert("XDG_DATA_HOME", home.Path());

    EXPECT_EQ(RunProbe({"write", "Bureau", "valeur-été"}, env), "written");
    const QString folder = home.Path() + "/Tolvmel/Profiles/Bureau/WebView2";
    EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
    EXPECT_EQ(RunProbe({"read", "Bureau"}, env), "valeur-été");
    // Another profile has a storage of its own.
    EXPECT_EQ(RunProbe({"read", "Maison"}, env), "");
}

} // namespace
