// The signatures dialog and the quick parts dialog on real windows with the
// real editor page, offscreen: what the user types reaches the store and the
// organisation server by every road (another address, closing by any way),
// names and defaults follow renames, copies travel between addresses and
// openings, deletions select what remains.

#include "EditorTestSupport.h"
#include "OrgSignIn.h"
#include "ScriptedDialogs.h"
#include "TestPki.h"
#include "uEditorScript.h"
#include "uMailboxTypes.h"
#include "uPermissions.h"
#include "uQuickPartsDialog.h"
#include "uSignaturesDialog.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QWebEngineView>
#include <gtest/gtest.h>

namespace {

using namespace editortest;

QStringList Lines(const QListWidget *AList)
{
    QStringList lines;
    for (int i = 0; i < AList->count(); ++i)
        lines << AList->item(i)->text();
    return lines;
}

// The page function's result comes back as a JSON string, which is unquoted here to get the raw
// HTML.
QString EditorHtml(TEditorHost &AHost)
{
    return JsonUnquote(Js(AHost, QStringLiteral("GetEditorHtml()")));
}

// Types AText at the end of the editor's text with key presses, as a user
// would, and waits until the page holds it.
void TypeInEditor(TEditorHost &AHost, const QString &AText)
{
    // Selecting the whole body and collapsing the selection to its end puts the caret after the
    // existing text, so the key presses append rather than replace.
    Js(AHost, QStringLiteral("(function(){var ed=hugerte.activeEditor;ed.focus();"
                             "ed.selection.select(ed.getBody(),true);ed.selection.collapse(false);return true;})()"));
    // Key events go to the view's focus proxy when it has one, and otherwise to the view itself.
    QWidget *target = AHost.View()->focusProxy() ? AHost.View()->focusProxy() : AHost.View();
    target->setFocus();
    QTest::keyClicks(target, AText);
    // The wait compares against the trimmed text, so callers can pass a leading space to separate
    // words from existing text.
    EXPECT_TRUE(WaitFor([&] { return HtmlToText(EditorHtml(AHost)).contains(AText.trimmed()); }))
        << EditorHtml(AHost).toStdString();
}

std::unique_ptr<TMailboxEntry> Mailbox(const QString &AEmail, const QStringList &AAliases = {})
{
    auto entry = std::make_unique<TMailboxEntry>();
    entry->TenantName = QStringLiteral("IMAP");
    entry->Email = AEmail;
    entry->Aliases = AAliases;
    entry->DisplayName = AEmail.section(QLatin1Char('@'), 0, 0);
    entry->DisplayLabel = MailboxDisplayLabel(entry->TenantName, entry->DisplayName, AEmail);
    return entry;
}

// Writes a set straight into the store as JSON, without the dialog, so each test can start from
// known signatures.
void StoreSet(const QString &AKey, const QList<TSignatureItem> &AItems, const QString &ADefaultNew = QString(),
              const QString &ADefaultReply = QString())
{
    TSignatureSet set;
    set.Items = AItems;
    set.DefaultNewName = ADefaultNew;
    set.DefaultReplyFwdName = ADefaultReply;
    SaveSignatureSetText(AKey, SignatureSetToJson(set));
}

QStringList Names(const TSignatureSet &ASet)
{
    QStringList names;
    for (const TSignatureItem &i : ASet.Items)
        names << i.Name;
    return names;
}

QStringList Names(const QList<TQuickPart> &AParts)
{
    QStringList names;
    for (const TQuickPart &p : AParts)
        names << p.Name;
    return names;
}

class SignatureDialogsTest : public ::testing::Test
{
protected:
    // The push queue, the device token and the shared signature clipboard are all global state.
    // They are reset here so one test cannot leak into the next.
    void SetUp() override
    {
        RestartOrgPushes();
        WriteSetting(QStringLiteral("App"), QStringLiteral("DeviceToken"), QString());
        GSignatureClipboard = TSignatureItem();
    }
    void TearDown() override
    {
        // Stopping and then restarting leaves the push queue running but empty for the next test.
        // Server URLs and send restrictions are also put back.
        StopOrgPushes();
        RestartOrgPushes();
        ResetServerUrls();
        ResetRestrictionState();
        WriteSetting(QStringLiteral("App"), QStringLiteral("DeviceToken"), QString());
    }

    // The signatures dialog on AMailboxes, shown, with its first address loaded.
    std::unique_ptr<TfrmSignatures> OpenSignatures(const TfrmSignatures::TMailboxList &AMailboxes)
    {
        // The dialog is shown first, then the wait lasts until the editor page is ready, no work
        // is pending and the first line's address is loaded. The 60-second limit covers the first
        // page load.
        auto dialog = std::make_unique<TfrmSignatures>();
        dialog->LoadAddresses(AMailboxes);
        dialog->show();
        const QString first = dialog->AddressKeyOfLine(0);
        EXPECT_TRUE(WaitFor([&] { return WaitIdle(*dialog) && dialog->CurrentAddressKey() == first; }, 60000));
        return dialog;
    }
    static bool WaitIdle(const TfrmSignatures &ADialog)
    {
        // Busy covers work that is still waiting on the page, such as fetching the editor's text.
        return ADialog.EditorHost()->Ready() && !ADialog.Busy();
    }
    // The quick parts dialog on the stored list, shown, its first entry loaded.
    std::unique_ptr<TfrmQuickParts> OpenQuickParts(const QList<TQuickPart> &AParts)
    {
        // The list is stored before the dialog opens, since the dialog reads it at start. An empty
        // list means no entry gets selected, so the wait is for index -1.
        SaveQuickParts(AParts, false);
        auto dialog = std::make_unique<TfrmQuickParts>();
        dialog->show();
        EXPECT_TRUE(WaitFor(
            [&] {
                return dialog->EditorHost()->Ready() && dialog->lbTemplates->isEnabled()
                       && dialog->CurrentIndex() == (AParts.isEmpty() ? -1 : 0);
            },
            60000));
        return dialog;
    }
    static bool Loaded(const TfrmQuickParts &ADialog, int AIndex)
    {
        return ADialog.lbTemplates->isEnabled() && ADialog.CurrentIndex() == AIndex;
    }
    // The last push of that kind as the organisation received it.
    static OrgFixture::TLogEntry LastPush(const OrgFixture &AOrg, const QString &AKind)
    {
        // Waits for queued pushes to finish before reading the log. If no push of that kind
        // exists, a default entry is returned.
        EXPECT_TRUE(WaitOrgPushesIdle(10000));
        const auto pushes = AOrg.Log(AKind);
        return pushes.isEmpty() ? OrgFixture::TLogEntry() : pushes.last();
    }

    TestPki::ScopedTrust FTrust;
    // Scripted answers are queued for input and message dialogs, and every dialog that was asked
    // is recorded for checking.
    TScriptedDialogs FDialogs;
};

} // namespace

TEST_F(SignatureDialogsTest, ANewSignatureTypedIsStoredAndPushedWhenAnotherAddressIsChosen)
{
    OrgFixture org;
    SignInToOrganisation(org);
    TfrmSignatures::TMailboxList mailboxes;
    mailboxes.push_back(Mailbox(QStringLiteral("jean@exemple.fr"), {QStringLiteral("contact@exemple.fr")}));
    mailboxes.push_back(Mailbox(QStringLiteral("refuse@exemple.fr")));
    mailboxes.push_back(Mailbox(QStringLiteral("compta@exemple.fr")));
    // Denied addresses are left out of the list, so only two mailboxes and one alias line remain.
    DenySendFrom(QStringLiteral("refuse@exemple.fr"));
    auto dialog = OpenSignatures(mailboxes);

    // Addresses that may send, each followed by its aliases (in blue).
    EXPECT_EQ(Lines(dialog->lbAddresses),
              QStringList({QStringLiteral("[IMAP] jean <jean@exemple.fr>"),
                           QStringLiteral("    contact@exemple.fr (alias de jean@exemple.fr)"),
                           QStringLiteral("[IMAP] compta <compta@exemple.fr>")}));
    // An alias line's key joins the mailbox and the alias with '|'. Signatures for an alias are
    // stored under that key.
    EXPECT_EQ(dialog->AddressKeyOfLine(1), QStringLiteral("jean@exemple.fr|contact@exemple.fr"));
    EXPECT_EQ(dialog->lbAddresses->item(1)->foreground().color(), QColor(Qt::blue));
    // SetUp cleared the clipboard, so there is nothing to paste yet.
    EXPECT_FALSE(dialog->btnPasteSig->isEnabled());

    // The name typed with surrounding spaces is trimmed before it is stored.
    FDialogs.AnswerInput({QStringLiteral("  Bureau  ")});
    dialog->btnNewSig->click();
    ASSERT_TRUE(WaitFor([&] { return WaitIdle(*dialog) && dialog->CurrentSigIndex() == 0; }));
    EXPECT_EQ(Lines(dialog->lbSigNames), QStringList{QStringLiteral("Bureau")});
    TypeInEditor(*dialog->EditorHost(), QStringLiteral("Jean Martin, service achats"));

    // Choosing another address is what stores the typed text and pushes it. No save button is
    // used.
    dialog->lbAddresses->setCurrentRow(2);
    ASSERT_TRUE(WaitFor([&] { return WaitIdle(*dialog) && dialog->CurrentAddressKey() == "compta@exemple.fr"; }));
    EXPECT_TRUE(Lines(dialog->lbSigNames).isEmpty());
    EXPECT_EQ(EditorHtml(*dialog->EditorHost()), QString());

    const TSignatureSet stored = LoadSignatureSet(QStringLiteral("jean@exemple.fr"));
    ASSERT_EQ(Names(stored), QStringList{QStringLiteral("Bureau")});
    EXPECT_TRUE(stored.Items[0].Html.contains(QStringLiteral("Jean Martin, service achats"))) << stored.Items[0].Html.toStdString();
    const OrgFixture::TLogEntry push = LastPush(org, QStringLiteral("pushSignature"));
    EXPECT_EQ(push.Body["pushSignature"]["address"], "jean@exemple.fr");
    // The push carries the whole set as JSON in its "html" field, equal to what was stored
    // locally.
    EXPECT_EQ(JsonStr(push.Body, QStringLiteral("pushSignature.html"), QStringLiteral("<aucun>")), SignatureSetToJson(stored));
    dialog->close();
}

TEST_F(SignatureDialogsTest, RenamesKeepTheDefaultsAndRefuseATakenName)
{
    StoreSet(QStringLiteral("rene@exemple.fr"),
             {{QStringLiteral("Pro"), QStringLiteral("<p>Pro</p>")}, {QStringLiteral("Court"), QStringLiteral("<p>C</p>")}},
             QStringLiteral("pro"), QStringLiteral("Court"));
    TfrmSignatures::TMailboxList mailboxes;
    mailboxes.push_back(Mailbox(QStringLiteral("rene@exemple.fr")));
    auto dialog = OpenSignatures(mailboxes);
    EXPECT_EQ(dialog->cboDefaultNew->currentText(), QStringLiteral("Pro"));
    EXPECT_EQ(dialog->cboDefaultReplyFwd->currentText(), QStringLiteral("Court"));
    EXPECT_EQ(EditorHtml(*dialog->EditorHost()), QStringLiteral("<p>Pro</p>"));

    FDialogs.AnswerInput({QStringLiteral("Principale")});
    // Renaming the item that is the default for new messages also renames that default. The reply
    // default points at another item and stays as it was.
    dialog->btnRenameSig->click();
    TSignatureSet stored = LoadSignatureSet(QStringLiteral("rene@exemple.fr"));
    EXPECT_EQ(Names(stored), QStringList({QStringLiteral("Principale"), QStringLiteral("Court")}));
    EXPECT_EQ(stored.DefaultNewName, QStringLiteral("Principale"));
    EXPECT_EQ(stored.DefaultReplyFwdName, QStringLiteral("Court"));
    EXPECT_EQ(dialog->cboDefaultNew->currentText(), QStringLiteral("Principale"));
    EXPECT_EQ(dialog->lbSigNames->currentRow(), 0);

    // Only the letter case changes: nothing happens. Another item's name: refused.
    FDialogs.AnswerInput({QStringLiteral("PRINCIPALE")});
    dialog->btnRenameSig->click();
    FDialogs.AnswerInput({QStringLiteral("court")});
    FDialogs.AnswerResult(mrOk);
    dialog->btnRenameSig->click();
    // Neither rename changed anything. The messages are the three rename prompts plus one warning,
    // which shows that the case-only rename was accepted silently.
    EXPECT_EQ(Names(LoadSignatureSet(QStringLiteral("rene@exemple.fr"))),
              QStringList({QStringLiteral("Principale"), QStringLiteral("Court")}));
    EXPECT_EQ(FDialogs.Messages(),
              QStringList({QStringLiteral("Renommer la signature"), QStringLiteral("Renommer la signature"),
                           QStringLiteral("Renommer la signature"),
                           QStringLiteral("Une signature porte déjà ce nom pour cette adresse.")}));

    // "(Aucune)" clears a default.
    dialog->cboDefaultReplyFwd->setCurrentIndex(0);
    // setCurrentIndex alone does not emit activated, so the signal is emitted by hand to run the
    // dialog's handler.
    Q_EMIT dialog->cboDefaultReplyFwd->activated(0);
    EXPECT_EQ(LoadSignatureSet(QStringLiteral("rene@exemple.fr")).DefaultReplyFwdName, QString());
    dialog->close();
}

TEST_F(SignatureDialogsTest, ACopyMadeOnAnAddressIsPastedOnAnAliasAfterReopening)
{
    StoreSet(QStringLiteral("copie@exemple.fr"), {{QStringLiteral("Sig"), QStringLiteral("<p>Ancienne</p>")}});
    // The alias already holds "sig" and "Sig (copie)". Because names compare without case, the
    // paste must go to "Sig (copie 2)".
    StoreSet(QStringLiteral("copie@exemple.fr|alias@exemple.fr"),
             {{QStringLiteral("sig"), QStringLiteral("<p>1</p>")}, {QStringLiteral("Sig (copie)"), QStringLiteral("<p>2</p>")}});
    TfrmSignatures::TMailboxList mailboxes;
    mailboxes.push_back(Mailbox(QStringLiteral("copie@exemple.fr"), {QStringLiteral("alias@exemple.fr")}));
    {
        auto dialog = OpenSignatures(mailboxes);
        TypeInEditor(*dialog->EditorHost(), QStringLiteral(" et nouvelle"));
        // The copy takes the editor's current text, typed but not yet saved, into the global
        // clipboard, which outlives the dialog.
        dialog->btnCopySig->click();
        ASSERT_TRUE(WaitFor([&] { return !GSignatureClipboard.Name.isEmpty() && !dialog->Busy(); }));
        EXPECT_EQ(GSignatureClipboard.Name, QStringLiteral("Sig"));
        EXPECT_TRUE(GSignatureClipboard.Html.contains(QStringLiteral("et nouvelle")));
        EXPECT_TRUE(dialog->btnPasteSig->isEnabled());
        dialog->close(); // the close box
        ASSERT_TRUE(WaitFor([&] { return !dialog->isVisible(); }));
    }
    // Closing with the close box also stored the typed text under the address.
    EXPECT_TRUE(SignatureHtmlByName(LoadSignatureSet(QStringLiteral("copie@exemple.fr")), QStringLiteral("Sig"))
                    .contains(QStringLiteral("et nouvelle")));

    auto dialog = OpenSignatures(mailboxes);
    EXPECT_TRUE(dialog->btnPasteSig->isEnabled());
    // The reopened dialog finds the clipboard still set and names the copied signature in the
    // caption.
    EXPECT_EQ(dialog->lblSigNamesCaption->text(),
              QStringLiteral("  Signatures nommées de cette adresse :   (copiée : \"Sig\" - choisissez une adresse "
                             "puis \"Coller\")"));
    dialog->lbAddresses->setCurrentRow(1);
    ASSERT_TRUE(WaitFor([&] { return WaitIdle(*dialog) && dialog->CurrentAddressKey() == "copie@exemple.fr|alias@exemple.fr"; }));
    dialog->btnPasteSig->click();
    ASSERT_TRUE(WaitFor([&] { return WaitIdle(*dialog) && dialog->CurrentSigIndex() == 2; }));
    EXPECT_EQ(Lines(dialog->lbSigNames),
              QStringList({QStringLiteral("sig"), QStringLiteral("Sig (copie)"), QStringLiteral("Sig (copie 2)")}));
    EXPECT_TRUE(EditorHtml(*dialog->EditorHost()).contains(QStringLiteral("et nouvelle")));
    const TSignatureSet alias = LoadSignatureSet(QStringLiteral("copie@exemple.fr|alias@exemple.fr"));
    EXPECT_TRUE(SignatureHtmlByName(alias, QStringLiteral("Sig (copie 2)")).contains(QStringLiteral("et nouvelle")));
    dialog->close();
}

TEST_F(SignatureDialogsTest, AnAddressChosenBeforeTheEditorIsReadyWaitsForIt)
{
    StoreSet(QStringLiteral("tot@exemple.fr"), {{QStringLiteral("Un"), QStringLiteral("<p>premier</p>")}});
    StoreSet(QStringLiteral("tot@exemple.fr|tard@exemple.fr"), {{QStringLiteral("Deux"), QStringLiteral("<p>second</p>")}});
    TfrmSignatures::TMailboxList mailboxes;
    mailboxes.push_back(Mailbox(QStringLiteral("tot@exemple.fr"), {QStringLiteral("tard@exemple.fr")}));
    TfrmSignatures dialog;
    dialog.LoadAddresses(mailboxes);
    dialog.show();
    // The address is chosen before the editor page is ready. The dialog must hold the switch until
    // the page can show that address's signature.
    ASSERT_FALSE(dialog.EditorHost()->Ready());
    dialog.lbAddresses->setCurrentRow(1);
    ASSERT_TRUE(WaitFor([&] { return WaitIdle(dialog) && dialog.CurrentAddressKey() == "tot@exemple.fr|tard@exemple.fr"; },
                        60000));
    EXPECT_EQ(EditorHtml(*dialog.EditorHost()), QStringLiteral("<p>second</p>"));

    // Going back stores what the editor showed: both signatures are intact.
    dialog.lbAddresses->setCurrentRow(0);
    ASSERT_TRUE(WaitFor([&] { return WaitIdle(dialog) && dialog.CurrentAddressKey() == "tot@exemple.fr"; }));
    EXPECT_EQ(SignatureHtmlByName(LoadSignatureSet(QStringLiteral("tot@exemple.fr|tard@exemple.fr")), QStringLiteral("Deux")),
              QStringLiteral("<p>second</p>"));
    EXPECT_EQ(SignatureHtmlByName(LoadSignatureSet(QStringLiteral("tot@exemple.fr")), QStringLiteral("Un")),
              QStringLiteral("<p>premier</p>"));
    dialog.close();
}

TEST_F(SignatureDialogsTest, DeletingTheLastSignatureStoresAndPushesAnEmptySet)
{
    OrgFixture org;
    SignInToOrganisation(org);
    StoreSet(QStringLiteral("seule@exemple.fr"), {{QStringLiteral("Unique"), QStringLiteral("<p>U</p>")}},
             QStringLiteral("Unique"), QStringLiteral("Unique"));
    TfrmSignatures::TMailboxList mailboxes;
    mailboxes.push_back(Mailbox(QStringLiteral("seule@exemple.fr")));
    auto dialog = OpenSignatures(mailboxes);
    FDialogs.AnswerResult(mrYes);
    dialog->btnDeleteSig->click();
    ASSERT_TRUE(WaitFor([&] { return WaitIdle(*dialog) && dialog->CurrentSigIndex() == -1; }));
    EXPECT_EQ(FDialogs.Messages(), QStringList{QStringLiteral("Supprimer la signature \"Unique\" ?")});
    // The confirmation is asked as a warning, and the scripted answer mrYes confirms it.
    EXPECT_EQ(FDialogs.Asked()[0].DlgType, mtWarning);
    EXPECT_EQ(EditorHtml(*dialog->EditorHost()), QString());
    // After the deletion the store holds an empty value for the address, not a missing entry,
    // because the "?" default is not returned.
    EXPECT_EQ(ReadSetting(kSignaturesSection, QStringLiteral("seule@exemple.fr"), QStringLiteral("?")), QString());
    const OrgFixture::TLogEntry push = LastPush(org, QStringLiteral("pushSignature"));
    EXPECT_EQ(push.Body["pushSignature"]["address"], "seule@exemple.fr");
    EXPECT_EQ(push.Body["pushSignature"]["html"], "");

    // With no signature left, a copy has nothing to take.
    FDialogs.AnswerResult(mrOk);
    dialog->btnCopySig->click();
    EXPECT_EQ(FDialogs.Messages().last(), QStringLiteral("Choisis d'abord une signature à copier."));
    dialog->close();
}

TEST_F(SignatureDialogsTest, ATypedQuickPartIsStoredAndPushedWhicheverWayTheDialogCloses)
{
    OrgFixture org;
    SignInToOrganisation(org);
    struct TWay
    {
        const char *Name;
        std::function<void(TfrmQuickParts &)> Close;
    };
    // All three ways of closing must store the typed text and push it. Each round opens a fresh
    // dialog on the same single entry.
    const TWay ways[] = {
        {"close box", [](TfrmQuickParts &d) { d.close(); }},
        {"Escape", [](TfrmQuickParts &d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"Fermer", [](TfrmQuickParts &d) { d.btnClose->click(); }},
    };
    for (const TWay &way : ways) {
        SCOPED_TRACE(way.Name);
        auto dialog = OpenQuickParts({{QStringLiteral("Merci"), QStringLiteral("<p>Merci</p>")}});
        TypeInEditor(*dialog->EditorHost(), QStringLiteral(" pour tout"));
        way.Close(*dialog);
        ASSERT_TRUE(WaitFor([&] { return !dialog->isVisible(); }));
        const QList<TQuickPart> stored = LoadQuickParts();
        ASSERT_EQ(stored.size(), 1);
        EXPECT_TRUE(stored[0].Html.contains(QStringLiteral("Merci pour tout"))) << stored[0].Html.toStdString();
        const OrgFixture::TLogEntry push = LastPush(org, QStringLiteral("pushQuickParts"));
        // The pushed JSON equals the setting stored locally, so the organisation receives the same
        // list.
        EXPECT_EQ(JsonStr(push.Body, QStringLiteral("pushQuickParts.json"), QStringLiteral("<aucun>")),
                  ReadSetting(QStringLiteral("App"), QStringLiteral("QuickParts"), QString()));
    }
}

TEST_F(SignatureDialogsTest, QuickPartNamesAreUniqueIgnoringCase)
{
    auto dialog = OpenQuickParts({{QStringLiteral("Merci"), QStringLiteral("<p>Merci</p>")},
                                  {QStringLiteral("RDV"), QStringLiteral("<p>Rendez-vous</p>")}});
    const QString taken = QStringLiteral("Un modèle porte déjà ce nom.");

    // Creating "merci" next to "Merci" is refused with a warning. mrOk answers that warning.
    FDialogs.AnswerInput({QStringLiteral("merci")});
    FDialogs.AnswerResult(mrOk);
    dialog->btnNewTemplate->click();
    EXPECT_EQ(FDialogs.Messages().last(), taken);
    EXPECT_EQ(FDialogs.Asked().back().DlgType, mtWarning);

    // Its own name in another case is accepted; another entry's is not.
    FDialogs.AnswerInput({QStringLiteral("MERCI")});
    dialog->btnRenameTemplate->click();
    FDialogs.AnswerInput({QStringLiteral("rdv")});
    FDialogs.AnswerResult(mrOk);
    dialog->btnRenameTemplate->click();
    EXPECT_EQ(FDialogs.Messages().last(), taken);
    EXPECT_EQ(Names(LoadQuickParts()), QStringList({QStringLiteral("MERCI"), QStringLiteral("RDV")}));
    EXPECT_EQ(Lines(dialog->lbTemplates), QStringList({QStringLiteral("MERCI"), QStringLiteral("RDV")}));
    EXPECT_EQ(dialog->lbTemplates->currentRow(), 0);

    // A copy takes the source's HTML and becomes the entry shown.
    dialog->lbTemplates->setCurrentRow(1);
    ASSERT_TRUE(WaitFor([&] { return Loaded(*dialog, 1); }));
    // "Rdv" clashes with its own source "RDV" and is refused. Only a distinct name creates the
    // copy, which then becomes the selected entry at index 2.
    FDialogs.AnswerInput({QStringLiteral("Rdv")});
    FDialogs.AnswerResult(mrOk);
    dialog->btnDuplicateTemplate->click();
    EXPECT_EQ(FDialogs.Messages().last(), taken);
    FDialogs.AnswerInput({QStringLiteral("RDV (copie)")});
    dialog->btnDuplicateTemplate->click();
    ASSERT_TRUE(WaitFor([&] { return Loaded(*dialog, 2); }));
    EXPECT_EQ(FDialogs.Asked().back().Text, QStringLiteral("Dupliquer le modèle"));
    EXPECT_EQ(Names(LoadQuickParts()),
              QStringList({QStringLiteral("MERCI"), QStringLiteral("RDV"), QStringLiteral("RDV (copie)")}));
    // The new entry shows the source's HTML.
    EXPECT_EQ(EditorHtml(*dialog->EditorHost()), QStringLiteral("<p>Rendez-vous</p>"));
    dialog->close();
    ASSERT_TRUE(WaitFor([&] { return !dialog->isVisible(); }));
}

TEST_F(SignatureDialogsTest, DeletingTheLastOfThreeQuickPartsSelectsTheNewLast)
{
    auto dialog = OpenQuickParts({{QStringLiteral("Un"), QStringLiteral("<p>1</p>")},
                                  {QStringLiteral("Deux"), QStringLiteral("<p>2</p>")},
                                  {QStringLiteral("Trois"), QStringLiteral("<p>3</p>")}});
    dialog->lbTemplates->setCurrentRow(2);
    ASSERT_TRUE(WaitFor([&] { return Loaded(*dialog, 2); }));
    FDialogs.AnswerResult(mrYes);
    dialog->btnDeleteTemplate->click();
    EXPECT_EQ(FDialogs.Messages().last(), QStringLiteral("Supprimer définitivement le modèle \"Trois\" ?"));
    // Deleting the last of three selects the new last entry, index 1, and shows its HTML.
    ASSERT_TRUE(WaitFor([&] { return Loaded(*dialog, 1); }));
    EXPECT_EQ(dialog->lbTemplates->currentRow(), 1);
    EXPECT_EQ(EditorHtml(*dialog->EditorHost()), QStringLiteral("<p>2</p>"));
    EXPECT_EQ(Names(LoadQuickParts()), QStringList({QStringLiteral("Un"), QStringLiteral("Deux")}));

    // Deleting the first keeps the same position; the only one leaves an empty editor.
    dialog->lbTemplates->setCurrentRow(0);
    ASSERT_TRUE(WaitFor([&] { return Loaded(*dialog, 0); }));
    FDialogs.AnswerResult(mrYes);
    dialog->btnDeleteTemplate->click();
    // Deleting the first keeps index 0, which now holds what was "Deux". The wait also checks the
    // HTML, because the index alone stays 0 across the deletion.
    ASSERT_TRUE(WaitFor([&] { return Loaded(*dialog, 0) && EditorHtml(*dialog->EditorHost()) == "<p>2</p>"; }));
    FDialogs.AnswerResult(mrYes);
    dialog->btnDeleteTemplate->click();
    ASSERT_TRUE(WaitFor([&] { return Loaded(*dialog, -1); }));
    EXPECT_EQ(EditorHtml(*dialog->EditorHost()), QString());
    // Deleting the only entry leaves no selection and an empty editor, and stores the empty JSON
    // list rather than clearing the setting.
    EXPECT_EQ(ReadSetting(QStringLiteral("App"), QStringLiteral("QuickParts"), QString()), QStringLiteral("[]"));
    dialog->close();
    ASSERT_TRUE(WaitFor([&] { return !dialog->isVisible(); }));
}

TEST_F(SignatureDialogsTest, AnEditFetchedAcrossADeletionNeverLandsInAnotherQuickPart)
{
    auto dialog = OpenQuickParts({{QStringLiteral("A"), QStringLiteral("<p>a</p>")},
                                  {QStringLiteral("B"), QStringLiteral("<p>b</p>")},
                                  {QStringLiteral("C"), QStringLiteral("<p>c</p>")}});
    dialog->lbTemplates->setCurrentRow(1);
    ASSERT_TRUE(WaitFor([&] { return Loaded(*dialog, 1); }));
    // The text typed into B is not stored yet. It can only reach the store through the fetch
    // started when the selection changes.
    TypeInEditor(*dialog->EditorHost(), QStringLiteral(" en plus"));

    // Choosing A starts fetching B's text from the editor; A is deleted
    // before the page answers, so B and C move up one place.
    dialog->lbTemplates->setCurrentRow(0);
    FDialogs.AnswerResult(mrYes);
    dialog->btnDeleteTemplate->click();
    ASSERT_TRUE(WaitFor([&] { return Loaded(*dialog, 0); }));
    // One more round trip through the page: any answer it still owed came
    // before this one.
    EditorHtml(*dialog->EditorHost());
    const QList<TQuickPart> stored = LoadQuickParts();
    ASSERT_EQ(Names(stored), QStringList({QStringLiteral("B"), QStringLiteral("C")}));
    // After the deletion, index 1 holds C. Its HTML must still be C's own, both in the store and
    // in the dialog's list, so B's late answer was not written by position.
    EXPECT_EQ(stored[1].Html, QStringLiteral("<p>c</p>"));
    EXPECT_EQ(dialog->Parts()[1].Html, QStringLiteral("<p>c</p>"));
    dialog->close();
    ASSERT_TRUE(WaitFor([&] { return !dialog->isVisible(); }));
}
