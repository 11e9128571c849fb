// Replies and forwards of IMAP messages against a real Dovecot: the quote
// built from the message the server holds (inline images as data URLs, the
// subject escaped), attachments only on forwards, the exact server bytes of a
// forward as attachment, and the copy list of a reply to all.

#include "../../app/delete/ImapCommandsFixture.h"
#include "QtTestApp.h"
#include "uComposeLaunch.h"
#include "uComposeLauncher.h"

TOLV_QT_TEST_APPLICATION();

namespace {

// The HTML refers to "cid:Logo@1" while the part's Content-ID is "<logo@1>", so the data URL in
// the quote shows that the match ignores case. Cc lists the alias in capitals and the sender, so
// the reply to all must drop both.
QByteArray RichMessage()
{
    return "From: Bob <bob@example.org>\r\n"
           "To: alice@example.org, =?UTF-8?Q?Ren=C3=A9?= <rene@example.org>\r\n"
           "Cc: Contact <CONTACT@example.org>, bob@example.org\r\n"
           "Subject: <b>x</b>\r\nDate: Tue, 1 Jul 2025 10:00:00 +0200\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"out\"\r\n\r\n"
           "--out\r\nContent-Type: multipart/related; boundary=\"rel\"\r\n\r\n"
           "--rel\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
           "<p>Voir <img src=\"cid:Logo@1\"> et <img src=\"http://pister.example/p.png\"></p>"
           "<script>alert(1)</script>\r\n"
           "--rel\r\nContent-Type: image/png\r\nContent-ID: <logo@1>\r\nContent-Disposition: inline\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\niVBORw0K\r\n--rel--\r\n"
           "--out\r\nContent-Type: application/pdf; name=\"devis.pdf\"\r\n"
           "Content-Disposition: attachment; filename=\"devis.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
           "JVBERi0x\r\n--out--\r\n";
}

// In SetUp, the recording launcher is installed before the window opens. The alias is set and
// TComposeLaunch is built on that window.
class ComposeDovecotTest : public ImapCommandsTest
{
protected:
    void SetUp() override
    {
        ImapCommandsTest::SetUp();
        auto recorder = std::make_unique<TRecordingComposeLauncher>();
        Compose = recorder.get();
        SetComposeLauncher(std::move(recorder));
        OpenWindow(QStringLiteral("INBOX"));
        Entry->Aliases = {QStringLiteral("contact@example.org")};
        Launch = std::make_unique<TComposeLaunch>(*Window);
    }
    void TearDown() override
    {
        // The launch was built on *Window, so it goes before the base teardown, and the launcher
        // is cleared last.
        Launch.reset();
        ImapCommandsTest::TearDown();
        SetComposeLauncher(nullptr);
    }
    // Rows of messages of INBOX (UID, subject), the one of ASelected selected.
    void ShowRows(const QList<quint32> &AUids, const QStringList &ASubjects, const QString &ASelected)
    {
        State().FCurrentPageRows.clear();
        for (qsizetype i = 0; i < AUids.size(); ++i) {
            TMessageRow r;
            r.Mailbox = Entry;
            r.MsgId = QString::number(AUids[i]);
            r.ParentFolderId = QStringLiteral("INBOX");
            r.Subject = ASubjects[i];
            r.FromName = QStringLiteral("Bob <bob@example.org>");
            r.Received = QStringLiteral("01/07/2025 - 10:00:00");
            // Each row gets a distinct time; i = 2 gives "08:02:00Z". This keeps the sort order
            // fixed, and the padding only fits fewer than ten rows.
            r.ReceivedRaw = QStringLiteral("2025-07-01T08:0%1:00Z").arg(i);
            State().FCurrentPageRows.append(r);
        }
        Window->ApplyMessageSort();
        SelectSubjects({ASelected});
    }
    void ShowMessage(const QByteArray &AMime, const QString &ASubject)
    {
        // The row's MsgId is the UID the server assigned, written in decimal.
        const quint32 uid = FImap->Seed(kUser, QStringLiteral("INBOX"), AMime);
        ShowRows({uid}, {ASubject}, ASubject);
        Uid = QString::number(uid);
    }
    // last() needs at least one call, so each use follows an ASSERT on the count.
    const TImapComposeArgs &LastCall() const { return Compose->ImapCalls.last(); }

    TRecordingComposeLauncher *Compose = nullptr;
    std::unique_ptr<TComposeLaunch> Launch;
    QString Uid;
};

TEST_F(ComposeDovecotTest, ReplyAndForwardQuoteTheServersMessage)
{
    ShowMessage(RichMessage(), QStringLiteral("<b>x</b>"));
    // Sender and subject are HTML-escaped. "Envoyé" shows the row's Received text rather than the
    // Date header.
    const QString header = QStringLiteral("<hr><b>De :</b> Bob &lt;bob@example.org&gt;<br><b>Envoyé :</b> "
                                          "01/07/2025 - 10:00:00<br><b>Objet :</b> &lt;b&gt;x&lt;/b&gt;<br><br>");

    Launch->miReplySenderClick();
    ASSERT_EQ(Compose->ImapCalls.size(), 1) << LogLines().join('\n').toStdString();
    EXPECT_EQ(LastCall().ImapEntry, Entry);
    EXPECT_EQ(LastCall().Caption, QStringLiteral("Repondre"));
    EXPECT_EQ(LastCall().Subject, QStringLiteral("RE : <b>x</b>"));
    EXPECT_EQ(LastCall().ToText, QStringLiteral("bob@example.org"));
    EXPECT_TRUE(LastCall().CcText.isEmpty());
    EXPECT_TRUE(LastCall().InitialAttachments.isEmpty()) << "replies carry no attachment";
    const QString body = LastCall().QuotedBodyHtml;
    EXPECT_TRUE(body.startsWith(header)) << body.toStdString();
    // The inline image is taken from the server's message and embedded, instead of being left as a
    // cid reference.
    EXPECT_TRUE(body.contains(QStringLiteral("src=\"data:image/png;base64,iVBORw0K\""))) << body.toStdString();
    EXPECT_FALSE(body.contains(QStringLiteral("pister.example"))) << "remote images stay blocked";
    EXPECT_FALSE(body.contains(QStringLiteral("<script"), Qt::CaseInsensitive));

    Launch->tbForwardClick();
    ASSERT_EQ(Compose->ImapCalls.size(), 2);
    EXPECT_EQ(LastCall().Caption, QStringLiteral("Transferer"));
    EXPECT_EQ(LastCall().Subject, QStringLiteral("Tr : <b>x</b>"));
    EXPECT_TRUE(LastCall().ToText.isEmpty());
    EXPECT_TRUE(LastCall().QuotedBodyHtml.startsWith(header));
    // Only the part with an attachment disposition is copied; the related inline image stays in
    // the quote.
    ASSERT_EQ(LastCall().InitialAttachments.size(), 1) << "the inline image is not attached";
    EXPECT_EQ(LastCall().InitialAttachments[0].FileName, QStringLiteral("devis.pdf"));
    EXPECT_EQ(LastCall().InitialAttachments[0].Data, QByteArray("%PDF-1"));

    // As an attachment: the server's very bytes.
    Launch->tbForwardAttachClick();
    ASSERT_EQ(Compose->ImapCalls.size(), 3);
    EXPECT_EQ(LastCall().Caption, QStringLiteral("Transferer en piece jointe"));
    EXPECT_EQ(LastCall().Subject, QStringLiteral("Tr : <b>x</b>"));
    ASSERT_EQ(LastCall().InitialAttachments.size(), 1);
    const TMimePartInfo &part = LastCall().InitialAttachments[0];
    EXPECT_EQ(part.ContentType, QStringLiteral("message/rfc822"));
    // Each '<', '>' and '/' of "<b>x</b>" becomes '_', which gives "_b_x__b_", followed by ".eml".
    EXPECT_EQ(part.FileName, QStringLiteral("_b_x__b_.eml"));
    EXPECT_FALSE(part.IsInline);
    auto s = Session();
    s->Connect();
    s->SelectFolder(QStringLiteral("INBOX"));
    // A fresh session fetches the whole message, so the attachment must equal the stored bytes
    // exactly.
    EXPECT_EQ(part.Data, s->FetchMessageMimeBytes(Uid, QString(), 0));
    s->Logout();
}

TEST_F(ComposeDovecotTest, ReplyToAllCopiesTheOtherRecipients)
{
    struct Case { QByteArray To, Cc; QString Expected; };
    // The third case expects the quoted name with its comma to stay whole. It also expects JEAN to
    // be dropped as a duplicate of jean regardless of case, and the rest to be joined with "; ".
    // The group syntax of the last case yields no address at all.
    const Case cases[] = {
        {"alice@example.org", "", ""},
        // Encoded names decoded; the sender, the account and its alias left out.
        {"alice@example.org, =?UTF-8?Q?Ren=C3=A9?= <rene@example.org>", "Contact <CONTACT@example.org>, bob@example.org",
         QStringLiteral("René <rene@example.org>")},
        {"\"Dupont, Jean\" <jean@example.org>", "dan@example.org, JEAN@example.org",
         QStringLiteral("\"Dupont, Jean\" <jean@example.org>; dan@example.org")},
        {"undisclosed-recipients:;", "", ""},
    };
    QList<QByteArray> messages;
    QStringList subjects;
    for (const Case &c : cases) {
        subjects << QStringLiteral("Tous %1").arg(subjects.size() + 1);
        QByteArray mime = "From: Bob <bob@example.org>\r\nTo: " + c.To + "\r\n";
        if (!c.Cc.isEmpty())
            mime += "Cc: " + c.Cc + "\r\n";
        messages << mime + "Subject: " + subjects.last().toUtf8() + "\r\n\r\nCorps\r\n";
    }
    // SeedMany returns the UIDs in the order of messages, which lines them up with subjects.
    ShowRows(FImap->SeedMany(kUser, QStringLiteral("INBOX"), messages), subjects, subjects[0]);
    for (qsizetype i = 0; i < subjects.size(); ++i) {
        SelectSubjects({subjects[i]});
        // Each pass acts on the row just selected, and To is always the sender alone.
        Launch->miReplyAllOptClick();
        ASSERT_EQ(Compose->ImapCalls.size(), i + 1) << LogLines().join('\n').toStdString();
        EXPECT_EQ(LastCall().Subject, QStringLiteral("RE : ") + subjects[i]);
        EXPECT_EQ(LastCall().Caption, QStringLiteral("Repondre a tous"));
        EXPECT_EQ(LastCall().ToText, QStringLiteral("bob@example.org"));
        EXPECT_EQ(LastCall().CcText, cases[i].Expected) << cases[i].To.toStdString();
    }
}

TEST_F(ComposeDovecotTest, BusySessionRefusesAndServerFailureIsLogged)
{
    ShowMessage(Message(QStringLiteral("Occupé")), QStringLiteral("Occupé"));
    // While the flag is set, both commands stop with the same log line, which makes the count 2,
    // and neither reaches the launcher.
    Entry->ImapOpBusy = true;
    Launch->miReplySenderClick();
    Launch->tbForwardAttachClick();
    EXPECT_EQ(LogCount(QStringLiteral(
                  "Compte IMAP occupé par une autre opération en cours - réessayez dans un instant.")),
              2);
    Entry->ImapOpBusy = false;
    // A row whose message left the server.
    State().FCurrentPageRows[0].MsgId = QStringLiteral("99999");
    Window->ApplyMessageSort();
    SelectSubjects({QStringLiteral("Occupé")});
    Launch->tbForwardClick();
    Launch->tbForwardAttachClick();
    EXPECT_EQ(LogCount(QStringLiteral("Erreur préparation réponse/transfert (IMAP) : ")), 1)
        << LogLines().join('\n').toStdString();
    EXPECT_EQ(LogCount(QStringLiteral("Erreur transfert en piece jointe (IMAP) : ")), 1);
    // None of the four attempts in this test produced a compose call.
    EXPECT_TRUE(Compose->ImapCalls.isEmpty());
}

} // namespace
