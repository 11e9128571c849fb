// The data rules of junk and sender blocking: the rules sent to the server
// (as JSON), the domain form, automatic replies on or off at a time, and the
// notice texts.
#include "uJunkLogic.h"

#include <gtest/gtest.h>

namespace {

// Parses ISO 8601 text such as "2026-12-14T10:00:00Z" and converts it to UTC, so each case's
// current time is compared in one zone whatever the machine's zone is.
QDateTime Utc(const char *AText)
{
    return QDateTime::fromString(QString::fromLatin1(AText), Qt::ISODate).toUTC();
}

// A full address goes under fromAddresses and a form starting with '@' goes under senderContains.
// Blocking moves mail to junkemail and never-block moves it to inbox, and both stop later rules. A
// blocking rule gets the passed number plus one (4 gives 5, 0 gives 1), while the never-block rule
// gets sequence 1 even when 9 is passed.
TEST(JunkRules, RuleBodies)
{
    EXPECT_EQ(WriteJson(SenderRuleBody(true, QStringLiteral("boss@corp.example"), 4)),
              R"({"conditions":{"fromAddresses":[{"emailAddress":{"address":"boss@corp.example"}}]},)"
              R"("actions":{"stopProcessingRules":true,"moveToFolder":"junkemail"},"isEnabled":true,"sequence":5,)"
              R"("displayName":"Tolvane - Bloquer : boss@corp.example"})");
    EXPECT_EQ(WriteJson(SenderRuleBody(true, QStringLiteral("@corp.example"), 0)),
              R"({"conditions":{"senderContains":["@corp.example"]},)"
              R"("actions":{"stopProcessingRules":true,"moveToFolder":"junkemail"},"isEnabled":true,"sequence":1,)"
              R"("displayName":"Tolvane - Bloquer : @corp.example"})");
    EXPECT_EQ(WriteJson(SenderRuleBody(false, QStringLiteral("@corp.example"), 9)),
              R"({"conditions":{"senderContains":["@corp.example"]},)"
              R"("actions":{"stopProcessingRules":true,"moveToFolder":"inbox"},"isEnabled":true,"sequence":1,)"
              R"("displayName":"Tolvane - Ne jamais bloquer : @corp.example"})");
}

TEST(JunkRules, DomainFormAndTexts)
{
    // The domain form keeps '@' and everything after it, so dots before the '@' do not matter.
    // Text without '@' gives an empty string, not "@postmaster".
    EXPECT_EQ(SenderDomainForm(QStringLiteral("a.b@corp.example")), "@corp.example");
    EXPECT_EQ(SenderDomainForm(QStringLiteral("postmaster")), QString());
    // 1 takes the singular and 12 the plural. The IMAP text counts unread messages, so it adds
    // "non lu" and "non lus" with the same singular and plural split.
    EXPECT_EQ(JunkNoticeText(1), "Votre dossier \"Courrier indésirable\" comporte 1 message.");
    EXPECT_EQ(JunkNoticeText(12), "Votre dossier \"Courrier indésirable\" comporte 12 messages.");
    EXPECT_EQ(ImapJunkNoticeText(1), "Votre dossier \"Courrier indésirable\" comporte 1 message non lu.");
    EXPECT_EQ(ImapJunkNoticeText(3), "Votre dossier \"Courrier indésirable\" comporte 3 messages non lus.");
    EXPECT_EQ(JunkToggleCaption(true), "Déplacer vers la Boîte de réception");
    EXPECT_EQ(JunkToggleCaption(false), "Déplacer vers Courrier indésirable");
}

TEST(JunkRules, AutomaticRepliesActiveAt)
{
    // Builds an answer with status "Scheduled". %3 fills both the start zone and the end zone, so
    // a case tests one zone for both bounds. Times carry seven fractional digits and no offset, so
    // the zone field alone places them.
    const auto scheduled = [](const char *AStart, const char *AEnd, const char *AZone) {
        return QStringLiteral(R"({"automaticRepliesSetting":{"status":"Scheduled",)"
                              R"("scheduledStartDateTime":{"dateTime":"%1","timeZone":"%3"},)"
                              R"("scheduledEndDateTime":{"dateTime":"%2","timeZone":"%3"}}})")
            .arg(QString::fromLatin1(AStart), QString::fromLatin1(AEnd), QString::fromLatin1(AZone))
            .toUtf8();
    };
    // Each row is a server answer, the current UTC time and the expected state. The rows show that
    // "alwaysEnabled" is on, that "disabled", a missing status or a missing setting is off, and
    // that "scheduled" is matched in either case.
    const struct
    {
        const char *Name;
        QByteArray Answer;
        const char *Now;
        bool Active;
    } cases[] = {
        {"always", R"({"automaticRepliesSetting":{"status":"alwaysEnabled"}})", "2026-12-14T10:00:00Z", true},
        {"disabled", R"({"automaticRepliesSetting":{"status":"disabled"}})", "2026-12-14T10:00:00Z", false},
        {"no status", R"({"automaticRepliesSetting":{}})", "2026-12-14T10:00:00Z", false},
        {"no setting", R"({"other":1})", "2026-12-14T10:00:00Z", false},
        {"scheduled, before", scheduled("2026-12-20T08:00:00.0000000", "2026-12-24T18:00:00.0000000", "UTC"),
         "2026-12-14T10:00:00Z", false},
        {"scheduled, at the start", scheduled("2026-12-14T10:00:00.0000000", "2026-12-24T18:00:00.0000000", "UTC"),
         "2026-12-14T10:00:00Z", true},
        {"scheduled, at the end", scheduled("2026-12-01T10:00:00.0000000", "2026-12-14T10:00:00.0000000", "UTC"),
         "2026-12-14T10:00:00Z", true},
        {"scheduled, after", scheduled("2026-12-01T08:00:00.0000000", "2026-12-10T18:00:00.0000000", "UTC"),
         "2026-12-14T10:00:00Z", false},
        // 10:30 in Paris is 09:30 UTC: over at 09:45 UTC.
        {"scheduled, zone of Paris", scheduled("2026-12-14T08:00:00.0000000", "2026-12-14T10:30:00.0000000",
                                               "Romance Standard Time"),
         "2026-12-14T09:45:00Z", false},
        {"scheduled, zone of New York", scheduled("2026-12-14T08:00:00.0000000", "2026-12-14T10:30:00.0000000",
                                                  "America/New_York"),
         "2026-12-14T15:00:00Z", true},
        {"scheduled, zone missing is UTC",
         R"({"automaticRepliesSetting":{"status":"scheduled","scheduledStartDateTime":{"dateTime":"2026-12-14T08:00:00"},)"
         R"("scheduledEndDateTime":{"dateTime":"2026-12-14T10:30:00"}}})",
         "2026-12-14T10:29:00Z", true},
        {"scheduled, end missing",
         R"({"automaticRepliesSetting":{"status":"scheduled","scheduledStartDateTime":{"dateTime":"2026-12-14T08:00:00"}}})",
         "2026-12-14T10:00:00Z", false},
    };
    // Each case's name is streamed into the failure message, so a failing row names itself.
    for (const auto &c : cases) {
        const TJson answer = ParseJson(c.Answer);
        EXPECT_EQ(AutoRepliesActive(&answer, Utc(c.Now)), c.Active) << c.Name;
    }
    // A null answer means off rather than a crash.
    EXPECT_FALSE(AutoRepliesActive(nullptr, Utc("2026-12-14T10:00:00Z")));
}

} // namespace
