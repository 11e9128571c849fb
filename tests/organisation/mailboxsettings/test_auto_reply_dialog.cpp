// The automatic-replies dialog with its real editor against a loopback Graph:
// the server's setting in the controls and in the editor, the enabled
// controls, and what "OK" writes (two writes to switch replies on, one to
// switch them off, the old setting back when the second write fails), with
// the refusals that send nothing.

#include "EditorTestSupport.h"
#include "MailboxGraph.h"
#include "ScriptedDialogs.h"
#include "TestPki.h"
#include "uAutoReplyEdit.h"
#include "uEditorScript.h"
#include "uMailboxTypes.h"
#include "uPermissions.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

using namespace mailboxtest;
using editortest::Js;
using editortest::WaitFor;
using editortest::WaitReady;

// The prefix of a logged settings write; Writes cuts it off so that only the sent body is left.
const QString kWrite = QStringLiteral("PATCH settings ");

// The members are built in declaration order: Graph needs a constructed Web, and Entry needs
// Graph.Client.
class AutoReplyDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The restriction state is reset before and after each test, so a DenySendFrom does not
        // leak into the next one.
        ResetRestrictionState();
        // The internal message contains "absente", which Open waits to see in the editor.
        Graph.Settings = ParseJson(R"({"status":"disabled","externalAudience":"all",
            "internalReplyMessage":"<p>Je suis absente jusqu'au 14 juin.</p>","externalReplyMessage":""})");
    }
    void TearDown() override { ResetRestrictionState(); }

    // The dialog as Execute shows it, loaded; AReady: once its editor shows the message.
    std::unique_ptr<TfrmAutoReplyEdit> Open(bool AReady = true)
    {
        auto dialog = std::make_unique<TfrmAutoReplyEdit>(Entry.get());
        dialog->show();
        // The dialog is shown before loading. The log is cleared after loading even when AReady is
        // false, so the load's GET never shows up in Writes or Log.
        dialog->LoadFromServer();
        if (AReady) {
            EXPECT_TRUE(WaitReady(*dialog->EditorHost()));
            EXPECT_TRUE(WaitFor([&] { return Js(*dialog->EditorHost(), "GetEditorHtml()").contains("absente"); }));
        }
        Graph.ClearLog();
        return dialog;
    }
    static void Choose(TfrmAutoReplyEdit &ADialog, int AStatus)
    {
        // Clicking the radio button with the id AStatus runs the same handlers as a user's choice.
        ADialog.rgStatus->button(AStatus)->click();
    }
    // "OK", then the end of the write (the dialog closed or a message shown).
    void Ok(TfrmAutoReplyEdit &ADialog)
    {
        // Counts the messages asked so far and then waits until the dialog is accepted or a new
        // message appears. The result of WaitFor is ignored, so a timeout surfaces only in the
        // test's later checks.
        const size_t asked = Dialogs.Asked().size();
        ADialog.btnOK->click();
        WaitFor([&] { return ADialog.result() == QDialog::Accepted || Dialogs.Asked().size() > asked; });
    }
    QStringList Writes() const
    {
        // Lines that are not settings writes are kept whole, so a stray GET would show up and
        // break an equality check.
        QStringList writes;
        for (const QString &line : Graph.Log())
            writes << (line.startsWith(kWrite) ? line.mid(kWrite.size()) : line);
        return writes;
    }

    TestPki::ScopedTrust Trust;
    HttpsFixture Web;
    TMailboxGraph Graph{Web};
    std::unique_ptr<TMailboxEntry> Entry = Graph.MakeEntry();
    TScriptedDialogs Dialogs;
};

TEST_F(AutoReplyDialogTest, ServerSettingShownInTheControlsAndTheEditor)
{
    // Audience "known" is read as aaContactsOnly. The start, 09:00 in Romance Standard Time in
    // June (UTC+2), is 07:00 UTC and is shown in the pickers as local time. The internal message
    // is empty, so the editor shows the external one, without the script.
    Graph.Settings = ParseJson(R"({"status":"scheduled","externalAudience":"known",
        "scheduledStartDateTime":{"dateTime":"2024-06-10T09:00:00.0000000","timeZone":"Romance Standard Time"},
        "scheduledEndDateTime":{"dateTime":"2024-06-14T16:30:00.0000000","timeZone":"UTC"},
        "internalReplyMessage":"","externalReplyMessage":"<p>Je suis <b>absente</b>.</p><script>alert(1)</script>"})");
    auto dialog = Open();
    EXPECT_EQ(dialog->rgStatus->checkedId(), arScheduled);
    const QDateTime start = QDateTime(QDate(2024, 6, 10), QTime(7, 0), QTimeZone::utc()).toLocalTime();
    const QDateTime end = QDateTime(QDate(2024, 6, 14), QTime(16, 30), QTimeZone::utc()).toLocalTime();
    EXPECT_EQ(QDateTime(dialog->dtStartDate->date(), dialog->dtStartTime->time()), start);
    EXPECT_EQ(QDateTime(dialog->dtEndDate->date(), dialog->dtEndTime->time()), end);
    EXPECT_TRUE(dialog->chkExternalEnabled->isChecked());
    EXPECT_EQ(dialog->rgExternalAudience->checkedId(), aaContactsOnly);
    const QString html = JsonUnquote(Js(*dialog->EditorHost(), "GetEditorHtml()"));
    EXPECT_TRUE(html.contains("<strong>absente</strong>") || html.contains("<b>absente</b>")) << html.toStdString();
    EXPECT_FALSE(html.contains("script")) << html.toStdString();
}

// Name labels the trace, Status and External are set on the dialog, and the last four are the
// expected enabled states: the four date and time pickers, the editor panel, the external box and
// the audience group.
struct TEnableCase
{
    const char *Name;
    int Status;
    bool External;
    bool Pickers, Editor, ExternalBox, Audience;
};

TEST_F(AutoReplyDialogTest, ControlsFollowTheStatusAndTheExternalBox)
{
    // No editor wait is needed, because only the controls' enabled states are checked.
    auto dialog = Open(false);
    const TEnableCase cases[] = {
        {"off", arDisabled, true, false, false, false, false},
        {"always, external", arAlwaysEnabled, true, false, true, true, true},
        {"always, internal only", arAlwaysEnabled, false, false, true, true, false},
        {"scheduled, external", arScheduled, true, true, true, true, true},
    };
    // All the cases run in order on one dialog. The external box is clicked only when its state
    // differs from External.
    for (const TEnableCase &c : cases) {
        SCOPED_TRACE(c.Name);
        Choose(*dialog, c.Status);
        if (dialog->chkExternalEnabled->isChecked() != c.External)
            dialog->chkExternalEnabled->click();
        for (QWidget *w : {static_cast<QWidget *>(dialog->dtStartDate), static_cast<QWidget *>(dialog->dtStartTime),
                           static_cast<QWidget *>(dialog->dtEndDate), static_cast<QWidget *>(dialog->dtEndTime)})
            EXPECT_EQ(w->isEnabled(), c.Pickers);
        EXPECT_EQ(dialog->pnlEditor->isEnabled(), c.Editor);
        EXPECT_EQ(dialog->chkExternalEnabled->isEnabled(), c.ExternalBox);
        EXPECT_EQ(dialog->rgExternalAudienceBox->isEnabled(), c.Audience);
    }
}

TEST_F(AutoReplyDialogTest, AlwaysOnWritesDisabledFirstThenTheSetting)
{
    auto dialog = Open();
    Choose(*dialog, arAlwaysEnabled);
    // A bare click is used, so the greyed buttons can be checked before the editor's answer
    // arrives.
    dialog->btnOK->click();
    EXPECT_FALSE(dialog->btnOK->isEnabled()) << "no second click while the editor answers";
    EXPECT_FALSE(dialog->btnCancel->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return dialog->result() == QDialog::Accepted; }));
    // Switching replies on writes a bare "disabled" status first and then the full setting. There
    // is no audience because the loaded external message is empty, which leaves the external box
    // unticked.
    EXPECT_EQ(Writes(), QStringList({R"({"automaticRepliesSetting":{"status":"disabled"}})",
                                     R"({"automaticRepliesSetting":{"status":"alwaysEnabled","internalReplyMessage":)"
                                     R"("<p>Je suis absente jusqu'au 14 juin.</p>","externalReplyMessage":""}})"}));
    EXPECT_TRUE(Dialogs.Asked().empty());
}

TEST_F(AutoReplyDialogTest, OffIsOneWriteWithTheExternalPartOfTheGreyedBox)
{
    // The external choices made while replies were on are still sent after "off" greys the box,
    // and the external message is the editor's message.
    auto dialog = Open();
    Choose(*dialog, arAlwaysEnabled);
    dialog->chkExternalEnabled->click();
    dialog->rgExternalAudience->button(aaContactsOnly)->click();
    Choose(*dialog, arDisabled);
    EXPECT_FALSE(dialog->chkExternalEnabled->isEnabled());
    Ok(*dialog);
    EXPECT_EQ(Writes(), QStringList({R"({"automaticRepliesSetting":{"status":"disabled","internalReplyMessage":)"
                                     R"("<p>Je suis absente jusqu'au 14 juin.</p>","externalReplyMessage":)"
                                     R"("<p>Je suis absente jusqu'au 14 juin.</p>","externalAudience":"contactsOnly"}})"}));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(AutoReplyDialogTest, ScheduleThatDoesNotEndAfterItStartsIsRefused)
{
    // The pickers are set to the same instant, 10 June 2024 09:00; an end equal to the start
    // counts as not after it.
    auto dialog = Open(false);
    Choose(*dialog, arScheduled);
    dialog->dtStartDate->setDate(QDate(2024, 6, 10));
    dialog->dtStartTime->setTime(QTime(9, 0));
    dialog->dtEndDate->setDate(QDate(2024, 6, 10));
    dialog->dtEndTime->setTime(QTime(9, 0));
    Dialogs.AnswerResult(mrOk);
    dialog->btnOK->click();
    EXPECT_EQ(Dialogs.Messages(), QStringList({"La date de début doit être antérieure à la date de fin."}));
    EXPECT_TRUE(dialog->btnOK->isEnabled());
    // Gives any queued request time to reach the fixture before the empty log is checked.
    QTest::qWait(200);
    EXPECT_TRUE(Graph.Log().isEmpty());
}

// The second write, the full setting, fails. A third write then sends the loaded setting exactly
// as it was fetched, including "externalAudience":"all". The dialog stays open with both buttons
// usable.
TEST_F(AutoReplyDialogTest, FailingSecondWritePutsTheLoadedSettingBack)
{
    auto dialog = Open();
    Graph.Failures << "PATCH settings#2";
    Choose(*dialog, arAlwaysEnabled);
    Dialogs.AnswerResult(mrOk);
    Ok(*dialog);
    EXPECT_EQ(Dialogs.Messages(), QStringList({"Erreur d'enregistrement : [HTTP 400] ErrorFixture : refus du serveur"}));
    const QStringList writes = Writes();
    ASSERT_EQ(writes.size(), 3);
    EXPECT_EQ(writes[2], R"({"automaticRepliesSetting":{"status":"disabled","externalAudience":"all",)"
                         R"("internalReplyMessage":"<p>Je suis absente jusqu'au 14 juin.</p>","externalReplyMessage":""}})");
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(dialog->btnOK->isEnabled());
    EXPECT_TRUE(dialog->btnCancel->isEnabled());
}

TEST_F(AutoReplyDialogTest, MailboxThatMayNotSendCanOnlySwitchRepliesOff)
{
    // When sending is denied, switching replies on is refused before any request is made, while
    // switching them off still writes once.
    DenySendFrom(kBox);
    auto dialog = Open();
    Choose(*dialog, arAlwaysEnabled);
    Dialogs.AnswerResult(mrOk);
    dialog->btnOK->click();
    EXPECT_EQ(Dialogs.Messages(), QStringList({"L'envoi de messages est interdit depuis cette boîte."}));
    QTest::qWait(200);
    EXPECT_TRUE(Graph.Log().isEmpty());
    Choose(*dialog, arDisabled);
    Ok(*dialog);
    EXPECT_EQ(Graph.Log().size(), 1);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(AutoReplyDialogTest, EditorWithoutAnAnswerWritesNothing)
{
    // "OK" before the editor's page even exists: its content is unknown.
    TfrmAutoReplyEdit dialog(Entry.get());
    dialog.LoadFromServer();
    Graph.ClearLog();
    Dialogs.AnswerResult(mrOk);
    Ok(dialog);
    EXPECT_EQ(Dialogs.Messages(), QStringList({"Erreur d'enregistrement : l'éditeur n'a pas rendu le message."}));
    EXPECT_TRUE(Graph.Log().isEmpty());
    EXPECT_TRUE(dialog.btnOK->isEnabled());
}

TEST_F(AutoReplyDialogTest, LoadFailureLeavesTheDefaults)
{
    // The failure message appears while loading, so the scripted answer is set before Open.
    Graph.Failures << "GET settings";
    Dialogs.AnswerResult(mrOk);
    auto dialog = Open(false);
    EXPECT_EQ(Dialogs.Messages(),
              QStringList({"Erreur de chargement du message d'absence : [HTTP 400] ErrorFixture : refus du serveur"}));
    EXPECT_EQ(dialog->rgStatus->checkedId(), arDisabled);
    // The defaults are: status disabled, start today at 00:00, and end seven days later.
    EXPECT_EQ(dialog->dtStartDate->date(), QDate::currentDate());
    EXPECT_EQ(dialog->dtStartTime->time(), QTime(0, 0));
    EXPECT_EQ(dialog->dtEndDate->date(), QDate::currentDate().addDays(7));
    EXPECT_FALSE(dialog->SettingsLoaded());
}

} // namespace
