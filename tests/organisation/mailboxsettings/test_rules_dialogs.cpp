// The rules list and the rule editor against a loopback Graph: the list read
// and sorted, its buttons, deletion, reordering (with the first change taken
// back when the second fails), new and edited rules through the editor, and
// the editor's own checks, questions and refusals.

#include "MailboxGraph.h"
#include "ModalAction.h"
#include "QtTestApp.h"
#include "ScriptedDialogs.h"
#include "TestPki.h"
#include "uFolderPicker.h"
#include "uMailboxTypes.h"
#include "uPermissions.h"
#include "uRuleEdit.h"
#include "uRulesManager.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>

TOLV_QT_TEST_APPLICATION();

namespace {

using namespace mailboxtest;

// Joins the first four columns of each top-level row with " | ", so a whole row is compared as one
// string. For example: "Non | Lettres | Objet contient "lettre"; | Marquer lu;".
QStringList Rows(const QTreeWidget *AList)
{
    QStringList rows;
    for (int i = 0; i < AList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = AList->topLevelItem(i);
        rows << QStringList({item->text(0), item->text(1), item->text(2), item->text(3)}).join(" | ");
    }
    return rows;
}

// The five rules have sequences 5, 2, 9, 1 and 7. r-news is disabled. r-lock is read-only and has
// no name. One rule has no id. r-adv matches three sender addresses, which the editor cannot show.
// The category with an empty name should be left out of the editor's list.
class RulesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Called both in SetUp and in TearDown, so restriction state changed by one test, such as
        // DenySendFrom, does not reach the next.
        ResetRestrictionState();
        Graph.Rules = J(R"([
            {"id":"r-pay","displayName":"Paie","sequence":5,"isEnabled":true,
             "conditions":{"senderContains":["rh@contoso.test"]},"actions":{"moveToFolder":"F-pay","stopProcessingRules":true}},
            {"id":"r-news","displayName":"Lettres","sequence":2,"isEnabled":false,
             "conditions":{"subjectContains":["lettre"]},"actions":{"markAsRead":true}},
            {"id":"r-lock","sequence":9,"isReadOnly":true,"actions":{"delete":true}},
            {"displayName":"sans id","sequence":1,"actions":{"delete":true}},
            {"id":"r-adv","displayName":"Avancée","sequence":7,
             "conditions":{"fromAddresses":[{"emailAddress":{"address":"a@x.test"}},{"emailAddress":{"address":"b@x.test"}},{"emailAddress":{"address":"c@x.test"}}]},
             "actions":{"permanentDelete":true}}])");
        Graph.Categories = J(R"([{"displayName":"Rouge"},{"displayName":""},{"displayName":"Bleu"}])");
        Graph.Folders = J(R"([{"id":"inbox-id","displayName":"Boîte de réception"},{"id":"F-arch","displayName":"Archives"}])");
    }
    void TearDown() override { ResetRestrictionState(); }

    // The list window, loaded, with the row of that rule selected.
    std::unique_ptr<TfrmRulesManager> OpenList(const QString &ASelect = QString())
    {
        // LoadRules is given the id of the rule whose row should end up selected. An empty string
        // selects nothing.
        auto window = std::make_unique<TfrmRulesManager>(Entry.get());
        window->LoadRules(ASelect);
        // The first "GET rules" is dropped from the log, so tests only see requests caused by
        // clicks.
        Graph.ClearLog();
        return window;
    }

    TestPki::ScopedTrust Trust;
    HttpsFixture Web;
    TMailboxGraph Graph{Web};
    // Declared after Graph, so Graph already exists when MakeEntry is called on it.
    std::unique_ptr<TMailboxEntry> Entry = Graph.MakeEntry();
    TScriptedDialogs Dialogs;
};

TEST_F(RulesTest, ListSortedBySequenceWithSummaries)
{
    auto window = OpenList();
    EXPECT_EQ(window->lblInfo->text(), "Compte : Anne Leroy (anne.leroy@contoso.test)");
    // The expected order follows sequence: 2, 5, 7, 9. The rule without id (sequence 1) is absent.
    // r-lock shows "(sans nom)", and, being read-only, "[règle non compatible]" in both summary
    // columns.
    EXPECT_EQ(Rows(window->lvRules),
              QStringList({"Non | Lettres | Objet contient \"lettre\"; | Marquer lu;",
                           "Oui | Paie | Expéditeur contient \"rh@contoso.test\"; | Déplacer vers un dossier; Arrêter le traitement;",
                           "Oui | Avancée | Expéditeur = \"a@x.test\" (+2); | Supprimer définitivement;",
                           "Oui | (sans nom) | [règle non compatible] | [règle non compatible]"}));
    EXPECT_EQ(window->Rules().size(), 5u) << "the rule without id is loaded but not listed";
}

// One expected state of the buttons for a given selection.
struct TButtonCase
{
    const char *Name;
    int Row; // -1: none selected
    bool Edit, Delete, Up, Down, Json;
};

TEST_F(RulesTest, ButtonsFollowTheSelection)
{
    auto window = OpenList();
    // Row 0 cannot move up. Row 2 (r-adv) cannot be edited but can still be deleted or moved. Row
    // 3 is read-only and last, so only the JSON view remains enabled.
    const TButtonCase cases[] = {
        {"nothing selected", -1, false, false, false, false, false},
        {"first row", 0, true, true, false, true, true},
        {"middle row", 1, true, true, true, true, true},
        {"a rule the editor cannot show", 2, false, true, true, true, true},
        {"read-only last row", 3, false, false, false, false, true},
    };
    for (const TButtonCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // The selection is cleared on each pass, so button states from the previous case cannot
        // carry over.
        window->lvRules->clearSelection();
        if (c.Row >= 0)
            window->lvRules->topLevelItem(c.Row)->setSelected(true);
        EXPECT_EQ(window->btnEditRule->isEnabled(), c.Edit);
        EXPECT_EQ(window->btnDeleteRule->isEnabled(), c.Delete);
        EXPECT_EQ(window->btnMoveUp->isEnabled(), c.Up);
        EXPECT_EQ(window->btnMoveDown->isEnabled(), c.Down);
        EXPECT_EQ(window->btnViewJson->isEnabled(), c.Json);
        EXPECT_TRUE(window->btnNewRule->isEnabled());
    }
}

TEST_F(RulesTest, EmptyOrFailingListLeavesOnlyNewAndClose)
{
    Graph.Rules = TJson::array();
    auto window = OpenList();
    EXPECT_EQ(window->lvRules->topLevelItemCount(), 0);
    // The rules are refilled before a failing reload. The tree is expected to stay empty, and
    // every selection-based button disabled, even though the server-side list now holds a rule.
    Graph.Rules = J(R"([{"id":"r1","sequence":1,"actions":{"delete":true}}])");
    Graph.Failures << "GET rules";
    Dialogs.AnswerResult(mrOk);
    window->LoadRules();
    EXPECT_EQ(Dialogs.Messages(), QStringList({"Erreur de chargement des règles : [HTTP 400] ErrorFixture : refus du serveur"}));
    EXPECT_EQ(window->lvRules->topLevelItemCount(), 0);
    for (QPushButton *b : {window->btnEditRule, window->btnDeleteRule, window->btnMoveUp, window->btnMoveDown,
                           window->btnViewJson})
        EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
    EXPECT_TRUE(window->btnNewRule->isEnabled());
    EXPECT_TRUE(window->btnClose->isEnabled());
}

TEST_F(RulesTest, DeleteAsksThenDeletesAndReloads)
{
    auto window = OpenList("r-news");
    // Answering No to the confirmation sends nothing. The question quotes the rule's display name.
    Dialogs.AnswerResult(mrNo);
    window->btnDeleteRuleClick();
    EXPECT_TRUE(Graph.Log().isEmpty());
    EXPECT_EQ(Dialogs.Messages(), QStringList({"Supprimer définitivement la règle \"Lettres\" ?"}));

    Graph.Failures << "DELETE r-news";
    // Two answers are queued: Yes for the confirmation, then Ok for the error message that the
    // failing DELETE causes.
    Dialogs.AnswerResult(mrYes);
    Dialogs.AnswerResult(mrOk);
    window->btnDeleteRuleClick();
    EXPECT_EQ(Graph.Log(), QStringList({"DELETE r-news"})) << "no reload after a failure";
    EXPECT_EQ(Dialogs.Messages().last(), "Erreur de suppression : [HTTP 400] ErrorFixture : refus du serveur");

    Graph.Failures.clear();
    Graph.ClearLog();
    Dialogs.AnswerResult(mrYes);
    window->btnDeleteRuleClick();
    EXPECT_EQ(Graph.Log(), QStringList({"DELETE r-news", "GET rules"}));
    // The successful delete is followed by a reload. The four listed rules become three.
    EXPECT_EQ(window->lvRules->topLevelItemCount(), 3);
}

// Moving r-pay (5) above r-news (2) swaps their sequences with two PATCHes, then reloads. The
// moved rule stays selected, now in row 0.
TEST_F(RulesTest, MovesExchangeSequencesInTwoPatches)
{
    auto window = OpenList("r-pay");
    window->btnMoveUpClick();
    EXPECT_EQ(Graph.Log(), QStringList({R"(PATCH r-pay {"sequence":2})", R"(PATCH r-news {"sequence":5})",
                                        "GET rules"}));
    EXPECT_EQ(window->lvRules->topLevelItem(0)->text(1), "Paie");
    EXPECT_TRUE(window->lvRules->topLevelItem(0)->isSelected()) << "the moved rule stays selected";

    Graph.ClearLog();
    // Moving the same rule back down swaps the two values again. Paie returns to row 1.
    window->btnMoveDownClick();
    EXPECT_EQ(Graph.Log(), QStringList({R"(PATCH r-pay {"sequence":5})", R"(PATCH r-news {"sequence":2})",
                                        "GET rules"}));
    EXPECT_EQ(window->lvRules->topLevelItem(1)->text(1), "Paie");
}

// r-adv (7) moves above r-pay (5). The first PATCH succeeds and the second fails. A third PATCH
// then sets r-adv back to 7, so the stored sequences end as they began. A single error message is
// shown.
TEST_F(RulesTest, FailingSecondPatchPutsTheFirstRuleBack)
{
    auto window = OpenList("r-adv");
    Graph.Failures << "PATCH r-pay";
    Dialogs.AnswerResult(mrOk);
    window->btnMoveUpClick();
    EXPECT_EQ(Graph.Log(), QStringList({R"(PATCH r-adv {"sequence":5})", R"(PATCH r-pay {"sequence":7})",
                                        R"(PATCH r-adv {"sequence":7})"}));
    EXPECT_EQ(Dialogs.Messages(), QStringList({"Erreur de réorganisation : [HTTP 400] ErrorFixture : refus du serveur"}));
    EXPECT_EQ(JsonInt(*FindRuleById(Graph.Rules, "r-adv"), "sequence", 0), 7);
    EXPECT_EQ(JsonInt(*FindRuleById(Graph.Rules, "r-pay"), "sequence", 0), 5);

    // A failing first request changes nothing.
    Graph.Failures = {"PATCH r-adv"};
    // This time the first PATCH fails. The log shows that no second PATCH and no undo PATCH are
    // sent.
    Graph.ClearLog();
    Dialogs.AnswerResult(mrOk);
    window->btnMoveUpClick();
    EXPECT_EQ(Graph.Log(), QStringList({R"(PATCH r-adv {"sequence":5})"}));
}

TEST_F(RulesTest, EqualSequencesAreNotMoved)
{
    // Both rules have sequence 3, so swapping would change nothing. Moving b up sends no request
    // and asks no question.
    Graph.Rules = J(R"([{"id":"a","displayName":"A","sequence":3,"actions":{"delete":true}},
                        {"id":"b","displayName":"B","sequence":3,"actions":{"delete":true}}])");
    auto window = OpenList("b");
    window->btnMoveUpClick();
    EXPECT_TRUE(Graph.Log().isEmpty());
    EXPECT_TRUE(Dialogs.Asked().empty());
}

// The new-rule editor starts on condition index 1 with stop-processing ticked. The POST carries
// sequence 10, which is the highest loaded sequence (9) plus one. The condition text " facture "
// is trimmed. Category index 1 is "Bleu", because the nameless category is not offered.
TEST_F(RulesTest, NewRuleIsPostedWithTheNextSequence)
{
    auto window = OpenList();
    ActOnModal<TfrmRuleEdit>([](TfrmRuleEdit *edit) {
        EXPECT_EQ(edit->windowTitle(), "Nouvelle règle");
        EXPECT_EQ(edit->cboConditionType->currentIndex(), 1);
        EXPECT_TRUE(edit->chkStopProcessing->isChecked());
        EXPECT_EQ(edit->cboCategory->count(), 2) << "the category without name is left out";
        edit->edtName->setText("Factures");
        edit->cboConditionType->setCurrentIndex(2);
        edit->edtConditionValue->setText(" facture ");
        edit->chkCategorize->setChecked(true);
        edit->cboCategory->setCurrentIndex(1);
        edit->btnOKClick();
    }, QStringLiteral("rule_new_"));
    window->btnNewRuleClick();
    const QStringList log = Graph.Log();
    ASSERT_EQ(log.size(), 3);
    EXPECT_EQ(log[0], "GET categories");
    EXPECT_EQ(log[1], R"(POST rules {"displayName":"Factures","isEnabled":true,"conditions":{"subjectContains":["facture"]},)"
                      R"("actions":{"assignCategories":["Bleu"],"stopProcessingRules":true},"sequence":10})");
    EXPECT_EQ(log[2], "GET rules");
    EXPECT_EQ(window->lvRules->topLevelItemCount(), 5);
}

TEST_F(RulesTest, EditedRuleIsPatchedWithoutSequenceAndKeepsItsFolder)
{
    // Editing r-pay sends a PATCH without a sequence. The folder id F-pay is kept although no
    // folder was chosen again; the label only says a folder is already set.
    auto window = OpenList("r-pay");
    ActOnModal<TfrmRuleEdit>([](TfrmRuleEdit *edit) {
        EXPECT_EQ(edit->windowTitle(), "Modifier la règle");
        EXPECT_EQ(edit->edtName->text(), "Paie");
        EXPECT_EQ(edit->edtConditionValue->text(), "rh@contoso.test");
        EXPECT_EQ(edit->lblChosenFolder->text(),
                  "(dossier déja choisi - reselectionner via \"Choisir...\" pour changer)");
        EXPECT_TRUE(edit->btnChooseFolder->isEnabled());
        edit->edtName->setText("Paie et RH");
        edit->btnOKClick();
    });
    window->btnEditRuleClick();
    EXPECT_EQ(Graph.Log(),
              QStringList({"GET categories",
                           R"(PATCH r-pay {"displayName":"Paie et RH","isEnabled":true,"conditions":{"senderContains":["rh@contoso.test"]},)"
                           R"("actions":{"moveToFolder":"F-pay","stopProcessingRules":true}})",
                           "GET rules"}));
    // After the reload, Paie is selected again. It sits in row 1 because Lettres has the lower
    // sequence.
    EXPECT_TRUE(window->lvRules->topLevelItem(1)->isSelected());
}

TEST_F(RulesTest, RulesTheEditorCannotShowDoNotOpenIt)
{
    // r-lock is read-only and r-adv has three sender addresses. For both, the edit click must
    // neither open the editor nor send any request.
    for (const char *id : {"r-lock", "r-adv"}) {
        SCOPED_TRACE(id);
        auto window = OpenList(id);
        // Looks for an editor once the click has run (or from inside the
        // editor's own loop, had it opened).
        bool looked = false, opened = false;
        // The timer is queued before the click. It therefore fires either inside an editor's own
        // loop, where it rejects the editor so the test cannot hang, or after the click has
        // returned. qWaitFor gives it up to 30 seconds.
        QTimer::singleShot(300, [&looked, &opened] {
            if (auto *edit = qobject_cast<TfrmRuleEdit *>(QApplication::activeModalWidget())) {
                opened = true;
                edit->reject();
            }
            looked = true;
        });
        window->btnEditRuleClick();
        ASSERT_TRUE(QTest::qWaitFor([&] { return looked; }, 30000));
        EXPECT_FALSE(opened);
        EXPECT_TRUE(Graph.Log().isEmpty());
    }
}

// The raw JSON is the rule as stored, serialised with dump(2), so its keys are indented by two
// spaces. The same text must be shown in the dialog and put on the clipboard.
TEST_F(RulesTest, RawJsonIsCopiedAndShown)
{
    auto window = OpenList("r-news");
    QString shown;
    ActOnModal<QDialog>([&shown](QDialog *d) {
        EXPECT_EQ(d->windowTitle(), "JSON brut de la règle \"Lettres\" (copié dans le presse-papier)");
        shown = d->findChild<QPlainTextEdit *>()->toPlainText();
        d->reject();
    });
    window->btnViewJsonClick();
    const QString expected = QString::fromStdString((*FindRuleById(Graph.Rules, "r-news")).dump(2));
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(shown.contains("\n  \"displayName\": \"Lettres\","));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
}

// ---- The editor on its own ----

class RuleEditTest : public RulesTest
{
protected:
    // An empty AId opens the editor for a new rule. ASequence is the sequence a new rule is posted
    // with; the default of 4 reappears in the expected POST below. The log is cleared after the
    // category read.
    std::unique_ptr<TfrmRuleEdit> Open(const QString &AId, const TJson *ARule, int ASequence = 4)
    {
        auto edit = std::make_unique<TfrmRuleEdit>(Entry.get(), AId, ASequence);
        edit->LoadCategories();
        if (ARule)
            edit->LoadRuleIntoForm(*ARule);
        Graph.ClearLog();
        return edit;
    }
};

TEST_F(RuleEditTest, RefusedRulesAreNotSent)
{
    // Three refusals in a row: there is no name; then the only ticked action is stop-processing;
    // then categorize is ticked but the category list is empty. Each refusal shows a warning and
    // sends nothing, and the dialog is never accepted.
    auto edit = Open(QString(), nullptr);
    Dialogs.AnswerAllWith(mrOk);
    edit->btnOKClick();
    edit->edtName->setText("Règle");
    edit->edtConditionValue->setText("x");
    edit->btnOKClick(); // stopping the following rules alone
    edit->chkCategorize->setChecked(true);
    edit->cboCategory->clear(); // a mailbox without categories
    edit->btnOKClick();
    EXPECT_EQ(Dialogs.Messages(), QStringList({"Donne un nom à cette règle.", "Choisis au moins une action.",
                                               "Choisis au moins une action."}));
    EXPECT_TRUE(Graph.Log().isEmpty());
    EXPECT_NE(edit->result(), QDialog::Accepted);
}

// With no condition, the editor asks two questions: one about deleting all mail, then one about
// forwarding all mail to the address. A No to the second is enough to stop the save.
TEST_F(RuleEditTest, RuleWithoutConditionIsConfirmedFirst)
{
    auto edit = Open(QString(), nullptr);
    edit->edtName->setText("Tout");
    edit->cboConditionType->setCurrentIndex(0);
    EXPECT_FALSE(edit->edtConditionValue->isEnabled());
    edit->chkDeleteMessage->setChecked(true);
    edit->chkForward->setChecked(true);
    edit->edtForwardTo->setText("bob@x.test");
    Dialogs.AnswerResult(mrYes);
    Dialogs.AnswerResult(mrNo);
    edit->btnOKClick();
    ASSERT_EQ(Dialogs.Asked().size(), 2u);
    EXPECT_TRUE(Dialogs.Asked()[0].Text.contains("supprimer TOUT le courrier entrant"));
    EXPECT_TRUE(Dialogs.Asked()[1].Text.contains("vers \"bob@x.test\""));
    EXPECT_TRUE(Graph.Log().isEmpty());

    // Two Yes answers let the POST through. Forward defaults to redirectTo. The conditions object
    // is empty, and the sequence is the 4 passed by Open.
    Dialogs.AnswerResult(mrYes);
    Dialogs.AnswerResult(mrYes);
    edit->btnOKClick();
    EXPECT_EQ(Graph.Log(), QStringList({R"(POST rules {"displayName":"Tout","isEnabled":true,"conditions":{},)"
                                        R"("actions":{"delete":true,"redirectTo":[{"emailAddress":{"address":"bob@x.test"}}],)"
                                        R"("stopProcessingRules":true},"sequence":4})"}));
    EXPECT_EQ(edit->result(), QDialog::Accepted);
}

// Unticking the move box drops the chosen folder and disables the chooser. Ticking it again
// therefore needs a new choice before saving.
TEST_F(RuleEditTest, FolderForgottenWhenTheMoveBoxIsUnticked)
{
    const TJson rule = *FindRuleById(Graph.Rules, "r-pay");
    auto edit = Open("r-pay", &rule);
    edit->chkMoveToFolder->setChecked(false);
    EXPECT_EQ(edit->lblChosenFolder->text(), "(aucun dossier choisi)");
    EXPECT_FALSE(edit->btnChooseFolder->isEnabled());
    edit->chkMoveToFolder->setChecked(true);
    Dialogs.AnswerResult(mrOk);
    edit->btnOKClick();
    EXPECT_EQ(Dialogs.Messages(), QStringList({"Choisis un dossier de destination (bouton \"Choisir...\")."}));
    EXPECT_TRUE(Graph.Log().isEmpty());
}

// The folder picker lists only this mailbox. The Archives node is looked up under the mailbox
// root, and choosing it puts its id F-arch into the saved rule.
TEST_F(RuleEditTest, FolderChosenInThisMailboxOnly)
{
    const TJson rule = *FindRuleById(Graph.Rules, "r-pay");
    auto edit = Open("r-pay", &rule);
    ActOnModal<TfrmFolderPicker>([](TfrmFolderPicker *picker) {
        EXPECT_EQ(picker->cboMailbox->count(), 1);
        EXPECT_EQ(picker->lblMessageCount->text(), "Dossier de destination de la règle");
        QTreeWidgetItem *archives = nullptr;
        for (int i = 0; i < picker->FMailboxRootNode->childCount(); ++i)
            if (picker->FMailboxRootNode->child(i)->text(0) == "Archives")
                archives = picker->FMailboxRootNode->child(i);
        ASSERT_NE(archives, nullptr);
        picker->tvFolders->setCurrentItem(archives);
        picker->btnOKClick();
    });
    edit->btnChooseFolderClick();
    EXPECT_EQ(edit->lblChosenFolder->text(), "Archives");
    edit->btnOKClick();
    ASSERT_FALSE(Graph.Log().isEmpty());
    EXPECT_TRUE(Graph.Log().last().contains(R"("moveToFolder":"F-arch")")) << Graph.Log().last().toStdString();
}

// "Projet X" is not among the mailbox categories. It is still shown as the current category and
// sent back unchanged.
TEST_F(RuleEditTest, CategoryMissingFromTheMailboxListIsKept)
{
    const TJson rule = J(R"({"id":"r-c","displayName":"Projet","conditions":{"subjectContains":["projet"]},
                            "actions":{"assignCategories":["Projet X"]}})");
    Graph.Rules.push_back(rule);
    auto edit = Open("r-c", &rule);
    EXPECT_EQ(edit->cboCategory->currentText(), "Projet X");
    edit->btnOKClick();
    ASSERT_EQ(Graph.Log().size(), 1);
    EXPECT_TRUE(Graph.Log()[0].contains(R"("assignCategories":["Projet X"])")) << Graph.Log()[0].toStdString();
}

// The rule uses forwardTo, so the forward radio is checked. With sending denied for kBox, saving
// is refused. Once forward is replaced by mark-as-read, one PATCH is sent.
TEST_F(RuleEditTest, MailboxThatMayNotSendCannotForward)
{
    DenySendFrom(kBox);
    const TJson rule = J(R"({"id":"r-f","displayName":"Renvoi","conditions":{"subjectContains":["x"]},
                            "actions":{"forwardTo":[{"emailAddress":{"address":"f@x.test"}}]}})");
    Graph.Rules.push_back(rule);
    auto edit = Open("r-f", &rule);
    EXPECT_TRUE(edit->rbForward->isChecked());
    Dialogs.AnswerResult(mrOk);
    edit->btnOKClick();
    EXPECT_EQ(Dialogs.Messages(), QStringList({"L'envoi de messages est interdit depuis cette boîte."}));
    EXPECT_TRUE(Graph.Log().isEmpty());
    // Without the forward, the rule may be saved.
    edit->chkForward->setChecked(false);
    edit->chkMarkAsRead->setChecked(true);
    edit->btnOKClick();
    EXPECT_EQ(Graph.Log().size(), 1);
}

TEST_F(RuleEditTest, SaveFailureKeepsTheWindowOpen)
{
    const TJson rule = *FindRuleById(Graph.Rules, "r-news");
    auto edit = Open("r-news", &rule);
    // A failed PATCH shows the server error, and the dialog is not accepted.
    Graph.Failures << "PATCH r-news";
    Dialogs.AnswerResult(mrOk);
    edit->btnOKClick();
    EXPECT_EQ(Dialogs.Messages(), QStringList({"Erreur d'enregistrement : [HTTP 400] ErrorFixture : refus du serveur"}));
    EXPECT_NE(edit->result(), QDialog::Accepted);
}

TEST_F(RuleEditTest, CategoriesThatCannotBeReadLeaveAnEmptyList)
{
    // A failing category read leaves the list empty without showing any message.
    Graph.Failures << "GET categories";
    auto edit = Open(QString(), nullptr);
    EXPECT_EQ(edit->cboCategory->count(), 0);
    EXPECT_TRUE(Dialogs.Asked().empty());
}

} // namespace
