#pragma once
// The main window with its real calendar area, for the calendar's window
// tests: local time is UTC, Microsoft Graph answers from a fixture, and Ann's
// Microsoft 365 account ("ann@x.fr") holds the calendars a test gives her.

#include "GraphClient.h"
#include "GraphFixtureEndpoints.h"
#include "HttpsFixture.h"
#include "MainWindowFixture.h"
#include "TestPki.h"
#include "uCalZone.h"
#include "uMainCalendar.h"
#include "uWindowRegistry.h"

#include <QTimeZone>

#include <functional>
#include <memory>

class CalendarMainWindowTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        SetCalLocalZone(QTimeZone(QByteArrayLiteral("UTC")));
        UseGraphFixture(Web, QStringLiteral("tok"), QStringLiteral("t"));
    }
    void TearDown() override
    {
        Window.reset();
        LeaveGraphFixture();
        SetCalLocalZone(QTimeZone());
        MainWindowTest::TearDown();
    }

    // The window with its calendar area (AMore fills further slots).
    TTestMain &CreateWithCalendar(std::function<void(TMainServices &)> AMore = {})
    {
        Fakes.ExtraServices = [AMore = std::move(AMore)](TMainServices &s) {
            InstallCalendarArea(s);
            if (AMore)
                AMore(s);
        };
        TTestMain &w = Create();
        Area = dynamic_cast<TMainCalendar *>(&w.CalendarArea());
        EXPECT_NE(Area, nullptr);
        return w;
    }
    // Ann's account with these calendars, every one activated, and her
    // account checked in the calendar tree, which is built again.
    TMailboxEntry *AddAnn(const QList<TCalendarInfo> &ACalendars = {{QStringLiteral("c1"), QStringLiteral("Calendrier"), true}})
    {
        auto entry = std::make_unique<TMailboxEntry>();
        entry->Email = QStringLiteral("ann@x.fr");
        entry->DisplayName = QStringLiteral("Ann");
        entry->DisplayLabel = QStringLiteral("Ann");
        entry->Client = &Graph;
        entry->Calendars = ACalendars;
        entry->CalendarsLoaded = true;
        Entry = entry.get();
        State().FMailboxes.push_back(std::move(entry));
        QStringList activated;
        for (const TCalendarInfo &c : ACalendars)
            activated << Entry->Email + QLatin1Char('|') + c.Id;
        AppSettings::CalendarActivatedIds.Set(activated.join(QLatin1Char(';')));
        AppSettings::CalendarCheckedMailboxes.Set(Entry->Email);
        Window->CalendarArea().RebuildCalendarTree();
        return Entry;
    }
    // The windows a test opened and left open (event windows...), before the
    // main window and the accounts they point at go. Not for tests whose
    // open windows belong to the main window (the reminder window).
    static void DeleteOpenWindows()
    {
        for (const TOpenWindowInfo &info : GetOpenWindows())
            delete info.Form;
    }
    // The background jobs the window holds, run until none is left.
    void RunHeldJobs()
    {
        while (!Fakes.HeldJobs.empty())
            Fakes.RunNextJob();
        Pump();
    }

    HttpsFixture Web;
    TestPki::ScopedTrust Trust;
    TGraphClient Graph{QStringLiteral("t"), QStringLiteral("c"), QStringLiteral("s")};
    TMailboxEntry *Entry = nullptr;
    TMainCalendar *Area = nullptr;
};
