// The main window's contacts page with its real controller, offscreen, on
// the Graph, EWS and JMAP fixtures: loading an account (its groups in
// front), deleting and moving, the group rows' limits, the copy of a contact
// as a ".vcf" file, the search in another account and the refresh.

#include "ContactsPeers.h"
#include "MainWindowFixture.h"
#include "ModalAction.h"
#include "QtTestApp.h"
#include "uContactGroupEdit.h"
#include "uContactsStore.h"
#include "uContactsTab.h"
#include "uMainCalendar.h"
#include "uVCard.h"
#include "uWindowRegistry.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

TOLV_QT_TEST_APPLICATION();

namespace
{

class ContactsTabTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        // The stored contact rows are cleared after the base set-up and before new peers are made,
        // so no test sees rows from an earlier one.
        MainWindowTest::SetUp();
        ResetContactsTable();
        Peers = std::make_unique<TContactsPeers>();
    }
    void TearDown() override
    {
        // Windows opened during a test, such as the group editor, are deleted and their deferred
        // deletions run before the main window goes, so none of them outlives it.
        for (const TOpenWindowInfo &info : GetOpenWindows())
            delete info.Form;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Window.reset();
        // A refresh or action that left a busy cursor set would fail here.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        Peers.reset();
        MainWindowTest::TearDown();
    }

    // The window with the fixtures' accounts: a tenant node holding the two
    // Microsoft 365 mailboxes, and the JMAP account.
    TContactsTab &Open()
    {
        // The calendar area must be installed before Create, because Open later reaches the
        // contacts tab through it.
        Fakes.ExtraServices = [](TMainServices &s) { InstallCalendarArea(s); };
        TTestMain &w = Create();
        // Every account except the IMAP one moves into the window's mailbox list, so the window
        // owns them from here on; Peers->GraphBox, PlainBox and JmapBox keep pointing at the moved
        // objects.
        for (auto &account : Peers->Accounts)
            if (account.get() != Peers->ImapBox)
                State().FMailboxes.push_back(std::move(account));
        // Each account node stores its entry's address under kNodeEntryRole; the tenant and
        // "Comptes JMAP" nodes store none, so selecting them selects no account.
        auto node = [&](QTreeWidgetItem *AParent, TMailboxEntry *AEntry) {
            auto *item = new QTreeWidgetItem(AParent, {AEntry->DisplayLabel});
            item->setData(0, TfrmMain::kNodeEntryRole, QVariant::fromValue(quintptr(AEntry)));
            return item;
        };
        Tenant = new QTreeWidgetItem(w.tvContactsMailboxes, {QStringLiteral("Contoso")});
        GraphNode = node(Tenant, Peers->GraphBox);
        node(Tenant, Peers->PlainBox);
        auto *jmap = new QTreeWidgetItem(w.tvContactsMailboxes, {QStringLiteral("Comptes JMAP")});
        JmapNode = node(jmap, Peers->JmapBox);
        // dynamic_cast on a reference throws std::bad_cast if the calendar area is of another
        // type, so the test stops at once instead of going on with a bad pointer.
        Tab = &dynamic_cast<TMainCalendar &>(w.CalendarArea()).ContactsTab();
        // This runs after the mailboxes are added, so the search account box lists the fixture's
        // accounts.
        Tab->FillContactsSearchMailboxes();
        // The clipboard and drag-out hooks are replaced by recorders that report success, so
        // Ctrl+C and drags only append their files to Copied and Dragged.
        Tab->SetShellTransfers(
            [this](const TVirtualFiles &AFiles, QObject *) {
                Copied.append(AFiles);
                return true;
            },
            [this](const TVirtualFiles &AFiles, QObject *) {
                Dragged.append(AFiles);
                return true;
            });
        return *Tab;
    }
    // Each row is written as "name|addresses|phone" from the first three columns; an empty phone
    // leaves a trailing bar.
    QStringList Shown() const
    {
        QStringList rows;
        for (int i = 0; i < Tab->lvContacts->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *item = Tab->lvContacts->topLevelItem(i);
            rows << QStringList{item->text(0), item->text(1), item->text(2)}.join(QLatin1Char('|'));
        }
        return rows;
    }
    // The loop does not stop at the first match, so if two rows share a caption the last one
    // becomes current.
    void SelectRow(const QString &ACaption)
    {
        for (int i = 0; i < Tab->lvContacts->topLevelItemCount(); ++i)
            if (Tab->lvContacts->topLevelItem(i)->text(0) == ACaption)
                Tab->lvContacts->setCurrentItem(Tab->lvContacts->topLevelItem(i));
    }
    void GraphGroupAndContacts()
    {
        // The distribution list lives on the EWS peer with two members, which gives "2 membre(s)"
        // in the list; "CK9" is the change key a later delete must send.
        Peers->AddDistList({QStringLiteral("DL9"), QStringLiteral("CK9"), QStringLiteral("Equipe"),
                            {{QStringLiteral("Ana"), QStringLiteral("ana@x.fr")},
                             {QStringLiteral("Bob"), QStringLiteral("bob@x.fr")}}});
        Peers->AddGraphContact(QStringLiteral("g1"), TJson::parse(R"({"id":"g1","displayName":"Léa Roy"})"));
        // "Léa Roy" (g1) exists both on the Graph peer and in the local store, while "Ana" (g2) is
        // only in the store, so only g1 can really be moved or deleted.
        UpsertContactRow(Peers->GraphBox->Email, QStringLiteral("g1"), QStringLiteral("Léa Roy"),
                         QStringLiteral("lea@x.fr; roy@y.fr"), QStringLiteral("06 11"), QString(), QString());
        UpsertContactRow(Peers->GraphBox->Email, QStringLiteral("g2"), QStringLiteral("Ana"),
                         QStringLiteral("ana@x.fr"), QString(), QString(), QString());
    }

    std::unique_ptr<TContactsPeers> Peers;
    TContactsTab *Tab = nullptr;
    QTreeWidgetItem *Tenant = nullptr, *GraphNode = nullptr, *JmapNode = nullptr;
    TVirtualFiles Copied, Dragged;
};

} // namespace

TEST_F(ContactsTabTest, AccountNodeLoadsGroupsThenContactsAndTenantNodeEmpties)
{
    TContactsTab &tab = Open();
    GraphGroupAndContacts();
    Window->tvContactsMailboxes->setCurrentItem(GraphNode);
    // The group comes first, then the two contacts, so three rows are counted; the search account
    // box follows the selected account.
    EXPECT_EQ(Shown(), QStringList({"[GROUPE] Equipe|2 membre(s)|", "Ana|ana@x.fr|", "Léa Roy|lea@x.fr; roy@y.fr|06 11"}));
    EXPECT_EQ(tab.lblContactsCount->text(), QStringLiteral("3 contact(s)"));
    EXPECT_TRUE(Window->btnContactsNewGroup->isEnabled());
    EXPECT_TRUE(Window->btnRefreshContacts->isEnabled());
    EXPECT_EQ(tab.cboContactsSearchMailbox->currentText(), Peers->GraphBox->DisplayLabel);

    // TOLV_SCREENSHOT_DIR=folder keeps a picture of the page (run under Xvfb to see it).
    if (const QString dir = qEnvironmentVariable("TOLV_SCREENSHOT_DIR"); !dir.isEmpty()) {
        Window->resize(1300, 800);
        Window->PageControl1->setCurrentWidget(Window->tsContacts);
        Window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        SelectRow(QStringLiteral("Léa Roy"));
        Window->grab().save(dir + QStringLiteral("/contacts_tab.png"));
    }
    // "MEMBRE" matches only the group's "2 membre(s)" text, whatever its case, which gives 1 of 3.
    tab.edtContactsSearch->setText(QStringLiteral("MEMBRE"));
    EXPECT_EQ(tab.lblContactsCount->text(), QStringLiteral("1/3 contact(s)"));
    tab.edtContactsSearch->clear();
    // The first click sorts the names ascending, which puts "[GROUPE] Equipe" first because '['
    // has a lower code than the lower-cased letters; the second click reverses the order, so "Léa
    // Roy" comes first.
    tab.lvContactsColumnClick(0);
    tab.lvContactsColumnClick(0);
    EXPECT_EQ(Shown().first(), QStringLiteral("Léa Roy|lea@x.fr; roy@y.fr|06 11"));

    // The tenant node holds no account, so the rows, the cached rows and the count are emptied and
    // the account actions are disabled.
    Window->tvContactsMailboxes->setCurrentItem(Tenant);
    EXPECT_TRUE(Shown().isEmpty());
    EXPECT_TRUE(tab.FContactsAllRows.isEmpty());
    EXPECT_EQ(tab.lblContactsCount->text(), QStringLiteral("0 contact(s)"));
    EXPECT_FALSE(Window->btnContactsNewGroup->isEnabled());
    EXPECT_FALSE(Window->btnRefreshContacts->isEnabled());
    EXPECT_FALSE(Window->btnContactsEdit->isEnabled());
}

TEST_F(ContactsTabTest, GroupRowIsNeitherMovedCopiedNorDraggedAndEditsInTheGroupWindow)
{
    TContactsTab &tab = Open();
    GraphGroupAndContacts();
    Window->tvContactsMailboxes->setCurrentItem(GraphNode);
    SelectRow(QStringLiteral("[GROUPE] Equipe"));
    EXPECT_TRUE(Window->btnContactsEdit->isEnabled());
    EXPECT_FALSE(Window->btnContactsMove->isEnabled());

    // For a group row, Ctrl+C offers no file and the recorder stays empty.
    QTest::keyClick(tab.lvContacts, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(tab.SelectedContactVirtualFiles().isEmpty());
    EXPECT_TRUE(Copied.isEmpty());
    const QRect rect = tab.lvContacts->visualItemRect(tab.lvContacts->currentItem());
    QTest::mousePress(tab.lvContacts->viewport(), Qt::LeftButton, {}, rect.center());
    // The move goes 40 pixels both ways with the button held; even beyond the drag distance, a
    // group row starts no drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(rect.center() + QPoint(40, 40)), QPointF(), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tab.lvContacts->viewport(), &move);
    EXPECT_TRUE(Dragged.isEmpty());

    // The answer is queued for the next dialog; the move handler is called directly because its
    // button is disabled for groups, and the refusal message it shows is checked.
    Dialogs.AnswerResult(mrOk);
    tab.btnContactsMoveClick();
    ASSERT_FALSE(Dialogs.Messages().isEmpty());
    EXPECT_EQ(Dialogs.Messages().last(),
              QStringLiteral("Le déplacement n'est pas pris en charge pour les groupes de contacts."));

    // Editing a group row opens the group editor, which is found among the open windows.
    Window->btnContactsEdit->click();
    bool groupWindow = false;
    for (const TOpenWindowInfo &info : GetOpenWindows())
        groupWindow = groupWindow || dynamic_cast<TfrmContactGroupEdit *>(info.Form) != nullptr;
    EXPECT_TRUE(groupWindow);
}

TEST_F(ContactsTabTest, CtrlCAndDragOfferTheContactAsAVCard)
{
    TContactsTab &tab = Open();
    GraphGroupAndContacts();
    Window->tvContactsMailboxes->setCurrentItem(GraphNode);
    SelectRow(QStringLiteral("Léa Roy"));
    // The copy is one virtual file named after the display name with ".vcf"; its provider gives
    // bytes that parse back into one card, with the stored addresses split at "; ".
    QTest::keyClick(tab.lvContacts, Qt::Key_C, Qt::ControlModifier);
    ASSERT_EQ(Copied.size(), 1);
    EXPECT_EQ(Copied[0].Name, QStringLiteral("Léa Roy.vcf"));
    QList<TVCardContact> cards;
    ASSERT_TRUE(ParseVCardBytes(Copied[0].Provider(), cards));
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards[0].DisplayName, QStringLiteral("Léa Roy"));
    EXPECT_EQ(cards[0].Emails, QStringList({"lea@x.fr", "roy@y.fr"}));
    EXPECT_EQ(cards[0].Phones, QStringList({"06 11"}));
    EXPECT_EQ(LogCount(QStringLiteral("Contact copié dans le presse-papier Windows (fichier .vcf).")), 1);

    // A press and a move beyond the threshold drag the same file out.
    const QRect rect = tab.lvContacts->visualItemRect(tab.lvContacts->currentItem());
    // A 40-pixel horizontal move with the button down counts as a drag and hands the recorder the
    // same single file; the release then ends the press.
    QTest::mousePress(tab.lvContacts->viewport(), Qt::LeftButton, {}, rect.center());
    QMouseEvent move(QEvent::MouseMove, QPointF(rect.center() + QPoint(40, 0)), QPointF(), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tab.lvContacts->viewport(), &move);
    ASSERT_EQ(Dragged.size(), 1);
    EXPECT_EQ(Dragged[0].Name, QStringLiteral("Léa Roy.vcf"));
    QTest::mouseRelease(tab.lvContacts->viewport(), Qt::LeftButton, {}, rect.center());
}

TEST_F(ContactsTabTest, DeletesAContactAndAGroupWithItsChangeKey)
{
    Open();
    GraphGroupAndContacts();
    Window->tvContactsMailboxes->setCurrentItem(GraphNode);

    SelectRow(QStringLiteral("Léa Roy"));
    // mrYes answers the confirmation, so the Graph contact is deleted on the server and drops out
    // of the list.
    Dialogs.AnswerResult(mrYes);
    Window->btnContactsDelete->click();
    EXPECT_EQ(Dialogs.Messages().last(), QStringLiteral("Supprimer définitivement le contact \"Léa Roy\" ?"));
    EXPECT_FALSE(Peers->GraphContacts().contains(QStringLiteral("g1")));
    EXPECT_EQ(Shown(), QStringList({"[GROUPE] Equipe|2 membre(s)|", "Ana|ana@x.fr|"}));

    SelectRow(QStringLiteral("[GROUPE] Equipe"));
    // Earlier EWS calls are cleared so exactly one DeleteItem can be counted, and its body must
    // carry the change key taken from the group row's id.
    Peers->Ews.ClearCalls();
    Dialogs.AnswerResult(mrYes);
    Window->btnContactsDelete->click();
    EXPECT_EQ(Dialogs.Messages().last(), QStringLiteral("Supprimer définitivement le groupe \"Equipe\" ?"));
    const QList<TEwsCall> deletes = Peers->Ews.CallsOf(QStringLiteral("DeleteItem"));
    ASSERT_EQ(deletes.size(), 1);
    EXPECT_TRUE(deletes[0].Body.contains("ChangeKey=\"CK9\"")) << deletes[0].Body.toStdString();
    EXPECT_TRUE(Peers->DistLists().isEmpty());
    EXPECT_EQ(Shown(), QStringList({"Ana|ana@x.fr|"}));

    // A refused deletion is logged and leaves the list as it was.
    Peers->GraphRefusals[QStringLiteral("DELETE")] = QStringLiteral("ErrorAccessDenied");
    SelectRow(QStringLiteral("Ana"));
    Dialogs.AnswerResult(mrYes);
    Window->btnContactsDelete->click();
    EXPECT_EQ(LogCount(QStringLiteral("Erreur suppression contact : ")), 1);
    EXPECT_EQ(Shown(), QStringList({"Ana|ana@x.fr|"}));
}

TEST_F(ContactsTabTest, MovedContactKeepsBothAddresses)
{
    TContactsTab &tab = Open();
    GraphGroupAndContacts();
    Window->tvContactsMailboxes->setCurrentItem(GraphNode);
    SelectRow(QStringLiteral("Léa Roy"));
    ASSERT_TRUE(Window->btnContactsMove->isEnabled());
    // The action is registered before the move starts and runs on the next modal dialog: it picks
    // the JMAP account in cboMailbox and confirms with OK, after which the queued mrYes answers
    // the confirmation.
    ActOnModal<QDialog>([&](QDialog *d) {
        auto *accounts = d->findChild<QComboBox *>(QStringLiteral("cboMailbox"));
        accounts->setCurrentIndex(accounts->findText(Peers->JmapBox->DisplayLabel));
        d->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
    });
    Dialogs.AnswerResult(mrYes);
    tab.btnContactsMoveClick();
    EXPECT_EQ(Dialogs.Messages().last(),
              "Déplacer le contact \"Léa Roy\" vers \"" + Peers->JmapBox->DisplayLabel + "\" ?");
    // The move creates one JMAP card holding both addresses, deletes the Graph contact, and stores
    // the row under the JMAP account with its addresses joined again by "; ".
    const QList<TJmapJson> cards = Peers->Cards.All();
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards[0]["emails"].size(), 2u);
    EXPECT_FALSE(Peers->GraphContacts().contains(QStringLiteral("g1")));
    const QList<TContactRow> target = GetContactsForMailbox(Peers->JmapBox->Email);
    ASSERT_EQ(target.size(), 1);
    EXPECT_EQ(target[0].Emails, QStringLiteral("lea@x.fr; roy@y.fr"));
    EXPECT_EQ(Shown(), QStringList({"[GROUPE] Equipe|2 membre(s)|", "Ana|ana@x.fr|"}));
}

TEST_F(ContactsTabTest, SearchingAnotherAccountSelectsItAndEmptiesTheField)
{
    TContactsTab &tab = Open();
    GraphGroupAndContacts();
    // "Zoé" is stored only under the JMAP account, so searching the Graph account for "zo" finds
    // none of its three rows.
    UpsertContactRow(Peers->JmapBox->Email, QStringLiteral("c1"), QStringLiteral("Zoé"), QStringLiteral("zoe@x.fr"),
                     QString(), QString(), QString());
    Window->tvContactsMailboxes->setCurrentItem(GraphNode);
    tab.edtContactsSearch->setText(QStringLiteral("zo"));
    EXPECT_EQ(tab.lblContactsCount->text(), QStringLiteral("0/3 contact(s)"));
    // Searching another account selects that account's node and empties the search field, so all
    // of its rows are shown.
    tab.cboContactsSearchMailbox->setCurrentIndex(tab.cboContactsSearchMailbox->findText(Peers->JmapBox->DisplayLabel));
    Window->btnContactsSearch->click();
    EXPECT_EQ(Window->tvContactsMailboxes->currentItem(), JmapNode);
    EXPECT_TRUE(tab.edtContactsSearch->text().isEmpty());
    EXPECT_EQ(Shown(), QStringList({"Zoé|zoe@x.fr|"}));

    // With no account chosen, the search only logs a request to pick one.
    tab.cboContactsSearchMailbox->setCurrentIndex(-1);
    Window->btnContactsSearch->click();
    EXPECT_EQ(LogCount(QStringLiteral("Selectionne un compte pour la recherche.")), 1);
}

TEST_F(ContactsTabTest, TwoQuickRefreshClicksStartOneRefreshWhoseLinesArriveInOrder)
{
    TContactsTab &tab = Open();
    GraphGroupAndContacts();
    Window->tvContactsMailboxes->setCurrentItem(GraphNode);
    // The button click and the direct handler call make two quick requests, yet only one job is
    // held and the button stays disabled while it waits.
    Window->btnRefreshContacts->click();
    tab.btnRefreshContactsClick();
    ASSERT_EQ(Fakes.HeldJobs.size(), 1u);
    EXPECT_FALSE(Window->btnRefreshContacts->isEnabled());
    // The held job runs only here, and Pump delivers the queued events, so its log lines are
    // written before they are read.
    Fakes.RunNextJob();
    Pump();
    const QStringList lines = LogLines();
    // Both indexes start at -1 for "not found"; done > lists therefore also proves the final line
    // was logged, after the EWS lists line.
    qsizetype lists = -1, done = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].contains(QStringLiteral("Listes de contacts EWS pour org@x.test : 2 membre(s) trouve(s)")))
            lists = i;
        if (lines[i].contains(QStringLiteral("Contacts actualises pour org@x.test : ")))
            done = i;
    }
    ASSERT_GE(lists, 0) << lines.join('\n').toStdString();
    EXPECT_GT(done, lists);
    // After the job the busy flag is cleared, the button is enabled again and no override cursor
    // remains.
    EXPECT_FALSE(tab.FContactsRefreshBusy);
    EXPECT_TRUE(Window->btnRefreshContacts->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}
