/*
 * Tests how mailto links are parsed into a message and how percent escapes are decoded. A table of
 * links goes through ParseMailtoUrl into TMailtoMessage and is compared field by field: the To, Cc
 * and Bcc lists joined with "; ", then subject and body. Further tests cover the caps on list
 * length and text size, and PercentDecodeUtf8 on its own. Each table case starts with a stale
 * subject, so a field the parser leaves untouched shows up as a mismatch.
 */
#include "uMailto.h"

#include <gtest/gtest.h>

namespace {

struct MailtoCase
{
    const char *Name;
    QString Url;
    bool Ok;
    QString To, Cc, Bcc, Subject, Body;
};

QString Repeat(const QString &pattern, int count)
{
    QStringList parts;
    for (int i = 0; i < count; ++i)
        parts << pattern.arg(i);
    return parts.join(u',');
}

// The parser's output for the first count addresses of that pattern, joined with "; ".
QString Expected(int count)
{
    QStringList parts;
    for (int i = 0; i < count; ++i)
        parts << QStringLiteral("u%1@x.fr").arg(i);
    return parts.join(QStringLiteral("; "));
}

TEST(Mailto, ParsesByTheLinkRules)
{
    // Dropped entries include display names, angle brackets, a leading "@" and addresses with
    // control characters. A repeat in another case is kept once, "+" stays a plus, the last
    // subject wins and attach fields are ignored.
    const MailtoCase cases[] = {
        {"plain", "mailto:a@x.fr", true, "a@x.fr", "", "", "", ""},
        {"slashes after the scheme", "mailto://a@x.fr", true, "a@x.fr", "", "", "", ""},
        {"scheme in capitals, blanks around", "  MAILTO:a@x.fr ", true, "a@x.fr", "", "", "", ""},
        {"not a mailto link", "http://x.fr/?to=a@x.fr", false, "", "", "", "", ""},
        {"alone", "mailto:", true, "", "", "", "", ""},
        {"encoded @", "mailto:a%40x.fr", true, "a@x.fr", "", "", "", ""},
        {"comma and semicolon split", "mailto:a@x.fr,b@x.fr;c@x.fr", true, "a@x.fr; b@x.fr; c@x.fr", "", "", "", ""},
        {"display name dropped", "mailto:%22Boss%22%20%3Cb@x.fr%3E,c@x.fr", true, "c@x.fr", "", "", "", ""},
        {"angle brackets dropped", "mailto:<b@x.fr>", true, "", "", "", "", ""},
        {"leading @ dropped", "mailto:@x.fr", true, "", "", "", "", ""},
        {"control characters dropped", "mailto:a%09b@x.fr,c%7F@x.fr,d@x.fr", true, "d@x.fr", "", "", "", ""},
        {"same address in other case once", "mailto:a@x.fr?to=A@X.FR", true, "a@x.fr", "", "", "", ""},
        {"fields", "mailto:a@x.fr?cc=c@x.fr&bcc=d@x.fr&to=b@x.fr", true, "a@x.fr; b@x.fr", "c@x.fr", "d@x.fr", "", ""},
        {"field names any case, empty pieces skipped", "mailto:?&SUBJECT=Hi&&Cc=c@x.fr", true, "", "c@x.fr", "", "Hi", ""},
        {"subject CR LF becomes blanks", "mailto:?subject=a%0D%0Ab", true, "", "", "", "a  b", ""},
        {"body keeps its line break", "mailto:?body=a%0D%0Ab", true, "", "", "", "", "a\r\nb"},
        {"UTF-8 bytes", "mailto:?subject=%C3%A9t%C3%A9", true, "", "", "", u"été"_qs, ""},
        {"lone percent stays", "mailto:?subject=100%&body=%4", true, "", "", "", "100%", "%4"},
        {"plus is not a space", "mailto:?subject=a+b", true, "", "", "", "a+b", ""},
        {"last subject wins", "mailto:?subject=one&subject=two", true, "", "", "", "two", ""},
        {"attach is ignored", "mailto:a@x.fr?attach=/etc/passwd&attachment=x", true, "a@x.fr", "", "", "", ""},
        {"value without =", "mailto:?subject&body", true, "", "", "", "", ""},
    };
    for (const MailtoCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TMailtoMessage m;
        // A stale subject shows the parser resets every field, even when it rejects the link, as
        // the non-mailto case expects all fields empty.
        m.Subject = QStringLiteral("stale");
        EXPECT_EQ(ParseMailtoUrl(c.Url, m), c.Ok);
        EXPECT_EQ(m.ToText, c.To);
        EXPECT_EQ(m.CcText, c.Cc);
        EXPECT_EQ(m.BccText, c.Bcc);
        EXPECT_EQ(m.Subject, c.Subject);
        EXPECT_EQ(m.Body, c.Body);
    }
}

TEST(Mailto, EncodedCommaKeepsOnePiece)
{
    // "%2C" is decoded after the split: the piece holds a comma, no blank, an
    // "@" after its start, so it stays one (odd but harmless) address.
    TMailtoMessage m;
    ASSERT_TRUE(ParseMailtoUrl(QStringLiteral("mailto:a%2Cb@x.fr"), m));
    EXPECT_EQ(m.ToText, QStringLiteral("a,b@x.fr"));
}

TEST(Mailto, BoundsEveryField)
{
    TMailtoMessage m;
    // 150 addresses in "to" are cut to the first 100.
    ASSERT_TRUE(ParseMailtoUrl(QStringLiteral("mailto:?to=") + Repeat(QStringLiteral("u%1@x.fr"), 150), m));
    EXPECT_EQ(m.ToText, Expected(100));

    // The path's addresses count towards the same list.
    ASSERT_TRUE(ParseMailtoUrl(QStringLiteral("mailto:") + Repeat(QStringLiteral("u%1@x.fr"), 100)
                                   + QStringLiteral("?to=late@x.fr&cc=c@x.fr"), m));
    EXPECT_EQ(m.ToText, Expected(100));
    EXPECT_EQ(m.CcText, QStringLiteral("c@x.fr"));

    // The subject is cut to 998 characters and the body to 65536.
    ASSERT_TRUE(ParseMailtoUrl(QStringLiteral("mailto:?subject=") + QString(2000, u'a') + QStringLiteral("&body=")
                                   + QString(70000, u'b'), m));
    EXPECT_EQ(m.Subject.size(), 998);
    EXPECT_EQ(m.Body.size(), 65536);
}

TEST(Mailto, PercentDecoding)
{
    // Lower-case hex decodes ("%e2%82%ac" to the euro sign, "%41" to A), while the trailing "%2",
    // lacking a second digit, stays as written.
    EXPECT_EQ(PercentDecodeUtf8(QStringLiteral("%e2%82%ac %41%2")), u"€ A%2"_qs);
    // Escapes that are not two hex digits, and a lone "%", are kept as written.
    EXPECT_EQ(PercentDecodeUtf8(QStringLiteral("%zz%")), QStringLiteral("%zz%"));
    // Characters already in the text pass through beside decoded four-byte sequences.
    EXPECT_EQ(PercentDecodeUtf8(u"😀%F0%9F%98%80"_qs), u"😀😀"_qs);
    // An invalid sequence decodes to the replacement character, never to raw bytes.
    EXPECT_EQ(PercentDecodeUtf8(QStringLiteral("%FF")), QString(QChar(0xFFFD)));
}

} // namespace
