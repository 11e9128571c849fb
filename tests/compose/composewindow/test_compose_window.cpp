// The compose window's two entry points, the windows that cannot open, what
// closing does to the server draft and the local draft file, and the
// sending state that keeps a window open.

#include "ComposeWindowFixture.h"
#include "uAppSettings.h"
#include "uEditorHost.h"
#include "uPermissions.h"
#include "uWindowRegistry.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest/QTest>

using namespace composetest;

namespace {

// Returns the combo box's item texts in order.
QStringList Items(const QComboBox *ABox)
{
    QStringList out;
    for (int i = 0; i < ABox->count(); ++i)
        out << ABox->itemText(i);
    return out;
}

// Returns each chip in row ARow as "display|email". In these tests row 0 is filled from ToText and
// row 1 from CcText.
QStringList ChipTexts(const TfrmCompose &AWindow, int ARow)
{
    QStringList out;
    for (const TRecipientChip &c : AWindow.Chips(ARow))
        out << c.DisplayText + QLatin1Char('|') + c.Email;
    return out;
}

// True when the window is listed in the open-window registry, compared by pointer.
bool IsOpen(TfrmCompose *AWindow)
{
    for (const TOpenWindowInfo &info : GetOpenWindows())
        if (info.Form == AWindow)
            return true;
    return false;
}

} // namespace

TEST_F(ComposeWindowTest, AMicrosoft365WindowOpensOnItsDraftWithTheSenderLines)
{
    TGraphComposeArgs a = GraphArgs(QStringLiteral("draft-1"));
    a.Caption = QStringLiteral("Repondre");
    a.Subject = QStringLiteral("RE : Devis");
    a.ToText = QStringLiteral("bob@x.test; Carole <carole@x.test>");
    a.CcText = QStringLiteral("cc@x.test");
    a.QuotedBodyHtml = QStringLiteral("<p>cité</p>");
    a.CurrentFolderId = QStringLiteral("inbox-id");
    a.CurrentFolderLabel = QStringLiteral("Boîte de réception (3/120)");
    a.PreferredFromAlias = QStringLiteral("VENTES@contoso.test");
    TfrmCompose *w = Open(a);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Repondre"));
    EXPECT_EQ(w->UserEmail(), kBox);
    EXPECT_EQ(w->DraftId(), QStringLiteral("draft-1"));
    EXPECT_EQ(w->Kind(), TComposeKind::Graph);
    EXPECT_TRUE(IsOpen(w));
    // The mailbox with its two aliases, then the other mailbox; IMAP and
    // JMAP accounts never appear.
    EXPECT_EQ(Items(w->cboFrom), (QStringList{"[Contoso] Alice <alice@contoso.test>",
                                             "    contact@contoso.test (alias de alice@contoso.test)",
                                             "    ventes@contoso.test (alias de alice@contoso.test)",
                                             "bruno@contoso.test"}));
    // Index 2 is the ventes alias line. The preferred alias was given in upper case, so matching
    // ignores case, and the line shows it in lower case.
    EXPECT_EQ(w->cboFrom->currentIndex(), 2);
    // The alias shown is the one the draft leaves from.
    EXPECT_EQ(w->CurrentFromAlias(), QStringLiteral("ventes@contoso.test"));
    // Selecting the alias patched the draft exactly once, and that patch carries a from field with
    // the alias.
    const QList<TFixtureRequest> patches = Graph->Requests(QStringLiteral("PATCH"), QStringLiteral("/messages/draft-1"));
    ASSERT_EQ(patches.size(), 1);
    EXPECT_TRUE(patches[0].Body.contains("\"from\"") && patches[0].Body.contains("ventes@contoso.test"))
        << patches[0].Body.toStdString();
    // The unread and total counts in parentheses are removed from the folder label.
    EXPECT_EQ(w->InitialFolderLabel(), QStringLiteral("Boîte de réception"));
    EXPECT_EQ(w->InitialFolderId(), QStringLiteral("inbox-id"));
    EXPECT_EQ(w->edtSubject->text(), QStringLiteral("RE : Devis"));
    EXPECT_EQ(ChipTexts(*w, 0), (QStringList{"bob@x.test|bob@x.test", "Carole <carole@x.test>|Carole <carole@x.test>"}));
    EXPECT_EQ(ChipTexts(*w, 1), QStringList{"cc@x.test|cc@x.test"});
    EXPECT_TRUE(w->Chips(2).isEmpty());
    EXPECT_TRUE(w->IsReplyOrForwardContext());
    EXPECT_EQ(Items(w->cboSignature), QStringList{"Pas de signature"});

    // An alias the mailbox does not have falls back to its own line.
    a.DraftId = QStringLiteral("draft-2");
    a.PreferredFromAlias = QStringLiteral("inconnu@contoso.test");
    TfrmCompose *fallback = Open(a);
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->cboFrom->currentIndex(), 0);
    EXPECT_TRUE(fallback->CurrentFromAlias().isEmpty());
    // No patch is sent for the fallback window.
    EXPECT_TRUE(Graph->Requests(QStringLiteral("PATCH"), QStringLiteral("/messages/draft-2")).isEmpty());
    EXPECT_TRUE(Dialogs.Asked().empty());
    // Opening either window deleted neither draft.
    EXPECT_EQ(DraftDeletes(QStringLiteral("draft-1")) + DraftDeletes(QStringLiteral("draft-2")), 0);
}

TEST_F(ComposeWindowTest, AnImapOrJmapWindowOffersItsAccountOnly)
{
    // The value is read first so that a default is stored, then set to true. The IMAP window below
    // starts with its read receipt checked.
    GetMailboxDefaultReadReceipt(kImapBox); // stores the default
    SetMailboxDefaultReadReceipt(kImapBox, true);
    TImapComposeArgs a = ImapArgs(Imap);
    a.ToText = QStringLiteral("a@x.test");
    TfrmCompose *imap = Open(a);
    ASSERT_NE(imap, nullptr);
    EXPECT_EQ(imap->Kind(), TComposeKind::Imap);
    EXPECT_EQ(Items(imap->cboFrom),
              (QStringList{kImapBox, QStringLiteral("    alias@example.org (alias de imap@example.org)")}));
    EXPECT_EQ(imap->cboFrom->currentIndex(), 0);
    // A new IMAP window makes its own draft id: 32 lowercase hex digits inside braces.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\{[0-9a-f]{32}\\}$")).match(imap->DraftId()).hasMatch());
    EXPECT_TRUE(imap->chkReadReceipt->isChecked());
    EXPECT_FALSE(imap->btnSaveToFolder->isEnabled());
    EXPECT_FALSE(imap->IsReplyOrForwardContext());

    // A JMAP draft reopened from the list: its body counts as a reply's.
    TImapComposeArgs j = ImapArgs(Jmap);
    j.Caption = QStringLiteral("Brouillon");
    j.ServerDraftId = QStringLiteral("M42");
    j.ResumeDraft = true;
    j.QuotedBodyHtml = QStringLiteral("<p>brouillon</p>");
    TfrmCompose *jmap = Open(j);
    ASSERT_NE(jmap, nullptr);
    EXPECT_EQ(jmap->Kind(), TComposeKind::Jmap);
    EXPECT_EQ(jmap->ServerDraftId(), QStringLiteral("M42"));
    EXPECT_EQ(Items(jmap->cboFrom), QStringList{kJmapBox});
    EXPECT_TRUE(jmap->IsReplyOrForwardContext());
    // The read receipt is unchecked here because only the IMAP mailbox had its default set.
    EXPECT_FALSE(jmap->chkReadReceipt->isChecked());
}

TEST_F(ComposeWindowTest, AWindowThatCannotOpenLeavesNoNewDraftBehind)
{
    // Both mailboxes are refused sending for the whole test.
    DenySendFrom(kOtherBox);
    DenySendFrom(kImapBox);
    struct TCase
    {
        const char *Name;
        QString Email, DraftId;
        bool Resume;
        QString Notice, Log;
        int Deletes;
    };
    const QString forbidden = QStringLiteral("L'envoi de messages est interdit depuis cette boîte.");
    // A forbidden mailbox shows a notice, and a Microsoft 365 address with no sender line only
    // writes a log line. Both delete the new server draft once. The resumed draft is logged but
    // never deleted.
    const TCase cases[] = {
        {"a mailbox that may not send", kOtherBox, "n1", false, forbidden, "", 1},
        {"an address that is none of the sender lines", kJmapBox, "n2", false, "",
         "Fenêtre de rédaction non ouverte : jmap@example.org n'est pas une boîte Microsoft 365 qui peut envoyer.", 1},
        {"a stored draft stays", QStringLiteral("absent@contoso.test"), "n3", true, "",
         "Fenêtre de rédaction non ouverte : absent@contoso.test n'est pas une boîte Microsoft 365 qui peut envoyer.",
         0},
    };
    for (const TCase &c : cases) {
        // Dialogs are counted before each case, so only that case's dialogs are checked.
        const size_t asked = Dialogs.Asked().size();
        LogLines.clear();
        TGraphComposeArgs a = GraphArgs(c.DraftId);
        a.UserEmail = c.Email;
        a.ResumeExistingDraft = c.Resume;
        // An OK answer is queued only when a notice is expected.
        if (!c.Notice.isEmpty())
            Dialogs.AnswerResult(mrOk);
        EXPECT_EQ(Open(a), nullptr) << c.Name;
        EXPECT_EQ(Dialogs.Asked().size(), asked + (c.Notice.isEmpty() ? 0 : 1)) << c.Name;
        if (!c.Notice.isEmpty()) {
            EXPECT_EQ(Dialogs.Asked().back().Text, c.Notice) << c.Name;
        }
        EXPECT_EQ(LogLines, c.Log.isEmpty() ? QStringList() : QStringList{c.Log}) << c.Name;
        EXPECT_EQ(DraftDeletes(c.DraftId), c.Deletes) << c.Name;
    }
    // An IMAP account that may not send: the notice, no window.
    Dialogs.AnswerResult(mrOk);
    // The IMAP account that may not send gets the same forbidden notice, and no window is
    // registered.
    EXPECT_EQ(Open(ImapArgs(Imap)), nullptr);
    EXPECT_EQ(Dialogs.Asked().back().Text, forbidden);
    EXPECT_TRUE(GetOpenWindows().isEmpty());
}

TEST_F(ComposeWindowTest, ClosingDeletesWhatTheWindowMadeAndKeepsWhatMustSurvive)
{
    // state: "new", "resumed", "saved" or "sent" (both keep the draft, as
    // saving and a successful send do).
    struct TCase
    {
        const char *State;
        TComposeKind Kind;
        int ServerDeletes;
    };
    // Only a new Microsoft 365 window deletes its server draft on close. Every resumed, saved or
    // sent window, and every IMAP or JMAP window, leaves the server draft alone.
    const TCase cases[] = {
        {"new", TComposeKind::Graph, 1},   {"resumed", TComposeKind::Graph, 0}, {"saved", TComposeKind::Graph, 0},
        {"sent", TComposeKind::Graph, 0},  {"new", TComposeKind::Imap, 0},      {"resumed", TComposeKind::Imap, 0},
        {"sent", TComposeKind::Imap, 0},   {"new", TComposeKind::Jmap, 0},      {"resumed", TComposeKind::Jmap, 0},
        {"saved", TComposeKind::Jmap, 0},  {"sent", TComposeKind::Jmap, 0},
    };
    int n = 0;
    for (const TCase &c : cases) {
        // The label is the state plus the numeric kind, used in failure output.
        const QString what = QStringLiteral("%1 %2").arg(QLatin1String(c.State)).arg(int(c.Kind));
        const bool resumed = QLatin1String(c.State) == QLatin1String("resumed");
        TfrmCompose *w = nullptr;
        const QString draft = QStringLiteral("close-%1").arg(++n);
        if (c.Kind == TComposeKind::Graph) {
            TGraphComposeArgs a = GraphArgs(draft);
            a.ResumeExistingDraft = resumed;
            w = Open(a);
        } else {
            TImapComposeArgs a = ImapArgs(c.Kind == TComposeKind::Jmap ? Jmap : Imap);
            a.ResumeDraft = resumed;
            // Only resumed IMAP and JMAP windows are given a server draft id.
            a.ServerDraftId = resumed ? draft : QString();
            w = Open(a);
        }
        ASSERT_NE(w, nullptr) << what.toStdString();
        // Saved and sent are both modelled as keeping the draft.
        if (QLatin1String(c.State) == QLatin1String("saved") || QLatin1String(c.State) == QLatin1String("sent"))
            w->SetKeepDraft(true);
        // What the autosave would have written.
        const QString file = w->LocalDraftFilePath();
        ASSERT_FALSE(file.isEmpty()) << what.toStdString();
        // The file must exist before closing, so the check afterwards shows that the close removed
        // it.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("{}");
        out.close();
        QPointer<TfrmCompose> guard(w);
        // close() returns true and the window is deleted later, so the test waits for the guard to
        // become null.
        EXPECT_TRUE(w->close()) << what.toStdString();
        EXPECT_TRUE(WaitFor([&] { return guard.isNull(); })) << what.toStdString();
        EXPECT_FALSE(QFile::exists(file)) << what.toStdString();
        EXPECT_EQ(DraftDeletes(draft), c.ServerDeletes) << what.toStdString();
    }
    EXPECT_TRUE(GetOpenWindows().isEmpty());
}

// Without this, a new Microsoft 365 window would delete its draft on close, as in the previous
// test. With its accounts gone, it must make no call at all.
TEST_F(ComposeWindowTest, ClosingAfterTheAccountsWentAwayCallsNoClient)
{
    TfrmCompose *w = Open(GraphArgs(QStringLiteral("gone-1")));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GraphClient(), Graph->Client.get());
    // The main window rebuilt its accounts (or is gone): the client was freed.
    Mailboxes.clear();
    // Both lookups go through the current mailbox list, so they return null once the list is
    // cleared.
    EXPECT_EQ(w->GraphClient(), nullptr);
    EXPECT_EQ(w->AccountEntry(), nullptr);
    EXPECT_TRUE(w->close());
    EXPECT_EQ(DraftDeletes(QStringLiteral("gone-1")), 0);
}

TEST_F(ComposeWindowTest, AWindowWhoseMessageIsOnItsWayCannotClose)
{
    TfrmCompose *w = Open(GraphArgs(QStringLiteral("busy-1")));
    ASSERT_NE(w, nullptr);
    w->setWindowTitle(QStringLiteral("Repondre"));
    Activate(*w);
    // The attach button's state is remembered, so the test can check it is restored once sending
    // ends.
    const bool attachEnabled = w->btnAttach->isEnabled();
    w->SetSendingState(true);
    EXPECT_TRUE(w->Sending());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Envoi en cours... - Repondre"));
    EXPECT_FALSE(w->pnlHeader->isEnabled());
    EXPECT_FALSE(w->btnCancel->isEnabled());
    // Setting the state it already has does not add the prefix a second time.
    w->SetSendingState(true); // no change
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Envoi en cours... - Repondre"));

    // While sending, both close() and Escape are refused, and the draft is not deleted.
    EXPECT_FALSE(w->close());
    QTest::keyClick(w, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(IsOpen(w));
    EXPECT_EQ(DraftDeletes(QStringLiteral("busy-1")), 0);

    // Clearing the state restores the title and re-enables the header and Cancel.
    w->SetSendingState(false);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Repondre"));
    EXPECT_TRUE(w->pnlHeader->isEnabled());
    EXPECT_TRUE(w->btnCancel->isEnabled());
    EXPECT_EQ(w->btnAttach->isEnabled(), attachEnabled);
    // "Annuler" closes under the closing rules.
    QPointer<TfrmCompose> guard(w);
    // Cancel now closes the window as a new Microsoft 365 one, so its draft is deleted once.
    w->btnCancel->click();
    EXPECT_TRUE(WaitFor([&] { return guard.isNull(); }));
    EXPECT_EQ(DraftDeletes(QStringLiteral("busy-1")), 1);
}

TEST_F(ComposeWindowTest, EscapeNeverThrowsTheMessageAway)
{
    // The first pass opens a Microsoft 365 window on esc-1, the second an IMAP window.
    for (const bool graph : {true, false}) {
        QPointer<TfrmCompose> w = graph ? Open(GraphArgs(QStringLiteral("esc-1"))) : Open(ImapArgs(Imap));
        ASSERT_TRUE(w);
        Activate(*w);
        w->edtSubject->setText(QStringLiteral("Compte rendu"));
        w->edtTo->setText(QStringLiteral("eric@example.org"));
        // On the window, and from the fields that leave Escape to it.
        QTest::keyClick(w.data(), Qt::Key_Escape);
        QTest::keyClick(w->edtSubject, Qt::Key_Escape);
        QTest::keyClick(w->cboSignature, Qt::Key_Escape);
        QCoreApplication::processEvents();
        ASSERT_TRUE(w) << graph;
        EXPECT_TRUE(w->isVisible()) << graph;
        EXPECT_TRUE(IsOpen(w)) << graph;
        EXPECT_EQ(w->edtSubject->text(), QStringLiteral("Compte rendu"));
        // The count for esc-1 accumulates: it is 0 while the Microsoft 365 window is open, then 1
        // after its close. The IMAP pass never touches esc-1, so it stays 1.
        EXPECT_EQ(DraftDeletes(QStringLiteral("esc-1")), graph ? 0 : 1);
        // The close box keeps closing.
        EXPECT_TRUE(w->close());
        EXPECT_TRUE(WaitFor([&] { return w.isNull(); }));
    }
    EXPECT_EQ(DraftDeletes(QStringLiteral("esc-1")), 1);
}

TEST_F(ComposeWindowTest, ClosingWhileThePageIsReadLeavesNoHourglass)
{
    // What waits for the editor's page under the hourglass.
    enum class TWhat { GraphSend, ImapSend, GraphSave, SenderChange };
    struct TCase
    {
        const char *Name;
        TWhat What;
    };
    const TCase cases[] = {{"send (Microsoft 365)", TWhat::GraphSend},
                           {"send (IMAP)", TWhat::ImapSend},
                           {"save", TWhat::GraphSave},
                           {"sender change", TWhat::SenderChange}};
    for (const TCase &c : cases) {
        // Each case gets its own draft id, wait-0 to wait-3.
        const QString draft = QStringLiteral("wait-%1").arg(int(c.What));
        QPointer<TfrmCompose> w = c.What == TWhat::ImapSend ? Open(ImapArgs(Imap)) : Open(GraphArgs(draft));
        ASSERT_TRUE(w) << c.Name;
        // The editor host must be ready, within two minutes, before the action that waits on its
        // page.
        ASSERT_TRUE(WaitFor([&] { return w->EditorHost() && w->EditorHost()->Ready(); }, 120000)) << c.Name;
        w->edtSubject->setText(QStringLiteral("Devis"));
        w->edtTo->setText(QStringLiteral("eric@example.org"));
        switch (c.What) {
        case TWhat::GraphSend:
        case TWhat::ImapSend:
            w->btnSend->click();
            break;
        case TWhat::GraphSave:
            w->btnSaveDraftClick();
            break;
        case TWhat::SenderChange:
            // Selects the kOtherBox line, then runs the sender-change handler directly.
            w->cboFrom->setCurrentIndex(FindFromIndex(w->FromLineList(), kOtherBox, QString()));
            w->cboFromChange();
            break;
        }
        // Each action waits for the page under an override cursor.
        EXPECT_NE(QApplication::overrideCursor(), nullptr) << c.Name;
        // Closed before the page answers: the hourglass goes with the window.
        EXPECT_TRUE(w->close()) << c.Name;
        // Closing removes the cursor at once, without waiting for the page.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << c.Name;
        EXPECT_TRUE(WaitFor([&] { return w.isNull(); })) << c.Name;
        QTest::qWait(200); // the page's late answer, if any, finds no window
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << c.Name;
        // Any cursor left over is restored, so a failed case does not carry its cursor into the
        // next.
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    }
    // Nothing was sent, saved or moved for the windows that went.
    EXPECT_TRUE(Jobs.isEmpty());
    EXPECT_TRUE(Graph->Requests(QStringLiteral("PATCH"), QString()).isEmpty());
    EXPECT_TRUE(Graph->Requests(QStringLiteral("POST"), QStringLiteral("/messages")).isEmpty());
}

TEST_F(ComposeWindowTest, AtTheSessionsEndAWindowLeavesItsServerDraft)
{
    TfrmCompose *w = Open(GraphArgs(QStringLiteral("snap-1")));
    ASSERT_NE(w, nullptr);
    // Removes the window from the registry without deleting its server draft.
    w->DiscardAtExit();
    EXPECT_FALSE(IsOpen(w));
    // Freed at the end of the session: the server draft is left for the next one.
    EXPECT_EQ(DraftDeletes(QStringLiteral("snap-1")), 0);
}

TEST_F(ComposeWindowTest, TheThreeWayQuestionNamesItsButtons)
{
    // An answer is queued before each question.
    Dialogs.AnswerResult(mrNo);
    EXPECT_EQ(TfrmCompose::AskYesNoCancel(QStringLiteral("Joindre ?")), mrNo);
    Dialogs.AnswerResult(mrYes);
    EXPECT_EQ(TfrmCompose::AskYesNoCancel(QStringLiteral("Lien ?"), QStringLiteral("Lien"), QString(),
                                          QStringLiteral("Abandonner")),
              mrYes);
    ASSERT_EQ(Dialogs.Asked().size(), 2u);
    // With no labels given, the buttons read Oui, Non and Annuler. In the second question the
    // empty middle label keeps Non.
    EXPECT_EQ(Dialogs.Asked()[0].Extra, (QStringList{"Oui", "Non", "Annuler"}));
    EXPECT_EQ(Dialogs.Asked()[1].Extra, (QStringList{"Lien", "Non", "Abandonner"}));
    EXPECT_EQ(Dialogs.Asked()[1].DlgType, mtConfirmation);
}
