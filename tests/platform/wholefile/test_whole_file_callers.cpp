// The program's files replaced on a disk that fills up during the write,
// each through its caller's own public function: the old file stays byte for
// byte, the caller reports the failure as it reports its other errors, and
// no temporary file stays beside it.

#include "../../app/mainwindow/MainWindowFixture.h"
#include "FileSizeLimit.h"
#include "GraphClient.h"
#include "GraphFixtureEndpoints.h"
#include "HttpsFixture.h"
#include "QtTestApp.h"
#include "TestEnv.h"
#include "WholeFileTestFiles.h"
#include "TestPki.h"
#include "uAppDatabase.h"
#include "uComposeDraftLogic.h"
#include "uFileTypes.h"
#include "uMailboxTypes.h"
#include "uProfileTransfer.h"
#include "uProfiles.h"
#include "uVersionLayout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cctype>
#include <functional>
#include <optional>

TOLV_QT_TEST_APPLICATION();

namespace {

using wholefile::Entries;
using wholefile::ReadAll;
using wholefile::WriteAll;

// The file a caller replaces, and the folder where a temporary file of its
// write would stay.
struct TTarget
{
    // The folder is listed before and after the write, so a temporary file the caller leaves
    // behind shows up as an extra entry.
    QString Path;
    QString Folder;
};

class CallerTest;

struct TCallerCase
{
    const char *Name;
    // The limit applies only while Replace runs; Prepare writes the old file with no limit.
    rlim_t Room; // what the full disk still takes, per file
    // Lays out the old file.
    std::function<TTarget(CallerTest &)> Prepare;
    // Replaces it through the caller; what the caller reported.
    std::function<QString(CallerTest &)> Replace;
    // Parts of the report ("" alone: the caller reports nothing).
    QStringList Reported;
};

// Lets gtest print a case by its Name instead of dumping the struct's bytes.
void PrintTo(const TCallerCase &ACase, std::ostream *AOut)
{
    *AOut << ACase.Name;
}

class CallerTest : public MainWindowTest, public ::testing::WithParamInterface<TCallerCase>
{
protected:
    void TearDown() override
    {
        // The folders of the profile's home come back in the order they went.
        Xdg.reset();
        // Tree items hold their entry's address as a plain integer; the tree is cleared while the
        // window exists, and skipped when there is none.
        if (Window)
            Window->tvMailboxes->clear();
        MainWindowTest::TearDown();
        // The entries in State() hold Graph.get() as their Client, so the client is released only
        // after the base tear-down.
        Graph.reset();
        // Web is only set by WindowWithGraphAccount, which also calls UseGraphFixture, so leaving
        // is paired with that call.
        if (Web)
            LeaveGraphFixture();
        Web.reset();
    }

public:
    // An empty name gives the temporary folder itself, which the cases use as their target Folder.
    QString OutPath(const QString &AName) const { return Out->filePath(AName); }

    // A main window whose selected Microsoft 365 account gives any message
    // as AMime.
    void WindowWithGraphAccount(const QByteArray &AMime)
    {
        Trust.emplace();
        Web = std::make_unique<HttpsFixture>(FixtureOptions{true});
        UseGraphFixture(*Web);
        // Only requests whose path ends in "/$value" get AMime, as message/rfc822; every other GET
        // under /graph/ gets a 404 with an empty JSON object.
        Web->On(QStringLiteral("GET"), QStringLiteral("/graph/*"), [AMime](const TFixtureRequest &r) {
            return r.Path.endsWith(QStringLiteral("/$value")) ? TFixtureResponse::Text(200, AMime, "message/rfc822")
                                                               : TFixtureResponse::Json(404, "{}");
        });
        Graph = std::make_unique<TGraphClient>(QStringLiteral("t"), QStringLiteral("c"), QStringLiteral("s"));
        Create();
        // The entry is owned by State().FMailboxes after the move, while the tree node keeps only
        // its raw address under kNodeEntryRole, which is why TearDown clears the tree.
        auto entry = std::make_unique<TMailboxEntry>();
        entry->Email = entry->DisplayName = QStringLiteral("anne@corp.example");
        entry->Client = Graph.get();
        auto *node = new QTreeWidgetItem(Window->tvMailboxes, {entry->Email});
        node->setData(0, TfrmMain::kNodeEntryRole, QVariant::fromValue(quintptr(entry.get())));
        State().FMailboxes.push_back(std::move(entry));
        Window->tvMailboxes->setCurrentItem(node);
        State().FCurrentFolderIsImap = false;
        State().FCurrentFolderId = QStringLiteral("inbox");
    }

    // The window's ".eml" save of a message into APath; what its log said.
    QString SaveMessageAs(const QString &APath)
    {
        // Queues the path the save dialog will return before the save asks for it.
        Dialogs.AnswerPath(APath);
        Window->SaveMessageAsEml(QStringLiteral("M1"));
        // Success and failure log lines are joined into one report, so each case can look for its
        // expected part in whichever appeared.
        return (LogLines().filter(QStringLiteral("Email enregistre"))
                + LogLines().filter(QStringLiteral("Erreur enregistrement email")))
            .join(u'\n');
    }

    // Each test object gets its own temporary folder, so cases never see each other's files.
    std::unique_ptr<QTemporaryDir> Out = testenv::MakeTempDir();
    // Only the desktop cases emplace it; TearDown resets it first.
    std::optional<testenv::ScopedXdgHome> Xdg;
    std::optional<TestPki::ScopedTrust> Trust;
    std::unique_ptr<HttpsFixture> Web;
    std::unique_ptr<TGraphClient> Graph;
};

// A version folder for the installer: a program and nothing else.
QString ProgramFolder(CallerTest &ATest)
{
    // The second install in the version case reads this same "build" folder by path, so the empty
    // program is written once, in Prepare.
    const QString folder = ATest.OutPath(QStringLiteral("build"));
    const QString program = QDir(folder).filePath(QStringLiteral("tolvane"));
    WriteAll(program, QByteArray());
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

// Only passed as text to RegisterFileAssociations; nothing in this file creates it.
const QString kDesktopProgram = QStringLiteral("/opt/tolvane/bin/tolvane");

// A user's own association list, longer than the full disk takes.
QByteArray LongMimeList()
{
    // The list comes to 3613 bytes: 23 for the header, 35 for each of the ten one-digit lines and
    // 36 for each of the ninety two-digit lines, well over that case's Room of 2048.
    QByteArray list = "[Default Applications]\n";
    for (int i = 0; i < 100; ++i)
        list += "application/x-type-" + QByteArray::number(i) + "=autre.desktop\n";
    return list;
}

// Each case writes its old file in Prepare, then writes a longer one in Replace under its Room;
// Reported holds the pieces the caller's report must contain.
const TCallerCase kCallers[] = {
    {"the local draft's autosave", 64,
     [](CallerTest &t) {
         const QString path = t.OutPath(QStringLiteral("brouillon.json"));
         // The first write must succeed, or the test stops at the HasFailure check before any
         // limit is set.
         EXPECT_TRUE(WriteLocalDraftFile(
             path, LocalDraftFileBytes(QStringLiteral("a@x.fr"), QStringLiteral("{ID}"),
                                       {QStringLiteral("Objet"), QStringLiteral("b@y.fr"), {}, {}, QStringLiteral("<p>x</p>")})));
         return TTarget{path, t.OutPath(QString())};
     },
     [](CallerTest &t) {
         const QByteArray longer = LocalDraftFileBytes(
             QStringLiteral("a@x.fr"), QStringLiteral("{ID}"),
             {QStringLiteral("Objet modifié"), QStringLiteral("b@y.fr"), {}, {}, QStringLiteral("<p>x et bien plus</p>")});
         // WriteLocalDraftFile only returns a bool, so a failure is turned into the text "false"
         // for the comparison.
         return WriteLocalDraftFile(t.OutPath(QStringLiteral("brouillon.json")), longer) ? QString()
                                                                                          : QStringLiteral("false");
     },
     {QStringLiteral("false")}},

    {"a message saved as a file", 64,
     [](CallerTest &t) {
         // The served message has a 200-byte body, more than the case's Room of 64.
         t.WindowWithGraphAccount("Subject: neuf\r\n\r\n" + QByteArray(200, 'x') + "\r\n");
         const QString path = t.OutPath(QStringLiteral("message.eml"));
         WriteAll(path, "Subject: ancien\r\n\r\nancien\r\n");
         return TTarget{path, t.OutPath(QString())};
     },
     [](CallerTest &t) { return t.SaveMessageAs(t.OutPath(QStringLiteral("message.eml"))); },
     {QStringLiteral("Erreur enregistrement email : écriture impossible (")}},

    {"the profile export", 32,
     [](CallerTest &t) {
         WriteSetting(QStringLiteral("App"), QStringLiteral("OrgCode"), QStringLiteral("ACME"));
         const QString path = t.OutPath(QStringLiteral("profil.tvprofile"));
         WriteAll(path, "ancien export");
         return TTarget{path, t.OutPath(QString())};
     },
     [](CallerTest &t) {
         // ErrorOf turns a thrown Exception into its message; the report must hold both the prefix
         // and the file's name.
         return testenv::ErrorOf<Exception>(
             [&] { ExportProfileFile(QStringLiteral("Test"), t.OutPath(QStringLiteral("profil.tvprofile")), "mdp"); });
     },
     {QStringLiteral("Impossible d'écrire le fichier "), QStringLiteral("profil.tvprofile : écriture impossible (")}},

    {"the default profile's marker", 16,
     [](CallerTest &) {
         SetDefaultProfile(QStringLiteral("Perso"));
         // The case's Reported is a single empty string, so SetDefaultProfile must report nothing
         // at all; only the file and folder checks can fail it.
         return TTarget{DefaultProfileFilePath(), QFileInfo(DefaultProfileFilePath()).path()};
     },
     [](CallerTest &) {
         SetDefaultProfile(QStringLiteral("Un profil au nom bien plus long"));
         return QString();
     },
     {QString()}},

    {"the file types' desktop entry", 64,
     [](CallerTest &t) {
         // Emplaced before DesktopEntryPath() is read, so the path is taken after the scoped home
         // is in place.
         t.Xdg.emplace();
         WriteAll(DesktopEntryPath(), "[Desktop Entry]\nType=Application\nName=Ancienne\n");
         return TTarget{DesktopEntryPath(), QFileInfo(DesktopEntryPath()).path()};
     },
     [](CallerTest &) {
         QString error;
         // This case and the next call the same function; the error names the file that could not
         // be written.
         RegisterFileAssociations(error, kDesktopProgram);
         return error;
     },
     {QStringLiteral("Écriture impossible : "), QStringLiteral("tolvane-handler.desktop")}},

    {"the user's association list", 2048,
     [](CallerTest &t) {
         t.Xdg.emplace();
         WriteAll(MimeAppsListPath(), LongMimeList());
         return TTarget{MimeAppsListPath(), QFileInfo(MimeAppsListPath()).path()};
     },
     [](CallerTest &) {
         QString error;
         RegisterFileAssociations(error, kDesktopProgram);
         return error;
     },
     {QStringLiteral("Écriture impossible : "), QStringLiteral("mimeapps.list")}},

    {"the installed version's file", 2,
     [](CallerTest &t) {
         const TUpdateLayout layout = TUpdateLayout::ForHome(t.OutPath(QStringLiteral("home")));
         // The first install runs with no limit and must report nothing.
         EXPECT_EQ(InstallBuiltProgram(layout, ProgramFolder(t), QStringLiteral("2.0"), 0, {}), QString());
         // Room for this case is 2, under the three characters of "3.0".
         return TTarget{QDir(layout.CurrentLink()).filePath(QStringLiteral("version")), layout.VersionsDir()};
     },
     [](CallerTest &t) {
         const TUpdateLayout layout = TUpdateLayout::ForHome(t.OutPath(QStringLiteral("home")));
         // Uses the same home and the same "build" folder as Prepare.
         return InstallBuiltProgram(layout, t.OutPath(QStringLiteral("build")), QStringLiteral("3.0"), 0, {});
     },
     {QStringLiteral("/version impossible : écriture impossible (")}},
};

TEST_P(CallerTest, AFullDiskLeavesTheOldFileAndIsReported)
{
    const TCallerCase &c = GetParam();
    const TTarget target = c.Prepare(*this);
    // Stops here if any EXPECT inside Prepare failed, instead of testing a half-built case.
    ASSERT_FALSE(HasFailure());
    const QByteArray old = ReadAll(target.Path);
    // A non-empty old file lets an untouched file be told apart from a truncated one.
    ASSERT_FALSE(old.isEmpty());
    const QStringList before = Entries(target.Folder);

    QString reported;
    {
        // The limit lives only inside this block, so reading the file and listing the folder
        // afterwards are not limited.
        testenv::ScopedFileSizeLimit full(c.Room);
        // Fails rather than passes quietly when the limit could not be set.
        ASSERT_TRUE(full.Active());
        reported = c.Replace(*this);
    }

    EXPECT_EQ(ReadAll(target.Path), old);
    for (const QString &part : c.Reported) {
        // An empty part requires the whole report to be empty; any other part need only appear
        // somewhere in it.
        if (part.isEmpty())
            EXPECT_EQ(reported, QString());
        else
            EXPECT_TRUE(reported.contains(part)) << "reported: " << reported.toStdString();
    }
    // Equal listings mean the write left no temporary file beside the target.
    EXPECT_EQ(Entries(target.Folder), before);
}

// Test names may hold only letters, digits and underscores, so every other character is dropped:
// "the local draft's autosave" becomes "thelocaldraftsautosave".
INSTANTIATE_TEST_SUITE_P(Callers, CallerTest, ::testing::ValuesIn(kCallers),
                         [](const ::testing::TestParamInfo<TCallerCase> &AInfo) {
                             std::string name;
                             for (const char *p = AInfo.param.Name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

} // namespace
