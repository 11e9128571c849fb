// The main window's roads with the compose window installed as the program
// installs it: they open the window on what the road prepared, the
// open-windows snapshot describes it, and a Microsoft 365 draft made for a
// new message goes when its window closes unsent; closing the main window
// waits for a send still running; a "mailto:" link's text is the message's
// own, not a quote; a reply or forward of a hostile message,
// from the list or from a message window, opens its editor and sends
// nothing active; on a display, a reply's editor beside a hostile message
// on show is ready as soon as beside a plain one.

#include "../editorhost/EditorScheme.h"
#include "ComposeWindowRoadsFixture.h"
#include "QtTestApp.h"
#include "TestXDisplay.h"
#include "uComposeSendLogic.h"
#include "uMessageBox.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest/QTest>
#include <iostream>
#include <thread>

TOLV_QT_TEST_APPLICATION();

namespace {

// Before the application object, like the program's start-up.
struct TRegisterScheme
{
    TRegisterScheme()
    {
        editortest::RegisterEditorScheme();
        RegisterMailScheme();
    }
} gRegisterScheme;

} // namespace

TEST_F(ComposeWindowRoadsTest, NewMessagesOpenTheWindowAndAnUnsentDraftGoesWithIt)
{
    ShowFolder(Box, QStringLiteral("inbox-id"));
    Launch->tbNewMailClick();
    TfrmCompose *w = OnlyCompose();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Nouveau message"));
    EXPECT_EQ(w->UserEmail(), kBox);
    EXPECT_EQ(w->DraftId(), QStringLiteral("draft-1"));
    EXPECT_EQ(w->InitialFolderLabel(), QStringLiteral("Dossier inbox-id"));
    // The open-windows snapshot records it.
    const TOpenWindowIdentity identity = Window->Services().DescribeOpenWindow(w);
    EXPECT_EQ(identity.Kind, QStringLiteral("compose"));
    EXPECT_EQ(identity.UserEmail, kBox);
    EXPECT_EQ(identity.DraftId, QStringLiteral("draft-1"));

    QPointer<TfrmCompose> guard(w);
    w->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }));
    EXPECT_EQ(Graph->Requests(QStringLiteral("DELETE"), QStringLiteral("/messages/draft-1")).size(), 1);

    // The IMAP account's new message, with the text of a "mailto:" link.
    ShowFolder(ImapBox, QStringLiteral("INBOX"));
    Launch->ComposeToAddress(QStringLiteral("zoe@x.test; yann@x.test"));
    TfrmCompose *imap = OnlyCompose();
    ASSERT_NE(imap, nullptr);
    EXPECT_EQ(imap->Kind(), TComposeKind::Imap);
    EXPECT_EQ(imap->RecipientAddresses(0), (QStringList{"zoe@x.test", "yann@x.test"}));
    EXPECT_EQ(imap->cboFrom->currentText(), kImapBox);
}

// A "mailto:" link with a body, as the program reads it.
class ComposeWindowMailtoTest : public ComposeWindowRoadsTest
{
public:
    void MoreServices(TMainServices &s) override
    {
        s.ReadMailtoUrl = [](const QString &, TComposeRequest &ARequest) {
            ARequest = {QStringLiteral("alice@example.org"), QString(), QString(), QStringLiteral("Bonjour"),
                        QStringLiteral("Salut,\nà demain"), {}};
            return true;
        };
    }
};

// The link's text is the new message's own: in the editor as it is, with no
// quote marker above it, for either kind of account.
TEST_F(ComposeWindowMailtoTest, ALinksTextIsTheMessageNotAQuote)
{
    for (TMailboxEntry *account : {Box, ImapBox}) {
        SCOPED_TRACE(account->Email.toStdString());
        ShowFolder(account, account == Box ? QStringLiteral("inbox-id") : QStringLiteral("INBOX"));
        Launch->ComposeFromMailtoUrl(QStringLiteral("mailto:alice@example.org?subject=Bonjour&body=Salut"));
        TfrmCompose *w = OnlyCompose();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Nouveau message"));
        const QString html = SentBody(*w, {"mailto", QString(), QStringLiteral("demain")});
        EXPECT_TRUE(html.contains(QStringLiteral("Salut,"))) << html.toStdString();
        EXPECT_FALSE(html.contains(QStringLiteral("Message d'origine"))) << html.toStdString();
        delete w;
    }
}

TEST_F(ComposeWindowRoadsTest, AReplyOfAnImapMessageOpensWithItsSenderAndQuote)
{
    ShowFolder(ImapBox, QStringLiteral("INBOX"));
    const QString uid =
        Imap->Add(QStringLiteral("INBOX"), "From: Bob <bob@x.test>\r\nTo: imap@example.org\r\nSubject: Note\r\n"
                                           "Content-Type: text/plain; charset=utf-8\r\n\r\nBonjour\r\n")
            .Uid;
    ShowRow(ImapBox, uid, QStringLiteral("Note"), QStringLiteral("Bob <bob@x.test>"), QStringLiteral("INBOX"));
    Launch->miReplySenderClick();
    TfrmCompose *w = OnlyCompose();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Repondre"));
    EXPECT_EQ(w->edtSubject->text(), QStringLiteral("RE : Note"));
    EXPECT_EQ(w->RecipientAddresses(0), QStringList{"bob@x.test"});
    EXPECT_TRUE(w->IsReplyOrForwardContext());
}

TEST_F(ComposeWindowRoadsTest, ClosingTheMainWindowWaitsForASendStillRunning)
{
    // An SMTP server that keeps the send waiting until the test lets it go.
    QTcpServer held;
    ASSERT_TRUE(held.listen(QHostAddress::LocalHost));
    QPointer<QTcpSocket> peer;
    QObject::connect(&held, &QTcpServer::newConnection, [&] { peer = held.nextPendingConnection(); });
    TImapAccountConfig c;
    c.EmailAddress = kImapBox;
    c.Login = QStringLiteral("imap");
    c.Password = QStringLiteral("secret");
    c.SmtpHost = QStringLiteral("127.0.0.1");
    c.SmtpPort = held.serverPort();
    ImapBox->ImapAccount.Set(c);

    ShowFolder(ImapBox, QStringLiteral("INBOX"));
    Launch->ComposeToAddress(QStringLiteral("zoe@x.test"));
    QPointer<TfrmCompose> w = OnlyCompose();
    ASSERT_TRUE(w);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->EditorHost() && w->EditorHost()->Ready(); }, 120000));
    w->edtSubject->setText(QStringLiteral("Lent"));
    w->btnSend->click();
    // The main window's pool runs the send on a thread of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Fakes.HeldJobs.empty(); }, 30000));
    std::jthread sending(std::move(Fakes.HeldJobs.front()));
    Fakes.HeldJobs.pop_front();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !peer.isNull(); }, 30000));
    EXPECT_EQ(PendingBackgroundSendCount(), 1);

    Window->show();
    Window->close();
    EXPECT_TRUE(Window->isVisible());
    EXPECT_TRUE(State().FClosePending);
    EXPECT_EQ(Fakes.LoadingShown, 1);
    // Ticks of the wait while the send runs leave the window open.
    QTest::qWait(1500);
    EXPECT_TRUE(Window->isVisible());
    EXPECT_EQ(PendingBackgroundSendCount(), 1);

    // The server answers at last: the send ends (here refused) and the
    // main window closes on the next tick.
    Dialogs.AnswerResult(mrOk); // the send's error
    peer->write("554 Service indisponible\r\n");
    peer->flush();
    peer->disconnectFromHost();
    sending.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Window->isVisible(); }, 30000));
    EXPECT_EQ(PendingBackgroundSendCount(), 0);
    EXPECT_FALSE(State().FClosePending);
    EXPECT_EQ(Fakes.LoadingHidden, 1);
    ASSERT_EQ(Dialogs.Messages().size(), 1);
    EXPECT_TRUE(Dialogs.Messages()[0].startsWith(kSendErrorPrefix)) << Dialogs.Messages()[0].toStdString();
}

TEST_F(ComposeWindowRoadsTest, AHostileMessageAnsweredFromTheListSendsNothingActive)
{
    ShowFolder(ImapBox, QStringLiteral("INBOX"));
    const QList<hostilequote::TFixture> &fixtures = hostilequote::Fixtures();
    for (int i = 0; i < fixtures.size(); ++i) {
        const hostilequote::TFixture &f = fixtures[i];
        State().FCurrentPageRows.clear();
        ShowRow(ImapBox, AddHostile(f), QStringLiteral("Confirmez votre compte"),
                QStringLiteral("Service Client <support@piege.example>"), QStringLiteral("INBOX"));
        Answer(i, [&](bool AReplyAll, bool AForward) { Launch->ReplyOrForwardSelectedMessage(AReplyAll, AForward); });
        QPointer<TfrmCompose> w = OnlyCompose();
        ASSERT_TRUE(w) << f.Name;
        const QString sent = SentBody(*w, f);
        EXPECT_FALSE(sent.isEmpty()) << f.Name << ": the editor never gave a body with the quote";
        EXPECT_EQ(hostilequote::Leftovers(sent), "") << f.Name;
        delete w.data();
    }
}

TEST_F(ComposeWindowRoadsTest, AHostileMessageAnsweredFromItsWindowSendsNothingActive)
{
    const QList<hostilequote::TFixture> &fixtures = hostilequote::Fixtures();
    for (int i = 0; i < fixtures.size(); ++i) {
        const hostilequote::TFixture &f = fixtures[i];
        // The message window stays shown beside the compose window, its
        // page animating when the message does.
        const auto message = ShowMessageWindow(f);
        ASSERT_TRUE(message) << f.Name;
        Answer(i, [&](bool AReplyAll, bool AForward) { message->ReplyOrForward(AReplyAll, AForward); });
        QPointer<TfrmCompose> w = OnlyCompose();
        ASSERT_TRUE(w) << f.Name;
        const QString sent = SentBody(*w, f);
        EXPECT_FALSE(sent.isEmpty()) << f.Name << ": the editor never gave a body with the quote";
        EXPECT_EQ(hostilequote::Leftovers(sent), "") << f.Name;
        delete w.data();
    }
}

// On a real display (a private X server), with the browser's flags of the
// program: a reply's editor beside a hostile message that the reading pane
// and the message's own window show, against the same beside a plain
// message (compose_beside_message_probe.cpp).
TEST(ComposeBesideMessage, OnADisplayAReplysEditorIsReadyBesideAHostileMessageAsSoonAsBesideAPlainOne)
{
    TestXDisplay display;
    QByteArray output;
    const int code = display.Run(QStringLiteral(TOLV_COMPOSE_BESIDE_MESSAGE_PROBE), {},
                                 {QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS=--disable-background-networking")},
                                 &output, 540000);
    // The times measured, for the record.
    for (const QByteArray &line : output.split('\n'))
        if (line.startsWith("reply beside"))
            std::cerr << line.toStdString() << '\n';
    // The end of its output, from a line's start.
    const QByteArray tail = output.right(4000);
    EXPECT_EQ(code, 0) << tail.mid(tail.indexOf('\n') + 1).toStdString();
}
