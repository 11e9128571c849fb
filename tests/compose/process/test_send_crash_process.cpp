// The built program on a profile with one IMAP account, its SMTP server a
// test peer, driven under a private X server: a send-to request opens a
// compose window with an attachment, "Envoyer" sends it, and the program is
// killed at a chosen moment. The next start offers back only what may still
// need sending, with its attachments, and says when it may have gone out; a
// draft whose window refuses to open is not offered again.

#include "ComposeProcessFixture.h"
#include "uJsonUtils.h"

namespace {

using namespace composeprocess;

const QString kRecovered = QStringLiteral("Brouillon (récupéré après fermeture inattendue)");
const QByteArray kAttachment = "%PDF-1.4\n% plan du chantier\n";

QByteArray MessageIdOf(const QByteArray &AMime)
{
    for (const QByteArray &line : AMime.split('\n'))
        if (line.startsWith("Message-ID: "))
            return line.mid(12).trimmed();
    return QByteArray();
}

class SendCrashProcessTest : public ComposeProcessTest
{
protected:
    // A send-to request (as another program's "send by mail" leaves it) with
    // one file to attach; the argument to start the program with.
    QString SendToRequest(const QString &ASubject)
    {
        const QString file = Path("Plan.pdf");
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kAttachment);
        f.close();
        const QString dir = FHome.Path() + QStringLiteral("/Tolv/mapi");
        QDir().mkpath(dir);
        const QString request = dir + QStringLiteral("/envoi.tolvmapi");
        QFile r(request);
        EXPECT_TRUE(r.open(QIODevice::WriteOnly));
        r.write(QStringLiteral(R"({"subject":%1,"body":"Voici le plan.","recipients":[{"address":"bob@example.net"}],)"
                               R"("files":[{"path":%2}]})")
                    .arg(JsonQuote(ASubject), JsonQuote(file))
                    .toUtf8());
        return request;
    }
};

// Killed once the server has taken the message (its copy for the sent
// folder hangs on a server that never answers): the local draft file went
// with the acceptance, so the next start offers nothing back as unsent.
TEST_F(SendCrashProcessTest, KilledAfterTheServerTookTheMessageOffersNothingBack)
{
    SmtpTestServer smtp;
    auto imap = std::make_unique<SilentPort>();
    WriteAccount(smtp, imap->Port());
    StartProgram({SendToRequest(QStringLiteral("Plan du chantier"))});
    ASSERT_TRUE(WaitForWindow(QStringLiteral("Nouveau message"), 90000)) << Titles().toStdString();
    // The window's file is written at its first autosave.
    ASSERT_TRUE(testenv::WaitUntil([] { return !DraftFiles().isEmpty(); }, 60000, 200));
    imap->Listen();
    ASSERT_TRUE(PressSend(QStringLiteral("Nouveau message"), [&] { return !smtp.Messages().isEmpty(); }))
        << Titles().toStdString();
    testenv::WaitUntil([] { return DraftFiles().isEmpty(); }, 10000, 100);
    ASSERT_TRUE(FProgram.Running()) << "still filing the copy";
    KillProgram();
    EXPECT_EQ(DraftFiles(), QStringList());
    EXPECT_EQ(smtp.Messages().size(), 1);

    imap.reset();
    StartProgram();
    ASSERT_TRUE(WaitForWindow(kCaption, 90000)) << Titles().toStdString();
    EXPECT_FALSE(testenv::WaitUntil(
        [&] {
            const QStringList titles = FDisplay->WindowTitles();
            return titles.contains(QStringLiteral("Confirmation")) || titles.contains(QStringLiteral("Avertissement"));
        },
        15000, 200))
        << Titles().toStdString();
}

// Killed while the server holds its answer to the message: the local file
// says the send was under way, keeps the message's Message-ID and names the
// copy of the attachment. The next start warns that the message may have
// gone out; reopened, the draft has its attachment back and sends it again
// as the same message (same Message-ID).
TEST_F(SendCrashProcessTest, KilledWhileSendingOffersTheDraftWithItsAttachmentAndAWarning)
{
    SmtpOptions holding;
    holding.HoldDataReplyMs = 600000;
    SmtpTestServer slow(holding);
    SilentPort imap;
    WriteAccount(slow, imap.Port());
    StartProgram({SendToRequest(QStringLiteral("Plan du chantier"))});
    ASSERT_TRUE(WaitForWindow(QStringLiteral("Nouveau message"), 90000)) << Titles().toStdString();
    ASSERT_TRUE(PressSend(QStringLiteral("Nouveau message"), [&] { return !slow.Messages().isEmpty(); }))
        << Titles().toStdString();
    KillProgram();
    const QStringList files = DraftFiles();
    ASSERT_EQ(files.size(), 1);
    const TJson draft = ParseJson(DraftText(files[0]).mid(3));
    EXPECT_TRUE(JsonBool(draft, QStringLiteral("sending"), false)) << DraftText(files[0]).toStdString();
    const QByteArray firstId = MessageIdOf(slow.Messages()[0].Content);
    ASSERT_FALSE(firstId.isEmpty());
    EXPECT_EQ(JsonStr(draft, QStringLiteral("messageId"), QString()).toStdString(), firstId.toStdString())
        << DraftText(files[0]).toStdString();
    EXPECT_EQ(JsonStr(draft, QStringLiteral("subject"), QString()), QStringLiteral("Plan du chantier"));
    const TJson *attachments = JsonMember(draft, "attachments");
    ASSERT_TRUE(attachments && attachments->is_array() && attachments->size() == 1) << DraftText(files[0]).toStdString();
    EXPECT_EQ(JsonStr((*attachments)[0], QStringLiteral("name"), QString()), QStringLiteral("Plan.pdf"));
    QFile copy(JsonStr((*attachments)[0], QStringLiteral("path"), QString()));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << copy.fileName().toStdString();
    EXPECT_EQ(copy.readAll(), kAttachment);
    copy.close();
    QFile::remove(Path("Plan.pdf")); // the draft does not need the file it was attached from

    SmtpTestServer smtp;
    WriteAccount(smtp, imap.Port());
    StartProgram();
    ASSERT_TRUE(WaitForWindow(QStringLiteral("Avertissement"), 90000)) << Titles().toStdString();
    ASSERT_TRUE(AnswerDefault(QStringLiteral("Avertissement"))) << Titles().toStdString();
    ASSERT_TRUE(WaitForWindow(kRecovered, 60000)) << Titles().toStdString();
    ASSERT_TRUE(PressSend(kRecovered, [&] { return !smtp.Messages().isEmpty(); })) << Titles().toStdString();
    const QByteArray sent = smtp.Messages()[0].Content;
    EXPECT_TRUE(sent.contains("Plan.pdf")) << sent.left(3000).toStdString();
    EXPECT_TRUE(sent.contains(kAttachment.toBase64().left(20))) << sent.left(3000).toStdString();
    // The same message both times: the recipient can tell the copies apart
    // from two messages.
    EXPECT_EQ(MessageIdOf(sent).toStdString(), firstId.toStdString()) << sent.left(3000).toStdString();
}

// A draft left by a crash whose window refuses to open (the account may no
// longer send): refused once, kept aside, never offered again.
TEST_F(SendCrashProcessTest, ADraftWhoseWindowRefusesToOpenIsNotOfferedAgain)
{
    SmtpTestServer smtp;
    SilentPort imap;
    WriteAccount(smtp, imap.Port(), true);
    const QString name = kAccount + QStringLiteral("_{d1}.json");
    {
        QFile f(QDir(EnsureDraftsDir()).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"mailbox":"alice@example.org","draftId":"{d1}","subject":"Compte rendu","to":"bob@example.net"})");
    }
    StartProgram();
    ASSERT_TRUE(WaitForWindow(QStringLiteral("Confirmation"), 90000)) << Titles().toStdString();
    ASSERT_TRUE(AnswerDefault(QStringLiteral("Confirmation"))) << Titles().toStdString();
    // The window's own refusal, a notice with the program's name for title.
    ASSERT_TRUE(WaitForWindow(QStringLiteral("Tolvane"), 30000)) << Titles().toStdString();
    ASSERT_TRUE(AnswerDefault(QStringLiteral("Tolvane"))) << Titles().toStdString();
    ASSERT_TRUE(testenv::WaitUntil([] { return DraftFiles().isEmpty(); }, 10000, 100)) << DraftFiles().join(' ').toStdString();
    EXPECT_TRUE(QFile::exists(QDir(EnsureDraftsDir()).filePath(name + QStringLiteral(".nonrouvert"))));
    KillProgram();

    StartProgram();
    ASSERT_TRUE(WaitForWindow(kCaption, 90000)) << Titles().toStdString();
    EXPECT_FALSE(testenv::WaitUntil([&] { return FDisplay->WindowTitles().contains(QStringLiteral("Confirmation")); },
                                    15000, 200))
        << Titles().toStdString();
}

} // namespace
