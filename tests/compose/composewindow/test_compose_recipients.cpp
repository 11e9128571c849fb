// The recipient rows as a user drives them: typed separators and pasted
// lists become chips, Enter commits and never sends, Backspace takes the
// last chip back, a chip's mark removes it, a group name expands; the
// suggestions show the local matches at once and the slower ones when they
// come, dropping an answer that a newer search or a closed window left
// behind.

#include "ComposeWindowFixture.h"
#include "uCollectedContacts.h"
#include "uComposeRecipientsLogic.h"
#include "uContactsStore.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

using namespace composetest;

namespace {

QStringList Emails(const TfrmCompose &AWindow, int ARow)
{
    QStringList out;
    for (const TRecipientChip &c : AWindow.Chips(ARow))
        out << c.Email;
    return out;
}

QStringList PopupLines(const TfrmCompose &AWindow)
{
    QStringList out;
    if (!AWindow.lbAutocomplete->isVisible())
        return out;
    for (int i = 0; i < AWindow.lbAutocomplete->count(); ++i)
        out << AWindow.lbAutocomplete->item(i)->text();
    return out;
}

// The search after the last change (its 350 ms wait is cut short).
void FireSearch(TfrmCompose &AWindow)
{
    ASSERT_TRUE(AWindow.tmrAutocomplete->isActive());
    ASSERT_TRUE(WaitFor([&] { return !AWindow.tmrAutocomplete->isActive(); }));
    QCoreApplication::processEvents();
}

// Puts the focus in a widget as a click would, once the previous
// widget's leaving was handled.
void Focus(QWidget *AWidget)
{
    AWidget->setFocus();
    EXPECT_TRUE(WaitFor([&] { return AWidget->hasFocus(); }));
    QCoreApplication::processEvents();
}

class ComposeRecipientsTest : public ComposeWindowTest
{
protected:
    TfrmCompose &OpenActive(const TGraphComposeArgs &AArgs)
    {
        TfrmCompose *w = Open(AArgs);
        EXPECT_NE(w, nullptr);
        w->tmrAutocomplete->setInterval(0);
        Activate(*w);
        return *w;
    }
};

} // namespace

TEST_F(ComposeRecipientsTest, SeparatorsAndPastedListsMakeChips)
{
    TfrmCompose &w = OpenActive(GraphArgs());
    Focus(w.edtTo);
    QTest::keyClicks(w.edtTo, QStringLiteral("a@b.fr;"));
    EXPECT_EQ(Emails(w, 0), QStringList{"a@b.fr"});
    EXPECT_TRUE(w.edtTo->text().isEmpty());
    QTest::keyClicks(w.edtTo, QStringLiteral("  c@d.fr ,"));
    EXPECT_EQ(Emails(w, 0), (QStringList{"a@b.fr", "c@d.fr"}));
    // A comma or semicolon alone commits nothing.
    QTest::keyClicks(w.edtTo, QStringLiteral(";"));
    EXPECT_EQ(Emails(w, 0).size(), 2);

    // Pasted text: every finished piece, the rest stays with the caret at its end.
    Focus(w.edtCc);
    w.edtCc->insert(QStringLiteral("a@x.fr;b@y.fr,par"));
    EXPECT_EQ(Emails(w, 1), (QStringList{"a@x.fr", "b@y.fr"}));
    EXPECT_EQ(w.edtCc->text(), QStringLiteral("par"));
    EXPECT_EQ(w.edtCc->cursorPosition(), 3);
    // Text not made a chip still counts as a recipient.
    EXPECT_EQ(w.RecipientAddresses(1), (QStringList{"a@x.fr", "b@y.fr", "par"}));
}

TEST_F(ComposeRecipientsTest, EnterCommitsAndNeverSendsBackspaceTakesTheLastChipBack)
{
    TfrmCompose &w = OpenActive(GraphArgs());
    int sends = 0;
    ASSERT_TRUE(WaitFor([&] { return w.BodyLoaded(); }, 120000)); // "Envoyer" comes on then
    QObject::connect(w.btnSend, &QPushButton::clicked, [&] { ++sends; });

    Focus(w.edtTo);
    ASSERT_TRUE(WaitFor([&] { return w.edtTo->hasFocus(); }));
    QTest::keyClicks(w.edtTo, QStringLiteral("Sans arobase"));
    QTest::keyClick(w.edtTo, Qt::Key_Return);
    QTest::keyClick(w.edtTo, Qt::Key_Enter);
    QTest::keyClick(w.edtTo, Qt::Key_Return); // empty: nothing
    EXPECT_EQ(Emails(w, 0), QStringList{"Sans arobase"});
    EXPECT_EQ(sends, 0);
    EXPECT_FALSE(w.btnSend->isDefault());

    // Backspace in the empty edit removes the last chip; without chips, nothing.
    QTest::keyClicks(w.edtTo, QStringLiteral("b@x.fr"));
    QTest::keyClick(w.edtTo, Qt::Key_Return);
    QTest::keyClick(w.edtTo, Qt::Key_Backspace);
    EXPECT_EQ(Emails(w, 0), QStringList{"Sans arobase"});
    QTest::keyClicks(w.edtTo, QStringLiteral("xy"));
    QTest::keyClick(w.edtTo, Qt::Key_Home);
    QTest::keyClick(w.edtTo, Qt::Key_Backspace); // text left: no chip goes
    EXPECT_EQ(Emails(w, 0).size(), 1);
    w.edtTo->clear();
    QTest::keyClick(w.edtTo, Qt::Key_Backspace);
    QTest::keyClick(w.edtTo, Qt::Key_Backspace);
    EXPECT_TRUE(w.Chips(0).isEmpty());

    // Elsewhere in the window Enter is the send button's again.
    Focus(w.edtSubject);
    ASSERT_TRUE(WaitFor([&] { return w.btnSend->isDefault(); }));
    Dialogs.AnswerResult(mrOk); // the send itself refuses: no recipient left
    QTest::keyClick(w.edtSubject, Qt::Key_Return);
    EXPECT_EQ(sends, 1);
    EXPECT_EQ(Dialogs.Messages().value(0), QStringLiteral("Indique au moins un destinataire."));
}

TEST_F(ComposeRecipientsTest, AChipsMarkRemovesItAndGroupNamesExpand)
{
    TGraphComposeArgs a = GraphArgs();
    a.ToText = QStringLiteral("un@x.fr; deux@x.fr; trois@x.fr");
    TfrmCompose &w = OpenActive(a);
    QList<QLabel *> marks;
    for (QLabel *l : w.pnlToChips->findChildren<QLabel *>(QStringLiteral("chipRemove")))
        marks << l;
    ASSERT_EQ(marks.size(), 3);
    EXPECT_EQ(marks[1]->toolTip(), QStringLiteral("Retirer deux@x.fr"));
    QTest::mouseClick(marks[1], Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return w.Chips(0).size() == 2; }));
    EXPECT_EQ(Emails(w, 0), (QStringList{"un@x.fr", "trois@x.fr"}));

    // The mailbox's groups, once cached: a group's exact name in any case
    // expands into its members, skipping those the row has.
    ContactGroupCache().Refresh(kBox, [] {
        return QList<TEwsDistList>{{"g1", "k1", "Équipe Compta", {{"Un", "UN@x.fr"}, {"Quatre", "quatre@x.fr"}}}};
    });
    Focus(w.edtTo);
    w.edtTo->insert(QStringLiteral("équipe COMPTA"));
    QTest::keyClick(w.edtTo, Qt::Key_Return);
    EXPECT_EQ(Emails(w, 0), (QStringList{"un@x.fr", "trois@x.fr", "quatre@x.fr"}));
    EXPECT_EQ(w.Chips(0).last().DisplayText, QStringLiteral("Quatre"));
    // A name of no group is a chip of that text.
    w.edtTo->insert(QStringLiteral("Équipe"));
    QTest::keyClick(w.edtTo, Qt::Key_Return);
    EXPECT_EQ(Emails(w, 0).last(), QStringLiteral("Équipe"));
}

TEST_F(ComposeRecipientsTest, LocalMatchesShowAtOnceAndTheSlowerOnesJoinThem)
{
    RecordCollectedAddress(QStringLiteral("Abel Martin"), QStringLiteral("abel@x.fr"));
    RecordCollectedAddress(QString(), QStringLiteral("zabeth@x.fr"));
    RecordCollectedAddress(QString(), QStringLiteral("zabeth@x.fr"));
    InsertContactRow(kBox, QStringLiteral("c1"), QStringLiteral("Abel Martin"), QStringLiteral("abel@x.fr"),
                     QString(), QString(), QString());
    Web->On(QStringLiteral("GET"), QStringLiteral("/graph/v1.0/users/alice@contoso.test/people"),
            [](const TFixtureRequest &) {
                return TFixtureResponse::Json(200, R"({"value":[
                    {"displayName":"Abel M.","scoredEmailAddresses":[{"address":"ABEL@x.fr"}]},
                    {"displayName":"Abby","scoredEmailAddresses":[{"address":"abby@x.fr"}]}]})");
            });
    TfrmCompose &w = OpenActive(GraphArgs());
    Focus(w.edtTo);

    // One character: no search.
    QTest::keyClicks(w.edtTo, QStringLiteral("a"));
    FireSearch(w);
    EXPECT_TRUE(PopupLines(w).isEmpty());
    EXPECT_TRUE(Jobs.isEmpty());

    QTest::keyClicks(w.edtTo, QStringLiteral("b"));
    FireSearch(w);
    // At once: collected addresses (most used first), then the contacts
    // cache; the same person twice.
    EXPECT_EQ(PopupLines(w), (QStringList{"zabeth@x.fr <zabeth@x.fr>", "Abel Martin <abel@x.fr>",
                                          "Abel Martin <abel@x.fr>"}));
    ASSERT_EQ(Jobs.size(), 1);
    RunJob(0);
    // With the people search's answer: each address once.
    EXPECT_EQ(PopupLines(w), (QStringList{"zabeth@x.fr <zabeth@x.fr>", "Abel Martin <abel@x.fr>", "Abby <abby@x.fr>"}));
    const auto people = Graph->Requests(QStringLiteral("GET"), QStringLiteral("/people"));
    ASSERT_EQ(people.size(), 1);
    EXPECT_TRUE(people[0].Target.contains("%24top=8") || people[0].Target.contains("$top=8")) << people[0].Target.constData();

    // Down goes into the list, Enter takes the person as a chip.
    QTest::keyClick(w.edtTo, Qt::Key_Down);
    EXPECT_EQ(w.lbAutocomplete->currentRow(), 0);
    QTest::keyClick(w.lbAutocomplete, Qt::Key_Down);
    QTest::keyClick(w.lbAutocomplete, Qt::Key_Return);
    EXPECT_EQ(w.Chips(0), (TRecipientChips{{"Abel Martin", "abel@x.fr"}}));
    EXPECT_FALSE(w.lbAutocomplete->isVisible());
    EXPECT_TRUE(w.edtTo->text().isEmpty());
    EXPECT_TRUE(WaitFor([&] { return w.edtTo->hasFocus(); }));
}

TEST_F(ComposeRecipientsTest, AGroupSuggestionExpandsAndEscapeHidesTheList)
{
    ContactGroupCache().Refresh(kBox, [] {
        return QList<TEwsDistList>{{"g1", "k1", "Direction", {{"Dir", "dir@x.fr"}, {"Adj", "adj@x.fr"}}}};
    });
    TfrmCompose &w = OpenActive(GraphArgs());
    Focus(w.edtBcc);
    QTest::keyClicks(w.edtBcc, QStringLiteral("dire"));
    FireSearch(w);
    EXPECT_EQ(PopupLines(w), QStringList{"[GROUPE] Direction (2 membre(s))"});
    QTest::keyClick(w.edtBcc, Qt::Key_Escape);
    EXPECT_FALSE(w.lbAutocomplete->isVisible());
    EXPECT_TRUE(w.isVisible()); // Escape hid the list, it did not close the window

    QTest::keyClicks(w.edtBcc, QStringLiteral("c"));
    FireSearch(w);
    w.lbAutocomplete->setCurrentRow(0);
    QTest::mouseClick(w.lbAutocomplete->viewport(), Qt::LeftButton, {},
                      w.lbAutocomplete->visualItemRect(w.lbAutocomplete->item(0)).center());
    EXPECT_EQ(Emails(w, 2), (QStringList{"dir@x.fr", "adj@x.fr"}));
    EXPECT_TRUE(w.edtBcc->text().isEmpty());
}

TEST_F(ComposeRecipientsTest, AnAnswerLeftBehindByANewerSearchOrAClosedWindowIsDropped)
{
    RecordCollectedAddress(QString(), QStringLiteral("abel@x.fr"));
    RecordCollectedAddress(QString(), QStringLiteral("abeline@x.fr"));
    TImapComposeArgs a = ImapArgs(Imap);
    TfrmCompose *w = Open(a);
    ASSERT_NE(w, nullptr);
    w->tmrAutocomplete->setInterval(0);
    Activate(*w);
    Focus(w->edtTo);
    QTest::keyClicks(w->edtTo, QStringLiteral("ab"));
    FireSearch(*w);
    QTest::keyClicks(w->edtTo, QStringLiteral("eli"));
    FireSearch(*w);
    EXPECT_EQ(PopupLines(*w), QStringList{"abeline@x.fr <abeline@x.fr>"});
    ASSERT_EQ(Jobs.size(), 2);
    // The first search's answer comes last: it changes nothing.
    RunJob(0);
    EXPECT_EQ(PopupLines(*w), QStringList{"abeline@x.fr <abeline@x.fr>"});
    // An IMAP window has no people search and no groups.
    EXPECT_TRUE(Graph->Requests(QStringLiteral("GET"), QStringLiteral("/people")).isEmpty());

    // A search whose window closes before its answer comes.
    QTest::keyClicks(w->edtTo, QStringLiteral("n"));
    FireSearch(*w);
    ASSERT_EQ(Jobs.size(), 3);
    QPointer<TfrmCompose> guard(w);
    w->close();
    ASSERT_TRUE(WaitFor([&] { return guard.isNull(); }));
    RunJob(1);
    RunJob(2);
    QCoreApplication::processEvents();
}

TEST_F(ComposeRecipientsTest, EnteringARecipientEditFetchesTheMailboxsGroupsOncePerWait)
{
    EwsForGroups();
    TfrmCompose &w = OpenActive(GraphArgs());
    Focus(w.edtTo);
    ASSERT_TRUE(WaitFor([&] { return !Jobs.isEmpty(); }));
    RunJob(0);
    EXPECT_EQ(GroupCalls(), 1);
    EXPECT_EQ(ContactGroupCache().Groups(kBox).size(), 1);
    // Entering another edit within the wait fetches nothing.
    Focus(w.edtCc);
    ASSERT_TRUE(WaitFor([&] { return Jobs.size() == 2; }));
    RunJob(1);
    EXPECT_EQ(GroupCalls(), 1);
}

TEST_F(ComposeRecipientsTest, RecipientsOfASentMessageBecomeCollectedAddresses)
{
    TGraphComposeArgs a = GraphArgs();
    a.ToText = QStringLiteral("bob@x.fr");
    TfrmCompose &w = OpenActive(a);
    Focus(w.edtTo);
    w.edtCc->insert(QStringLiteral("cc@x.fr"));
    ContactGroupCache().Refresh(kBox, [] { return QList<TEwsDistList>{{"g", "k", "Duo", {{"Dana D.", "dana@x.fr"}}}}; });
    QTest::keyClicks(w.edtBcc, QStringLiteral("duo"));
    QTest::keyClick(w.edtBcc, Qt::Key_Return);
    w.RecordRecipientsAsCollected();
    const QList<TCollectedContactInfo> all = ListCollectedContacts();
    QStringList got;
    for (const TCollectedContactInfo &i : all)
        got << i.Name + QLatin1Char('|') + i.Email;
    EXPECT_EQ(got, (QStringList{"|bob@x.fr", "|cc@x.fr", "Dana D.|dana@x.fr"}));
}
