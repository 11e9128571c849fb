/*
 * Exercises the desktop-integration helpers: writing the handler's desktop entry, adding its
 * associations to the user's MIME association list, quoting a program path for the entry's Exec
 * key, and editing association lists as plain text. The entry is checked with
 * desktop-file-validate. After registration and removal, every unrelated line, comment and group
 * of the user's list must be unchanged. Each test that writes files runs inside a
 * testenv::ScopedXdgHome scope.
 */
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
    // A missing or unreadable file reads as an empty string, so a later comparison fails instead
    // of the test stopping here.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void WriteAll(const QString &APath, const QString &AText)
{
    // Creates the parent folders first so the write works even into a folder that does not exist
    // yet. The ASSERT_TRUE below leaves only this helper, so the calling test keeps running.
    QDir().mkpath(QFileInfo(APath).path());
    QFile f(APath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(AText.toUtf8());
}

// A user's list with a comment, non-ASCII text and all three groups. It also holds an association
// under tolvane.desktop, the menu entry's name, which registration must drop from text/calendar.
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
    // The path holds a space, $, double quotes, %, a backquote and a backslash. In the expected
    // Exec line each backslash escape is doubled again for the key's string value, so $ becomes
    // \\$ and the backslash becomes four; % becomes %%.
    const QString exe = QStringLiteral("/opt/Mes Programmes/$HOME \"v2\" 100%/tol`vane\\bin");
    QString error;
    ASSERT_TRUE(RegisterFileAssociations(error, exe)) << error.toStdString();
    ASSERT_TRUE(RegisterFileAssociations(error, exe)); // a second time changes nothing more

    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    ASSERT_FALSE(validator.isEmpty()) << "desktop-file-utils is not installed (scripts/install-deps.sh)";
    QByteArray output;
    // The validator must exit with 0 and print nothing at all, not even warnings.
    EXPECT_EQ(testenv::RunProgram(validator, {DesktopEntryPath()}, &output), 0) << output.toStdString();
    EXPECT_EQ(output.trimmed(), QByteArray()) << output.toStdString();
    const QString entry = ReadAll(DesktopEntryPath());
    EXPECT_TRUE(entry.contains(
        QStringLiteral("Exec=\"/opt/Mes Programmes/\\\\$HOME \\\\\"v2\\\\\" 100%%/tol\\\\`vane\\\\\\\\bin\" %u\n")))
        << entry.toStdString();
    EXPECT_TRUE(entry.contains("MimeType=message/rfc822;application/vnd.ms-outlook;text/vcard;text/calendar;"
                               "x-scheme-handler/mailto;\n"));

    EXPECT_TRUE(entry.contains("NoDisplay=true\n")) << "the menu's entry is the installation's";

    // An earlier version's association (under the menu entry's name) gives
    // way to the registration's own.
    const QString registered = ReadAll(MimeAppsListPath());
    // Worked example: message/rfc822 and text/calendar already had Added lines, so
    // tolvane-handler.desktop is appended to them and tolvane.desktop is removed from
    // text/calendar. The three types with no line get new lines at the end of the group, in the
    // entry's MimeType order. Default Applications keeps its own mailto handler, and Removed
    // Associations is left alone.
    EXPECT_EQ(registered, QStringLiteral(
        "# réglages de l'utilisateur\n"
        "[Default Applications]\n"
        "x-scheme-handler/mailto=autre.desktop\n"
        "text/html=navigateur.desktop;\n"
        "\n"
        "[Added Associations]\n"
        "message/rfc822=lecteur.desktop;tolvane-handler.desktop;\n"
        "text/calendar=agenda.desktop;tolvane-handler.desktop;\n"
        "image/png=images.desktop;\n"
        "application/vnd.ms-outlook=tolvane-handler.desktop;\n"
        "text/vcard=tolvane-handler.desktop;\n"
        "x-scheme-handler/mailto=tolvane-handler.desktop;\n"
        "\n"
        "[Removed Associations]\n"
        "text/plain=tolvane.desktop;\n"));

    // The installation's menu entry stays through the removal.
    const QString menuEntry = QFileInfo(DesktopEntryPath()).path() + QStringLiteral("/tolvane.desktop");
    // Writes a menu entry beside the registration's own, so the test can see that removal spares
    // it.
    WriteAll(menuEntry, QStringLiteral("[Desktop Entry]\nType=Application\nName=Tolvane\nExec=tolvane %u\n"));
    RemoveShellRegistration();
    EXPECT_FALSE(QFileInfo::exists(DesktopEntryPath()));
    EXPECT_TRUE(QFileInfo::exists(menuEntry));
    // Only our own entries left: the list is the user's again.
    EXPECT_EQ(ReadAll(MimeAppsListPath()),
              QString(kForeignList).replace("text/calendar=agenda.desktop;tolvane.desktop;",
                                            "text/calendar=agenda.desktop;"));
    // A second removal is called with nothing to remove, to show it changes nothing.
    RemoveShellRegistration(); // nothing left to remove: no error, no change
}

// Launchers that take the Exec line's first word as it is (xdg-open without
// a desktop environment) find a program whose path needs no quotes; every
// reserved character still gets them.
TEST(FileTypes, AnExecArgumentIsQuotedOnlyWhenItHoldsAReservedCharacter)
{
    // Each case pairs a path with its exact Exec text. Paths with only unreserved characters,
    // including non-ASCII ones, stay bare, and % is doubled whether or not quotes are added. Tab
    // and newline become \t and \n inside quotes. $, the backquote and the double quote get a
    // backslash that the string escape then doubles, and a backslash becomes four. An empty path
    // still gives an empty quoted argument.
    const struct
    {
        const char *Path;
        const char *Exec;
    } cases[] = {
        {"/home/alice/.local/lib/tolvane/current/bin/tolvane", "/home/alice/.local/lib/tolvane/current/bin/tolvane"},
        {"/opt/tolvane-2.0_x+y,z=1@h:é/tolvane", "/opt/tolvane-2.0_x+y,z=1@h:é/tolvane"},
        {"/opt/100%/tolvane", "/opt/100%%/tolvane"},
        {"/home/Mes documents/tolvane", "\"/home/Mes documents/tolvane\""},
        {"/home/l'équipe/tolvane", "\"/home/l'équipe/tolvane\""},
        {"/a\tb", "\"/a\\tb\""},
        {"/a\nb", "\"/a\\nb\""},
        {"/a$b", "\"/a\\\\$b\""},
        {"/a\\b", "\"/a\\\\\\\\b\""},
        {"/a\"b`c", "\"/a\\\\\"b\\\\`c\""},
        {"", "\"\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DesktopExecQuote(QString::fromUtf8(c.Path)), QString::fromUtf8(c.Exec)) << c.Path;
    // Each reserved character alone is enough to wrap the path in quotes, with nothing else
    // changed.
    for (const char reserved : {'>', '<', '~', '|', '&', ';', '*', '?', '#', '(', ')'})
        EXPECT_EQ(DesktopExecQuote(QStringLiteral("/a") + QLatin1Char(reserved)),
                  QStringLiteral("\"/a") + QLatin1Char(reserved) + QLatin1Char('"'))
            << reserved;
}

TEST(FileTypes, AssociationsOfANewListFormTheirOwnGroupAndLeaveWithIt)
{
    // On an empty list the associations form an Added Associations group, one line per type in the
    // given order. Removing the only entries drops the group too, leaving an empty string.
    const QString added = AddMimeAssociations(QString(), "tolvane.desktop", {"text/calendar", "text/vcard"});
    EXPECT_EQ(added, "[Added Associations]\ntext/calendar=tolvane.desktop;\ntext/vcard=tolvane.desktop;\n");
    EXPECT_EQ(RemoveMimeAssociations(added, "tolvane.desktop"), "");
    const QString other = "[Default Applications]\ntext/html=b.desktop\n";
    // Adding and then removing on a list without that group gives back the original text exactly.
    EXPECT_EQ(RemoveMimeAssociations(AddMimeAssociations(other, "tolvane.desktop", {"text/calendar"}),
                                     "tolvane.desktop"),
              other);
}

} // namespace
