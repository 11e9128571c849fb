// The event editor window offscreen with the real editor page, driven as the
// user would, against a Microsoft Graph fixture: how it opens (new event,
// several dates, an existing event or occurrence, a read-only calendar), its
// field rules, saving through the page, the attendee field with its
// suggestions, and the refusals of a move.

#include "EditorTestSupport.h"
#include "GraphClient.h"
#include "GraphFixtureEndpoints.h"
#include "HttpsFixture.h"
#include "ModalAction.h"
#include "ScriptedDialogs.h"
#include "TestPki.h"
#include "uAppSettings.h"
#include "uCalZone.h"
#include "uCalendarList.h"
#include "uContactsStore.h"
#include "uEditorScript.h"
#include "uEventEdit.h"
#include "uImapClient.h"
#include "uMailboxTypes.h"
#include "uPermissions.h"
#include "uPickMailbox.h"
#include "uWindowRegistry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimeZone>
#include <QtTest/QTest>
#include <gtest/gtest.h>

// Every test runs in a fresh EventEditWindow fixture. SetUp fixes the calendar zone to
// Europe/Paris, clears mailbox restrictions, activated calendars and cached contacts, points Graph
// traffic at the HTTPS fixture and adds one Graph account with two calendars, c1 and ro. The tests
// open editors through the static ShowForCreate, ShowForCreateMulti, ShowForEdit and ShowLoaded
// entry points, drive the widgets or call the handlers directly, and read refusals from the
// scripted dialogs, which answer OK to everything. Saves are checked on the POST bodies the
// fixture records, and TearDown deletes any window still registered before the client and accounts
// go. PrintTo makes gtest print a QString in quotes when an expectation fails.
static void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using namespace editortest;

// Wall time on a day of March 2024 in the calendar's local zone, which SetUp sets to Europe/Paris;
// for example L(4, 10, 7) is 4 March at 10:07.
QDateTime L(int ADay, int AHour, int AMinute = 0)
{
    return LocalFromWall(QDate(2024, 3, ADay), QTime(AHour, AMinute));
}

// Reads a list widget's rows in display order, so a whole list can be compared with one
// QStringList.
QStringList Lines(const QListWidget *AList)
{
    QStringList out;
    for (int i = 0; i < AList->count(); ++i)
        out << AList->item(i)->text();
    return out;
}

class EventEditWindow : public ::testing::Test
{
protected:
    // Each test starts from the same empty state: no restriction rules, no activated calendar list
    // and no cached contacts, so one test's rules or contacts do not carry into the next.
    void SetUp() override
    {
        SetCalLocalZone(QTimeZone(QByteArrayLiteral("Europe/Paris")));
        ResetRestrictionState();
        AppSettings::CalendarActivatedIds.Set(QString());
        ResetContactsTable();
        // Every POST under /graph answers 201 with the id "new-id", which is what a created event
        // gets back.
        UseGraphFixture(Web, QStringLiteral("tok"), QStringLiteral("t"));
        Web.On(QStringLiteral("POST"), QStringLiteral("/graph/*"),
               [](const TFixtureRequest &) { return TFixtureResponse::Json(201, R"({"id":"new-id"})"); });
        Ann = Add(QStringLiteral("ann@x.fr"), false);
        // With every dialog answered OK, confirmations do not block, and the texts shown stay
        // readable through Dialogs.Messages().
        Dialogs.AnswerAllWith(mrOk);
    }
    // Open forms are deleted and deferred deletions flushed before the members are destroyed,
    // because the forms still point at the accounts and the Graph client. The people search hook
    // is put back because AttendeeFieldAndSuggestions replaces it.
    void TearDown() override
    {
        for (const TOpenWindowInfo &info : GetOpenWindows())
            delete info.Form;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TfrmEventEdit::GraphPeopleSearch = PeopleSearch;
        LeaveGraphFixture();
        ResetRestrictionState();
        SetCalLocalZone(QTimeZone());
    }
    // A CalDAV account gets its own IMAP client and a Graph account shares the fixture's Graph
    // client. Both get the same two calendars, c1 flagged true and ro flagged false, and that flag
    // is also passed to RegisterCalendar.
    TMailboxEntry *Add(const QString &AEmail, bool ACalDav)
    {
        auto entry = std::make_unique<TMailboxEntry>();
        entry->Email = AEmail;
        entry->DisplayLabel = AEmail;
        if (ACalDav)
            entry->ImapClient = std::make_shared<TImapClient>("127.0.0.1", 1, true, false, "u", "p");
        else
            entry->Client = &Graph;
        const QList<TCalendarInfo> calendars{{QStringLiteral("c1"), QStringLiteral("Calendrier"), true},
                                             {QStringLiteral("ro"), QStringLiteral("Lecture"), false}};
        entry->Calendars.Set(calendars);
        entry->CalendarsLoaded = true;
        for (const TCalendarInfo &c : calendars)
            RegisterCalendar(AEmail, c.Id, c.Name, c.IsDefault);
        // Accounts owns the entry through a unique_ptr, so the returned pointer stays valid while
        // the fixture lives, even when later Add calls grow the list.
        Accounts.push_back(std::move(entry));
        return Accounts.back().get();
    }
    // Scripts one GET answer for event ev1 in the given calendar of the Ann account, then opens it
    // for editing. The save callback counts into Saved.
    TfrmEventEdit *Edit(const char *AEvent, const QString &ACalendar = QStringLiteral("c1"))
    {
        Web.Script(QStringLiteral("GET"), QStringLiteral("/graph/v1.0/users/ann@x.fr/calendars/%1/events/ev1").arg(ACalendar),
                   TFixtureResponse::Json(200, AEvent));
        return TfrmEventEdit::ShowForEdit(Ann, QStringLiteral("ev1"), ACalendar, Accounts, [this] { ++Saved; });
    }
    // Keeps only the POSTs under /graph, the event creations, and leaves out any other request the
    // fixture saw.
    QList<TFixtureRequest> Posts() const
    {
        QList<TFixtureRequest> posts;
        for (const TFixtureRequest &r : Web.Requests())
            if (r.Method == QLatin1String("POST") && r.Path.startsWith(QLatin1String("/graph")))
                posts << r;
        return posts;
    }
    // Flushes pending deferred deletions first, so a form scheduled for deletion reads as gone
    // once that deletion has run.
    static bool Gone(const QPointer<QWidget> &AWindow)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return AWindow.isNull();
    }

    TScriptedDialogs Dialogs;
    HttpsFixture Web;
    TestPki::ScopedTrust Trust;
    TGraphClient Graph{QStringLiteral("t"), QStringLiteral("c"), QStringLiteral("s")};
    TEventAccountList Accounts;
    TMailboxEntry *Ann = nullptr;
    int Saved = 0;
    // The program's people search, put back after a test replaced it.
    const decltype(TfrmEventEdit::GraphPeopleSearch) PeopleSearch = TfrmEventEdit::GraphPeopleSearch;
};

// The hint is rounded up to the next quarter hour and the event lasts 30 minutes. For example,
// 10:07 gives 10:15 to 10:45, 10:00 stays 10:00 to 10:30, and 23:40 gives 23:45 with the end at
// 00:15 on the next day.
TEST_F(EventEditWindow, NewEventDefaultsAndTimes)
{
    const struct
    {
        QDateTime Hint, Start, End;
    } cases[] = {{L(4, 10, 7), L(4, 10, 15), L(4, 10, 45)},
                 {L(4, 10, 0), L(4, 10, 0), L(4, 10, 30)},
                 {L(4, 23, 40), L(4, 23, 45), L(5, 0, 15)}};
    for (const auto &c : cases) {
        // No account and no calendar are given here; only the times are checked.
        TfrmEventEdit *form = TfrmEventEdit::ShowForCreate(Accounts, nullptr, QString(), c.Hint, {});
        ASSERT_NE(form, nullptr);
        QDateTime start, end;
        ASSERT_TRUE(form->ReadStartEnd(start, end));
        EXPECT_EQ(start, c.Start) << c.Hint.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(end, c.End) << c.Hint.toString(Qt::ISODate).toStdString();
        delete form;
    }
    TfrmEventEdit *form = TfrmEventEdit::ShowForCreate(Accounts, Ann, QStringLiteral("c1"), L(4, 10, 7), {});
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Nouvel évènement"));
    EXPECT_EQ(form->btnSave->text(), QStringLiteral("Créer"));
    EXPECT_EQ(form->cboMailbox->currentText(), QStringLiteral("ann@x.fr"));
    EXPECT_FALSE(form->btnDelete->isVisible());
    EXPECT_FALSE(form->btnMove->isVisible());
    // A new event on this Graph account starts with its reminder on at 15 minutes.
    EXPECT_TRUE(form->chkReminder->isChecked());
    EXPECT_EQ(form->ReminderMinutes(), 15);
    // Only the writable calendar is offered for a new event.
    EXPECT_EQ(form->cboCalendar->count(), 1);
    EXPECT_EQ(form->SelectedCalendarId(), QStringLiteral("c1"));

    // All day: the whole days, the end the day after the end date.
    form->chkAllDay->click();
    // Only the date fields stay usable; the start becomes midnight of the start date.
    EXPECT_FALSE(form->dtStartTime->isEnabled());
    QDateTime start, end;
    ASSERT_TRUE(form->ReadStartEnd(start, end));
    EXPECT_EQ(start, L(4, 0));
    EXPECT_EQ(end, L(5, 0));
    // A new start date takes the end date along; an end before the start is refused.
    form->chkAllDay->click();
    form->dtStartDate->setDate(QDate(2024, 3, 9));
    EXPECT_EQ(form->dtEndDate->date(), QDate(2024, 3, 9));
    form->dtEndTime->setTime(QTime(10, 0));
    EXPECT_FALSE(form->ReadStartEnd(start, end));
    EXPECT_EQ(Dialogs.Messages().last(), QStringLiteral("La date/heure de fin doit être après le début."));
}

TEST_F(EventEditWindow, SeveralDatesAndNoAccount)
{
    // A single date is not a multi-date creation: nothing opens and no dialog is shown.
    EXPECT_EQ(TfrmEventEdit::ShowForCreateMulti(Accounts, Ann, QString(), {QDate(2024, 3, 4)}, {}), nullptr);
    EXPECT_TRUE(GetOpenWindows().isEmpty());
    EXPECT_TRUE(Dialogs.Asked().empty());
    TfrmEventEdit *form = TfrmEventEdit::ShowForCreateMulti(
        Accounts, Ann, QString(), {QDate(2024, 3, 4), QDate(2024, 3, 6), QDate(2024, 3, 8)}, {});
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Nouvel évènement (3 dates)"));
    EXPECT_EQ(form->btnSave->text(), QStringLiteral("Créer (3)"));
    // Dates are listed as day/month/year, in the order given.
    EXPECT_EQ(form->lblMultiDatesSummary->text(), QStringLiteral("04/03/2024, 06/03/2024, 08/03/2024"));
    // Multi-date mode hides the single start date and the recurrence box.
    EXPECT_FALSE(form->dtStartDate->isVisible());
    EXPECT_FALSE(form->chkRecurring->isVisible());
    delete form;

    // With the only account's calendars made read-only, a plain creation is refused and the reason
    // is shown.
    const TJson rules = TJson::parse(R"({"mailboxRestrictions":{"ann@x.fr":{"calendarReadOnly":true}}})");
    ApplyMailboxRestrictions(&rules);
    EXPECT_EQ(TfrmEventEdit::ShowForCreate(Accounts, Ann, QString(), L(4, 10), {}), nullptr);
    EXPECT_EQ(Dialogs.Messages().last(),
              QStringLiteral("Aucun compte n'autorise la création d'un événement (calendriers en lecture seule)."));
}

// Each case gives the event text from the server, the calendar it is opened in and the expected
// state of the form. ReminderLine is the reminder combo's index: 25 minutes and no reminder both
// give 3, and 60 minutes gives 5.
TEST_F(EventEditWindow, OpeningExistingEvents)
{
    const struct
    {
        const char *Name;
        const char *Event;
        const char *Calendar;
        bool RecurrenceShown, RecurringChecked, MoveShown, ReadOnly;
        int ReminderLine;
    } cases[] = {
        {"series master",
         R"({"subject":"Point","type":"seriesMaster","isReminderOn":true,"reminderMinutesBeforeStart":25,
             "start":{"dateTime":"2024-03-04T08:00:00"},"end":{"dateTime":"2024-03-04T09:00:00"},
             "recurrence":{"pattern":{"type":"weekly","interval":1,"daysOfWeek":["monday"]},
                           "range":{"type":"noEnd","startDate":"2024-03-04"}}})",
         "c1", true, true, false, false, 3},
        {"occurrence",
         R"({"subject":"Point","type":"occurrence","start":{"dateTime":"2024-03-11T08:00:00"},
             "end":{"dateTime":"2024-03-11T09:00:00"}})",
         "c1", false, false, false, false, 3},
        {"single event with another account to move to",
         R"({"subject":"Seul","type":"singleInstance","isReminderOn":true,"reminderMinutesBeforeStart":60,
             "start":{"dateTime":"2024-03-11T08:00:00"},"end":{"dateTime":"2024-03-11T09:00:00"}})",
         "c1", true, false, true, false, 5},
        {"read-only calendar",
         R"({"subject":"Lu","type":"singleInstance","start":{"dateTime":"2024-03-11T08:00:00"},
             "end":{"dateTime":"2024-03-11T09:00:00"}})",
         "ro", true, false, true, true, 3},
    };
    // A second Graph account gives a single event somewhere to be moved to; series masters and
    // occurrences still get no move button.
    Add(QStringLiteral("bob@x.fr"), false);
    // The calendar named Lecture, which is ro, becomes read only for the Ann account, which gives
    // the last case its title suffix and its disabled save.
    const TJson rules =
        TJson::parse(R"({"mailboxRestrictions":{"ann@x.fr":{"calendarRules":[{"name":"Lecture","right":"read"}]}}})");
    ApplyMailboxRestrictions(&rules);
    for (const auto &c : cases) {
        TfrmEventEdit *form = Edit(c.Event, QString::fromLatin1(c.Calendar));
        ASSERT_NE(form, nullptr) << c.Name;
        EXPECT_EQ(form->chkRecurring->isVisible(), c.RecurrenceShown) << c.Name;
        EXPECT_EQ(form->chkRecurring->isChecked(), c.RecurringChecked) << c.Name;
        // In every case the recurrence box cannot be changed, and the configure button is usable
        // only when the box is ticked.
        EXPECT_FALSE(form->chkRecurring->isEnabled()) << c.Name;
        EXPECT_EQ(form->btnConfigureRecurrence->isEnabled(), c.RecurringChecked) << c.Name;
        EXPECT_EQ(form->btnMove->isVisible(), c.MoveShown) << c.Name;
        EXPECT_EQ(form->windowTitle().endsWith(QStringLiteral(" (lecture seule)")), c.ReadOnly) << c.Name;
        EXPECT_EQ(form->btnSave->isEnabled(), !c.ReadOnly) << c.Name;
        EXPECT_EQ(form->cboReminder->currentIndex(), c.ReminderLine) << c.Name;
        EXPECT_EQ(form->SelectedCalendarId(), QString::fromLatin1(c.Calendar)) << c.Name;
        // The account cannot be changed while an existing event is edited.
        EXPECT_FALSE(form->cboMailbox->isEnabled()) << c.Name;
        delete form;
    }
    // A failed read opens nothing.
    Web.Script(QStringLiteral("GET"), QStringLiteral("/graph/v1.0/users/ann@x.fr/calendars/c1/events/bad"),
               TFixtureResponse::Json(404, R"({"error":{"code":"ErrorItemNotFound","message":"Introuvable"}})"));
    // A failed read opens no form, and the error is reported with a fixed prefix.
    EXPECT_EQ(TfrmEventEdit::ShowForEdit(Ann, QStringLiteral("bad"), QStringLiteral("c1"), Accounts, {}), nullptr);
    EXPECT_TRUE(Dialogs.Messages().last().startsWith(QStringLiteral("Erreur ouverture évènement : ")))
        << Dialogs.Messages().last().toStdString();
}

// Opens an event with a plain-text body to check that it reaches the editor page as HTML, then
// creates an event through the page and checks the POST.
TEST_F(EventEditWindow, SavingThroughTheEditorPage)
{
    TfrmEventEdit *form = Edit(R"({"subject":"Texte","type":"singleInstance",
        "start":{"dateTime":"2024-03-11T08:00:00"},"end":{"dateTime":"2024-03-11T09:00:00"},
        "body":{"contentType":"text","content":"a  b\r\nc"}})");
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(WaitReady(*form->EditorHost()));
    // The text body reached the page as HTML.
    EXPECT_TRUE(WaitFor([&] {
        // The text body arrives as HTML: the second of two spaces becomes &nbsp; and the CRLF
        // becomes <br>.
        return JsonUnquote(Js(*form->EditorHost(), QStringLiteral("GetEditorHtml()"))).contains(QStringLiteral("a &nbsp;b<br>c"));
    })) << Js(*form->EditorHost(), QStringLiteral("GetEditorHtml()")).toStdString();
    delete form;

    form = TfrmEventEdit::ShowForCreate(Accounts, Ann, QStringLiteral("c1"), L(4, 10, 7), [this] { ++Saved; });
    const QPointer<QWidget> window(form);
    // A subject of blanks counts as empty and the save is refused with a message, leaving the form
    // open.
    form->edtSubject->setText(QStringLiteral("   "));
    form->btnSave->click();
    EXPECT_EQ(Dialogs.Messages().last(), QStringLiteral("Le sujet est obligatoire."));
    ASSERT_TRUE(WaitReady(*form->EditorHost()));
    Js(*form->EditorHost(), JsCall(QStringLiteral("SetEditorHtml"), {JsonQuote(QStringLiteral("<p>Ordre du jour</p>"))}));
    form->edtSubject->setText(QStringLiteral("Revue"));
    form->edtAttendee->setText(QStringLiteral("Zoé <zoe@x.fr>"));
    form->btnSave->click();
    // A successful save closes the form and deletes it later, so the test waits until the QPointer
    // is null.
    ASSERT_TRUE(WaitFor([&] { return Gone(window); }));
    EXPECT_EQ(Saved, 1);
    const QList<TFixtureRequest> posts = Posts();
    ASSERT_EQ(posts.size(), 1);
    const TJson body = TJson::parse(posts[0].Body.toStdString());
    EXPECT_EQ(body["subject"], "Revue");
    EXPECT_NE(body["body"]["content"].get<std::string>().find("Ordre du jour"), std::string::npos);
    // The text left in the attendee field is sent, read like a line.
    EXPECT_EQ(body["attendees"][0]["emailAddress"]["address"], "zoe@x.fr");
    // The start goes out as local wall time, 10:15 from the 10:07 hint.
    EXPECT_EQ(body["start"]["dateTime"], "2024-03-04T10:15:00");
    EXPECT_EQ(body["isReminderOn"], true);
}

// Typing ';' or ',' in the attendee field commits each part before it as an attendee and leaves
// the last fragment in the field.
TEST_F(EventEditWindow, AttendeeFieldAndSuggestions)
{
    TfrmEventEdit *form = TfrmEventEdit::ShowForCreate(Accounts, Ann, QString(), L(4, 10), {});
    form->edtAttendee->setText(QStringLiteral("a@x.fr;b@x.fr,par"));
    EXPECT_EQ(Lines(form->lbAttendees), (QStringList{QStringLiteral("a@x.fr"), QStringLiteral("b@x.fr")}));
    EXPECT_EQ(form->edtAttendee->text(), QStringLiteral("par"));
    form->AddAttendee(QStringLiteral("Anne"), QStringLiteral("anne@x.fr"));
    // Return on an address already listed, in any case, clears the field without adding a line, so
    // the count stays 3.
    form->edtAttendee->setText(QStringLiteral("ANNE@X.FR"));
    QTest::keyClick(form->edtAttendee, Qt::Key_Return);
    EXPECT_EQ(form->edtAttendee->text(), QString());
    EXPECT_EQ(Lines(form->lbAttendees).size(), 3);
    form->lbAttendees->setCurrentRow(0);
    // Delete removes the selected attendee row.
    QTest::keyClick(form->lbAttendees, Qt::Key_Delete);
    EXPECT_EQ(Lines(form->lbAttendees), (QStringList{QStringLiteral("b@x.fr"), QStringLiteral("Anne <anne@x.fr>")}));

    // The cache answers at once; the people search later, merged with the
    // cache's name winning.
    UpsertContactRow(QStringLiteral("ann@x.fr"), QStringLiteral("k1"), QStringLiteral("Paul Cache"),
                     QStringLiteral("paul@x.fr"), QString(), QString(), QString());
    // The replacement search returns the cached address with other case and another name, plus one
    // new person.
    TfrmEventEdit::GraphPeopleSearch = [](TGraphClient &, const QString &, const QString &) {
        return QList<TNameEmailEv>{{QStringLiteral("PAUL Graph"), QStringLiteral("Paul@X.fr")},
                                   {QStringLiteral("Pauline"), QStringLiteral("pauline@x.fr")}};
    };
    // One letter is too short to search, so no list is shown.
    form->edtAttendee->setText(QStringLiteral("p"));
    form->tmrAutocompleteTimer();
    EXPECT_FALSE(form->lbAutocomplete->isVisible());
    form->edtAttendee->setText(QStringLiteral("pau"));
    form->tmrAutocompleteTimer();
    EXPECT_EQ(Lines(form->lbAutocomplete), QStringList{QStringLiteral("Paul Cache <paul@x.fr>")});
    ASSERT_TRUE(WaitFor([&] { return form->lbAutocomplete->count() == 2; }));
    EXPECT_EQ(Lines(form->lbAutocomplete),
              (QStringList{QStringLiteral("Paul Cache <paul@x.fr>"), QStringLiteral("Pauline <pauline@x.fr>")}));
    // An answer of an older search is dropped.
    form->GraphSuggestionsArrived(form->AutocompleteSequence() - 1, {},
                                  {{QStringLiteral("Vieux"), QStringLiteral("vieux@x.fr")}});
    EXPECT_EQ(form->lbAutocomplete->count(), 2);
    // Return on a highlighted suggestion adds it as an attendee and closes the list.
    form->lbAutocomplete->setFocus();
    form->lbAutocomplete->setCurrentRow(1);
    QTest::keyClick(form->lbAutocomplete, Qt::Key_Return);
    EXPECT_FALSE(form->lbAutocomplete->isVisible());
    EXPECT_EQ(Lines(form->lbAttendees).last(), QStringLiteral("Pauline <pauline@x.fr>"));
}

// Reminders are not stored on CalDAV calendars, so the editor turns them off and explains why in a
// tooltip on both controls.
TEST_F(EventEditWindow, NoReminderIsOfferedOnACalDavCalendar)
{
    TMailboxEntry *dav = Add(QStringLiteral("dav@x.fr"), true);
    // Both accounts' c1 calendars are activated, written as "account|calendar" pairs separated by
    // ';'.
    AppSettings::CalendarActivatedIds.Set(QStringLiteral("ann@x.fr|c1;dav@x.fr|c1"));
    const auto reminderOn = [](TfrmEventEdit *AForm) {
        return AForm->chkReminder->isChecked() && AForm->chkReminder->isEnabled() && AForm->cboReminder->isEnabled() &&
               AForm->chkReminder->toolTip().isEmpty() && AForm->ReminderMinutes() == 15;
    };
    const auto reminderOff = [](TfrmEventEdit *AForm) {
        return !AForm->chkReminder->isChecked() && !AForm->chkReminder->isEnabled() && !AForm->cboReminder->isEnabled() &&
               AForm->chkReminder->toolTip() == QStringLiteral("Le rappel n'est pas enregistré sur ce calendrier.") &&
               AForm->cboReminder->toolTip() == AForm->chkReminder->toolTip() && AForm->ReminderMinutes() == -1;
    };
    // A new event: off on the CalDAV calendar, as before on Microsoft 365,
    // and the user's choice back when the account is switched again.
    TfrmEventEdit *form = TfrmEventEdit::ShowForCreate(Accounts, dav, QStringLiteral("c1"), L(4, 10), {});
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->SelectedMailbox(), dav);
    EXPECT_TRUE(reminderOff(form));
    const int annLine = form->cboMailbox->findText(QStringLiteral("ann@x.fr"));
    const int davLine = form->cboMailbox->findText(QStringLiteral("dav@x.fr"));
    ASSERT_GE(annLine, 0);
    form->cboMailbox->setCurrentIndex(annLine);
    form->cboMailboxChange();
    EXPECT_TRUE(reminderOn(form));
    form->cboReminder->setCurrentIndex(5);
    form->cboMailbox->setCurrentIndex(davLine);
    form->cboMailboxChange();
    EXPECT_TRUE(reminderOff(form));
    form->cboMailbox->setCurrentIndex(annLine);
    form->cboMailboxChange();
    EXPECT_TRUE(form->chkReminder->isChecked() && form->chkReminder->isEnabled());
    EXPECT_EQ(form->ReminderMinutes(), 60);
    delete form;
    // Multi-date creation on the CalDAV account also turns the reminder off.
    form = TfrmEventEdit::ShowForCreateMulti(Accounts, dav, QString(), {QDate(2024, 3, 4), QDate(2024, 3, 6)}, {});
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(reminderOff(form));
    delete form;

    // An event of the CalDAV calendar opened for editing: off as well.
    TLoadedEvent loaded;
    loaded.Identity.Entry = dav;
    loaded.Identity.EventId = QStringLiteral("/cal/c1/ev.ics");
    loaded.Identity.CalendarId = QStringLiteral("c1");
    loaded.Input.Subject = QStringLiteral("Point");
    loaded.Input.Start = L(4, 10);
    loaded.Input.End = L(4, 11);
    form = TfrmEventEdit::ShowLoaded(loaded, Accounts, {});
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(reminderOff(form));
    delete form;
    // A Microsoft 365 event keeps its reminder to change.
    form = Edit(R"({"subject":"Seul","type":"singleInstance","isReminderOn":true,"reminderMinutesBeforeStart":15,
        "start":{"dateTime":"2024-03-11T08:00:00"},"end":{"dateTime":"2024-03-11T09:00:00"}})");
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(reminderOn(form));
    delete form;
}

// Moves that cannot happen are refused with a message: when no other account exists, and when
// either side is CalDAV.
TEST_F(EventEditWindow, MovesRefused)
{
    TMailboxEntry *dav = Add(QStringLiteral("dav@x.fr"), true);
    // Only the excluded account: nothing to choose.
    TEventAccountList one;
    one.push_back(std::make_unique<TMailboxEntry>());
    TMailboxEntry *target = Ann;
    // The list's only entry is the excluded one, so PickMailbox returns false and resets the
    // target to null.
    EXPECT_FALSE(PickMailbox(nullptr, one, one[0].get(), target));
    EXPECT_EQ(target, nullptr);
    EXPECT_EQ(Dialogs.Messages().last(), QStringLiteral("Aucun autre compte disponible."));

    // A CalDAV source or target is refused before any request.
    for (TMailboxEntry *source : {dav, Ann}) {
        // Accepts the modal dialog shown during QuickMoveEvent, so the refusal is reached without
        // user input.
        ActOnModal<QDialog>([](QDialog *ADialog) { ADialog->accept(); });
        Web.ClearRequests();
        TfrmEventEdit::QuickMoveEvent(nullptr, source, QStringLiteral("ev1"), QStringLiteral("c1"), Accounts,
                                      [this] { ++Saved; });
        EXPECT_EQ(Dialogs.Messages().last(),
                  QStringLiteral("Déplacer un évènement vers ou depuis un calendrier CalDAV n'est pas encore pris en charge."));
        EXPECT_TRUE(Web.Requests().isEmpty());
    }
    // No refusal calls the save callback.
    EXPECT_EQ(Saved, 0);
}

} // namespace
