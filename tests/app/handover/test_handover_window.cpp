// Opening of handed-over files in the main window with fake services: mail
// files by size and kind, the calendar and contact import dialogs driven by
// clicks, and what goes to the log.
#include "GraphClient.h"
#include "MainWindowFixture.h"
#include "ModalAction.h"
#include "QtTestApp.h"
#include "uContactsStore.h"
#include "uHandOver.h"
#include "uImapClient.h"
#include "uOpenArgument.h"
#include "uWindowRegistry.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

TOLV_QT_TEST_APPLICATION();

namespace {

// Stands in for the calendar area: it hands back the scripted calendars and accounts, records each
// imported event as "email/calendarId/subject", reports FailEvents of them as failed and the rest
// as created, and counts refreshes and contact reloads.
class TFakeCalendarArea : public TCalendarArea
{
public:
    QList<TCalendarChoice> Choices;
    // The calendar the calendar tree designates, which the import dialog uses to preselect its
    // target.
    TCalendarChoice Selected;
    QList<TMailboxEntry *> Accounts;
    TMailboxEntry *SelectedAccount = nullptr;
    // How many events of each import call are reported as failed; with 2 events and 1 failure,
    // ACreated is 1.
    int FailEvents = 0;
    QStringList Imported, Created;
    // Address the fake contact creation rejects with an exception, which produces a failed card.
    QString RefuseAddress;
    int Refreshes = 0, Reloads = 0;

    QList<TCalendarChoice> CalendarChoices() const override { return Choices; }
    TCalendarChoice SelectedCalendarTarget() const override { return Selected; }
    void ImportIcsEvents(const QList<TFileEvent> &AEvents, TMailboxEntry *AEntry, const QString &ACalendarId,
                         int &ACreated, int &AFailed) override
    {
        // Every event is recorded, failed ones included, so two imports of two events leave four
        // entries whatever FailEvents says.
        for (const TFileEvent &e : AEvents)
            Imported << AEntry->Email + '/' + ACalendarId + '/' + e.Subject;
        AFailed = FailEvents;
        ACreated = int(AEvents.size()) - FailEvents;
    }
    void RefreshCalendarAndMailUpcoming() override { ++Refreshes; }
    QList<TMailboxEntry *> ContactsTreeAccounts() const override { return Accounts; }
    TMailboxEntry *SelectedContactsAccount() const override { return SelectedAccount; }
    void ReloadSelectedMailboxContacts() override { ++Reloads; }
};

class HandOverTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // Each test has a database of its own; the stores' "table made"
        // marks are process-wide and would still speak of the last one.
        ResetTenantsTable();
        ResetAccountTables();
        ResetContactsTable();
    }
    // Builds the main window on the fake services with the overrides below; the window makes its
    // calendar area through CreateCalendarArea while it is built, so the tests can use Area as
    // soon as this returns.
    TTestMain &CreateWithFakes()
    {
        TMainServices s = Fakes.Make();
        s.CreateCalendarArea = [this](TfrmMain &) {
            auto area = std::make_unique<TFakeCalendarArea>();
            Area = area.get();
            return area;
        };
        // Records "file name (byte count)" before throwing MakerError, so a file whose window
        // cannot be made still shows in Opened, as "casse.eml (1)" does.
        s.CreateMimeReadingWindow = [this](const QByteArray &bytes, const QString &file) -> QWidget * {
            Opened << QStringLiteral("%1 (%2)").arg(QFileInfo(file).fileName()).arg(bytes.size());
            if (!MakerError.isEmpty())
                throw Exception(MakerError);
            auto *window = new QWidget;
            window->setWindowTitle(QFileInfo(file).fileName());
            // Unregistering on destruction keeps the registry from listing a deleted form;
            // TearDown relies on this when it deletes every registered window.
            QObject::connect(window, &QObject::destroyed, [window] { UnregisterOpenWindow(window); });
            return window;
        };
        s.ComposeFromMailtoUrl = [this](const QString &url) { Opened << "mailto " + url; };
        s.ComposeFromMapiRequest = [this](const QString &file) { Opened << "mapi " + file; };
        // Ignores the file and hands back Events and IcsRead, so a test can make a readable file
        // with no events, or an unreadable one.
        s.ParseIcsFile = [this](const QString &, QList<TFileEvent> &events) {
            events = Events;
            return IcsRead;
        };
        // Rejects RefuseAddress and otherwise records "account|name|address|phone" and returns
        // "id-" plus the address as the new contact's id, which the cache check looks for later.
        s.CreateAccountContact = [this](TMailboxEntry *AEntry, const QString &AName, const QString &AAddress,
                                        const QString &APhone) {
            if (AAddress == Area->RefuseAddress)
                throw Exception(QStringLiteral("refusé par le serveur"));
            Area->Created << AEntry->Email + '|' + AName + '|' + AAddress + '|' + APhone;
            return QStringLiteral("id-") + AAddress;
        };
        // Sets the notice, records the byte count and always reports success with Cards, whatever
        // the bytes are.
        s.ParseVCardBytes = [this](const QByteArray &bytes, QList<TFileContact> &contacts, QString &notice) {
            notice = VCardNotice;
            Opened << QStringLiteral("vcard %1").arg(bytes.size());
            contacts = Cards;
            return true;
        };
        Window = std::make_unique<TTestMain>(s);
        return *Window;
    }
    void TearDown() override
    {
        for (const TOpenWindowInfo &info : GetOpenWindows())
            delete info.Form;
        MainWindowTest::TearDown();
    }
    // Writes AText to a file in the test's temporary directory, then, when ASize is positive,
    // resizes it to ASize bytes, which gives the oversized mail file without writing its content.
    QString MakeFile(const QString &AName, qint64 ASize = 0, const QByteArray &AText = {})
    {
        const QString path = FFiles->filePath(AName);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(AText);
        f.close();
        if (ASize > 0) {
            EXPECT_TRUE(QFile::resize(path, ASize));
        }
        return path;
    }
    // The state owns the new entry, and the returned pointer stays valid while it does; a Graph
    // account shares FGraph, and AImap adds an IMAP client on port 1 of the loopback address.
    TMailboxEntry *AddAccount(const QString &AEmail, const QString &ALabel, bool AGraph, bool AImap = false)
    {
        auto entry = std::make_unique<TMailboxEntry>();
        entry->Email = AEmail;
        entry->DisplayLabel = ALabel;
        if (AGraph)
            entry->Client = &FGraph;
        if (AImap)
            entry->ImapClient = std::make_unique<TImapClient>("127.0.0.1", 1, true, false, "u", "p");
        TMailboxEntry *raw = entry.get();
        State().FMailboxes.push_back(std::move(entry));
        return raw;
    }
    // Clicks "Importer" after choosing the target at AIndex (-1: leave it),
    // or "Fermer" when AIndex is -2; AInspect runs first.
    void DriveImport(int AIndex, std::function<void(QDialog *)> AInspect = {})
    {
        // AInspect sees the dialog before any click, and returning after "Fermer" keeps the import
        // button from being pressed as well.
        ActOnModal<QDialog>([AIndex, AInspect](QDialog *d) {
            if (AInspect)
                AInspect(d);
            if (AIndex == -2) {
                d->findChild<QPushButton *>("btnClose")->click();
                return;
            }
            if (AIndex >= 0)
                d->findChild<QComboBox *>("cboTarget")->setCurrentIndex(AIndex);
            d->findChild<QPushButton *>("btnImport")->click();
        }, QStringLiteral("import_"));
    }

    TFakeCalendarArea *Area = nullptr;
    QStringList Opened;
    QString MakerError;
    QList<TFileEvent> Events;
    bool IcsRead = true;
    QList<TFileContact> Cards;
    QString VCardNotice;
    TGraphClient FGraph{"tenant", "client", "secret"};
    std::unique_ptr<QTemporaryDir> FFiles = testenv::MakeTempDir();
};

TEST_F(HandOverTest, MailFilesOpenInRegisteredWindowsAndFailuresOnlyLog)
{
    TTestMain &w = CreateWithFakes();
    // The text, "Subject: a" with two CRLF pairs and "b", is 15 bytes, the size expected in Opened
    // below.
    const QString eml = MakeFile("lettre.eml", 0, "Subject: a\r\n\r\nb");
    // One byte over kMaxMailFileSize, with the extension in capitals: it is refused before any
    // window is made.
    const QString big = MakeFile("gros.EML", kMaxMailFileSize + 1);
    const QString msg = MakeFile("faux.msg", 0, "pas un fichier composé");
    const QString missing = FFiles->filePath("absent.eml");
    const QString broken = MakeFile("casse.eml", 0, "x");

    w.showMinimized();
    w.OpenFileByKind(eml);
    // Opening a file brings the minimized main window back.
    EXPECT_FALSE(w.isMinimized());
    w.OpenFileByKind(big);
    w.OpenFileByKind(msg);
    w.OpenFileByKind(missing);
    MakerError = QStringLiteral("MIME illisible");
    w.OpenFileByKind(broken);

    // Only the readable mail and the broken one reach the window maker; the oversized file, the
    // fake .msg and the missing file are refused before it.
    EXPECT_EQ(Opened, (QStringList{"lettre.eml (15)", "casse.eml (1)"}));
    const QList<TOpenWindowInfo> windows = GetOpenWindows();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows[0].Form->windowTitle(), QStringLiteral("lettre.eml"));
    EXPECT_TRUE(windows[0].Form->isVisible());
    EXPECT_EQ(LogCount("Erreur ouverture du fichier " + big + " : fichier trop volumineux (plus de 200 Mo)"), 1);
    EXPECT_EQ(LogCount("Erreur ouverture du fichier " + msg + " : "), 1);
    EXPECT_EQ(LogCount("Erreur ouverture du fichier " + missing + " : "), 1);
    EXPECT_EQ(LogCount("Erreur ouverture du fichier " + broken + " : MIME illisible"), 1);
    EXPECT_TRUE(Dialogs.Asked().empty());
    // No dialog for any of the failures, and no wait cursor left behind by the failed openings.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // A second file gives a second independent window.
    MakerError.clear();
    w.OpenFileByKind(eml);
    EXPECT_EQ(GetOpenWindows().size(), 2);
}

TEST_F(HandOverTest, UrlsRequestsAndUnknownKindsGoWhereTheirKindSays)
{
    TTestMain &w = CreateWithFakes();
    const QString request = FFiles->filePath("envoi.tolvmapi");
    // The mailto scheme matches whatever its case, the .tolvmapi request goes to the MAPI compose
    // hook, and any other kind is only logged by file name.
    w.OpenFileByKind("MAILTO:ami@example.org");
    w.OpenFileByKind(request);
    w.OpenFileByKind(FFiles->filePath("notes.txt"));
    w.OpenFileByKind("mailto"); // too short to be a URL: a file without kind
    EXPECT_EQ(Opened, (QStringList{"mailto MAILTO:ami@example.org", "mapi " + request}));
    EXPECT_EQ(LogCount("Ouverture de ce type de fichier pas encore disponible : notes.txt"), 1);
    EXPECT_EQ(LogCount("Ouverture de ce type de fichier pas encore disponible : mailto"), 1);
}

TEST_F(HandOverTest, CalendarFileListsEventsAndImportsIntoTheChosenCalendar)
{
    CreateWithFakes();
    TMailboxEntry *a = AddAccount("a@ex.fr", "Compte A", true);
    TMailboxEntry *b = AddAccount("b@ex.fr", "Compte B", true);
    // Captions keep the four-character mark, which the dialog strips: "[ ] Travail" is shown as
    // "Travail".
    Area->Choices = {{"[x] Agenda", a, "cal-a"}, {"[ ] Travail", a, "cal-t"}, {"[x] Agenda B", b, "cal-b"}};
    // Its caption is empty, yet index 2 ends up preselected, so the match does not rest on the
    // caption.
    Area->Selected = {QString(), b, "cal-b"};
    Events = {{"Réunion", "Salle", QDateTime(QDate(2026, 2, 3), QTime(10, 0)),
               QDateTime(QDate(2026, 2, 3), QTime(11, 0)), false, false, {}},
              {"", "", QDateTime(QDate(2026, 2, 4), QTime()), QDateTime(QDate(2026, 2, 5), QTime()), true, true, {}}};
    const QString ics = MakeFile("agenda.ics", 0, "BEGIN:VCALENDAR");
    // Answers the summary message boxes that follow the dialog.
    Dialogs.AnswerAllWith(mrOk);

    // Index 1 moves the target from the preselected "Agenda B" to "Travail" of account A.
    DriveImport(1, [](QDialog *d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Fichier iCalendar - agenda.ics"));
        EXPECT_EQ(d->size(), QSize(700, 420));
        EXPECT_EQ(d->findChild<QLabel *>("lblCount")->text(), QStringLiteral("2 événement(s) dans ce fichier :"));
        auto *list = d->findChild<QTreeWidget *>("lvItems");
        ASSERT_EQ(list->topLevelItemCount(), 2);
        EXPECT_EQ(list->headerItem()->text(1), QStringLiteral("Début"));
        EXPECT_EQ(list->topLevelItem(1)->text(0), QStringLiteral("[répétition] (sans objet)"));
        EXPECT_EQ(list->topLevelItem(1)->text(1), QStringLiteral("04/02/2026 (journée)"));
        auto *targets = d->findChild<QComboBox *>("cboTarget");
        ASSERT_EQ(targets->count(), 3);
        EXPECT_EQ(targets->itemText(1), QStringLiteral("Travail"));
        // The calendar the calendar tree designates is chosen first.
        EXPECT_EQ(targets->currentIndex(), 2);
        EXPECT_TRUE(d->findChild<QPushButton *>("btnImport")->isDefault());
    });
    Window->OpenFileByKind(ics);
    // The second event is imported with its empty subject; "(sans objet)" is only the list's
    // wording.
    EXPECT_EQ(Area->Imported, (QStringList{"a@ex.fr/cal-t/Réunion", "a@ex.fr/cal-t/"}));
    EXPECT_EQ(Area->Refreshes, 1);
    ASSERT_EQ(Dialogs.Asked().size(), 1u);
    EXPECT_EQ(Dialogs.Asked()[0].Text, QStringLiteral("2 évènement(s) importéé(s)."));
    // With no failure, the summary is an information message.
    EXPECT_EQ(Dialogs.Asked()[0].DlgType, mtInformation);

    // A failed event makes the summary a warning; closing imports nothing.
    Area->FailEvents = 1;
    DriveImport(-1);
    Window->OpenFileByKind(ics);
    EXPECT_EQ(Dialogs.Asked().back().Text, QStringLiteral("1 évènement(s) importéé(s), 1 échec(s)."));
    EXPECT_EQ(Dialogs.Asked().back().DlgType, mtWarning);
    EXPECT_EQ(Area->Imported.size(), 4);
    DriveImport(-2);
    Window->OpenFileByKind(ics);
    EXPECT_EQ(Area->Imported.size(), 4);
    // Closing shows no summary, so the count of questions stays at two.
    EXPECT_EQ(Dialogs.Asked().size(), 2u);
}

TEST_F(HandOverTest, CalendarFileWithoutCalendarsOrEventsCannotImport)
{
    CreateWithFakes();
    // Area->Choices is left empty, so no calendar can be offered.
    Events = {{"Seul", "", QDateTime(QDate(2026, 2, 3), QTime(10, 0)), QDateTime(QDate(2026, 2, 3), QTime(11, 0)),
               false, false, {}}};
    const QString ics = MakeFile("seul.ics");
    DriveImport(-2, [](QDialog *d) {
        EXPECT_EQ(d->findChild<QLabel *>("lblTarget")->text(),
                  QStringLiteral("Aucun calendrier disponible (ouvrez d'abord l'onglet Calendrier) - import impossible."));
        EXPECT_FALSE(d->findChild<QComboBox *>("cboTarget")->isEnabled());
        EXPECT_FALSE(d->findChild<QPushButton *>("btnImport")->isEnabled());
    });
    Window->OpenFileByKind(ics);
    EXPECT_TRUE(Area->Imported.isEmpty());
    EXPECT_TRUE(Dialogs.Asked().empty());

    // Nothing readable: a warning and no dialog.
    for (bool read : {false, true}) {
        IcsRead = read;
        Events.clear();
        // One answer for the warning of each pass.
        Dialogs.AnswerResult(mrOk);
        Window->OpenFileByKind(ics);
        EXPECT_EQ(Dialogs.Asked().back().Text, QStringLiteral("Aucun évènement lisible dans ce fichier."));
        EXPECT_EQ(Dialogs.Asked().back().DlgType, mtWarning);
    }
    // Nothing was imported, so the calendar is never refreshed.
    EXPECT_EQ(Area->Refreshes, 0);
}

TEST_F(HandOverTest, ContactFileImportsNewCardsIntoTheCacheOfTheChosenAccount)
{
    CreateWithFakes();
    TMailboxEntry *m365 = AddAccount("org@ex.fr", "Organisation", true);
    TMailboxEntry *imap = AddAccount("imap@ex.fr", "IMAP", true, true);
    TMailboxEntry *noClient = AddAccount("seul@ex.fr", "Sans client", false);
    TMailboxEntry *other = AddAccount("autre@ex.fr", "Autre", true);
    // The dialog offers only "Organisation" and "Autre", not the account that also has an IMAP
    // client nor the one with no client, and preselects "Autre" at index 1.
    Area->Accounts = {imap, m365, noClient, other};
    Area->SelectedAccount = other;
    UpsertContactRow("org@ex.fr", "c1", "Ancien", "deja@ex.fr; second@ex.fr", "", "", "");
    // Only a whole cached address counts as present.
    UpsertContactRow("org@ex.fr", "c2", "Voisin", "xnouveau@ex.fr", "", "", "");
    Area->RefuseAddress = QStringLiteral("refus@ex.fr");
    Cards = {{"Sans Adresse", {}, {"01"}, {}, {}},
             {"Déjà", {"SECOND@ex.fr"}, {}, {}, {}},
             {"Nouveau", {"nouveau@ex.fr"}, {"06 11", "07 22"}, "ACME", "Chef"},
             {"Refus", {"refus@ex.fr"}, {}, {}, {}}};
    // The ".VCARD" extension in capitals is still taken as a contacts file.
    const QString vcf = MakeFile("cartes.VCARD", 0, "BEGIN:VCARD");
    Dialogs.AnswerAllWith(mrOk);

    // Index 0 imports into "Organisation" in place of the preselected "Autre".
    DriveImport(0, [](QDialog *d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Fichier vCard - cartes.VCARD"));
        EXPECT_EQ(d->findChild<QLabel *>("lblCount")->text(), QStringLiteral("4 contact(s) dans ce fichier :"));
        auto *list = d->findChild<QTreeWidget *>("lvItems");
        EXPECT_EQ(list->topLevelItem(2)->text(2), QStringLiteral("06 11; 07 22"));
        auto *targets = d->findChild<QComboBox *>("cboTarget");
        ASSERT_EQ(targets->count(), 2);
        EXPECT_EQ(targets->itemText(0), QStringLiteral("Organisation"));
        EXPECT_EQ(targets->currentIndex(), 1);
    });
    Window->OpenFileByKind(vcf);

    // Only "Nouveau" is created, with its first phone; "Refus" throws, while "Déjà" and "Sans
    // Adresse" are skipped.
    EXPECT_EQ(Area->Created, QStringList{"org@ex.fr|Nouveau|nouveau@ex.fr|06 11"});
    // The created contact is also in the account's cache, under the id the service returned and
    // with its first phone.
    EXPECT_TRUE(ContactEmailExists("org@ex.fr", "nouveau@ex.fr"));
    bool cached = false;
    for (const TContactRow &row : GetContactsForMailbox("org@ex.fr"))
        cached = cached || (row.ContactId == "id-nouveau@ex.fr" && row.Phone == "06 11");
    EXPECT_TRUE(cached);
    EXPECT_FALSE(ContactEmailExists("org@ex.fr", "refus@ex.fr"));
    EXPECT_EQ(LogCount("Erreur import contact \"Refus\" : refusé par le serveur"), 1);
    // The selected account's contacts are reloaded once after the import.
    EXPECT_EQ(Area->Reloads, 1);
    ASSERT_EQ(Dialogs.Asked().size(), 1u);
    EXPECT_EQ(Dialogs.Asked()[0].Text,
              QStringLiteral("1 contact(s) importé(s), 1 déjà présent(s) (ignoré(s)), 1 sans adresse e-mail "
                             "(ignoré(s)), 1 échec(s)."));
    // A single failed card is enough to make the summary a warning.
    EXPECT_EQ(Dialogs.Asked()[0].DlgType, mtWarning);
}

TEST_F(HandOverTest, ContactFileWithoutMicrosoft365AccountCannotImport)
{
    CreateWithFakes();
    TMailboxEntry *imap = AddAccount("imap@ex.fr", "IMAP", true, true);
    // The only account has an IMAP client, so no account can take the cards.
    Area->Accounts = {imap};
    Cards = {{"Nouveau", {"nouveau@ex.fr"}, {}, {}, {}}};
    // A file cut short: the reader's word comes before the count.
    VCardNotice = QStringLiteral("Fichier coupé.");
    DriveImport(-2, [](QDialog *d) {
        EXPECT_EQ(d->findChild<QLabel *>("lblCount")->text(), QStringLiteral("Fichier coupé. 1 contact(s) dans ce fichier :"));
        EXPECT_EQ(d->findChild<QLabel *>("lblTarget")->text(),
                  QStringLiteral("Aucun compte Microsoft 365 disponible pour les contacts - import impossible."));
        EXPECT_FALSE(d->findChild<QPushButton *>("btnImport")->isEnabled());
    });
    const QString file = MakeFile("carte.vcf");
    Window->OpenFileByKind(file);
    // Closing leaves the service, the contact reload and the message boxes untouched.
    EXPECT_TRUE(Area->Created.isEmpty());
    EXPECT_EQ(Area->Reloads, 0);
    EXPECT_TRUE(Dialogs.Asked().empty());
    // The notice is also logged, followed by the file's path.
    EXPECT_EQ(LogCount(QStringLiteral("Fichier coupé. ") + file), 1);
}

} // namespace
