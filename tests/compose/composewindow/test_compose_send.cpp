// Sending from an IMAP account's compose window, with the real editor page,
// against the harness's SMTP server and Dovecot: the window hides while the
// send runs, the status lines and the pending count follow it, a success
// closes the window, and a refused submission brings it back with
// everything typed.

#include "ComposeWindowFixture.h"
#include "DovecotServer.h"
#include "SmtpTestServer.h"
#include "uComposeSendLogic.h"
#include "uEditorHost.h"
#include "uImapClient.h"
#include "uMessageBox.h"
#include "MimeTexts.h"
#include "uMimeParser.h"
#include "uOpenWindowsLogic.h"
#include "uSignatures.h"
#include "uSmtpClient.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

using namespace composetest;

namespace {

class ComposeSendTest : public ComposeWindowTest
{
protected:
    void SetUp() override
    {
        ComposeWindowTest::SetUp();
        SetComposeSendStatusHook([this](const QString &AText, bool AIsError, const QString &ADetail) {
            Status << (AIsError ? QStringLiteral("ERR ") : QString()) + AText + (ADetail.isEmpty() ? QString() : QStringLiteral(" | ") + ADetail);
        });
    }
    void TearDown() override
    {
        SetComposeSignatureReader({});
        SetComposeSendStatusHook({});
        SetSmtpTimeouts({});
        ComposeWindowTest::TearDown();
    }

    // The IMAP account of the fixture, sending through the peers.
    void UsePeers(const SmtpTestServer &ASmtp, const DovecotServer &AImap)
    {
        TImapAccountConfig c;
        c.EmailAddress = kImapBox;
        c.Login = QStringLiteral("alice");
        c.Password = QStringLiteral("secret");
        c.ImapHost = AImap.Host();
        c.ImapPort = AImap.ImapPort();
        c.ImapUseStartTls = true;
        c.SmtpHost = ASmtp.Host();
        c.SmtpPort = ASmtp.Port();
        c.SmtpUseStartTls = true;
        Imap->ImapAccount.Set(c);
    }

    // A window with its editor ready, a recipient typed and a subject.
    TfrmCompose *Written(const QString &ASubject)
    {
        TImapComposeArgs a = ImapArgs(Imap);
        a.ToText = QStringLiteral("Éric <eric@example.org>");
        a.BccText = QStringLiteral("cache@example.net");
        TfrmCompose *w = Open(a);
        EXPECT_NE(w, nullptr);
        EXPECT_TRUE(WaitFor([&] { return w->BodyLoaded(); }, 120000));
        w->edtSubject->setText(ASubject);
        w->AddAttachmentBytes(QStringLiteral("Note.pdf"), QStringLiteral("application/pdf"), QByteArray("%PDF-1.4\n"));
        return w;
    }

    QStringList Status;
};

// The local draft file as it stands ("Mailbox" empty when there is none).
TLocalDraft DraftAt(const QString &APath)
{
    TLocalDraft draft;
    QFile f(APath);
    if (f.open(QIODevice::ReadOnly))
        ParseLocalDraft(f.readAll(), draft);
    return draft;
}

QByteArray MessageIdOf(const QByteArray &AMime)
{
    for (const QByteArray &line : AMime.split('\n'))
        if (line.startsWith("Message-ID: "))
            return line.mid(12).trimmed();
    return QByteArray();
}

} // namespace

TEST_F(ComposeSendTest, ASuccessClosesTheWindowAndFilesTheSentCopy)
{
    SmtpTestServer smtp;
    DovecotServer imap;
    UsePeers(smtp, imap);
    QPointer<TfrmCompose> w = Written(QStringLiteral("Compte rendu de la réunion de jeudi matin, salle B"));
    ASSERT_TRUE(w);
    w->btnSend->click();
    ASSERT_TRUE(WaitFor([&] { return SendJobIndex() >= 0; }));
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(w->Sending());
    EXPECT_EQ(PendingBackgroundSendCount(), 1);
    EXPECT_EQ(Status, QStringList{QStringLiteral("Envoi en cours : « Compte rendu de la réunion de jeudi mati... »")});
    w->btnSend->click(); // a second click while sending does nothing
    EXPECT_EQ(SendJobCount(), 1);

    RunJob(SendJobIndex());
    ASSERT_TRUE(smtp.WaitForMessages(1));
    const TSmtpMessage m = smtp.Messages().at(0);
    EXPECT_EQ(m.RcptTos, (QStringList{QStringLiteral("eric@example.org"), QStringLiteral("cache@example.net")}));
    EXPECT_FALSE(m.Content.contains("cache@example.net"));
    EXPECT_TRUE(m.Content.contains("Note.pdf"));
    EXPECT_EQ(PendingBackgroundSendCount(), 0);
    ASSERT_EQ(Status.size(), 2);
    EXPECT_TRUE(Status[1].startsWith(QStringLiteral("Envoyé à "))) << Status[1].toStdString();
    EXPECT_TRUE(WaitFor([&] { return w.isNull() || !w->isVisible(); }));
    EXPECT_TRUE(Dialogs.Asked().empty()) << Dialogs.Messages().join(u'\n').toStdString();

    TImapClient c(imap.Host(), imap.ImapPort(), false, true, QStringLiteral("alice"), QStringLiteral("secret"));
    c.Connect();
    c.SelectFolder(QStringLiteral("Sent"));
    const QStringList uids = c.SearchUidsByCriteria(QStringLiteral("SEEN"));
    ASSERT_EQ(uids.size(), 1);
    EXPECT_EQ(c.FetchMessageMimeBytes(uids[0], QString(), 0), m.Content);
}

TEST_F(ComposeSendTest, ARefusedSubmissionBringsTheWindowBack)
{
    SmtpOptions o;
    o.RefusedRecipients = {QStringLiteral("cache@example.net")};
    SmtpTestServer smtp(o);
    DovecotServer imap;
    UsePeers(smtp, imap);
    QPointer<TfrmCompose> w = Written(QString());
    ASSERT_TRUE(w);
    // A blank subject asks first; "Non" stops, "Oui" sends.
    Dialogs.AnswerResult(mrNo);
    w->btnSend->click();
    EXPECT_EQ(SendJobCount(), 0);
    Dialogs.AnswerResult(mrYes);
    Dialogs.AnswerResult(mrOk); // the error shown
    w->btnSend->click();
    ASSERT_TRUE(WaitFor([&] { return SendJobIndex() >= 0; }));
    RunJob(SendJobIndex());
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->Sending());
    EXPECT_TRUE(w->btnSend->isEnabled());
    EXPECT_EQ(w->Attachments().size(), 1);
    EXPECT_EQ(w->RecipientAddresses(2), QStringList{QStringLiteral("cache@example.net")});
    EXPECT_EQ(PendingBackgroundSendCount(), 0);
    ASSERT_EQ(Status.size(), 2);
    EXPECT_TRUE(Status[1].startsWith(QStringLiteral("ERR Échec de l'envoi à "))) << Status[1].toStdString();
    EXPECT_TRUE(Status[1].contains(QStringLiteral("« (sans objet) »")));
    const QStringList asked = Dialogs.Messages();
    ASSERT_EQ(asked.size(), 3);
    EXPECT_TRUE(asked[0].startsWith(QStringLiteral("Ce message n'a pas de titre (objet).")));
    EXPECT_TRUE(asked[2].startsWith(QStringLiteral("Erreur lors de l'envoi : "))) << asked[2].toStdString();
    EXPECT_FALSE(asked[2].contains(QStringLiteral("peut-être"))) << "a refusal leaves no doubt";
    EXPECT_TRUE(smtp.Messages().isEmpty());
    // The local file is the unsent draft again, its attachment named.
    EXPECT_FALSE(w->MayHaveBeenSent());
    const QString path = w->LocalDraftFilePath();
    EXPECT_TRUE(WaitFor([&] { return QFile::exists(path) && !DraftAt(path).Sending; })) << path.toStdString();
    EXPECT_EQ(DraftAt(path).Attachments.size(), 1);
}

// A server that takes its time over a message it has taken: the answer is
// awaited far longer than other replies, the message goes once and the
// window closes as sent. While the send runs the local file says so and
// names the attachment's copy; the server's acceptance removes both before
// the copy is filed, so that a program stopped from then on offers nothing
// back as unsent.
TEST_F(ComposeSendTest, ASlowAnswerToTheEndOfTheDataIsAwaitedAndTheMessageGoesOnce)
{
    SetSmtpTimeouts({2000, 60000});
    SmtpOptions o;
    o.HoldDataReplyMs = 3500;
    SmtpTestServer smtp(o);
    DovecotServer imap;
    UsePeers(smtp, imap);
    QPointer<TfrmCompose> w = Written(QStringLiteral("Rapport annuel"));
    ASSERT_TRUE(w);
    const QString path = w->LocalDraftFilePath();
    w->btnSend->click();
    ASSERT_TRUE(WaitFor([&] { return SendJobIndex() >= 0; }));
    const THeldJob send = Jobs[SendJobIndex()];
    const TLocalDraft during = DraftAt(path);
    EXPECT_TRUE(during.Sending);
    EXPECT_EQ(during.Subject, QStringLiteral("Rapport annuel"));
    ASSERT_EQ(during.Attachments.size(), 1);
    EXPECT_EQ(during.Attachments[0].Name, QStringLiteral("Note.pdf"));
    EXPECT_TRUE(QFile::exists(during.Attachments[0].Path));

    send.Work();
    EXPECT_EQ(smtp.Messages().size(), 1);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(QFileInfo::exists(LocalDraftAttachmentDir(path)));
    send.Completion();
    ASSERT_EQ(Status.size(), 2);
    EXPECT_TRUE(Status[1].startsWith(QStringLiteral("Envoyé à "))) << Status[1].toStdString();
    EXPECT_TRUE(WaitFor([&] { return w.isNull() || !w->isVisible(); }));
    EXPECT_TRUE(Dialogs.Asked().empty()) << Dialogs.Messages().join(u'\n').toStdString();
    EXPECT_EQ(smtp.Messages().size(), 1);
}

// A server that took the message but whose answer never came: the error
// says the message may have gone out, the file keeps saying so, and
// "Envoyer" again sends the same message (same Message-ID), not a new one.
TEST_F(ComposeSendTest, NoAnswerAfterTheDataSaysTheMessageMayHaveGoneAndAResendKeepsItsMessageId)
{
    SmtpOptions o;
    o.CloseAfterData = 1;
    SmtpTestServer smtp(o);
    DovecotServer imap;
    UsePeers(smtp, imap);
    QPointer<TfrmCompose> w = Written(QStringLiteral("Commande 2231"));
    ASSERT_TRUE(w);
    const QString path = w->LocalDraftFilePath();
    Dialogs.AnswerResult(mrOk);
    w->btnSend->click();
    ASSERT_TRUE(WaitFor([&] { return SendJobIndex() >= 0; }));
    RunJob(SendJobIndex());
    ASSERT_TRUE(smtp.WaitForMessages(1));
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->btnSend->isEnabled());
    EXPECT_TRUE(w->MayHaveBeenSent());
    ASSERT_EQ(Dialogs.Messages().size(), 1);
    EXPECT_TRUE(Dialogs.Messages()[0].startsWith(QStringLiteral("Erreur lors de l'envoi : Le serveur n'a pas confirmé")))
        << Dialogs.Messages()[0].toStdString();
    EXPECT_TRUE(Dialogs.Messages()[0].contains(
        QStringLiteral("Le message a peut-être été remis : vérifiez auprès du destinataire ou dans le dossier des "
                       "éléments envoyés avant de l'envoyer à nouveau.")));
    ASSERT_EQ(Status.size(), 2);
    EXPECT_TRUE(Status[1].startsWith(QStringLiteral("ERR Échec de l'envoi à "))) << Status[1].toStdString();
    const QString firstId = w->MessageId();
    EXPECT_FALSE(firstId.isEmpty());
    EXPECT_TRUE(DraftAt(path).Sending);
    EXPECT_EQ(DraftAt(path).MessageId, firstId);

    w->btnSend->click();
    ASSERT_TRUE(WaitFor([&] { return SendJobIndex(1) >= 0; }));
    RunJob(SendJobIndex(1));
    ASSERT_TRUE(smtp.WaitForMessages(2));
    const QList<TSmtpMessage> sent = smtp.Messages();
    EXPECT_EQ(MessageIdOf(sent[0].Content), firstId.toLatin1());
    EXPECT_EQ(MessageIdOf(sent[1].Content), firstId.toLatin1());
    EXPECT_TRUE(WaitFor([&] { return w.isNull() || !w->isVisible(); }));
    EXPECT_FALSE(QFile::exists(path));
}

// A reply whose page works while the window has not put the quoted message
// and the signature in it yet: "Envoyer" is off and a click sends nothing
// (an empty message went out before); once the window filled the page, the
// message sent holds the quote and the signature.
TEST_F(ComposeSendTest, AReplyIsNotSentBeforeItsEditorShowsTheQuoteAndTheSignature)
{
    SetComposeSignatureReader([](const QString &AKey) {
        TComposeSignatureSet set;
        if (AKey == QLatin1String("imap@example.org")) {
            set.Items = {{QStringLiteral("Courte"), QStringLiteral("<p>Alice, service achats</p>")}};
            set.DefaultReplyFwdName = QStringLiteral("Courte");
        }
        return set;
    });
    SmtpTestServer smtp;
    DovecotServer imap;
    UsePeers(smtp, imap);
    THeldEditorPages held;
    TImapComposeArgs a = ImapArgs(Imap);
    a.Caption = QStringLiteral("Repondre");
    a.Subject = QStringLiteral("RE: Livraison");
    a.ToText = QStringLiteral("bob@example.net");
    a.QuotedBodyHtml = QStringLiteral("<p>Quand livrez-vous la commande 4471 ?</p>");
    QPointer<TfrmCompose> w = Open(a);
    ASSERT_TRUE(w);
    ASSERT_TRUE(WaitFor([&] { return w->EditorHost()->View() && THeldEditorPages::EditorStarted(*w->EditorHost()); },
                        120000));
    EXPECT_FALSE(w->BodyLoaded());
    EXPECT_FALSE(w->btnSend->isEnabled());
    EXPECT_FALSE(w->cboFrom->isEnabled());
    w->btnSendClick(); // as a click that came before the button went off would
    SettlePage(*w->EditorHost());
    EXPECT_EQ(SendJobCount(), 0);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(Dialogs.Asked().empty()) << Dialogs.Messages().join(u'\n').toStdString();

    THeldEditorPages::Release(*w->EditorHost());
    ASSERT_TRUE(WaitFor([&] { return w->btnSend->isEnabled(); }, 60000));
    EXPECT_TRUE(w->BodyLoaded());
    EXPECT_TRUE(w->cboFrom->isEnabled());
    w->btnSend->click();
    ASSERT_TRUE(WaitFor([&] { return SendJobIndex() >= 0; }));
    RunJob(SendJobIndex());
    ASSERT_TRUE(smtp.WaitForMessages(1));
    ASSERT_EQ(smtp.Messages().size(), 1);
    QString html, plain;
    TextsOf(smtp.Messages()[0].Content, html, plain);
    for (const QString *text : {&html, &plain}) {
        EXPECT_TRUE(text->contains(QLatin1String("Alice, service achats"))) << text->toStdString();
        EXPECT_TRUE(text->contains(QLatin1String("Quand livrez-vous la commande 4471 ?"))) << text->toStdString();
        EXPECT_LT(text->indexOf(QLatin1String("Alice, service achats")), text->indexOf(QLatin1String("Quand livrez")));
    }
}

// A draft recovered after the program stopped during its send: the window
// takes the Message-ID its file kept, says it again in its file while the
// send runs, and the message goes under it.
TEST_F(ComposeSendTest, ARecoveredDraftIsSentUnderTheMessageIdItsFileKept)
{
    SmtpTestServer smtp;
    DovecotServer imap;
    UsePeers(smtp, imap);
    const QString id = QStringLiteral("<20240611.4f2a@example.org>");
    TImapComposeArgs a = ImapArgs(Imap);
    a.Caption = QStringLiteral("Brouillon (récupéré après fermeture inattendue)");
    a.LocalDraftId = QStringLiteral("{abc}");
    a.Subject = QStringLiteral("Commande 2231");
    a.ToText = QStringLiteral("bob@example.net");
    a.QuotedBodyHtml = QStringLiteral("<p>Merci de confirmer.</p>");
    a.ResumeDraft = true;
    a.MayHaveBeenSent = true;
    a.MessageId = id;
    QPointer<TfrmCompose> w = Open(a);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->MessageId(), id);
    ASSERT_TRUE(WaitFor([&] { return w->BodyLoaded(); }, 120000));
    const QString path = w->LocalDraftFilePath();
    w->btnSend->click();
    ASSERT_TRUE(WaitFor([&] { return SendJobIndex() >= 0; }));
    const TLocalDraft during = DraftAt(path);
    EXPECT_TRUE(during.Sending);
    EXPECT_EQ(during.MessageId, id);
    RunJob(SendJobIndex());
    ASSERT_TRUE(smtp.WaitForMessages(1));
    EXPECT_EQ(MessageIdOf(smtp.Messages()[0].Content), id.toLatin1());
}

// "Transférer en pièce jointe": the message goes as an attached message its
// reader opens (message/rfc822, as itself), not as a file of Base64 bytes.
TEST_F(ComposeSendTest, AMessageForwardedAsAnAttachmentArrivesAsAMessage)
{
    SmtpTestServer smtp;
    DovecotServer imap;
    UsePeers(smtp, imap);
    const QByteArray forwarded = "From: Julien <julien@example.fr>\r\nSubject: Budget 2027\r\n"
                                 "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                 "Content-Transfer-Encoding: 8bit\r\n\r\nVoici le budget r\xC3\xA9vis\xC3\xA9.\r\n";
    TImapComposeArgs a = ImapArgs(Imap);
    a.Caption = QStringLiteral("Transferer en piece jointe");
    a.Subject = QStringLiteral("Tr : Budget 2027");
    a.ToText = QStringLiteral("bob@example.net");
    TMimePartInfo part;
    part.ContentType = QStringLiteral("message/rfc822");
    part.FileName = QStringLiteral("Budget 2027.eml");
    part.Data = forwarded;
    a.InitialAttachments = {part};
    QPointer<TfrmCompose> w = Open(a);
    ASSERT_TRUE(w);
    ASSERT_TRUE(WaitFor([&] { return w->BodyLoaded(); }, 120000));
    w->btnSend->click();
    ASSERT_TRUE(WaitFor([&] { return SendJobIndex() >= 0; }));
    RunJob(SendJobIndex());
    ASSERT_TRUE(smtp.WaitForMessages(1));
    const QByteArray sent = smtp.Messages()[0].Content;
    EXPECT_TRUE(sent.contains("Content-Type: message/rfc822; name=\"Budget 2027.eml\"\r\n"
                              "Content-Transfer-Encoding: 8bit\r\n"))
        << sent.toStdString();
    EXPECT_TRUE(sent.contains(forwarded));
}
