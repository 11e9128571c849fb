// Automatic replies and deleted items without widgets: the server's setting
// read into the dialog's choices and written back, the writes against a
// loopback Graph, and the rows of the recoverable messages.

#include "MailboxGraph.h"
#include "uAutoReplyLogic.h"
#include "uRecoverDeletedLogic.h"

#include "TestEnv.h"
#include "TestPki.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

using namespace mailboxtest;

QDateTime Utc(int AYear, int AMonth, int ADay, int AHour, int AMinute)
{
    return QDateTime(QDate(AYear, AMonth, ADay), QTime(AHour, AMinute), QTimeZone::utc());
}

// An invalid StartUtc or EndUtc means the reader must leave the form's preset value in place.
// Html, External and Audience are the expected message, external box and audience.
struct TLoadCase
{
    const char *Name;
    const char *Setting;
    int Status;
    QDateTime StartUtc; // invalid: the form's own start stays
    QDateTime EndUtc;
    QString Html;
    bool External;
    int Audience;
};

TEST(AutoReplyLogic, SettingReadIntoTheDialog)
{
    // A zone other than UTC makes the conversion to local time observable. The presets, 2030-01-01
    // UTC and aaContactsOnly, show which fields the reader leaves alone and which it resets.
    const testenv::ScopedLocalZone zone("America/New_York");
    const QDateTime keep = Utc(2030, 1, 1, 0, 0);
    // Status and audience names are matched without regard to case, and the internal message wins
    // over the external one. Romance Standard Time 09:00 is 07:00 UTC in June (UTC+2) and 08:00
    // UTC in December (UTC+1). A missing or unknown zone is read as UTC, and a missing audience
    // gives aaAll.
    const TLoadCase cases[] = {
        {"external message only", R"({"status":"alwaysEnabled","externalReplyMessage":"<p>Absent</p>","externalAudience":"all"})",
         arAlwaysEnabled, {}, {}, "<p>Absent</p>", true, aaAll},
        {"internal message first, audience known",
         R"({"status":"AlwaysEnabled","internalReplyMessage":"<p>Interne</p>","externalReplyMessage":"<p>Externe</p>","externalAudience":"known"})",
         arAlwaysEnabled, {}, {}, "<p>Interne</p>", true, aaContactsOnly},
        {"audience none shows everybody, no external message",
         R"({"status":"disabled","internalReplyMessage":"<p>x</p>","externalReplyMessage":"","externalAudience":"none"})",
         arDisabled, {}, {}, "<p>x</p>", false, aaAll},
        {"contactsOnly", R"({"externalAudience":"ContactsOnly"})", arDisabled, {}, {}, "", false, aaContactsOnly},
        {"unknown status, no audience", R"({"status":"someday"})", arDisabled, {}, {}, "", false, aaAll},
        {"schedule in UTC with seven fraction digits",
         R"({"status":"Scheduled","scheduledStartDateTime":{"dateTime":"2024-06-10T09:00:00.0000000","timeZone":"UTC"},
             "scheduledEndDateTime":{"dateTime":"2024-06-14T18:30:00.0000000","timeZone":"UTC"}})",
         arScheduled, Utc(2024, 6, 10, 9, 0), Utc(2024, 6, 14, 18, 30), "", false, aaAll},
        {"schedule in a Windows zone",
         R"({"status":"scheduled","scheduledStartDateTime":{"dateTime":"2024-06-10T09:00:00.0000000","timeZone":"Romance Standard Time"},
             "scheduledEndDateTime":{"dateTime":"2024-12-20T09:00:00","timeZone":"Romance Standard Time"}})",
         arScheduled, Utc(2024, 6, 10, 7, 0), Utc(2024, 12, 20, 8, 0), "", false, aaAll},
        {"no zone, an unknown zone: UTC",
         R"({"scheduledStartDateTime":{"dateTime":"2024-06-10T09:00:00"},
             "scheduledEndDateTime":{"dateTime":"2024-06-11T09:00:00","timeZone":"Mars Standard Time"}})",
         arDisabled, Utc(2024, 6, 10, 9, 0), Utc(2024, 6, 11, 9, 0), "", false, aaAll},
        {"unreadable dates leave the pickers alone",
         R"({"scheduledStartDateTime":{"dateTime":"demain"},"scheduledEndDateTime":"2024-06-11T09:00:00"})",
         arDisabled, {}, {}, "", false, aaAll},
        {"script in the server's message is removed",
         R"({"internalReplyMessage":"<p onclick=\"x()\">Bonjour</p><script>alert(1)</script>"})", arDisabled, {}, {},
         "<p>Bonjour</p>", false, aaAll},
    };
    for (const TLoadCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh form for each case keeps one case's values out of the next.
        TAutoReplyForm form;
        form.Start = keep;
        form.End = keep;
        form.ExternalAudience = aaContactsOnly;
        ReadAutoReplySetting(J(c.Setting), form);
        EXPECT_EQ(form.Status, c.Status);
        EXPECT_EQ(form.Start.toUTC(), c.StartUtc.isValid() ? c.StartUtc : keep);
        EXPECT_EQ(form.End.toUTC(), c.EndUtc.isValid() ? c.EndUtc : keep);
        // Dates that were read come back in local time; untouched dates keep the UTC spec of the
        // preset.
        EXPECT_EQ(form.Start.timeSpec(), c.StartUtc.isValid() ? Qt::LocalTime : keep.timeSpec());
        EXPECT_EQ(form.Html, c.Html);
        EXPECT_EQ(form.ExternalEnabled, c.External);
        EXPECT_EQ(form.ExternalAudience, c.Audience);
    }
}

struct TBuildCase
{
    const char *Name;
    TAutoReplyForm Form;
    const char *Setting;
};

TEST(AutoReplyLogic, DialogWrittenAsASetting)
{
    // Kolkata is UTC+5:30, so local 12:30 on 10 June is written back as 07:00 UTC, with three
    // fraction digits and the zone "UTC".
    const testenv::ScopedLocalZone zone("Asia/Kolkata");
    TAutoReplyForm scheduled;
    scheduled.Status = arScheduled;
    scheduled.Start = Utc(2024, 6, 10, 7, 0).toLocalTime();
    scheduled.End = Utc(2024, 6, 14, 16, 30).toLocalTime();
    scheduled.ExternalEnabled = true;
    scheduled.ExternalAudience = aaContactsOnly;
    TAutoReplyForm always;
    always.Status = arAlwaysEnabled;
    always.ExternalEnabled = true;
    // With the external box unticked, the external message is written empty and no audience is
    // sent, even though one is set. A ticked box sends the same HTML for both messages, and
    // "always" sends the default audience "all".
    TAutoReplyForm off; // external box unticked: no audience
    off.ExternalAudience = aaContactsOnly;
    const TBuildCase cases[] = {
        {"scheduled, in UTC, known contacts", scheduled,
         R"({"status":"scheduled","scheduledStartDateTime":{"dateTime":"2024-06-10T07:00:00.000","timeZone":"UTC"},"scheduledEndDateTime":{"dateTime":"2024-06-14T16:30:00.000","timeZone":"UTC"},"internalReplyMessage":"<p>Été</p>","externalReplyMessage":"<p>Été</p>","externalAudience":"contactsOnly"})"},
        {"always, everybody", always,
         R"({"status":"alwaysEnabled","internalReplyMessage":"<p>Été</p>","externalReplyMessage":"<p>Été</p>","externalAudience":"all"})"},
        {"disabled, external unticked", off,
         R"({"status":"disabled","internalReplyMessage":"<p>Été</p>","externalReplyMessage":""})"},
    };
    for (const TBuildCase &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(WriteJson(BuildAutoReplySetting(c.Form, QStringLiteral("<p>Été</p>"))), WriteJson(J(c.Setting)));
    }
}

class AutoReplyWriteTest : public ::testing::Test
{
protected:
    // Trust and Web are shared by every case, while each case builds its own TMailboxGraph, so the
    // write counter and the log start fresh.
    TestPki::ScopedTrust Trust;
    HttpsFixture Web;
};

// Failures are the fixture keys to fail. WithLoaded passes the loaded setting for restoring. Sent
// lists the expected bodies, and Raises says whether an Exception must escape.
struct TWriteCase
{
    const char *Name;
    const char *Setting;
    QStringList Failures;
    bool WithLoaded;
    QStringList Sent; // bodies of the settings writes, in order
    bool Raises;
};

TEST_F(AutoReplyWriteTest, WritesInOrderAndPutsTheOldSettingBackOnFailure)
{
    const char *loaded = R"({"status":"scheduled","internalReplyMessage":"<p>Ancien</p>"})";
    const QString disable = R"({"automaticRepliesSetting":{"status":"disabled"}})";
    const QString always = R"({"automaticRepliesSetting":{"status":"alwaysEnabled","internalReplyMessage":"<p>N</p>"}})";
    const QString off = R"({"automaticRepliesSetting":{"status":"disabled","internalReplyMessage":"<p>N</p>"}})";
    const QString back = R"({"automaticRepliesSetting":{"status":"scheduled","internalReplyMessage":"<p>Ancien</p>"}})";
    // A failing first write is ignored. A failing second write sends the loaded setting back
    // unchanged and then raises, or only raises when nothing was loaded. A failing single write
    // raises without a restoring write.
    const TWriteCase cases[] = {
        {"enabling: disabled first, then the setting", R"({"status":"alwaysEnabled","internalReplyMessage":"<p>N</p>"})",
         {}, true, {disable, always}, false},
        {"disabling: one write", R"({"status":"disabled","internalReplyMessage":"<p>N</p>"})", {}, true, {off}, false},
        {"the preliminary write's failure is ignored", R"({"status":"alwaysEnabled","internalReplyMessage":"<p>N</p>"})",
         {"PATCH settings#1"}, true, {disable, always}, false},
        {"a failing second write puts the loaded setting back",
         R"({"status":"alwaysEnabled","internalReplyMessage":"<p>N</p>"})", {"PATCH settings#2"}, true,
         {disable, always, back}, true},
        {"nothing to put back when nothing was loaded",
         R"({"status":"alwaysEnabled","internalReplyMessage":"<p>N</p>"})", {"PATCH settings#2"}, false,
         {disable, always}, true},
        {"a failing single write changed nothing", R"({"status":"disabled","internalReplyMessage":"<p>N</p>"})",
         {"PATCH settings#1"}, true, {off}, true},
    };
    for (const TWriteCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TMailboxGraph graph(Web);
        // Failures is a set, so the case's list is converted to one.
        graph.Failures = QSet<QString>(c.Failures.begin(), c.Failures.end());
        const TJson old = J(loaded);
        bool raised = false;
        try {
            WriteAutoReplySetting(*graph.Client, kBox, J(c.Setting), c.WithLoaded ? &old : nullptr);
        } catch (const Exception &e) {
            raised = true;
            // The raised message must carry the fixture's refusal text.
            EXPECT_TRUE(e.Message().contains("refus du serveur")) << e.Message().toStdString();
        }
        EXPECT_EQ(raised, c.Raises);
        QStringList sent;
        for (const QString &line : graph.Log()) {
            // Every request must be a settings write; a GET or any other request fails the check.
            EXPECT_TRUE(line.startsWith("PATCH settings ")) << line.toStdString();
            sent << line.mid(QStringLiteral("PATCH settings ").size());
        }
        EXPECT_EQ(sent, c.Sent);
    }
}

TEST(RecoverDeletedLogic, RowsOfTheServersAnswer)
{
    // In Paris time (UTC+2 in June), m1 at 07:05Z shows as 10/06/2024 09:05. m2 has no zone
    // marker, is read as UTC 22:00 and shows as 10/06/2024 00:00.
    const testenv::ScopedLocalZone zone("Europe/Paris");
    const TJson answer = J(R"({"value":[
        {"id":"m1","subject":"Devis","from":{"emailAddress":{"name":"Bob Martin","address":"bob@x.test"}},"receivedDateTime":"2024-06-10T07:05:00Z"},
        {"id":"m2","subject":"","from":{"emailAddress":{"name":"","address":"sans.nom@x.test"}},"receivedDateTime":"2024-06-09T22:00:00"},
        {"id":"","subject":"sans id"},
        {"subject":"pas d'id"},
        {"id":"m3","from":{"emailAddress":{"address":"c@x.test"}},"receivedDateTime":"hier"},
        {"id":"m4","subject":null,"from":null}]})");
    const QList<TRecoverableRow> rows = RecoverableRows(&answer);
    // Six entries give four rows: the entry with an empty id and the one with no id are skipped.
    ASSERT_EQ(rows.size(), 4);
    const QString local1 = Utc(2024, 6, 10, 7, 5).toLocalTime().toString("dd/MM/yyyy HH:mm");
    const QString local2 = Utc(2024, 6, 9, 22, 0).toLocalTime().toString("dd/MM/yyyy HH:mm");
    // The sender is the name, or else the address, or else empty. An empty, missing or null
    // subject becomes "(sans objet)", and an unreadable date leaves Received empty.
    const QStringList expected[] = {{"Bob Martin", "Devis", local1, "m1"},
                                    {"sans.nom@x.test", "(sans objet)", local2, "m2"},
                                    {"c@x.test", "(sans objet)", "", "m3"},
                                    {"", "(sans objet)", "", "m4"}};
    for (int i = 0; i < rows.size(); ++i)
        EXPECT_EQ(QStringList({rows[i].Sender, rows[i].Subject, rows[i].Received, rows[i].Id}), expected[i]) << i;
    // A null answer and an answer without "value" both give no rows.
    EXPECT_TRUE(RecoverableRows(nullptr).isEmpty());
    const TJson noValue = J(R"({"error":1})");
    EXPECT_TRUE(RecoverableRows(&noValue).isEmpty());
}

} // namespace
