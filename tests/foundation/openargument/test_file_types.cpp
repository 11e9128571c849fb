#include "uFileTypes.h"
#include "TestEnv.h"
#include "TestProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

QString ReadAll(const QString &APath)
{
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void WriteAll(const QString &APath, const QString &AText)
{
    QDir().mkpath(QFileInfo(APath).path());
    QFile f(APath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(AText.toUtf8());
}

const QString kForeignList = QStringLiteral(
    "# réglages de l'utilisateur\n"
    "[Default Applications]\n"
    "x-scheme-handler/mailto=autre.desktop\n"
    "text/html=navigateur.desktop;\n"
    "\n"
    "[Added Associations]\n"
    "message/rfc822=lecteur.desktop;\n"
    "text/calendar=agenda.desktop;tolvane.desktop;\n"
    "image/png=images.desktop;\n"
    "\n"
    "[Removed Associations]\n"
    "text/plain=tolvane.desktop;\n");

TEST(FileTypes, RegistrationValidatesAndRemovalKeepsForeignEntries)
{
    testenv::ScopedXdgHome xdg;
    WriteAll(MimeAppsListPath(), kForeignList);
    const QString exe = QStringLiteral("/opt/Mes Programmes/$HOME \"v2\" 100%/tol`vane\\bin");
    QString error;
    ASSERT_TRUE(RegisterFileAssociations(error, exe)) << error.toStdString();
    ASSERT_TRUE(RegisterFileAssociations(error, exe)); // a second time changes nothing more

    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    ASSERT_FALSE(validator.isEmpty()) << "desktop-file-utils is not installed (scripts/install-deps.sh)";
    QByteArray output;
    EXPECT_EQ(testenv::RunProgram(validator, {DesktopEntryPath()}, &output), 0) << output.toStdString();
    EXPECT_EQ(output.trimmed(), QByteArray()) << output.toStdString();
    const QString entry = ReadAll(DesktopEntryPath());
    EXPECT_TRUE(entry.contains(
        QStringLiteral("Exec=\"/opt/Mes Programmes/\\\\$HOME \\\\\"v2\\\\\" 100%%/tol\\\\`vane\\\\\\\\bin\" %u\n")))
        << entry.toStdString();
    EXPECT_TRUE(entry.contains("MimeType=message/rfc822;application/vnd.ms-outlook;text/vcard;text/calendar;"
                               "x-scheme-handler/mailto;\n"));

    const QString registered = ReadAll(MimeAppsListPath());
    EXPECT_EQ(registered, QStringLiteral(
        "# réglages de l'utilisateur\n"
        "[Default Applications]\n"
        "x-scheme-handler/mailto=autre.desktop\n"
        "text/html=navigateur.desktop;\n"
        "\n"
        "[Added Associations]\n"
        "message/rfc822=lecteur.desktop;tolvane.desktop;\n"
        "text/calendar=agenda.desktop;tolvane.desktop;\n"
        "image/png=images.desktop;\n"
        "application/vnd.ms-outlook=tolvane.desktop;\n"
        "text/vcard=tolvane.desktop;\n"
        "x-scheme-handler/mailto=tolvane.desktop;\n"
        "\n"
        "[Removed Associations]\n"
        "text/plain=tolvane.desktop;\n"));

    RemoveShellRegistration();
    EXPECT_FALSE(QFileInfo::exists(DesktopEntryPath()));
    // Only our own entry left: the list is the user's again.
    EXPECT_EQ(ReadAll(MimeAppsListPath()),
              QString(kForeignList).replace("text/calendar=agenda.desktop;tolvane.desktop;",
                                            "text/calendar=agenda.desktop;"));
    RemoveShellRegistration(); // nothing left to remove: no error, no change
}

TEST(FileTypes, AssociationsOfANewListFormTheirOwnGroupAndLeaveWithIt)
{
    const QString added = AddMimeAssociations(QString(), "tolvane.desktop", {"text/calendar", "text/vcard"});
    EXPECT_EQ(added, "[Added Associations]\ntext/calendar=tolvane.desktop;\ntext/vcard=tolvane.desktop;\n");
    EXPECT_EQ(RemoveMimeAssociations(added, "tolvane.desktop"), "");
    const QString other = "[Default Applications]\ntext/html=b.desktop\n";
    EXPECT_EQ(RemoveMimeAssociations(AddMimeAssociations(other, "tolvane.desktop", {"text/calendar"}),
                                     "tolvane.desktop"),
              other);
}

} // namespace
