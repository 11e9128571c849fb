// The contact window, the contact-group window and the account choice of a
// move, driven as the user would (offscreen), against the fixtures of each
// kind of account, with the questions answered from a script.
#include "ContactsPeers.h"
#include "ModalAction.h"
#include "ProfileTest.h"
#include "QtTestApp.h"
#include "ScriptedDialogs.h"
#include "uContactEdit.h"
#include "uContactGroupEdit.h"
#include "uContactsStore.h"
#include "uPickMailbox.h"
#include "uWindowRegistry.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QtTest/QTest>

TOLV_QT_TEST_APPLICATION();

// Lets failing expectations print QString values as quoted text instead of raw bytes.
static void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

TJson J(const char *text)
{
    return TJson::parse(text);
}

class ContactDialogsTest : public ProfileTest
{
protected:
    // The profile comes first, then the contacts cache is emptied and the fixtures are rebuilt.
    // Ids and counters therefore restart in each test: the first Graph create is "g1" and the
    // first list is "DL1".
    void SetUp() override
    {
        ProfileTest::SetUp();
        ResetContactsTable();
        Peers = std::make_unique<TContactsPeers>();
        // Notices are acknowledged; questions are answered by each test.
        Dialogs.AnswerAllWith(mrOk);
    }
    void TearDown() override
    {
        // Deletes every registered window still open, then flushes deferred deletes so windows
        // closed during the test are freed before the fixtures go. It also checks that no override
        // cursor was left set and that the EWS server recorded no protocol violations.
        for (const TOpenWindowInfo &info : GetOpenWindows())
            delete info.Form;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(Peers->Ews.Violations().isEmpty()) << Peers->Ews.Violations().join('\n').toStdString();
        Peers.reset();
        ProfileTest::TearDown();
    }
    // Each successful write calls this, and tests compare Saved with the number of writes they
    // expect.
    TContactSavedEvent Counter()
    {
        return [this] { ++Saved; };
    }
    // True once the window was closed and freed.
    static bool Gone(const QPointer<QWidget> &AWindow)
    {
        // A closed window is freed by a posted DeferredDelete event, so pending ones are delivered
        // before the pointer is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return AWindow.isNull();
    }
    static QStringList Rows(const TMailboxEntry *AEntry)
    {
        QStringList out;
        for (const TContactRow &r : GetContactsForMailbox(AEntry->Email))
            out << QStringList{r.ContactId, r.DisplayName, r.Emails, r.Phone}.join('|');
        return out;
    }
    static QStringList Lines(const QListWidget *AList)
    {
        QStringList out;
        for (int i = 0; i < AList->count(); ++i)
            out << AList->item(i)->text();
        return out;
    }
    static void Fill(TfrmContactEdit *AForm, const QString &AName, const QString &AEmail, const QString &APhone)
    {
        AForm->edtDisplayName->setText(AName);
        AForm->edtEmail->setText(AEmail);
        AForm->edtPhone->setText(APhone);
    }

    // Answers the messages shown and records each one, so Asked().size() before and after an
    // action shows whether a dialog appeared.
    TScriptedDialogs Dialogs;
    std::unique_ptr<TContactsPeers> Peers;
    int Saved = 0;
};

} // namespace

TEST_F(ContactDialogsTest, CreateAndEditWindowsShowTheirAccountAndContact)
{
    TContactsPeers &p = *Peers;
    TfrmContactEdit *create = TfrmContactEdit::ShowForCreate(p.Accounts, p.JmapBox, Counter());
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create->windowTitle(), "Nouveau contact");
    // All four accounts are offered when creating, including the IMAP one.
    EXPECT_EQ(create->cboMailbox->count(), 4);
    EXPECT_EQ(create->cboMailbox->currentText(), p.JmapBox->DisplayLabel);
    EXPECT_FALSE(create->btnDelete->isVisible());
    EXPECT_FALSE(create->btnMove->isVisible());
    EXPECT_EQ(create->btnSave->text(), "Créer");
    EXPECT_TRUE(create->btnSave->isDefault());

    const TContactRow row{"g7", "Léa Roy", " lea@x.fr ; roy@y.fr", "06 11; 01 22"};
    TfrmContactEdit *edit = TfrmContactEdit::ShowForEdit(p.GraphBox, row, p.Accounts, Counter());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->windowTitle(), "Modifier le contact");
    EXPECT_FALSE(edit->cboMailbox->isEnabled());
    EXPECT_EQ(edit->cboMailbox->currentText(), p.GraphBox->DisplayLabel);
    EXPECT_EQ(edit->edtDisplayName->text(), "Léa Roy");
    EXPECT_EQ(edit->edtEmail->text(), "lea@x.fr");
    EXPECT_EQ(edit->edtPhone->text(), "06 11; 01 22");
    EXPECT_TRUE(edit->btnDelete->isVisible());
    EXPECT_TRUE(edit->btnMove->isVisible());
    EXPECT_EQ(GetOpenWindows().size(), 2);

    // A missing account or an empty contact id opens no window.
    EXPECT_EQ(TfrmContactEdit::ShowForEdit(nullptr, row, p.Accounts, {}), nullptr);
    EXPECT_EQ(TfrmContactEdit::ShowForEdit(p.GraphBox, TContactRow{"", "x", "x@x.fr", ""}, p.Accounts, {}), nullptr);
    // A single account: nowhere to move to.
    std::vector<std::unique_ptr<TMailboxEntry>> one;
    TfrmContactEdit *alone = TfrmContactEdit::ShowForEdit(p.GraphBox, row, one, {});
    EXPECT_FALSE(alone->btnMove->isVisible());
}

TEST_F(ContactDialogsTest, SavingAnAddressAnotherContactUsesAsksFirst)
{
    TContactsPeers &p = *Peers;
    UpsertContactRow(p.GraphBox->Email, "g1", "Ana", "ana@x.fr", "", "", "");
    UpsertContactRow(p.GraphBox->Email, "g2", "Bob", "bob@x.fr; ana2@x.fr", "", "", "");
    UpsertContactRow(p.JmapBox->Email, "card9", "Zoé", "zoe@x.fr", "", "", "");
    p.AddGraphContact("g1", J(R"({"id": "g1", "displayName": "Ana"})"));
    const QString question = QStringLiteral("Un autre contact utilise déjà l'adresse \"ANA2@x.fr\" (\"Bob\").\r\n\r\n"
                                            "Voulez-vous quand même enregistrer ce contact ?");
    struct TCase
    {
        const char *Name;
        bool Edit;
        QString Address;
        int Answer; // 0: no question expected
        QStringList Writes;
    };
    // The contact's own address and an address from another account raise no question. Another
    // contact's second address does: No writes nothing and keeps the window, Yes creates the
    // contact.
    const TCase cases[] = {
        {"the contact's own address", true, "ANA@X.FR", 0, {"PATCH"}},
        {"another account's address", false, "zoe@x.fr", 0, {"POST"}},
        {"another contact's second address, answered No", false, "ANA2@x.fr", mrNo, {}},
        {"the same, answered Yes", false, "ANA2@x.fr", mrYes, {"POST"}},
    };
    for (const TCase &c : cases) {
        // Clears the recorded requests so that each case counts only its own writes.
        Peers->GraphWeb.ClearRequests();
        const size_t asked = Dialogs.Asked().size();
        TfrmContactEdit *form = c.Edit ? TfrmContactEdit::ShowForEdit(p.GraphBox, {"g1", "Ana", "ana@x.fr", ""},
                                                                       p.Accounts, Counter())
                                       : TfrmContactEdit::ShowForCreate(p.Accounts, p.GraphBox, Counter());
        QPointer<QWidget> window(form);
        Fill(form, "Nom", c.Address, "");
        // An answer is queued only when a question is expected; otherwise the default answer set
        // in SetUp applies.
        if (c.Answer)
            Dialogs.AnswerResult(c.Answer);
        form->btnSave->click();
        QStringList writes;
        for (const TFixtureRequest &r : Peers->GraphWeb.Requests())
            if (r.Path.contains("/contacts"))
                writes << r.Method;
        EXPECT_EQ(writes, c.Writes) << c.Name;
        ASSERT_EQ(Dialogs.Asked().size(), asked + (c.Answer ? 1 : 0)) << c.Name;
        if (c.Answer) {
            EXPECT_EQ(Dialogs.Asked().back().Text, question) << c.Name;
            EXPECT_EQ(Dialogs.Asked().back().DlgType, mtWarning) << c.Name;
        }
        // The window is freed only when something was written; delete on a cleared QPointer does
        // nothing.
        EXPECT_EQ(Gone(window), !c.Writes.isEmpty()) << c.Name;
        delete window.data();
    }
    // Three of the four cases wrote, so the callback ran three times.
    EXPECT_EQ(Saved, 3);
}

TEST_F(ContactDialogsTest, MissingInputIsAskedForBeforeAnyServer)
{
    TContactsPeers &p = *Peers;
    TfrmContactEdit *form = TfrmContactEdit::ShowForCreate(p.Accounts, p.GraphBox, Counter());
    struct TCase
    {
        QString Name, Email;
        QString Message;
        QLineEdit *Focus;
    };
    // A name or address made only of spaces counts as missing. Focus then goes back to that field,
    // and the window stays open without any request being sent.
    const TCase cases[] = {
        {"  ", "a@x.fr", "Le nom est obligatoire.", form->edtDisplayName},
        {"Ana", " ", "L'adresse email est obligatoire.", form->edtEmail},
    };
    for (const TCase &c : cases) {
        Fill(form, c.Name, c.Email, "");
        form->btnSave->click();
        EXPECT_EQ(Dialogs.Asked().back().Text, c.Message);
        EXPECT_EQ(Dialogs.Asked().back().DlgType, mtError);
        EXPECT_EQ(form->focusWidget(), c.Focus) << c.Message.toStdString();
    }
    EXPECT_TRUE(Peers->GraphWeb.Requests().isEmpty());
    EXPECT_TRUE(form->isVisible());
}

TEST_F(ContactDialogsTest, ServerErrorsKeepTheWindowWithTheirPrefix)
{
    TContactsPeers &p = *Peers;
    struct TCase
    {
        const char *Name;
        TMailboxEntry *Account;
        QString Refusal;
        QString Message;
    };
    const TCase cases[] = {
        {"IMAP account", p.ImapBox, "",
         "Erreur enregistrement contact : Ce type de compte n'a pas de contacts dans l'application "
         "(Microsoft ou JMAP seulement)."},
        {"Graph refuses", p.GraphBox, "ErrorAccessDenied",
         "Erreur enregistrement contact : [HTTP 400] ErrorAccessDenied : refus"},
    };
    for (const TCase &c : cases) {
        // In the first case the refusal is "", which GraphAnswer ignores. This clears any earlier
        // refusal, and the IMAP account fails anyway because it has no contacts.
        p.GraphRefusals["POST"] = c.Refusal;
        TfrmContactEdit *form = TfrmContactEdit::ShowForCreate(p.Accounts, c.Account, Counter());
        Fill(form, "Ana", "ana@x.fr", "");
        form->btnSave->click();
        EXPECT_EQ(Dialogs.Asked().back().Text, c.Message) << c.Name;
        EXPECT_EQ(Dialogs.Asked().back().DlgType, mtError) << c.Name;
        EXPECT_TRUE(form->isVisible()) << c.Name;
        EXPECT_EQ(form->edtDisplayName->text(), "Ana") << c.Name;
    }
    EXPECT_EQ(Saved, 0);
    // A failed save leaves the cache untouched as well as the window.
    EXPECT_TRUE(Rows(p.GraphBox).isEmpty());
}

TEST_F(ContactDialogsTest, EditingKeepsTheOtherAddressesOnTheServer)
{
    TContactsPeers &p = *Peers;
    p.AddGraphContact("g1", J(R"({"id": "g1", "displayName": "Ana"})"));
    p.Cards.Add(J(R"({"kind": "individual", "uid": "u1", "name": {"full": "Ana"}})"));
    for (TMailboxEntry *account : {p.GraphBox, p.JmapBox}) {
        const QString id = account == p.GraphBox ? QStringLiteral("g1") : QStringLiteral("card1");
        // The cache holds three addresses, and the third repeats the new one in capitals.
        UpsertContactRow(account->Email, id, "Ana", "ana@x.fr; second@x.fr; NEUF@x.fr", "01", "Cheffe", "ACME");
        TfrmContactEdit *form = TfrmContactEdit::ShowForEdit(account, GetContactsForMailbox(account->Email)[0],
                                                             p.Accounts, Counter());
        Fill(form, "Ana B", "neuf@x.fr", "01; 02");
        form->btnSave->click();
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(Rows(account), QStringList{id + "|Ana B|neuf@x.fr; second@x.fr|01; 02"});
    }
    // Each Graph address carries the new name, and the PATCH replaces the whole array.
    EXPECT_EQ(p.GraphContacts()["g1"]["emailAddresses"],
              J(R"([{"address": "neuf@x.fr", "name": "Ana B"}, {"address": "second@x.fr", "name": "Ana B"}])"));
    TJmapJson card = p.Cards.Card("card1");
    QStringList addresses, phones;
    for (const auto &e : card["emails"])
        addresses << QString::fromStdString(e["address"].get<std::string>());
    for (const auto &e : card["phones"])
        phones << QString::fromStdString(e["number"].get<std::string>());
    EXPECT_EQ(addresses, (QStringList{"neuf@x.fr", "second@x.fr"}));
    EXPECT_EQ(phones, (QStringList{"01", "02"}));
    EXPECT_EQ(Saved, 2);
}

TEST_F(ContactDialogsTest, MovingCreatesInTheTargetThenDeletesTheSource)
{
    TContactsPeers &p = *Peers;
    p.AddGraphContact("g1", J(R"({"id": "g1", "displayName": "Ana"})"));
    UpsertContactRow(p.GraphBox->Email, "g1", "Ana", "ana@x.fr; ana2@x.fr", "06", "", "");
    TfrmContactEdit *form =
        TfrmContactEdit::ShowForEdit(p.GraphBox, GetContactsForMailbox(p.GraphBox->Email)[0], p.Accounts, Counter());
    QPointer<QWidget> window(form);

    // Cancelling the account choice changes nothing.
    ActOnModal<QDialog>([](QDialog *d) { d->findChild<QPushButton *>("btnCancel")->click(); });
    form->btnMove->click();
    EXPECT_EQ(p.GraphContacts().size(), 1);

    QStringList offered;
    ActOnModal<QDialog>([&](QDialog *d) {
        EXPECT_EQ(d->windowTitle(), "Déplacer vers...");
        auto *accounts = d->findChild<QComboBox *>("cboMailbox");
        for (int i = 0; i < accounts->count(); ++i)
            offered << accounts->itemText(i);
        // Index 0 is the JMAP account. The source account is not offered, which leaves three
        // choices.
        accounts->setCurrentIndex(0);
        d->findChild<QPushButton *>("btnOK")->click();
    }, QStringLiteral("pick_"));
    // Answers the confirmation question that follows the account choice.
    Dialogs.AnswerResult(mrYes);
    form->btnMove->click();

    EXPECT_EQ(offered, (QStringList{p.JmapBox->DisplayLabel, p.PlainBox->DisplayLabel, p.ImapBox->DisplayLabel}));
    EXPECT_EQ(Dialogs.Asked().back().Text, "Déplacer ce contact vers \"" + p.JmapBox->DisplayLabel + "\" ?");
    QList<TJmapJson> cards = p.Cards.All();
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards[0]["name"]["full"], "Ana");
    EXPECT_EQ(cards[0]["emails"].size(), 2u);
    EXPECT_TRUE(p.GraphContacts().isEmpty());
    EXPECT_TRUE(Rows(p.GraphBox).isEmpty());
    // The contact takes the new card's id in the target cache and keeps both addresses and the
    // phone. Its row in the source account is removed.
    EXPECT_EQ(Rows(p.JmapBox), QStringList{"card1|Ana|ana@x.fr; ana2@x.fr|06"});
    // Only the completed move counts; the cancelled choice saved nothing.
    EXPECT_EQ(Saved, 1);
    EXPECT_TRUE(Gone(window));
}

TEST_F(ContactDialogsTest, DeletingAsksThenRemovesFromServerAndCache)
{
    TContactsPeers &p = *Peers;
    p.AddGraphContact("g1", J(R"({"id": "g1", "displayName": "Ana"})"));
    UpsertContactRow(p.GraphBox->Email, "g1", "Ana", "ana@x.fr", "", "", "");
    TfrmContactEdit *form = TfrmContactEdit::ShowForEdit(p.GraphBox, {"g1", "Ana", "ana@x.fr", ""}, p.Accounts,
                                                         Counter());
    // The question quotes the name as edited, not the cached one.
    form->edtDisplayName->setText("Ana (modifié)");
    Dialogs.AnswerResult(mrNo);
    form->btnDelete->click();
    EXPECT_EQ(Dialogs.Asked().back().Text, "Supprimer définitivement le contact \"Ana (modifié)\" ?");
    EXPECT_EQ(p.GraphContacts().size(), 1);
    Dialogs.AnswerResult(mrYes);
    form->btnDelete->click();
    EXPECT_TRUE(p.GraphContacts().isEmpty());
    EXPECT_TRUE(Rows(p.GraphBox).isEmpty());
    EXPECT_EQ(Saved, 1);
}

TEST_F(ContactDialogsTest, PickMailboxWithoutOtherAccount)
{
    TContactsPeers &p = *Peers;
    std::vector<std::unique_ptr<TMailboxEntry>> one;
    one.push_back(std::make_unique<TMailboxEntry>());
    TMailboxEntry *target = p.GraphBox;
    // With no other account, the call returns false, resets target to null even though it came in
    // set, and shows an information message.
    EXPECT_FALSE(PickMailbox(nullptr, one, one[0].get(), target));
    EXPECT_EQ(target, nullptr);
    EXPECT_EQ(Dialogs.Asked().back().Text, "Aucun autre compte disponible.");
    EXPECT_EQ(Dialogs.Asked().back().DlgType, mtInformation);
}

// ---- The group window ----

TEST_F(ContactDialogsTest, GroupMembersAddedFromTheCacheOrByHand)
{
    TContactsPeers &p = *Peers;
    UpsertContactRow(p.GraphBox->Email, "c1", "Ana", "ana@x.fr", "", "", "");
    UpsertContactRow(p.GraphBox->Email, "c2", "Bob", " BOB@x.fr ; b2@x.fr", "", "", "");
    UpsertContactRow(p.GraphBox->Email, "c3", "Sans adresse", "", "", "", "");
    TfrmContactGroupEdit *form = TfrmContactGroupEdit::ShowForCreate(p.GraphBox, Counter());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), "Nouveau groupe de contacts");
    EXPECT_EQ(form->lblMailboxValue->text(), p.GraphBox->DisplayLabel);
    EXPECT_FALSE(form->btnDelete->isVisible());
    // The contact without an address is not listed. Bob shows his first address trimmed, with its
    // case kept.
    EXPECT_EQ(Lines(form->lbExistingContacts), (QStringList{"Ana <ana@x.fr>", "Bob <BOB@x.fr>"}));

    const auto pick = [form](int ARow) {
        form->lbExistingContacts->setCurrentRow(ARow);
        form->lbExistingContactsDblClick();
    };
    const auto type = [form](const QString &AName, const QString &AEmail) {
        form->edtNewMemberName->setText(AName);
        form->edtNewMemberEmail->setText(AEmail);
        form->btnAddMember->click();
    };
    struct TStep
    {
        const char *Name;
        std::function<void()> Act;
        QStringList Members;
        QString Message; // empty: no dialog
    };
    // Picking a cached contact twice is refused. A blank name falls back to the trimmed address. A
    // typed address is compared to members ignoring case. A cached contact whose address matches a
    // member that was typed in by hand is refused as a contact already present.
    const TStep steps[] = {
        {"cached contact", [&] { pick(0); }, {"Ana <ana@x.fr>"}, {}},
        {"same contact again", [&] { pick(0); }, {"Ana <ana@x.fr>"}, "Ce contact est déjà membre du groupe."},
        {"typed without name", [&] { type(" ", " zed@x.fr "); }, {"Ana <ana@x.fr>", "zed@x.fr <zed@x.fr>"}, {}},
        {"typed again in capitals", [&] { type("Zed", "ZED@X.FR"); }, {"Ana <ana@x.fr>", "zed@x.fr <zed@x.fr>"},
         "Cette adresse est déjà membre du groupe."},
        {"typed without address", [&] { type("Personne", ""); }, {"Ana <ana@x.fr>", "zed@x.fr <zed@x.fr>"},
         "L'adresse email est obligatoire."},
        {"typed in lower case", [&] { type("Bob maison", "bob@x.fr"); },
         {"Ana <ana@x.fr>", "zed@x.fr <zed@x.fr>", "Bob maison <bob@x.fr>"}, {}},
        {"cached contact with that address in capitals", [&] { pick(1); },
         {"Ana <ana@x.fr>", "zed@x.fr <zed@x.fr>", "Bob maison <bob@x.fr>"}, "Ce contact est déjà membre du groupe."},
        {"first member removed",
         [&] {
             form->lbMembers->setCurrentRow(0);
             form->btnRemoveMember->click();
         },
         {"zed@x.fr <zed@x.fr>", "Bob maison <bob@x.fr>"}, {}},
    };
    for (const TStep &s : steps) {
        const size_t asked = Dialogs.Asked().size();
        s.Act();
        EXPECT_EQ(Lines(form->lbMembers), s.Members) << s.Name;
        if (s.Message.isEmpty()) {
            EXPECT_EQ(Dialogs.Asked().size(), asked) << s.Name;
        } else {
            ASSERT_EQ(Dialogs.Asked().size(), asked + 1) << s.Name;
            EXPECT_EQ(Dialogs.Asked().back().Text, s.Message) << s.Name;
        }
    }
    // A member added by hand empties both fields.
    EXPECT_EQ(form->edtNewMemberEmail->text(), "");

    // The name is trimmed to "Famille". A group on an account with EWS becomes a distribution list
    // whose members keep their list order, so "Bob maison" is second.
    form->edtGroupName->setText(" Famille ");
    form->btnSave->click();
    const QList<TEwsDistList> lists = p.DistLists();
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(lists[0].DisplayName, "Famille");
    ASSERT_EQ(lists[0].Members.size(), 2);
    EXPECT_EQ(lists[0].Members[1].Name, "Bob maison");
    EXPECT_EQ(Saved, 1);
}

TEST_F(ContactDialogsTest, EmptyGroupAsksAndNoKeepsTheWindow)
{
    TContactsPeers &p = *Peers;
    TfrmContactGroupEdit *form = TfrmContactGroupEdit::ShowForCreate(p.GraphBox, Counter());
    QPointer<QWidget> window(form);
    // With no name, the name is required first, before the empty-members question is reached.
    form->btnSave->click();
    EXPECT_EQ(Dialogs.Asked().back().Text, "Le nom du groupe est obligatoire.");

    form->edtGroupName->setText("Vide");
    // No keeps the window with its name typed and Save enabled, and no CreateItem is sent.
    Dialogs.AnswerResult(mrNo);
    form->btnSave->click();
    EXPECT_EQ(Dialogs.Asked().back().Text,
              "Ce groupe ne contient aucun membre.\r\n\r\nVoulez-vous quand même l'enregistrer ?");
    EXPECT_EQ(Dialogs.Asked().back().DlgType, mtConfirmation);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->edtGroupName->text(), "Vide");
    EXPECT_TRUE(form->btnSave->isEnabled());
    EXPECT_TRUE(p.Ews.CallsOf("CreateItem").isEmpty());

    Dialogs.AnswerResult(mrYes);
    form->btnSave->click();
    EXPECT_EQ(p.DistLists().size(), 1);
    EXPECT_EQ(Saved, 1);
    EXPECT_TRUE(Gone(window));
}

TEST_F(ContactDialogsTest, EditingAGroupSendsTheChangeKeyReadAtOpening)
{
    TContactsPeers &p = *Peers;
    p.AddDistList({"DL1", "CK-ouverture", "Amis", {{"Ana", "ana@x.fr"}}});
    // The lowercase "dl1" still opens the list stored as "DL1".
    TfrmContactGroupEdit *form = TfrmContactGroupEdit::ShowForEdit(p.GraphBox, "dl1", Counter());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), "Modifier le groupe de contacts");
    EXPECT_EQ(form->edtGroupName->text(), "Amis");
    EXPECT_EQ(Lines(form->lbMembers), QStringList{"Ana <ana@x.fr>"});
    EXPECT_TRUE(form->btnDelete->isVisible());
    EXPECT_EQ(form->btnSave->text(), "Enregistrer");

    // Another client changes the list meanwhile: the key read at opening is still the one sent.
    p.RenewChangeKey("DL1");
    form->edtGroupName->setText("Amis proches");
    form->btnSave->click();
    const QList<TEwsCall> updates = p.Ews.CallsOf("UpdateItem");
    ASSERT_EQ(updates.size(), 1);
    // The renewal gave CK1, but the window sends the key it read when it opened. The fixture does
    // not check keys, so the update succeeds and issues CK2.
    EXPECT_EQ(updates[0].First("t:ItemId").attribute("ChangeKey"), "CK-ouverture");
    EXPECT_EQ(p.DistLists()[0].DisplayName, "Amis proches");
    EXPECT_EQ(Saved, 1);

    // Delete from a window opened afresh: the key it read.
    const QString current = p.DistLists()[0].ChangeKey;
    TfrmContactGroupEdit *again = TfrmContactGroupEdit::ShowForEdit(p.GraphBox, "DL1", Counter());
    Dialogs.AnswerResult(mrYes);
    again->btnDelete->click();
    EXPECT_EQ(Dialogs.Asked().back().Text, "Supprimer définitivement le groupe \"Amis proches\" ?");
    const QList<TEwsCall> deletes = p.Ews.CallsOf("DeleteItem");
    ASSERT_EQ(deletes.size(), 1);
    EXPECT_EQ(deletes[0].First("t:ItemId").attribute("ChangeKey"), current);
    EXPECT_TRUE(p.DistLists().isEmpty());
    EXPECT_EQ(Saved, 2);
}

TEST_F(ContactDialogsTest, GroupWindowsThatCannotOpen)
{
    TContactsPeers &p = *Peers;
    // An account without EWS, an IMAP account and an empty id all return null without showing any
    // dialog.
    EXPECT_EQ(TfrmContactGroupEdit::ShowForCreate(p.PlainBox, {}), nullptr);
    EXPECT_EQ(TfrmContactGroupEdit::ShowForCreate(p.ImapBox, {}), nullptr);
    EXPECT_EQ(TfrmContactGroupEdit::ShowForEdit(p.GraphBox, "", {}), nullptr);
    EXPECT_TRUE(Dialogs.Asked().empty());

    EXPECT_EQ(TfrmContactGroupEdit::ShowForEdit(p.GraphBox, "DL-supprimé", {}), nullptr);
    EXPECT_EQ(Dialogs.Asked().back().Text, "Ce groupe de contacts n'existe plus (supprimé ou modifié entre-temps).");
    EXPECT_EQ(Dialogs.Asked().back().DlgType, mtWarning);

    // With FindItem failing, loading ends with an error message instead of the warning that the
    // group no longer exists.
    p.Ews.Script("FindItem", EwsFault(500, "panne"));
    EXPECT_EQ(TfrmContactGroupEdit::ShowForEdit(p.GraphBox, "DL1", {}), nullptr);
    EXPECT_TRUE(Dialogs.Asked().back().Text.startsWith("Erreur chargement du groupe : "));
    EXPECT_EQ(Dialogs.Asked().back().DlgType, mtError);
    EXPECT_TRUE(GetOpenWindows().isEmpty());
}

TEST_F(ContactDialogsTest, JmapGroupMemberWithoutCardFailsTheSave)
{
    TContactsPeers &p = *Peers;
    // The created card comes back with an id but no uid, so the typed member cannot be added to a
    // JMAP group.
    p.Jmap.On("ContactCard/set", [](const TJmapJson &) {
        return Ok("ContactCard/set", {{"created", {{"c0", {{"id", "perdu"}}}}}});
    });
    TfrmContactGroupEdit *form = TfrmContactGroupEdit::ShowForCreate(p.JmapBox, Counter());
    form->edtGroupName->setText("G");
    form->edtNewMemberEmail->setText("x@x.fr");
    form->btnAddMember->click();
    form->btnSave->click();
    EXPECT_EQ(Dialogs.Asked().back().Text, "Erreur enregistrement du groupe : Le contact x@x.fr n'a pas "
                                           "d'identifiant UID : impossible de l'ajouter au groupe.");
    // The failed save keeps the window open, with both buttons enabled again.
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->btnSave->isEnabled());
    EXPECT_TRUE(form->btnCancel->isEnabled());
    EXPECT_EQ(Saved, 0);
}
