// The end of start-up, which happens once in a process: this test has a
// process of its own, whatever runs before it elsewhere.
#include "AccountsFixture.h"
#include "QtTestApp.h"
#include "uSingleInstance.h"

#include <QFile>

TOLV_QT_TEST_APPLICATION();

namespace {

const QByteArray kAnne = R"({"value":[{"displayName":"Anne Martin","mail":"anne@corp.test"}]})";

// While the tenants load, start-up has not completed: a quit ends the
// process at once, and the start-up argument waits. Both change once the
// accounts are loaded.
TEST_F(AccountsTest, StartUpCompletesOnceTheTenantsAnsweredAndOnlyThen)
{
    WriteSetting(QStringLiteral("App"), QStringLiteral("AllowedMailboxes"), QStringLiteral("anne@corp.test"));
    WriteSetting(QStringLiteral("App"), QStringLiteral("WizardDone"), QStringLiteral("1"));
    SaveTenantRows({Tenant(QStringLiteral("Tenant1"), QStringLiteral("Corp"), QStringLiteral("t-corp"))});
    Web.On(QStringLiteral("GET"), QStringLiteral("/graph/v1.0/users"),
           [](const TFixtureRequest &) { return TFixtureResponse::Json(200, kAnne); });
    const auto files = testenv::MakeTempDir();
    const QString eml = files->filePath(QStringLiteral("lettre.eml"));
    {
        QFile f(eml);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("From: Bob <bob@example.org>\r\nSubject: Lettre\r\n\r\nCorps\r\n");
    }
    SetStartupOpenArgument(eml);
    int realQuits = 0;
    SetRealQuitHandler([&realQuits] {
        ++realQuits;
        return true;
    });
    QStringList opened;
    size_t accountsWhenOpened = 0;
    CreateWith([&](TMainServices &s) {
        s.CreateMimeReadingWindow = [&](const QByteArray &, const QString &AFile) -> QWidget * {
            opened << AFile;
            accountsWhenOpened = State().FMailboxes.size();
            return nullptr;
        };
    });
    ASSERT_EQ(Fakes.HeldJobs.size(), 1u) << "the tenant's users are being listed";
    EXPECT_FALSE(StartupCompleted());
    EXPECT_EQ(StartupOpenArgument(), eml);
    Pump();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EXIT(QuitApplication(), ::testing::ExitedWithCode(0), "") << "a quit now ends the process at once";

    RunJobs();
    EXPECT_TRUE(StartupCompleted());
    Pump(); // the argument opens once the message loop runs again
    EXPECT_EQ(opened, QStringList{eml});
    EXPECT_EQ(accountsWhenOpened, 1u) << "opened once the accounts are loaded";
    EXPECT_TRUE(StartupOpenArgument().isEmpty());
    QuitApplication();
    EXPECT_EQ(realQuits, 1) << "now the window's own close path";
    SetRealQuitHandler({});
}

} // namespace
