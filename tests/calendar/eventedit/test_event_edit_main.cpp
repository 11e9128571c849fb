// The event editor's people search as one of the main window's jobs, with
// the real calendar area and a Microsoft Graph fixture that holds the
// search's answer: the job is counted, an answer for an account rebuilt
// meanwhile is dropped, and closing the main window waits for the search and
// drops its answer.

#include "CalendarMainWindowTest.h"
#include "uCalendarList.h"
#include "uContactsStore.h"
#include "uEventEdit.h"
#include "uPermissions.h"

#include <QListWidget>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class EventEditMainTest : public CalendarMainWindowTest
{
protected:
    void SetUp() override
    {
        CalendarMainWindowTest::SetUp();
        Web.On(QStringLiteral("GET"), QStringLiteral("/graph/*"),
               [](const TFixtureRequest &) { return TFixtureResponse::Json(200, R"({"value":[]})"); });
        // The people search waits until the test lets it answer.
        Web.On(QStringLiteral("GET"), QStringLiteral("/graph/v1.0/users/ann@x.fr/people"),
               [this](const TFixtureRequest &) {
                   ++PeopleAsked;
                   for (int i = 0; i < 3000 && !Released; ++i)
                       std::this_thread::sleep_for(std::chrono::milliseconds(10));
                   return TFixtureResponse::Json(
                       200, R"({"value":[{"displayName":"Paul Graph","scoredEmailAddresses":[{"address":"paul@x.fr"}]}]})");
               });
        ResetContactsTable();
    }
    void TearDown() override
    {
        Released = true;
        DeleteOpenWindows();
        CalendarMainWindowTest::TearDown();
    }
    // Ann with her calendar registered by the organisation, so she may write to it.
    TMailboxEntry *AddWritableAnn()
    {
        TMailboxEntry *ann = AddAnn();
        RegisterCalendar(ann->Email, QStringLiteral("c1"), QStringLiteral("Calendrier"), true);
        return ann;
    }
    // The main window with its calendar area, and an editor for a new event
    // of Ann's with "pau" typed in its attendee field: the search is held
    // by the main window's job queue.
    TfrmEventEdit *StartSearch()
    {
        CreateWithCalendar();
        TMailboxEntry *ann = AddWritableAnn();
        Window->show();
        TfrmEventEdit *form = TfrmEventEdit::ShowForCreate(State().FMailboxes, ann, QStringLiteral("c1"),
                                                           LocalFromWall(QDate(2026, 1, 20), QTime(10, 0)), {});
        EXPECT_NE(form, nullptr);
        RunHeldJobs(); // what the window's creation started
        form->edtAttendee->setText(QStringLiteral("pau"));
        form->tmrAutocompleteTimer();
        return form;
    }
    static QStringList Suggestions(const TfrmEventEdit *AForm)
    {
        QStringList lines;
        for (int i = 0; i < AForm->lbAutocomplete->count(); ++i)
            lines << AForm->lbAutocomplete->item(i)->text();
        return lines;
    }

    std::atomic<int> PeopleAsked{0};
    std::atomic<bool> Released{false};
};

} // namespace

TEST_F(EventEditMainTest, TheSearchIsAJobOfTheMainWindowAndItsAnswerIsForTheSameAccount)
{
    TfrmEventEdit *form = StartSearch();
    ASSERT_EQ(Fakes.HeldJobs.size(), 1u);
    EXPECT_EQ(Window->BackgroundThreadsBusy(), 1);
    Released = true;
    RunHeldJobs();
    EXPECT_EQ(PeopleAsked, 1);
    EXPECT_EQ(Window->BackgroundThreadsBusy(), 0);
    EXPECT_EQ(Suggestions(form), QStringList{QStringLiteral("Paul Graph <paul@x.fr>")});

    // The accounts are rebuilt while a search runs: its answer is dropped.
    form->edtAttendee->setText(QStringLiteral("paul"));
    form->tmrAutocompleteTimer();
    ASSERT_EQ(Fakes.HeldJobs.size(), 1u);
    form->HideAutocomplete();
    State().FMailboxes.clear();
    AddWritableAnn();
    RunHeldJobs();
    EXPECT_EQ(PeopleAsked, 2);
    EXPECT_FALSE(form->lbAutocomplete->isVisible());
    EXPECT_EQ(Window->BackgroundThreadsBusy(), 0);
    delete form;
}

TEST_F(EventEditMainTest, ClosingTheMainWindowWaitsForTheSearchAndDropsItsAnswer)
{
    QPointer<TfrmEventEdit> form = StartSearch();
    ASSERT_EQ(Fakes.HeldJobs.size(), 1u);
    // The search runs and the fixture holds its answer.
    std::jthread searching(std::move(Fakes.HeldJobs.front()));
    Fakes.HeldJobs.pop_front();
    ASSERT_TRUE(QTest::qWaitFor([&] { return PeopleAsked == 1; }, 30000));

    Window->close();
    EXPECT_TRUE(State().FClosePending);
    EXPECT_TRUE(Window->isVisible());
    QTest::qWait(300);
    EXPECT_TRUE(Window->isVisible());

    // The answer comes: the window closes on the next tick of its wait, and
    // the answer is not shown.
    Released = true;
    searching.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Window->isVisible(); }, 30000));
    EXPECT_EQ(Window->BackgroundThreadsBusy(), 0);
    ASSERT_TRUE(form);
    EXPECT_FALSE(Suggestions(form).contains(QStringLiteral("Paul Graph <paul@x.fr>")));
    // The main window and its accounts go; nothing arrives afterwards.
    Window.reset();
    QTest::qWait(100);
    Pump();
    ASSERT_TRUE(form);
    EXPECT_FALSE(Suggestions(form).contains(QStringLiteral("Paul Graph <paul@x.fr>")));
    delete form;
}
