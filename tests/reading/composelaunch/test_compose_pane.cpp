// The reading pane's header commands of the compose launch, in the program's
// pane: "Copier l'adresse" of the sender, receiving-address and recipients
// labels, "Copier le titre" of the subject, and a click on the sender that
// opens a new message to it.

#include "../../app/transfer/MemoryMailSession.h"
#include "PaneFixture.h"
#include "uComposeLauncher.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QtTest/QTest>

using namespace panetest;

namespace {

// Installs a recording compose launcher around each test, so clicks in the pane are captured as
// calls. The launcher is cleared after the pane fixture has torn down.
class ComposePaneTest : public PaneTest
{
protected:
    void SetUp() override
    {
        PaneTest::SetUp();
        auto recorder = std::make_unique<TRecordingComposeLauncher>();
        Compose = recorder.get();
        SetComposeLauncher(std::move(recorder));
    }
    void TearDown() override
    {
        PaneTest::TearDown();
        SetComposeLauncher(nullptr);
    }
    // Points into the recorder that SetComposeLauncher owns; the test reads the recorded calls
    // through it.
    TRecordingComposeLauncher *Compose = nullptr;
};

TEST_F(ComposePaneTest, HeaderCopiesAddressesAndTitleAndWritesToTheSender)
{
    CreatePane();
    // An account backed by a memory session is added. The click on the sender later shows up as an
    // IMAP compose call.
    AddAccount(QStringLiteral("moi@x.fr"), std::make_unique<TMemoryMailSession>());
    TReadingPane &p = Pane();
    p.SetPreviewHeaderVisible(true);
    p.FPreviewFromRawAddress = QStringLiteral("bob@x.fr");
    p.lblPrevFrom->setText(QStringLiteral("Bob <autre@x.fr>"));
    p.lblPrevReceivedOn->setText(QStringLiteral("Contact <contact@x.fr>"));
    p.FPreviewToText = QStringLiteral("\"Dupont, Jean\" <jean@x.fr>, moi@x.fr");
    p.FPreviewCcText = QStringLiteral("Dan <dan@x.fr>");
    p.lblPrevSubject->setText(QStringLiteral("Devis <b>n°2</b>"));

    QMenu *copyAddress = Window->findChild<QMenu *>(QStringLiteral("pmCopyAddress"));
    QMenu *copyTitle = Window->findChild<QMenu *>(QStringLiteral("pmCopyTitle"));
    // Both menus are looked up by object name; if either is missing, the test stops before any
    // action is triggered.
    ASSERT_TRUE(copyAddress && copyTitle);
    EXPECT_EQ(copyAddress->actions().value(0)->text(), QStringLiteral("Copier l'adresse"));
    EXPECT_EQ(copyTitle->actions().value(0)->text(), QStringLiteral("Copier le titre"));
    struct Case { QLabel *Label; QString Copied; };
    const Case cases[] = {
        {p.lblPrevFrom, QStringLiteral("bob@x.fr")},
        {p.lblPrevReceivedOn, QStringLiteral("contact@x.fr")},
        {p.lblPrevTo, QStringLiteral("jean@x.fr; moi@x.fr; dan@x.fr")},
    };
    QClipboard *clipboard = QApplication::clipboard();
    // The clipboard is primed with a sentinel, so a copy that did nothing would be caught. Each
    // label's context request must show the address menu. The menu is hidden again before its
    // first action is triggered.
    for (const Case &c : cases) {
        clipboard->setText(QStringLiteral("avant"));
        Q_EMIT c.Label->customContextMenuRequested(QPoint(2, 2));
        EXPECT_TRUE(copyAddress->isVisible());
        copyAddress->hide();
        copyAddress->actions().value(0)->trigger();
        EXPECT_EQ(clipboard->text(), c.Copied) << c.Label->objectName().toStdString();
    }
    // Nothing to copy leaves the clipboard alone.
    p.FPreviewFromRawAddress.clear();
    // With no raw address and a caption without an address, there is nothing to copy. The
    // clipboard therefore still holds the recipients from the last case.
    p.lblPrevFrom->setText(QStringLiteral("Bob"));
    Q_EMIT p.lblPrevFrom->customContextMenuRequested(QPoint(2, 2));
    copyAddress->hide();
    copyAddress->actions().value(0)->trigger();
    EXPECT_EQ(clipboard->text(), QStringLiteral("jean@x.fr; moi@x.fr; dan@x.fr"));
    // The title copy takes the subject label's text verbatim, markup included.
    Q_EMIT p.lblPrevSubject->customContextMenuRequested(QPoint(2, 2));
    copyTitle->hide();
    copyTitle->actions().value(0)->trigger();
    EXPECT_EQ(clipboard->text(), QStringLiteral("Devis <b>n°2</b>"));

    // A click on the sender writes to it; without an address it does nothing.
    QTest::mouseClick(p.lblPrevFrom, Qt::LeftButton);
    // The first click comes with FPreviewFromRawAddress empty, so nothing may be launched.
    EXPECT_TRUE(Compose->ImapCalls.isEmpty());
    p.FPreviewFromRawAddress = QStringLiteral("bob@x.fr");
    QTest::mouseClick(p.lblPrevFrom, Qt::LeftButton);
    ASSERT_EQ(Compose->ImapCalls.size(), 1);
    // With an address set, the click opens a new message whose only recipient is that address.
    EXPECT_EQ(Compose->ImapCalls[0].Caption, QStringLiteral("Nouveau message"));
    EXPECT_EQ(Compose->ImapCalls[0].ToText, QStringLiteral("bob@x.fr"));
}

} // namespace
