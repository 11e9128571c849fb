// The collected-addresses window on a real dialog, offscreen, over the
// profile's own list: search, add, edit, delete (one, several, all) and the
// synchronisation box.

#include "ProfileTest.h"
#include "QtTestApp.h"
#include "ScriptedDialogs.h"
#include "uAppDatabase.h"
#include "uCollectedContacts.h"
#include "uCollectedContactsForm.h"
#include "uOrgProtocol.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

TOLV_QT_TEST_APPLICATION();

namespace
{

// Each test starts from the same five stored addresses with synchronisation switched off. The push
// and collected-contacts state is reset on both sides, so nothing carries over from one test to
// the next.
class CollectedDialogTest : public ProfileTest
{
protected:
    void SetUp() override
    {
        ProfileTest::SetUp();
        RestartOrgPushes();
        ResetCollectedContactsState();
        // This is written before any contact is added. SyncBoxWritesItsSetting relies on it to
        // find the synchronisation box unchecked when the form opens.
        WriteSetting(QStringLiteral("App"), QStringLiteral("CollectedSync"), QStringLiteral("0"));
        // Each item is name|address. Carla has no name, so she is listed with an empty name
        // column. Alice and Eve share the surname Martin, which the search test filters on. Denis
        // alone is on another domain.
        for (const char *line : {"Alice Martin|alice@exemple.fr", "Bruno Petit|bruno@exemple.fr",
                                 "|carla@exemple.fr", "Denis Roux|denis@autre.fr", "Eve Martin|eve@exemple.fr"}) {
            const QStringList parts = QString::fromUtf8(line).split(QLatin1Char('|'));
            // A failed add is fatal in SetUp, so the test body never runs against a partial list.
            ASSERT_TRUE(AddCollectedContact(parts.at(0), parts.at(1)));
        }
    }
    // Mirrors SetUp: pushes are stopped and restarted, and the collected state is reset, before
    // the profile itself is torn down.
    void TearDown() override
    {
        StopOrgPushes();
        RestartOrgPushes();
        ResetCollectedContactsState();
        ProfileTest::TearDown();
    }
    // Reads the store, not the window, so a test can check that a form action really changed the
    // stored list.
    static QStringList Emails()
    {
        QStringList emails;
        for (const TCollectedContactInfo &info : ListCollectedContacts())
            emails << info.Email;
        return emails;
    }
    // Column 1 holds the address. Rows come back in display order, so the result reflects both the
    // form's sorting and its current search filter.
    static QStringList Shown(const TfrmCollectedContacts &AForm)
    {
        QStringList emails;
        for (int i = 0; i < AForm.FList->topLevelItemCount(); ++i)
            emails << AForm.FList->topLevelItem(i)->text(1);
        return emails;
    }
    // The selection is cleared first, so exactly the given addresses end up selected. An address
    // that is not shown is skipped.
    static void Select(TfrmCollectedContacts &AForm, const QStringList &AEmails)
    {
        AForm.FList->clearSelection();
        for (int i = 0; i < AForm.FList->topLevelItemCount(); ++i)
            if (AEmails.contains(AForm.FList->topLevelItem(i)->text(1)))
                AForm.FList->topLevelItem(i)->setSelected(true);
    }
    // Answers queued with AnswerResult and AnswerInput are consumed by the form's message and
    // input boxes. Those boxes are recorded in Messages and Asked for the checks.
    TScriptedDialogs Dialogs;
};

TEST_F(CollectedDialogTest, ListsSearchesAndDeletesEverythingWhateverTheFilter)
{
    TfrmCollectedContacts form;
    // TOLV_SCREENSHOT_DIR=folder keeps a picture of the window (run under Xvfb to see it).
    if (const QString dir = qEnvironmentVariable("TOLV_SCREENSHOT_DIR"); !dir.isEmpty()) {
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
        // Row 1 is selected only so the picture shows a highlighted row. It is cleared again
        // because the checks below expect Edit and Delete to be disabled.
        form.FList->topLevelItem(1)->setSelected(true);
        form.grab().save(dir + QStringLiteral("/collected_addresses.png"));
        form.FList->clearSelection();
    }
    // By name, an entry without name by its address; the columns as stored.
    EXPECT_EQ(Shown(form), QStringList({"alice@exemple.fr", "bruno@exemple.fr", "carla@exemple.fr",
                                        "denis@autre.fr", "eve@exemple.fr"}));
    // Row 2 is the nameless entry, sorted by its address between Bruno and Denis.
    EXPECT_TRUE(form.FList->topLevelItem(2)->text(0).isEmpty());
    // Column 2 is the use count, and each address was added once in SetUp.
    EXPECT_EQ(form.FList->topLevelItem(0)->text(2), QStringLiteral("1"));
    EXPECT_FALSE(form.FBtnEdit->isEnabled());
    EXPECT_FALSE(form.FBtnDelete->isEnabled());

    // Surrounding spaces and case are ignored, so only Alice Martin and Eve Martin remain shown.
    form.FSearch->setText(QStringLiteral("  MARTIN "));
    EXPECT_EQ(Shown(form), QStringList({"alice@exemple.fr", "eve@exemple.fr"}));

    // Delete-all ignores the filter. With two rows shown, the question still counts 5, and after
    // mrYes the store and the list are both empty, which disables the button.
    Dialogs.AnswerResult(mrYes);
    form.FBtnDeleteAll->click();
    ASSERT_EQ(Dialogs.Messages().size(), 1);
    EXPECT_EQ(Dialogs.Messages().first(), QStringLiteral("Supprimer les 5 adresses collectées ? Elles seront de "
                                                         "nouveau mémorisées au fil de vos envois."));
    EXPECT_TRUE(Emails().isEmpty());
    EXPECT_EQ(form.FList->topLevelItemCount(), 0);
    EXPECT_FALSE(form.FBtnDeleteAll->isEnabled());
}

TEST_F(CollectedDialogTest, DeletesTheSelectedRowsAfterOneQuestion)
{
    TfrmCollectedContacts form;
    Select(form, {"alice@exemple.fr", "carla@exemple.fr", "eve@exemple.fr"});
    // With three rows selected, Edit stays disabled because it needs exactly one row, while Delete
    // accepts any non-empty selection.
    EXPECT_FALSE(form.FBtnEdit->isEnabled());
    EXPECT_TRUE(form.FBtnDelete->isEnabled());

    // Answering mrNo leaves all five stored addresses in place.
    Dialogs.AnswerResult(mrNo);
    form.FBtnDelete->click();
    EXPECT_EQ(Emails().size(), 5);

    Dialogs.AnswerResult(mrYes);
    form.FBtnDelete->click();
    // Each click asks the same plural question once: the first was answered No, the second Yes.
    EXPECT_EQ(Dialogs.Messages(), QStringList({"Supprimer ces 3 adresses de la liste ?",
                                               "Supprimer ces 3 adresses de la liste ?"}));
    EXPECT_EQ(Emails(), QStringList({"bruno@exemple.fr", "denis@autre.fr"}));
    // The list is rebuilt after deleting, so it matches the store.
    EXPECT_EQ(Shown(form), Emails());

    Select(form, {"denis@autre.fr"});
    Dialogs.AnswerResult(mrYes);
    form.FBtnDelete->click();
    // A single row gets its own wording, with the address in quotes.
    EXPECT_EQ(Dialogs.Messages().last(), QStringLiteral("Supprimer l'adresse \"denis@autre.fr\" de la liste ?"));
    EXPECT_EQ(Emails(), QStringList({"bruno@exemple.fr"}));
}

TEST_F(CollectedDialogTest, AddsAndEditsThroughTheInputBox)
{
    TfrmCollectedContacts form;
    // An address without at sign is refused and changes nothing.
    Dialogs.AnswerInput({QStringLiteral("Sans Arobase"), QStringLiteral("sans-arobase.fr")});
    Dialogs.AnswerResult(mrOk);
    form.FBtnAdd->click();
    // The input box was shown and then the warning, in that order, while the list and the store
    // stay at five.
    ASSERT_EQ(Dialogs.Asked().size(), 2u);
    EXPECT_EQ(Dialogs.Asked()[0].Text, QStringLiteral("Ajouter une adresse"));
    EXPECT_EQ(Dialogs.Asked()[0].Extra, QStringList({"Nom (facultatif)", "Adresse courriel"}));
    EXPECT_EQ(Dialogs.Asked()[1].Text, QStringLiteral("Adresse courriel invalide."));
    EXPECT_EQ(Dialogs.Asked()[1].DlgType, mtWarning);
    EXPECT_EQ(Emails().size(), 5);
    EXPECT_EQ(form.FList->topLevelItemCount(), 5);

    // A valid address raises no message, so no result answer is queued.
    Dialogs.AnswerInput({QStringLiteral("Zoé"), QStringLiteral("zoe@exemple.fr")});
    form.FBtnAdd->click();
    EXPECT_TRUE(Emails().contains(QStringLiteral("zoe@exemple.fr")));
    EXPECT_EQ(form.FList->topLevelItemCount(), 6);

    // Editing onto an address already listed shows the store's message.
    Select(form, {"bruno@exemple.fr"});
    ASSERT_TRUE(form.FBtnEdit->isEnabled());
    Dialogs.AnswerInput({QStringLiteral("Bruno"), QStringLiteral("alice@exemple.fr")});
    Dialogs.AnswerResult(mrOk);
    form.FBtnEdit->click();
    EXPECT_EQ(Dialogs.Messages().last(), QStringLiteral("Cette adresse existe déjà dans la liste."));

    // After the refusal, the edit is retried with a free address, which replaces bruno's address
    // in the store.
    Dialogs.AnswerInput({QStringLiteral("Bruno P."), QStringLiteral("bruno.petit@exemple.fr")});
    form.FBtnEdit->click();
    EXPECT_EQ(Dialogs.Asked()[Dialogs.Asked().size() - 1].Text, QStringLiteral("Modifier l'adresse"));
    EXPECT_TRUE(Emails().contains(QStringLiteral("bruno.petit@exemple.fr")));
    EXPECT_FALSE(Emails().contains(QStringLiteral("bruno@exemple.fr")));
}

TEST_F(CollectedDialogTest, DoubleClickEditsOnlyASingleRow)
{
    TfrmCollectedContacts form;
    form.show();
    // With two rows selected, a double-click asks nothing.
    Select(form, {"alice@exemple.fr", "bruno@exemple.fr"});
    EXPECT_FALSE(form.FBtnEdit->isEnabled());
    QTreeWidgetItem *item = form.FList->topLevelItem(0);
    Q_EMIT form.FList->itemDoubleClicked(item, 0);
    EXPECT_TRUE(Dialogs.Asked().empty());

    Select(form, {"alice@exemple.fr"});
    // An empty answer cancels the input box, so only that one box is recorded and nothing follows
    // it.
    Dialogs.AnswerInput({}); // cancelled
    Q_EMIT form.FList->itemDoubleClicked(item, 0);
    ASSERT_EQ(Dialogs.Asked().size(), 1u);
    EXPECT_EQ(Dialogs.Asked()[0].Text, QStringLiteral("Modifier l'adresse"));
}

TEST_F(CollectedDialogTest, SyncBoxWritesItsSetting)
{
    TfrmCollectedContacts form;
    form.show();
    EXPECT_FALSE(form.FChkSync->isChecked());
    // The click lands near the left edge at half height, on the box itself. It both checks the box
    // and stores "1".
    QTest::mouseClick(form.FChkSync, Qt::LeftButton, {}, QPoint(8, form.FChkSync->height() / 2));
    EXPECT_TRUE(IsCollectedSyncEnabled());
    EXPECT_EQ(ReadSetting(QStringLiteral("App"), QStringLiteral("CollectedSync"), QString()), QStringLiteral("1"));
    // A second click switches synchronisation off again.
    QTest::mouseClick(form.FChkSync, Qt::LeftButton, {}, QPoint(8, form.FChkSync->height() / 2));
    EXPECT_FALSE(IsCollectedSyncEnabled());
}

} // namespace
