// Attachment questions against a real clamd started by the test, whose
// database is made for the EICAR test file at start.

#include "ClamdServer.h"
#include "ScriptedDialogs.h"
#include "uAttachmentSafety.h"
#include "uClamdScanner.h"

#include <ostream>

// Prints a QString in quotes in gtest failure messages.
inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

namespace {

class AttachmentClamdTest : public ::testing::Test
{
protected:
    // The daemon is started once and shared by both tests; StoppedDaemonLogsAndOpens stops it, so
    // no later test in this suite can scan.
    static void SetUpTestSuite() { FClamd = new ClamdServer({{{QStringLiteral("eicar.com"), ClamdServer::EicarTestFile()}}}); }
    static void TearDownTestSuite()
    {
        delete FClamd;
        FClamd = nullptr;
    }
    void SetUp() override
    {
        // The hook is set before LoadAmsi, so the availability line it logs lands in FLog.
        AttachmentSafetyLogProc = [this](const QString &ALine) { FLog.append(ALine); };
        LoadAmsi(FClamd->SocketPath());
    }
    void TearDown() override { UnloadAmsi(); }

    static ClamdServer *FClamd;
    QStringList FLog;
};

ClamdServer *AttachmentClamdTest::FClamd = nullptr;

TEST_F(AttachmentClamdTest, EicarAsksCleanContentDoesNot)
{
    ASSERT_TRUE(ScannerAvailable()) << FLog.join(u'\n').toStdString();
    const QByteArray eicar = ClamdServer::EicarTestFile();

    const TClamdResult direct = ClamdScan(FClamd->SocketPath(), eicar);
    EXPECT_EQ(direct.Verdict, TClamdVerdict::Found);
    // The detail is the signature name the daemon gives the test database's entry.
    EXPECT_EQ(direct.Detail, QStringLiteral("eicar.com.UNOFFICIAL"));

    struct Case { const char *Why; bool Save; QString Name; QByteArray Data; QList<int> Answers; bool Result; };
    const Case cases[] = {
        {"EICAR, open declined", false, QStringLiteral("note.txt"), eicar, {mrNo}, false},
        {"EICAR, open accepted", false, QStringLiteral("note.txt"), eicar, {mrYes}, true},
        {"EICAR, save declined", true, QStringLiteral("note.txt"), eicar, {mrNo}, false},
        {"clean, no question", false, QStringLiteral("rapport.pdf"), QByteArray("%PDF-1.4 propre"), {}, true},
        {"clean save, no question", true, QStringLiteral("rapport.pdf"), QByteArray(300000, 'p'), {}, true},
    };
    for (const Case &c : cases) {
        TScriptedDialogs dialogs;
        for (int a : c.Answers)
            dialogs.AnswerResult(a);
        EXPECT_EQ(c.Save ? ConfirmSaveAttachment(c.Name, c.Data) : ConfirmOpenAttachment(c.Name, c.Data), c.Result)
            << c.Why;
        // The number of questions must equal the answers queued, so a clean case that asked would
        // fail here.
        ASSERT_EQ(dialogs.Asked().size(), size_t(c.Answers.size())) << c.Why;
        if (!c.Answers.isEmpty()) {
            EXPECT_EQ(dialogs.Asked()[0].DlgType, mtError);
            EXPECT_TRUE(dialogs.Asked()[0].Text.startsWith(
                QStringLiteral("Cette pièce jointe (\"note.txt\") a été détectée comme POTENTIELLEMENT DANGEREUSE")));
        }
    }
    // Only the availability line is logged: no scan failed.
    EXPECT_EQ(FLog, QStringList{QStringLiteral("Sécurité pièces jointes : antivirus clamd disponible (%1).")
                                    .arg(FClamd->SocketPath())});
}

TEST_F(AttachmentClamdTest, StoppedDaemonLogsAndOpens)
{
    ASSERT_TRUE(ScannerAvailable());
    // With the daemon stopped, the EICAR file opens with no question; the failed scan is logged
    // once.
    FClamd->Stop();
    FLog.clear();
    TScriptedDialogs dialogs;
    EXPECT_TRUE(ConfirmOpenAttachment(QStringLiteral("note.txt"), ClamdServer::EicarTestFile()));
    ASSERT_EQ(FLog.size(), 1);
    EXPECT_TRUE(FLog[0].startsWith(QStringLiteral("Sécurité pièces jointes : scan clamd echoue pour \"note.txt\" (")));
    EXPECT_TRUE(dialogs.Asked().empty());
}

} // namespace
