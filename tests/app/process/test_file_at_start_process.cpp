// The built program started on the demonstration's peers with a contact file
// or a calendar file as its argument, as a file manager starts it: the
// file's window opens during start-up, the inbox's first page arrives while
// it is open, and once the window is closed the inbox shows its messages
// with no click.

#include "TestEnv.h"
#include "TestProcess.h"
#include "TestXDisplay.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>

#include <sys/stat.h>

namespace {

const QString kProfile = QStringLiteral("Démo");
const QString kCaption = QStringLiteral("Tolvane - Démo");

struct TFileCase
{
    const char *Name;
    const char *Content;
    const char *WindowTitle;
};

const TFileCase kCases[] = {
    {"contacts.vcf",
     "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Claire Martin\r\nN:Martin;Claire;;;\r\nEMAIL:claire.martin@exemple.fr\r\n"
     "END:VCARD\r\n",
     "Fichier vCard - contacts.vcf"},
    {"reunion.ics",
     "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//essai//FR\r\nBEGIN:VEVENT\r\nUID:reunion@essai\r\n"
     "DTSTART:20261216T090000Z\r\nDTEND:20261216T100000Z\r\nSUMMARY:Réunion\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
     "Fichier iCalendar - reunion.ics"},
};

void PrintTo(const TFileCase &ACase, std::ostream *AOut)
{
    *AOut << ACase.Name;
}

class FileAtStartProcessTest : public ::testing::TestWithParam<TFileCase>
{
protected:
    // The peers, as run.sh starts them, with the profile's timing log on:
    // it tells when the inbox's page has been fetched.
    static void SetUpTestSuite()
    {
        FDir = testenv::MakeTempDir().release();
        ::chmod(QFile::encodeName(FDir->path()).constData(), 0755);
        FPeers = new testenv::TestChild();
        FPeers->Start(QStringLiteral(TOLV_DEMO_PEERS), {Data(), kProfile, QStringLiteral("--perf-log")},
                      FDir->filePath(QStringLiteral("peers.log")));
        testenv::WaitForPeersReady(*FPeers, FDir->filePath(QStringLiteral("peers.log")), 180000, FCa);
    }
    static void TearDownTestSuite()
    {
        delete FPeers;
        FPeers = nullptr;
        delete FDir;
        FDir = nullptr;
    }
    void SetUp() override
    {
        ASSERT_FALSE(FCa.isEmpty()) << testenv::FileTail(FDir->filePath(QStringLiteral("peers.log"))).toStdString();
        FDisplay = std::make_unique<TestXDisplay>();
        FRun = testenv::MakeTempDir();
        QFile::setPermissions(FRun->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Each start's timing log begins empty.
        for (const char *name : {"durees.csv", "durees-precedent.csv"})
            QFile::remove(ProfileFile(name));
    }
    void TearDown() override { FProgram.Stop(); }

    static QString Data() { return FDir->filePath(QStringLiteral("data")); }
    static QString ProfileFile(const char *AName)
    {
        return Data() + QStringLiteral("/Tolvmel/Profiles/") + kProfile + QLatin1Char('/') + QLatin1String(AName);
    }
    QString Run(const char *AName) const { return FRun->filePath(QLatin1String(AName)); }
    QString Log() const { return testenv::FileTail(Run("program.log")); }
    QString Titles() { return FDisplay->WindowTitles().join(QLatin1Char('|')); }
    bool Reached(const char *AMark) const { return testenv::TraceHasMark(Run("trace"), AMark); }
    // A page of headers fetched on the account's background session.
    static bool PageFetchedInBackground()
    {
        QFile f(ProfileFile("durees.csv"));
        return f.open(QIODevice::ReadOnly) && f.readAll().contains(";fond;IMAP;FETCH;");
    }

    static QTemporaryDir *FDir;
    static testenv::TestChild *FPeers;
    static QString FCa;
    std::unique_ptr<TestXDisplay> FDisplay;
    std::unique_ptr<QTemporaryDir> FRun;
    testenv::TestChild FProgram;
};
QTemporaryDir *FileAtStartProcessTest::FDir = nullptr;
testenv::TestChild *FileAtStartProcessTest::FPeers = nullptr;
QString FileAtStartProcessTest::FCa;

TEST_P(FileAtStartProcessTest, TheInboxShowsOnceTheFilesWindowIsClosed)
{
    const TFileCase &c = GetParam();
    const QString file = Run(c.Name);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.Content);
    }
    FProgram.Start(QStringLiteral(TOLV_PROGRAM), {file}, Run("program.log"),
                   {QStringLiteral("DISPLAY=") + FDisplay->Name(), QStringLiteral("QT_QPA_PLATFORM=xcb"),
                    QStringLiteral("XDG_DATA_HOME=") + Data(), QStringLiteral("XDG_CONFIG_HOME=") + Run("config"),
                    QStringLiteral("XDG_CACHE_HOME=") + Run("cache"), QStringLiteral("XDG_RUNTIME_DIR=") + FRun->path(),
                    QStringLiteral("SSL_CERT_FILE=") + FCa, QStringLiteral("CURL_CA_BUNDLE=") + FCa,
                    QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX=1"), QStringLiteral("TOLV_STARTUP_TRACE=") + Run("trace")});
    const QString window = QString::fromUtf8(c.WindowTitle);
    ASSERT_TRUE(testenv::WaitUntil([&] { return FDisplay->WindowTitles().contains(window); }, 120000, 100))
        << Titles().toStdString() << "\n" << Log().toStdString();
    // The inbox's page comes while the window is open.
    ASSERT_TRUE(testenv::WaitUntil(PageFetchedInBackground, 120000, 100)) << Log().toStdString();
    EXPECT_TRUE(FDisplay->WindowTitles().contains(window));
    EXPECT_FALSE(Reached("list-painted")) << "the page showed under the file's window";

    ASSERT_TRUE(testenv::WaitUntil(
        [&] {
            FDisplay->RequestClose(window);
            return testenv::WaitUntil([&] { return !FDisplay->WindowTitles().contains(window); }, 3000, 100);
        },
        60000, 0))
        << Titles().toStdString();
    // No click: the page arrived meanwhile is on screen, its rows painted.
    EXPECT_TRUE(testenv::WaitUntil([&] { return Reached("list-painted"); }, 60000, 100))
        << Titles().toStdString() << "\n" << Log().toStdString();
    EXPECT_TRUE(FDisplay->WindowTitles().contains(kCaption));
}

INSTANTIATE_TEST_SUITE_P(Files, FileAtStartProcessTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TFileCase> &AInfo) {
                             std::string name = AInfo.param.Name;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

} // namespace
