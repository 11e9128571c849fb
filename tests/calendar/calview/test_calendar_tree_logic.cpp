// The calendar tree's rules: which lines it shows and which are checked,
// what the checked list is saved as, the order of the lines, the account
// palette and the colour a calendar's events take.

#include "uAppSettings.h"
#include "uCalendarList.h"
#include "uCalendarTreeLogic.h"

#include <gtest/gtest.h>
#include <ostream>

inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

namespace {

class CalendarTreeLogic : public ::testing::Test
{
protected:
    void SetUp() override { AppSettings::ResetToDefaults(); }
    void TearDown() override { AppSettings::ResetToDefaults(); }
};

QStringList Texts(const QList<TCalTreeLine> &ALines)
{
    QStringList texts;
    for (const TCalTreeLine &l : ALines)
        texts << l.Text();
    return texts;
}

TEST_F(CalendarTreeLogic, LinesChecksAndTheSavedList)
{
    const TCalTreeAccount graph{nullptr, QStringLiteral("ann@x.fr"), QStringLiteral("Ann"),
                                {{QStringLiteral("c1"), QStringLiteral("Calendrier"), true},
                                 {QStringLiteral("c2"), QStringLiteral("Projets"), false},
                                 {QStringLiteral("c3"), QStringLiteral("Caché"), false}}};
    const TCalTreeAccount dav{nullptr, QStringLiteral("bob@y.fr"), QStringLiteral("Bob"),
                              {{QStringLiteral("https://dav/bob/a/"), QStringLiteral("Équipe"), false},
                               {QStringLiteral("https://dav/bob/b/"), QStringLiteral("Zoo"), false}}};
    // c3 is not activated: no line, whatever the checked list says.
    AppSettings::CalendarActivatedIds.Set(
        QStringLiteral("ann@x.fr|c1;ann@x.fr|c2;bob@y.fr|https://dav/bob/a/;bob@y.fr|https://dav/bob/b/"));

    struct TCase
    {
        const char *What;
        QString Checked;
        QStringList Lines;
        QString Saved;
    } cases[] = {
        // A bare address checks the account's default calendar, and is
        // written back as that calendar's full key.
        {"bare address", QStringLiteral("ann@x.fr"),
         {QStringLiteral("[ ] Équipe (Bob)"), QStringLiteral("[ ] Projets (Ann)"), QStringLiteral("[ ] Zoo (Bob)"),
          QStringLiteral("[X] Calendrier (Ann)")},
         QStringLiteral("ann@x.fr|c1")},
        // A key of a calendar that is not activated is dropped; blanks and a
        // third "|" part are tolerated.
        {"keys", QStringLiteral(" bob@y.fr|https://dav/bob/b/ ;ann@x.fr|c3;ann@x.fr|c2|extra;;"),
         {QStringLiteral("[ ] Calendrier (Ann)"), QStringLiteral("[ ] Équipe (Bob)"), QStringLiteral("[X] Projets (Ann)"),
          QStringLiteral("[X] Zoo (Bob)")},
         QStringLiteral("ann@x.fr|c2;bob@y.fr|https://dav/bob/b/")},
        // Keys compare exactly: another letter case checks nothing; a bare
        // address of an account without default calendar checks nothing.
        {"exact", QStringLiteral("ANN@x.fr|c1;bob@y.fr"),
         {QStringLiteral("[ ] Calendrier (Ann)"), QStringLiteral("[ ] Équipe (Bob)"), QStringLiteral("[ ] Projets (Ann)"),
          QStringLiteral("[ ] Zoo (Bob)")},
         QString()},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        const QList<TCalTreeLine> lines = BuildCalendarTreeLines({graph, dav}, c.Checked);
        EXPECT_EQ(Texts(lines), c.Lines);
        EXPECT_EQ(CheckedCalendarSetting(lines), c.Saved);
    }
    const TCalTreeLine first = BuildCalendarTreeLines({graph}, QString()).first();
    EXPECT_EQ(first.Address, QStringLiteral("ann@x.fr"));
    EXPECT_EQ(first.CalendarId, QStringLiteral("c1"));
    EXPECT_EQ(first.Name, QStringLiteral("Calendrier"));
}

TEST_F(CalendarTreeLogic, OrderAndAccountsShown)
{
    // French collation: accented letters sort with their base letter, and
    // unchecked lines come before checked ones.
    QStringList texts{QStringLiteral("[X] Agenda (A)"), QStringLiteral("[ ] Zoo (A)"), QStringLiteral("[ ] Équipe (A)"),
                      QStringLiteral("[ ] école (A)"), QStringLiteral("[ ] Fêtes (A)")};
    std::sort(texts.begin(), texts.end(), CalendarTreeTextLess);
    EXPECT_EQ(texts, (QStringList{QStringLiteral("[ ] école (A)"), QStringLiteral("[ ] Équipe (A)"),
                                  QStringLiteral("[ ] Fêtes (A)"), QStringLiteral("[ ] Zoo (A)"),
                                  QStringLiteral("[X] Agenda (A)")}));

    const QString activated = QStringLiteral("ann@x.fr|c1;Bob@y.fr|c2");
    EXPECT_TRUE(AccountHasActivatedCalendar(QStringLiteral("ann@x.fr"), activated));
    EXPECT_TRUE(AccountHasActivatedCalendar(QStringLiteral("Bob@y.fr"), activated));
    EXPECT_FALSE(AccountHasActivatedCalendar(QStringLiteral("bob@y.fr"), activated));
    EXPECT_FALSE(AccountHasActivatedCalendar(QStringLiteral("nn@x.fr"), activated));
    EXPECT_FALSE(AccountHasActivatedCalendar(QStringLiteral("ann@x.fr"), QString()));
    EXPECT_EQ(CalendarCheckPrefix(true), QStringLiteral("[X] "));
    EXPECT_EQ(CalendarCheckPrefix(false), QStringLiteral("[ ] "));
}

TEST_F(CalendarTreeLogic, PaletteOfTheAccountsWithACheckedCalendar)
{
    struct TCase
    {
        const char *What;
        QStringList Accounts; // in tree order, one per checked calendar
        QList<int> Indexes;   // palette index of each distinct account
    } cases[] = {
        {"three accounts", {"a", "b", "b", "c"}, {0, 1, 2}},
        // The first account's calendars unchecked: the others move up.
        {"first unchecked", {"b", "c"}, {0, 1}},
    };
    for (const TCase &c : cases) {
        const QHash<QString, int> colors = CalendarAccountColors(c.Accounts);
        QStringList distinct = c.Accounts;
        distinct.removeDuplicates();
        ASSERT_EQ(colors.size(), c.Indexes.size()) << c.What;
        for (int i = 0; i < distinct.size(); ++i)
            EXPECT_EQ(colors.value(distinct[i]), CalendarPaletteColor(c.Indexes[i])) << c.What << ' ' << i;
    }
    QStringList thirteen;
    for (int i = 0; i < 13; ++i)
        thirteen << QStringLiteral("m%1").arg(i);
    EXPECT_EQ(CalendarAccountColors(thirteen).value(QStringLiteral("m12")), CalendarPaletteColor(0));
    // The palette's values (0x00BBGGRR): index 0 is RGB 247, 183, 183; index 11 is 247, 183, 208.
    EXPECT_EQ(CalendarPaletteColor(0), 0x00B7B7F7);
    EXPECT_EQ(CalendarPaletteColor(11), 0x00D0B7F7);
    EXPECT_EQ(CalendarPaletteColor(12), 0x00B7B7F7);
}

TEST_F(CalendarTreeLogic, ColourOfACalendarsEvents)
{
    const QHash<QString, int> accounts{{QStringLiteral("a@x"), CalendarPaletteColor(3)}};
    AppSettings::CalendarColorOverrides.Set(QStringLiteral("a@x|own=255;a@x|bad=vert;a@x|odd=-16"));
    struct TCase
    {
        const char *Address, *Calendar;
        int Expected;
    } cases[] = {
        {"a@x", "own", 255},                     // its own choice, whatever the account's place
        {"A@X", "own", 255},                     // choices are found ignoring the address's case
        {"a@x", "plain", CalendarPaletteColor(3)}, // the account's colour
        {"a@x", "bad", CalendarPaletteColor(3)},   // a stored choice that is not a colour is passed over
        {"a@x", "odd", CalendarPaletteColor(3)},
        {"z@x", "plain", kNoCalendarColor},        // no checked calendar: the button face
    };
    for (const TCase &c : cases)
        EXPECT_EQ(CalendarColorValue(QString::fromLatin1(c.Address), QString::fromLatin1(c.Calendar), accounts),
                  c.Expected)
            << c.Address << '|' << c.Calendar;
}

} // namespace
