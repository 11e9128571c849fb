/*
 * Tests the mailbox restriction layer from input to query. JSON answers go in through
 * ApplyMailboxRestrictions or ApplyAccountRestrictions and are stored as text under the App
 * settings section. Per-address queries such as CanSendFrom, GetCalendarRight and the calendar
 * write checks then read them back. The fixture clears restriction state before and after each
 * test, so no test sees another's rules. The cases cover how a calendar rule is chosen, the stored
 * form and change detection, merging of the two stored texts, lookup by registered id or URL path,
 * and queries racing with reloads.
 */
#include "ProfileTest.h"
#include "uPermissions.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

class PermissionsTest : public ProfileTest
{
protected:
    void SetUp() override
    {
        ProfileTest::SetUp();
        ResetRestrictionState();
    }
    void TearDown() override
    {
        ResetRestrictionState();
        ProfileTest::TearDown();
    }
    // Parses the text and hands it to ApplyMailboxRestrictions. The bool returned is true when the
    // stored form changed, as the reordered but equal answer in StoredFormAndChangeDetection shows
    // by returning false.
    static bool Apply(const char *json)
    {
        const TJson answer = TJson::parse(json);
        return ApplyMailboxRestrictions(&answer);
    }
};

// With nothing applied, each query takes its permissive default: sending allowed, full right on a
// calendar, not hidden, and both write checks true.
TEST_F(PermissionsTest, UnrestrictedAddressMayDoEverything)
{
    ReloadRestrictions();
    EXPECT_TRUE(CanSendFrom("bob@exemple.fr"));
    EXPECT_EQ(GetCalendarRight("bob@exemple.fr", "Agenda"), crFull);
    EXPECT_FALSE(IsMailboxHidden("bob@exemple.fr"));
    EXPECT_TRUE(CanWriteDefaultCalendar("bob@exemple.fr"));
    EXPECT_TRUE(HasWritableCalendar("bob@exemple.fr"));
}

// One row of the rule walk: a single mailbox's restriction object, the calendar name asked about,
// and the right GetCalendarRight must give.
struct RuleWalkCase {
    const char *Name;
    const char *Restriction; // the JSON object of one mailbox
    const char *Calendar;
    TCalendarRight Expected;
};

TEST_F(PermissionsTest, RuleWalks)
{
    // Together the rows give the order of the walk. An exact name match (trimmed and
    // case-insensitive, so "  AGENDA " matches "Agenda") wins wherever it sits in the list;
    // otherwise the star rule applies; only then calendarReadOnly, which gives read; with none of
    // these, full. A rule with no right, or a right text such as "write", gives full. A
    // calendarRules value that is not an array is ignored.
    const RuleWalkCase cases[] = {
        {"exact name", R"({"calendarRules":[{"name":"Agenda","right":"read"},{"name":"*","right":"none"}]})",
         "  AGENDA ", crRead},
        {"star for the others", R"({"calendarRules":[{"name":"Agenda","right":"read"},{"name":"*","right":"none"}]})",
         "Projets", crNone},
        {"star for an unknown name", R"({"calendarRules":[{"name":"Agenda","right":"read"},{"name":"*","right":"none"}]})",
         "", crNone},
        {"exact beats an earlier star", R"({"calendarRules":[{"name":"*","right":"none"},{"name":"agenda","right":"full"}]})",
         "Agenda", crFull},
        {"star beats read-only", R"({"calendarReadOnly":true,"calendarRules":[{"name":"*","right":"full"}]})",
         "Agenda", crFull},
        {"read-only without rules", R"({"calendarReadOnly":true})", "Agenda", crRead},
        {"read-only where no rule speaks", R"({"calendarReadOnly":true,"calendarRules":[{"name":"perso"}]})",
         "Agenda", crRead},
        {"missing right means full", R"({"calendarReadOnly":true,"calendarRules":[{"name":"perso"}]})", "Perso",
         crFull},
        {"unknown right text means full", R"({"calendarRules":[{"name":"x","right":"write"}]})", "x", crFull},
        {"rules of the wrong kind are ignored", R"({"calendarReadOnly":true,"calendarRules":"x"})", "x", crRead},
    };
    for (const RuleWalkCase &c : cases) {
        // Each row starts from cleared state, so rules from the previous row cannot decide this
        // one.
        ResetRestrictionState();
        // The object goes in under a mixed-case address while the query uses lower case, so every
        // row also checks that address case is ignored.
        Apply(QStringLiteral(R"({"mailboxRestrictions":{"Alice@Exemple.fr":%1}})").arg(c.Restriction).toUtf8().constData());
        EXPECT_EQ(GetCalendarRight("alice@exemple.fr", QString::fromUtf8(c.Calendar)), c.Expected) << c.Name;
    }
}

TEST_F(PermissionsTest, HiddenMailboxCannotSendAndReadOnlyMailboxHasNoWritableCalendar)
{
    // The flags come in several JSON kinds. The string "true" and the number 1 count as set, false
    // leaves the address unrestricted, and an entry that is not an object is skipped.
    Apply(R"({"mailboxRestrictions":{
        "hidden@exemple.fr":{"mailHidden":true},
        "nosend@exemple.fr":{"sendDenied":"true"},
        "ro@exemple.fr":{"calendarReadOnly":1},
        "none@exemple.fr":{"sendDenied":false},
        "bad@exemple.fr":"not an object"}})");
    EXPECT_TRUE(IsMailboxHidden(" HIDDEN@exemple.fr\t"));
    // Only mailHidden was set here, yet sending is refused as well.
    EXPECT_FALSE(CanSendFrom("hidden@exemple.fr"));
    EXPECT_FALSE(CanSendFrom("nosend@exemple.fr"));
    EXPECT_TRUE(CanSendFrom("none@exemple.fr"));
    EXPECT_FALSE(CanWriteDefaultCalendar("ro@exemple.fr"));
    EXPECT_FALSE(HasWritableCalendar("ro@exemple.fr"));
    // Two separators mean three stored lines: the hidden, send-denied and read-only addresses. The
    // address whose only flag is false and the non-object entry get none.
    EXPECT_EQ(ReadSetting("App", "MailboxRestrictions", "").count(';'), 2) << "only restricted addresses get a line";

    // DenySendFrom adds a denial at run time, outside any answer, and the reload below does not
    // drop it.
    DenySendFrom("Jmap@Exemple.fr");
    EXPECT_FALSE(CanSendFrom("jmap@exemple.fr"));
    ReloadRestrictions();
    EXPECT_FALSE(CanSendFrom("jmap@exemple.fr")) << "run-time denials last until the program ends";
}

TEST_F(PermissionsTest, StoredFormAndChangeDetection)
{
    const char *answer = R"({"mailboxRestrictions":{
        "b@x.fr":{"sendDenied":true},
        "A@x.fr":{"calendarReadOnly":true,"calendarRules":[{"name":"Zeta","right":"read"},{"name":"alpha","right":"none"}]}}})";
    EXPECT_TRUE(Apply(answer));
    // Each line is address|calendarReadOnly|sendDenied|mailHidden|rules, with lines joined by ';'.
    // Rule names are lowered and ordered, so Zeta then alpha becomes alpha then zeta. Rights are
    // stored as digits: 0 for none, 1 for read.
    EXPECT_EQ(ReadSetting("App", "MailboxRestrictions", ""), "a@x.fr|1|0|0|alpha=0,zeta=1;b@x.fr|0|1|0|");
    const char *reordered = R"({"mailboxRestrictions":{
        "a@x.fr":{"calendarRules":[{"name":"alpha","right":"none"},{"name":"ZETA","right":"read"}],"calendarReadOnly":true},
        "b@x.fr":{"sendDenied":true}}})";
    // Keys, rule order and name case differ but the stored text is the same, so Apply reports no
    // change.
    EXPECT_FALSE(Apply(reordered));
    // Dropping mailboxRestrictions counts as a change and empties the text; getting "" rather than
    // the default "x" shows the setting was written empty.
    EXPECT_TRUE(Apply(R"({"other":1})"));
    EXPECT_EQ(ReadSetting("App", "MailboxRestrictions", "x"), "");
}

TEST_F(PermissionsTest, CalendarNamesWithSeparatorsAndAccentsSurvive)
{
    // The name holds ',' and '=', which separate rules and name from right in the stored form,
    // along with '&', '+', '/', '%' and accented letters.
    const QString name = "Réunions, équipe = A&B +1 / 100%";
    TJson answer = TJson::parse(R"({"mailboxRestrictions":{"a@x.fr":{"calendarRules":[{"right":"read"}]}}})");
    // The name is set on the parsed tree, not written into JSON text, so it reaches
    // ApplyMailboxRestrictions with no JSON escaping.
    answer["mailboxRestrictions"]["a@x.fr"]["calendarRules"][0]["name"] = name.toStdString();
    ApplyMailboxRestrictions(&answer);
    const QString stored = ReadSetting("App", "MailboxRestrictions", "");
    // One line with four '|', no ',' and a single '=' between encoded name and right shows that
    // the name's own separators were encoded away.
    EXPECT_EQ(stored.count('|'), 4);
    EXPECT_EQ(stored.count(','), 0);
    EXPECT_EQ(stored.count('='), 1);
    EXPECT_EQ(GetCalendarRight("a@x.fr", name), crRead);
    EXPECT_EQ(FormDecodeName(FormEncodeName(name)), name);
    // The fifth field holds the rules; the decoded name comes back lowered, as rules are stored.
    const QList<TCalendarRule> rules = DecodeCalendarRules(stored.section('|', 4));
    ASSERT_EQ(rules.size(), 1);
    EXPECT_EQ(rules[0].Name, name.toLower());
}

TEST_F(PermissionsTest, BothStoredTextsMergeAndShortLinesAreRead)
{
    // One line has three fields (read-only set, send not denied) and is still read, with the
    // missing hidden flag taken as unset. Another line has only two fields.
    WriteSetting("App", "MailboxRestrictions", "a@x.fr|0|1|0|one=1;short@x.fr|1|0;|1|1|1|;x@x.fr|1");
    // The same mailbox appears here in upper case, so its flags merge with the first text's: send
    // denied comes from one text and hidden from the other. Where both texts carry a rule for a
    // name, the MailboxRestrictions one is taken (one=1, read).
    WriteSetting("App", "ImapRestrictions", "A@X.FR|1|0|1|one=2,two=0");
    ReloadRestrictions();
    EXPECT_FALSE(CanSendFrom("a@x.fr"));
    EXPECT_TRUE(IsMailboxHidden("a@x.fr"));
    EXPECT_EQ(GetCalendarRight("a@x.fr", "one"), crRead) << "the mailbox rules come first";
    EXPECT_EQ(GetCalendarRight("a@x.fr", "two"), crNone);
    EXPECT_EQ(GetCalendarRight("short@x.fr", "any"), crRead);
    EXPECT_FALSE(IsMailboxHidden("short@x.fr"));
    EXPECT_TRUE(CanSendFrom("x@x.fr")) << "a line of fewer than three fields is skipped";
}

TEST_F(PermissionsTest, AccountRestrictionsFromBothArrays)
{
    // An entry with an address, one without, and a bare number; only the first gives a line.
    const TJson imap = TJson::parse(R"([{"emailAddress":"i@x.fr","sendDenied":true},{"sendDenied":true},7])");
    const TJson jmap = TJson::parse(R"([{"emailAddress":"j@x.fr","mailHidden":true}])");
    // Both arrays go into the single ImapRestrictions text, one line each. Applying the same
    // arrays again returns false because nothing changed.
    EXPECT_TRUE(ApplyAccountRestrictions(&imap, &jmap));
    EXPECT_EQ(ReadSetting("App", "ImapRestrictions", ""), "i@x.fr|0|1|0|;j@x.fr|0|0|1|");
    EXPECT_FALSE(ApplyAccountRestrictions(&imap, &jmap));
    // ClearRestrictions drops the applied account restrictions from memory, so the send denial no
    // longer holds.
    ClearRestrictions();
    EXPECT_TRUE(CanSendFrom("i@x.fr"));
}

TEST_F(PermissionsTest, RegisteredCalendarsGiveNamesToIdsAndUrls)
{
    // Rules go by calendar name. RegisterCalendar ties an address's calendar id or URL to a name,
    // which the write checks then look up.
    Apply(R"({"mailboxRestrictions":{"a@x.fr":{"calendarRules":[
        {"name":"Equipe","right":"read"},{"name":"Perso","right":"full"},{"name":"*","right":"none"}]}}})");
    RegisterCalendar("a@x.fr", "https://dav.x.fr/cal/a/", "Perso", true);
    RegisterCalendar("a@x.fr", "https://dav.x.fr/cal/a/equipe/", "Equipe", false);
    // A registration with an empty id is ignored.
    RegisterCalendar("a@x.fr", "", "ignored", false);
    EXPECT_TRUE(CanWriteCalendar("a@x.fr", "https://dav.x.fr/cal/a/"));
    EXPECT_FALSE(CanWriteCalendar("a@x.fr", "https://dav.x.fr/cal/a/equipe/"));
    // Perso, the calendar registered with true, has a full rule, and the default-calendar check
    // passes.
    EXPECT_TRUE(CanWriteDefaultCalendar("a@x.fr"));
    // An id never registered has no name, so the star rule's none applies.
    EXPECT_FALSE(CanWriteCalendar("a@x.fr", "unknown-id"));
    EXPECT_TRUE(HasWritableCalendar("a@x.fr"));

    // The longest registered path wins.
    EXPECT_FALSE(CanWriteCalendarUrl("a@x.fr", "https://dav.x.fr/cal/a/equipe/evt1.ics"));
    // This URL falls only under /cal/a/, which is Perso, so it gets full. The URL above fell under
    // both /cal/a/ and /cal/a/equipe/; the longer one, Equipe with read, decided it.
    EXPECT_TRUE(CanWriteCalendarUrl("a@x.fr", "https://dav.x.fr/cal/a/evt2.ics"));
    EXPECT_FALSE(CanWriteCalendarUrl("a@x.fr", "https://dav.x.fr/other/evt.ics")) << "no match: the star rule";

    // A path matches only at a segment boundary.
    Apply(R"({"mailboxRestrictions":{"b@x.fr":{"calendarRules":[{"name":"work","right":"full"},{"name":"*","right":"read"}]}}})");
    // The path is registered without a trailing slash. It matches itself and anything below a
    // following '/'. /cal/workshop/ shares its first characters but not a segment, so it falls to
    // the star rule, read.
    RegisterCalendar("b@x.fr", "https://dav.x.fr/cal/work", "Work", false);
    EXPECT_TRUE(CanWriteCalendarUrl("b@x.fr", "https://dav.x.fr/cal/work/e.ics"));
    EXPECT_TRUE(CanWriteCalendarUrl("b@x.fr", "https://dav.x.fr/cal/work"));
    EXPECT_FALSE(CanWriteCalendarUrl("b@x.fr", "https://dav.x.fr/cal/workshop/e.ics"));
}

// CalendarUrlPath keeps a URL's path and query and gives "/" when there is no path. Text that is
// not a URL, such as a bare calendar id, comes back unchanged.
TEST(CalendarUrlPath, Forms)
{
    EXPECT_EQ(CalendarUrlPath("https://dav.x.fr/cal/a/?x=1"), "/cal/a/?x=1");
    EXPECT_EQ(CalendarUrlPath("https://dav.x.fr"), "/");
    EXPECT_EQ(CalendarUrlPath("AAMkAGI2"), "AAMkAGI2");
}

TEST_F(PermissionsTest, QueriesDuringReloadsFromSeveralThreads)
{
    // Four threads query and register in a loop while the main thread reloads 50 times. Any answer
    // that differs from the applied restriction counts in wrong.
    Apply(R"({"mailboxRestrictions":{"a@x.fr":{"sendDenied":true,"calendarRules":[{"name":"*","right":"read"}]}}})");
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            int i = 0;
            while (!stop.load()) {
                if (CanSendFrom("a@x.fr"))
                    ++wrong;
                if (GetCalendarRight("a@x.fr", "Agenda") != crRead)
                    ++wrong;
                // Ids cycle over 50 values per thread, so the same registrations recur throughout
                // the run.
                RegisterCalendar("a@x.fr", QStringLiteral("id%1-%2").arg(t).arg(i++ % 50), "Agenda", false);
                // id0-1 is registered by thread 0 under Agenda, whose star rule gives read, so it
                // must never be writable, before or after registration.
                if (CanWriteCalendar("a@x.fr", "id0-1"))
                    ++wrong;
            }
        });
    for (int i = 0; i < 50; ++i)
        ReloadRestrictions();
    stop.store(true);
    for (std::thread &t : readers)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
