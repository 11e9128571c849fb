/*
 * Checks the message dialogs: captions, default button and Esc and close-box results for each
 * button set, how the choice dialog maps buttons to results, the title and icon for each kind,
 * when text moves to a scroll box, layout measurements, and keyboard copying. Some tests build a
 * TfrmMessageBox and call Setup directly to inspect it. Others use RunModal to run a blocking
 * entry point while a callback acts as the user.
 */
#include "QtTestApp.h"
#include "ModalAction.h"
#include "uMessageBox.h"

#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <functional>

TOLV_QT_TEST_APPLICATION();

namespace {

QStringList Captions(const TfrmMessageBox &dlg)
{
    QStringList out;
    for (QPushButton *b : dlg.Buttons())
        out << b->text();
    return out;
}

// Returns the index of the first default button, or -1 when no button is default.
int DefaultIndex(const TfrmMessageBox &dlg)
{
    for (int i = 0; i < dlg.Buttons().size(); ++i)
        if (dlg.Buttons()[i]->isDefault())
            return i;
    return -1;
}

// Runs a modal entry point while `act` plays the user's part on the dialog.
int RunModal(const std::function<int()> &show, const std::function<void(TfrmMessageBox *)> &act)
{
    // The action is set up before show is called, because show blocks until the dialog closes.
    ActOnModal<TfrmMessageBox>(act);
    return show();
}

struct ButtonSetCase {
    const char *Name;
    TMsgDlgType Kind;
    TMsgDlgButtons Buttons;
    TMsgDlgBtn Default;
    QStringList Captions;
    int DefaultIndex;
    int EscResult;   // 0: Esc and the close box leave the dialog open
    int FirstResult; // result of the first button
};

// Lets GoogleTest print a case by its name in test output.
void PrintTo(const ButtonSetCase &c, std::ostream *os) { *os << c.Name; }

class ButtonSets : public ::testing::TestWithParam<ButtonSetCase> {};

TEST_P(ButtonSets, CaptionsDefaultEscAndCloseBox)
{
    const ButtonSetCase &c = GetParam();
    {
        TfrmMessageBox dlg;
        dlg.Setup(QStringLiteral("Question ?"), c.Kind, c.Buttons, c.Default);
        EXPECT_EQ(Captions(dlg), c.Captions);
        EXPECT_EQ(DefaultIndex(dlg), c.DefaultIndex);
        EXPECT_EQ(dlg.CancelResult(), c.EscResult);
    }
    auto show = [&] { return ShowMessageDialog(QStringLiteral("Question ?"), c.Kind, c.Buttons, 0, c.Default); };
    const int esc = RunModal(show, [&](TfrmMessageBox *dlg) {
        QTest::keyClick(dlg, Qt::Key_Escape);
        // Without a cancel result, both Esc and close() must leave the dialog shown, so the first
        // button is clicked to end it and the expected result is FirstResult.
        if (c.EscResult == 0) {
            EXPECT_TRUE(dlg->isVisible()) << "Esc closed a dialog that has no cancel button";
            dlg->close();
            EXPECT_TRUE(dlg->isVisible()) << "the close box closed a dialog that has no cancel button";
            dlg->Buttons().first()->click();
        }
    });
    EXPECT_EQ(esc, c.EscResult == 0 ? c.FirstResult : c.EscResult);
    // When Esc closes the dialog, a second run checks that the close box gives the same result.
    if (c.EscResult != 0)
        EXPECT_EQ(RunModal(show, [](TfrmMessageBox *dlg) { dlg->close(); }), c.EscResult);
}

// A default that is in the set is used, as Cancel at index 1 shows. mbHelp or a button not in the
// set gives index 0, except in AbortRetryIgnore, which expects 1. The last case passes buttons out
// of order and expects captions in a fixed order, and mbHelp never adds a button.
INSTANTIATE_TEST_SUITE_P(
    MessageDialog, ButtonSets,
    ::testing::Values(
        ButtonSetCase{"YesNo", mtConfirmation, {mbYes, mbNo}, mbHelp, {"Oui", "Non"}, 0, mrNo, mrYes},
        ButtonSetCase{"OkCancelDefaultCancel", mtWarning, {mbOK, mbCancel}, mbCancel, {"OK", "Annuler"}, 1,
                      mrCancel, mrOk},
        ButtonSetCase{"AbortRetryIgnore", mtError, {mbAbort, mbRetry, mbIgnore}, mbHelp,
                      {"Abandonner", "Réessayer", "Ignorer"}, 1, 0, mrAbort},
        ButtonSetCase{"HelpAddsNoButton", mtInformation, {mbOK, mbHelp}, mbHelp, {"OK"}, 0, mrOk, mrOk},
        ButtonSetCase{"DefaultNotInSetIsIgnored", mtConfirmation, {mbYes, mbNo, mbCancel}, mbOK,
                      {"Oui", "Non", "Annuler"}, 0, mrCancel, mrYes},
        ButtonSetCase{"AllButtonsInTableOrder", mtConfirmation,
                      {mbClose, mbYesToAll, mbNoToAll, mbAll, mbNo, mbYes},
                      mbHelp, {"Oui", "Non", "Tout", "Non pour tout", "Oui pour tout", "Fermer"}, 0, mrNo, mrYes}),
    [](const auto &info) { return std::string(info.param.Name); });

TEST(MessageDialog, ChoiceDialogCloseGivesCancelIndexResult)
{
    const QStringList captions{"Oui", "Non", "Non pour tout", "Oui pour tout"};
    const QList<int> results{6, 7, 13, 14};
    // With cancel index 1, closing returns the result paired with that button, results[1] = 7, not
    // the index itself.
    const int r = RunModal([&] { return ShowChoiceDialog("Remplacer ?", mtConfirmation, captions, results, 0, 1); },
                           [](TfrmMessageBox *dlg) { dlg->close(); });
    EXPECT_EQ(r, 7);
}

TEST(MessageDialog, ChoiceButtonWithResultTwoReturnsTwo)
{
    // A button whose result happens to be "cancel" (2) closes with 2, whatever the cancel button is.
    const QStringList captions{"Garder", "Jeter", "Plus tard"};
    const QList<int> results{10, 2, 11};
    // The clicked button's result of 2 is returned as is, whether the cancel index points at
    // another button or is -1.
    EXPECT_EQ(RunModal([&] { return ShowChoiceDialog("Brouillon", mtConfirmation, captions, results, 0, 2); },
                       [](TfrmMessageBox *dlg) { dlg->Buttons()[1]->click(); }),
              2);
    // ... also when there is no cancel button at all.
    EXPECT_EQ(RunModal([&] { return ShowChoiceDialog("Brouillon", mtConfirmation, captions, results, 0, -1); },
                       [](TfrmMessageBox *dlg) { dlg->Buttons()[1]->click(); }),
              2);
}

TEST(MessageDialog, InfoMessageHasNoIconAndTheApplicationTitle)
{
    // Clearing the display name keeps the title check free of any name set earlier; with no icon,
    // the message starts at x = 28.
    QApplication::setApplicationDisplayName(QString());
    const int r = RunModal([] { return ShowInfoMessage("Terminé."); }, [](TfrmMessageBox *dlg) {
        EXPECT_TRUE(dlg->IconImage()->isHidden());
        EXPECT_EQ(dlg->windowTitle(), "Tolvane");
        EXPECT_EQ(Captions(*dlg), QStringList{"OK"});
        EXPECT_EQ(dlg->MessageLabel()->x(), 28);
        dlg->Buttons().first()->click();
    });
    EXPECT_EQ(r, mrOk);
}

TEST(MessageDialog, TitlesAndIconByKind)
{
    const struct {
        TMsgDlgType Kind;
        const char *Title;
    } cases[] = {{mtWarning, "Avertissement"}, {mtError, "Erreur"}, {mtInformation, "Information"},
                 {mtConfirmation, "Confirmation"}};
    for (const auto &c : cases) {
        TfrmMessageBox dlg;
        dlg.Setup("x", c.Kind, {mbOK}, mbHelp);
        EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8(c.Title));
        EXPECT_FALSE(dlg.IconImage()->isHidden());
        // With an icon, the message starts at 24 + 32 + 20 = 76.
        EXPECT_EQ(dlg.MessageLabel()->x(), 24 + 32 + 20);
    }
}

TEST(MessageDialog, UnbreakableWordGoesToTheScrollBox)
{
    TfrmMessageBox dlg;
    const QString url = "https://exemple.fr/" + QString(300, QChar('a'));
    dlg.Setup("Lien : " + url, mtWarning, {mbOK}, mbHelp);
    // A 300-character word cannot wrap, so the full text moves to a read-only scroll box and the
    // label is hidden.
    ASSERT_TRUE(dlg.UsesScrollBox());
    EXPECT_TRUE(dlg.MessageLabel()->isHidden());
    EXPECT_TRUE(dlg.ScrollBox()->isReadOnly());
    EXPECT_EQ(dlg.ScrollBox()->toPlainText(), "Lien : " + url);

    TfrmMessageBox shortText;
    shortText.Setup("Un message court.", mtWarning, {mbOK}, mbHelp);
    EXPECT_FALSE(shortText.UsesScrollBox());
}

TEST(MessageDialog, VeryTallTextGetsTheBoxAtSixtyPercentWithScrollBar)
{
    TfrmMessageBox dlg;
    dlg.SetWorkAreaHeightForTests(500);
    QStringList lines;
    for (int i = 0; i < 200; ++i)
        lines << QStringLiteral("Ligne %1 du journal").arg(i);
    dlg.Setup(lines.join('\n'), mtInformation, {mbOK}, mbHelp);
    ASSERT_TRUE(dlg.UsesScrollBox());
    // With a 500-pixel work area, the box is capped at 60 %, which is 300, and the window adds
    // fixed bands: 5 + 26 + 300 + 26 + 56 = 413.
    EXPECT_EQ(dlg.ScrollBox()->height(), 300);
    EXPECT_EQ(dlg.ScrollBox()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(dlg.height(), 5 + 26 + 300 + 26 + 56);
}

TEST(MessageDialog, LongCaptionsWidenTheWindowAndKeepTheRightMargin)
{
    TfrmMessageBox dlg;
    const QStringList captions{"Enregistrer le brouillon et fermer", "Supprimer définitivement le brouillon",
                               "Envoyer immédiatement le message", "Revenir à la rédaction du message"};
    dlg.SetupChoices("Que faire ?", mtConfirmation, captions, {1, 2, 3, 4}, 0, 3);
    // The window grows past 480, the last button keeps a 24-pixel right margin, and buttons stay 8
    // apart, 32 high and at least 88 wide.
    EXPECT_GT(dlg.width(), 480);
    QPushButton *last = dlg.Buttons().last();
    EXPECT_EQ(last->x() + last->width(), dlg.width() - 24);
    for (int i = 1; i < dlg.Buttons().size(); ++i) {
        QPushButton *a = dlg.Buttons()[i - 1];
        EXPECT_EQ(dlg.Buttons()[i]->x() - (a->x() + a->width()), 8);
    }
    for (QPushButton *b : dlg.Buttons()) {
        EXPECT_EQ(b->height(), 32);
        EXPECT_GE(b->width(), 88);
    }
}

TEST(MessageDialog, CtrlCCopiesTitleAndMessage)
{
    const QString message = "Première ligne\nSeconde ligne & fin";
    for (bool inBox : {false, true}) {
        // 400 extra characters force the scroll box, so copying is checked from both the label
        // form and the scroll-box form.
        const QString text = inBox ? message + " " + QString(400, QChar('x')) : message;
        QApplication::clipboard()->clear();
        RunModal([&] { return ShowMessageDialog(text, mtError, {mbOK}, 0, mbHelp); },
                 [&](TfrmMessageBox *dlg) {
                     EXPECT_EQ(dlg->UsesScrollBox(), inBox);
                     QWidget *target = inBox ? static_cast<QWidget *>(dlg->ScrollBox()) : dlg->Buttons().first();
                     target->setFocus();
                     // The keys sent are Ctrl+Shift+C, with focus on the scroll box or on the
                     // first button.
                     QTest::keyClick(target, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
                     dlg->Buttons().first()->click();
                 });
        // The clipboard holds the window title, two CRLF breaks, then the message exactly as
        // given.
        EXPECT_EQ(QApplication::clipboard()->text(), "Erreur\r\n\r\n" + text);
    }
}

} // namespace
