// The event view as the main window opens it, with its real calendar area,
// the real browser and a Microsoft Graph fixture: an event whose subject,
// place and attendee hold markup shows them as the text they are, and a
// view reopened at start-up is wired like one opened from the calendar (a
// click on an attendee writes them a message, a save reloads the calendar).

#include "CalendarMainWindowTest.h"
#include "uAppDatabase.h"
#include "uEventDetail.h"
#include "uMessageView.h"
#include "uOpenWindowsLogic.h"
#include "uWindowRegistry.h"

#include <QLabel>
#include <QTest>

namespace {

// The expected label texts equal these strings exactly, so tags, the entity and the link must come
// out unrendered and undecoded.
const QString kAddress = QStringLiteral("ann@x.fr");
const QString kMarkupSubject = QStringLiteral("<b>Gras</b> <img src=\"https://loin.example/i.png\">");
const QString kMarkupPlace = QStringLiteral("<i>Salle</i> &amp; <a href=\"https://x.example\">lien</a>");

class EventViewMainTest : public CalendarMainWindowTest
{
protected:
    void SetUp() override
    {
        // The base setup runs first, and the handlers below are registered on its fixture server.
        CalendarMainWindowTest::SetUp();
        // Calendar views are empty (the newest matching handler answers).
        Web.On(QStringLiteral("GET"), QStringLiteral("/graph/*"),
               [](const TFixtureRequest &) { return TFixtureResponse::Json(200, R"({"value":[]})"); });
        // Subject and place are inserted as JSON string literals through Quoted, so the quotes
        // inside the markup are escaped. The attendee's display name carries markup as well.
        const QString event = QStringLiteral(
            R"({"id":"e1","subject":%1,"type":"singleInstance",
                "start":{"dateTime":"2026-01-14T09:00:00.0000000"},"end":{"dateTime":"2026-01-14T10:00:00.0000000"},
                "location":{"displayName":%2},"organizer":{"emailAddress":{"address":"ann@x.fr"}},
                "body":{"contentType":"text","content":"Ordre du jour"},
                "attendees":[{"emailAddress":{"address":"bob@x.fr","name":"<b>Bob</b>"},
                              "status":{"response":"accepted"}}]})")
                                  .arg(Quoted(kMarkupSubject), Quoted(kMarkupPlace));
        // The same event is served at the calendar-scoped path and the user-level path. An
        // identity without a calendar id, like the one restored below, can still be found this
        // way.
        for (const QString &path : {QStringLiteral("/graph/v1.0/users/ann@x.fr/calendars/c1/events/e1"),
                                    QStringLiteral("/graph/v1.0/users/ann@x.fr/events/e1")})
            Web.On(QStringLiteral("GET"), path,
                   [event](const TFixtureRequest &) { return TFixtureResponse::Json(200, event.toUtf8()); });
        // The created draft's id "draft-1" is what shows up in Composed.
        Web.On(QStringLiteral("POST"), QStringLiteral("/graph/v1.0/users/ann@x.fr/messages"),
               [](const TFixtureRequest &) { return TFixtureResponse::Json(201, R"({"id":"draft-1"})"); });
    }
    void TearDown() override
    {
        DeleteOpenWindows();
        CalendarMainWindowTest::TearDown();
    }
    static QString Quoted(const QString &AText)
    {
        return QString::fromStdString(TJson(AText.toStdString()).dump());
    }
    TTestMain &Open()
    {
        TTestMain &w = CreateWithCalendar([this](TMainServices &s) {
            // Instead of opening a composer, records "email|draftId|To" and reports success.
            s.ShowGraphCompose = [this](const TMainServices::TDraftCompose &ADraft, const TMainServices::TMailboxList &) {
                Composed << ADraft.Entry->Email + QLatin1Char('|') + ADraft.DraftId + QLatin1Char('|') + ADraft.To;
                return true;
            };
        });
        AddAnn();
        return w;
    }
    // Scans the registered open windows. It returns the single event view, or null if there is
    // none; a second view fails the expectation, and the last one found is returned.
    static TfrmEventDetail *OnlyEventView()
    {
        TfrmEventDetail *found = nullptr;
        for (const TOpenWindowInfo &info : GetOpenWindows())
            if (auto *view = qobject_cast<TfrmEventDetail *>(info.Form)) {
                EXPECT_EQ(found, nullptr);
                found = view;
            }
        return found;
    }
    QStringList Composed;
};

} // namespace

TEST_F(EventViewMainTest, MarkupInTheSubjectPlaceAndNamesIsShownAsText)
{
    Open();
    TCalEventRow row;
    row.Mailbox = Entry;
    row.EventId = QStringLiteral("e1");
    row.CalendarId = QStringLiteral("c1");
    // The row carries calendar id "c1", so the calendar-scoped fixture path applies.
    Area->OpenCalendarEventDetail(row);
    TfrmEventDetail *view = OnlyEventView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->View()->PageLoaded(); }, 60000));
    // Plain-text format keeps Qt from treating "<b>" as rich text.
    for (QLabel *label : {view->lblSubject, view->lblLocation, view->lblOrganizer})
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    EXPECT_EQ(view->lblSubject->text(), kMarkupSubject);
    EXPECT_EQ(view->lblLocation->text(), kMarkupPlace);
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Evenement - ") + kMarkupSubject);
    // The attendee's line too.
    QStringList shown;
    for (const QLabel *label : view->pnlAttendees->findChildren<QLabel *>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        shown << label->text();
    }
    // Exactly two labels are expected: the name with its address, then the answer, since Ann is
    // the organiser.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("<b>Bob</b> <bob@x.fr>"), QStringLiteral(" : Accepté")}));
}

TEST_F(EventViewMainTest, AReopenedViewIsWiredLikeOneOpenedFromTheCalendar)
{
    TTestMain &w = Open();
    TOpenWindowIdentity identity;
    identity.Kind = QStringLiteral("event");
    identity.UserEmail = kAddress;
    identity.EventId = QStringLiteral("e1");
    // The snapshot holds one event identity, and every prompt shown during the restore is answered
    // yes.
    WriteSetting(QStringLiteral("OpenWindowsSnapshot"), QStringLiteral("Windows"), BuildOpenWindowsSnapshot({identity}));
    Dialogs.AnswerAllWith(mrYes);
    w.RestoreOpenWindowsSnapshot();
    TfrmEventDetail *view = OnlyEventView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(LogCount(QStringLiteral("1 fenêtre(s) restaurée(s).")), 1);

    // A click on the attendee writes them a message from the account.
    view->AttendeeLabelClick(QStringLiteral("Bob <bob@x.fr>"));
    EXPECT_EQ(Composed, QStringList{QStringLiteral("ann@x.fr|draft-1|bob@x.fr")});
    // Unlike the CalDAV case, no context-unavailable message may appear for Ann's account.
    EXPECT_FALSE(Dialogs.Messages().join('\n').contains(QStringLiteral("Contexte indisponible")))
        << Dialogs.Messages().join('\n').toStdString();

    // A save from the editor opened here reloads the calendar.
    ASSERT_TRUE(view->OnSaved);
    // Pending jobs are run and recorded requests cleared first, so only requests caused by OnSaved
    // are counted.
    RunHeldJobs();
    Web.ClearRequests();
    view->OnSaved();
    RunHeldJobs();
    int loads = 0;
    for (const TFixtureRequest &r : Web.Requests())
        loads += r.Path.endsWith(QStringLiteral("/calendarView")) ? 1 : 0;
    // Exactly one calendarView request means the calendar was reloaded once.
    EXPECT_EQ(loads, 1);
}
