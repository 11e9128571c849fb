// Folder names, category keywords, encoded words, header fields and dates.

#include "uImapClient.h"

#include <gtest/gtest.h>

#include <ostream>

// Readable failures.
inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

namespace {

QString U(const char *AUtf8)
{
    return QString::fromUtf8(AUtf8);
}

struct TextPair
{
    const char *Input;
    const char *Expected;
};

// ---- Modified UTF-7 -------------------------------------------------------

TEST(ImapUtf7, DecodesNames)
{
    const TextPair cases[] = {
        {"INBOX", "INBOX"},
        {"&-", "&"},
        {"A&-B", "A&B"},
        {"Envoy&AOk-s", "Envoyés"},
        {"&AMkA6QDo-", "Éé\xC3\xA8"},
        // An emoji is a surrogate pair written as one run.
        {"F&2D3eAA-te", "F\xF0\x9F\x98\x80te"},
        // A run without its closing "-" goes to the end of the text.
        {"Envoy&AOk", "Envoyé"},
        // Characters outside the alphabet inside a run are skipped.
        {"&AO!k-", "é"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TImapClient::ImapUtf7Decode(U(c.Input)), U(c.Expected)) << c.Input;
}

TEST(ImapUtf7, EncodesNames)
{
    const TextPair cases[] = {
        {"INBOX", "INBOX"},
        {"Envoyés", "Envoy&AOk-s"},
        {"A&B", "A&-B"},
        {"&", "&-"},
        // Only non-ASCII characters: one run.
        {"éè", "&AOkA6A-"},
        {"日本語", "&ZeVnLIqe-"},
        {"F\xF0\x9F\x98\x80te", "F&2D3eAA-te"},
        // "&" right after a run closes the run first.
        {"é&", "&AOk-&-"},
        {"Dossiers/Reçus", "Dossiers/Re&AOc-us"},
        // Control characters are encoded, not copied.
        {"a\tb", "a&AAk-b"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TImapClient::ImapUtf7Encode(U(c.Input)), QString::fromLatin1(c.Expected)) << c.Input;
}

TEST(ImapUtf7, RoundTripsEveryKindOfName)
{
    const char *names[] = {"Envoyés", "R&D", "Ünïcödé & co", "\xF0\x9F\x93\xA7 Courrier",
                           "été/hiver", "a&&b", "~_$"};
    for (const char *name : names) {
        const QString encoded = TImapClient::ImapUtf7Encode(U(name));
        for (const QChar c : encoded)
            EXPECT_TRUE(c.unicode() >= 32 && c.unicode() <= 126) << name;
        EXPECT_EQ(TImapClient::ImapUtf7Decode(encoded), U(name)) << name;
    }
}

// ---- Category keywords ----------------------------------------------------

TEST(CategoryKeyword, EncodesAndDecodes)
{
    const TextPair cases[] = {
        {"Suivi client", "Suivi_client"},
        {"Été", "~00C9t~00E9"},
        {"a_b", "a~005Fb"},
        {"v1.2-final", "v1.2-final"},
        {"50%", "50~0025"},
        {"\xF0\x9F\x98\x80", "~D83D~DE00"},
        {"", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TImapClient::EncodeCategoryKeyword(U(c.Input)), QString::fromLatin1(c.Expected))
            << c.Input;
        EXPECT_EQ(TImapClient::DecodeCategoryKeyword(QString::fromLatin1(c.Expected)), U(c.Input))
            << c.Expected;
    }
}

TEST(CategoryKeyword, DecodesForeignKeywords)
{
    const TextPair cases[] = {
        {"~zzzz", "?"},
        {"~00e9", "é"},
        {"a~12", "a~12"},     // too short for an escape: copied
        {"x~", "x~"},
        {"Urgent", "Urgent"},
        {"a_b_c", "a b c"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TImapClient::DecodeCategoryKeyword(QString::fromLatin1(c.Input)), U(c.Expected))
            << c.Input;
}

TEST(CategoryKeyword, IgnoredKeywords)
{
    const struct { const char *Keyword; bool Ignored; } cases[] = {
        {"$Forwarded", true}, {"$label1", true}, {"$MDNSent", true}, {"junk", true},
        {"NONJUNK", true},    {"Junk2", false},  {"Travail", false}, {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsIgnoredKeyword(QString::fromLatin1(c.Keyword)), c.Ignored) << c.Keyword;
}

// ---- Encoded words ----------------------------------------------------------

TEST(MimeWords, DecodesHeaderValues)
{
    const TextPair cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        // Adjacent words: the space between them goes, "_" is a space.
        {"=?utf-8?Q?caf=C3=A9?= =?utf-8?Q?_cr=C3=A8me?=", "café crème"},
        {"=?UTF-8?B?Y2Fmw6k=?=", "café"},
        {"=?iso-8859-1?Q?Fran=E7ais?=", "Français"},
        {"=?ISO-8859-15?Q?=A4uro?=", "€uro"},
        {"=?windows-1252?Q?=80_et_=9C?=", "€ et œ"},
        {"=?windows-1251?B?z/Do4uXy?=", "Привет"},
        {"=?koi8-r?B?8NLJ18XU?=", "Привет"},
        {"=?iso-2022-jp?B?GyRCRnxLXDhsGyhC?=", "日本語"},
        {"=?gb2312?B?1tDOxA==?=", "中文"},
        // Words in different charsets side by side, separated by a tab.
        {"=?iso-8859-1?Q?d=E9j=E0?=\t=?utf-8?B?IOKCrA==?=", "déjà €"},
        // A character split across adjacent words of one charset: the
        // words' bytes are joined before they are read.
        {"=?utf-8?Q?=E2=82?= =?utf-8?Q?=AC?=", "€"},
        {"=?UTF-8?Q?prix_=E2?=\r\n =?utf-8?Q?=82?= =?Utf-8?Q?=AC_net?=", "prix € net"},
        {"=?UTF-8?B?4oI=?= =?UTF-8?B?rA==?=", "€"},
        {"=?utf-8?Q?caf=C3?= =?UTF-8?B?qQ==?= noir", "café noir"},
        // Charsets differ: not joined, each word read on its own.
        {"=?utf-8?Q?=C3?= =?iso-8859-1?Q?=A9?=", "Ã©"},
        // A broken word between two good ones ends the run.
        {"=?utf-8?Q?a?= =?utf-8?Q?=ZZ?= =?utf-8?Q?b?=", "a=?utf-8?Q?=ZZ?=b"},
        // A folded value that reached us with its line break.
        {"=?utf-8?Q?Re=3A_r=C3=A9union?=\r\n =?utf-8?Q?_demain?=", "Re: réunion demain"},
        // Text around words is kept, spaces between word and text too.
        {"Re: =?utf-8?Q?caf=C3=A9?= du matin", "Re: café du matin"},
        // Unknown charsets are read as UTF-8.
        {"=?x-unknown?B?Y2Fmw6k=?=", "café"},
        // Broken words stay as written.
        {"=?iso-8859-1?Q?=ZZ?=", "=?iso-8859-1?Q?=ZZ?="},
        {"=?utf-8?B?***?=", "=?utf-8?B?***?="},
        // "=" with fewer than two characters after it is a plain byte.
        {"=?us-ascii?Q?a=?=", "a="},
        {"=?utf-8?X?abc?=", "=?utf-8?X?abc?="},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DecodeMimeWords(U(c.Input)), U(c.Expected)) << c.Input;
}

TEST(MimeWords, CharsetCodePages)
{
    const struct { const char *Name; int Page; } cases[] = {
        {"UTF-8", 65001},        {" utf8 ", 65001},      {"us-ascii", 20127},
        {"ASCII", 20127},        {"iso-8859-1", 28591},  {"latin1", 28591},
        {"ISO8859-15", 28605},   {"cp1252", 1252},       {"Windows-1251", 1251},
        {"koi8-r", 65001},       {"", 65001},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CharsetToCodePage(QString::fromLatin1(c.Name)), c.Page) << c.Name;
}

// ---- Header fields ----------------------------------------------------------

TEST(HeaderValue, FindsUnfoldsAndMisses)
{
    const QString headers = QStringLiteral(
        "From: Alice <alice@example.org>\r\n"
        "subject: Un sujet\r\n"
        "\tqui continue\r\n"
        "  et encore  \r\n"
        "To: bob@example.org\n"
        "X-Empty:\r\n"
        "X-Report: report \r\n"
        " =?utf-8?b?w6l0w6k=?=\r\n"
        "\r\n");
    // Unfolding removes the line breaks only: the blanks of each fold stay
    // (a tab reads as a space).
    const struct { const char *Name; const char *Value; } cases[] = {
        {"Subject", "Un sujet qui continue  et encore"},
        {"X-Report", "report  =?utf-8?b?w6l0w6k=?="},
        {"FROM", "Alice <alice@example.org>"},
        {"To", "bob@example.org"},
        {"X-Empty", ""},
        {"Date", ""},
        {"Subj", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetHeaderValue(headers, QString::fromLatin1(c.Name)), U(c.Value)) << c.Name;
    EXPECT_EQ(DecodeMimeWords(GetHeaderValue(headers, QStringLiteral("X-Report"))), U("report  été"));
}

// ---- Dates ------------------------------------------------------------------

TEST(Rfc2822Date, ReadsDates)
{
    const struct { const char *Text; const char *Utc; } cases[] = {
        {"Tue, 1 Jul 2025 10:00:00 +0200", "2025-07-01T08:00:00Z"},
        {"17-Jul-1996 02:44:25 -0700", "1996-07-17T09:44:25Z"},
        {"1 Jan 99 00:00 EST", "1999-01-01T05:00:00Z"},
        {"31 Dec 2024 23:59:60 GMT", "2024-12-31T23:59:59Z"},
        {"Mon, 3 Mar 2025 12:00:00 pdt", "2025-03-03T19:00:00Z"},
        {"3 Mar 2025 12:00:00 CDT", "2025-03-03T17:00:00Z"},
        {"3 Mar 2025 12:00:00 MST", "2025-03-03T19:00:00Z"},
        {"3 Mar 2025 12:00:00 +0530 (IST)", "2025-03-03T06:30:00Z"},
        {"3 mar 2025 12:00:00 UT", "2025-03-03T12:00:00Z"},
        {"3 March 2025 12:00", "2025-03-03T12:00:00Z"},
        {"  Wed,\t5 Nov 2025 23:30:00 -0100  ", "2025-11-06T00:30:00Z"},
        {"1 Jan 2020 00:30:00 +01xx", "2020-01-01T00:30:00Z"},
        {"01-Feb-2024 10:00:00 +0000", "2024-02-01T10:00:00Z"},
        {"5 Jun 49 08:00:00", "2049-06-05T08:00:00Z"},
    };
    for (const auto &c : cases) {
        QDateTime value;
        ASSERT_TRUE(ParseRfc2822Date(QString::fromLatin1(c.Text), value)) << c.Text;
        EXPECT_EQ(value.timeSpec(), Qt::UTC) << c.Text;
        EXPECT_EQ(value.toString(Qt::ISODate), QString::fromLatin1(c.Utc)) << c.Text;
    }
}

TEST(Rfc2822Date, RefusesUnreadableText)
{
    const char *cases[] = {
        "",
        "1-Jan 2020 10:00",
        "1-Jan-2020-x 10:00",
        "Tue, 1 Jul 2025",
        "x y 1 Jul 2025 10:00",
        "1 Foo 2025 10:00",
        "1 Jul 20x5 10:00",
        "1 Jul 2025 10",
        "1 Jul 2025 10:aa",
        "1 Jul 2025 10:00:xx",
        "31 Feb 2025 10:00",
        "1 Jul 2025 25:00",
    };
    for (const char *text : cases) {
        QDateTime value = QDateTime::currentDateTimeUtc();
        EXPECT_FALSE(ParseRfc2822Date(QString::fromLatin1(text), value)) << text;
        EXPECT_FALSE(value.isValid()) << text;
    }
}

TEST(InternalDate, FormatsWithoutConversion)
{
    EXPECT_EQ(FormatImapInternalDate(QDateTime(QDate(2025, 7, 1), QTime(8, 5, 3), Qt::UTC)),
              QStringLiteral("01-Jul-2025 08:05:03 +0000"));
    EXPECT_EQ(FormatImapInternalDate(QDateTime(QDate(999, 12, 31), QTime(23, 59, 59), Qt::UTC)),
              QStringLiteral("31-Dec-0999 23:59:59 +0000"));
    // What the writer gives, the reader takes back.
    const QDateTime t(QDate(2026, 12, 13), QTime(18, 0, 0), Qt::UTC);
    QDateTime back;
    ASSERT_TRUE(ParseRfc2822Date(FormatImapInternalDate(t), back));
    EXPECT_EQ(back, t);
}

} // namespace
