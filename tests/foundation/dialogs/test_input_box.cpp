/*
 * Drives the input dialogs as a user would: each test passes Act a callback that types into the
 * dialog or clicks it, then calls the blocking InputQueryText, InputQueryMulti or
 * InputQueryPassword and checks both the returned flag and the value written back. The last test
 * builds two dialogs directly and compares their layout.
 */
#include "ModalAction.h"
#include "uInputBox.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <functional>

namespace {

// Act must come before the query call, which blocks until the dialog closes; the string argument
// goes to ActOnModal unchanged.
void Act(const std::function<void(TfrmInputBox *)> &act)
{
    ActOnModal<TfrmInputBox>(act, QStringLiteral("input-"));
}

TEST(InputBox, TextIsPrefilledSelectedAndReplacedOnOk)
{
    QString value = "Ancien nom";
    Act([](TfrmInputBox *dlg) {
        QLineEdit *edit = dlg->Edits().first();
        EXPECT_EQ(edit->text(), "Ancien nom");
        EXPECT_EQ(edit->selectedText(), "Ancien nom");
        // The old text starts selected, so typing replaces it instead of appending to it.
        QTest::keyClicks(edit, "Nouveau");
        dlg->OkButton()->click();
    });
    EXPECT_TRUE(InputQueryText("Renommer", "Nom du dossier :", value));
    EXPECT_EQ(value, "Nouveau");
}

TEST(InputBox, CancelAndEscLeaveTheValue)
{
    for (bool esc : {false, true}) {
        QString value = "Garde";
        Act([esc](TfrmInputBox *dlg) {
            QTest::keyClicks(dlg->Edits().first(), "zzz");
            if (esc)
                QTest::keyClick(dlg, Qt::Key_Escape);
            else
                dlg->CancelButton()->click();
        });
        EXPECT_FALSE(InputQueryText("Renommer", "Nom :", value));
        EXPECT_EQ(value, "Garde");
    }
}

TEST(InputBox, MultiWritesBackOnlyValuesThatHavePrompts)
{
    QStringList values{"Alice"};
    Act([](TfrmInputBox *dlg) {
        // Two prompts give two edits even though only one value is passed, and the second edit
        // starts empty.
        ASSERT_EQ(dlg->Edits().size(), 2);
        EXPECT_EQ(dlg->Edits()[1]->text(), "");
        dlg->Edits()[0]->setText("Alice Martin");
        dlg->Edits()[1]->setText("alice@exemple.fr");
        dlg->OkButton()->click();
    });
    EXPECT_TRUE(InputQueryMulti("Contact", {"Nom :", "Adresse :"}, values));
    // Only the value that had a slot comes back, so the second edit's text is dropped and the list
    // keeps its single entry.
    EXPECT_EQ(values, QStringList{"Alice Martin"});
}

TEST(InputBox, PasswordIsMaskedAndEmptiedOnCancel)
{
    QString value = "ancien secret";
    Act([](TfrmInputBox *dlg) {
        EXPECT_EQ(dlg->Edits().first()->echoMode(), QLineEdit::Password);
        // The password edit starts empty whatever value comes in, and Cancel clears the value
        // instead of keeping it.
        EXPECT_EQ(dlg->Edits().first()->text(), "");
        QTest::keyClicks(dlg->Edits().first(), "s3cret");
        dlg->CancelButton()->click();
    });
    EXPECT_FALSE(InputQueryPassword("Exporter", "Mot de passe :", value));
    EXPECT_EQ(value, "");

    Act([](TfrmInputBox *dlg) {
        QTest::keyClicks(dlg->Edits().first(), "s3cret");
        QTest::keyClick(dlg->Edits().first(), Qt::Key_Return);
    });
    EXPECT_TRUE(InputQueryPassword("Exporter", "Mot de passe :", value));
    EXPECT_EQ(value, "s3cret");
}

TEST(InputBox, LongPromptPushesItsEditAndGrowsTheDialog)
{
    TfrmInputBox shortBox;
    shortBox.Setup("Saisie", {"Nom :", "Adresse :"}, {}, false);
    TfrmInputBox longBox;
    const QString longPrompt = QString("Indiquez le nom complet tel qu'il apparaîtra chez vos correspondants ").repeated(3);
    longBox.Setup("Saisie", {longPrompt, "Adresse :"}, {}, false);
    // The long prompt wraps and adds height, and each edit below it must move down by exactly that
    // amount.
    const int extra = longBox.height() - shortBox.height();
    EXPECT_GT(extra, 0);
    EXPECT_EQ(longBox.Edits()[0]->y() - shortBox.Edits()[0]->y(), extra);
    EXPECT_EQ(longBox.Edits()[1]->y() - shortBox.Edits()[1]->y(), extra);
    // OK and Annuler stay at the right, in the bottom band.
    EXPECT_EQ(longBox.CancelButton()->x() + longBox.CancelButton()->width(), 440 - 14);
}

} // namespace
