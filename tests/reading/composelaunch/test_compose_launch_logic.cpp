// What opening the compose window decides without widgets: inline images of
// a parsed message as data URLs, the quoted body of a hostile message, the
// reply or forward of a list message, the copy list of a reply to all, the
// name of a forwarded message and the addresses the reading pane's header
// copies.

#include "HostileQuotes.h"
#include "uComposeLaunchLogic.h"

#include <gtest/gtest.h>
#include <ostream>

// Unit tests of the widget-free rules behind opening the compose window. Each test runs a small
// table of cases against one free function: inlining cid parts as data URLs, quoting hostile HTML,
// building a list reply or forward, computing the reply-to-all copy list, naming a forwarded
// message, and choosing the address text to copy. PrintTo makes gtest show QString values as
// quoted text in failure messages. The tests share no state and need no order.
inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

namespace {

// Sets only the type, content id, inline flag and data; the part's other fields keep their
// defaults.
TMimePartInfo Part(const QString &AType, const QString &AId, bool AInline, const QByteArray &AData)
{
    TMimePartInfo p;
    p.ContentType = AType;
    p.ContentId = AId;
    p.IsInline = AInline;
    p.Data = AData;
    return p;
}

TEST(InlineCidParts, EveryReferenceOfAnInlinePartBecomesItsDataUrl)
{
    // The size is passed explicitly so all 15 bytes, control characters included, are kept.
    const QByteArray png("\x89PNG\r\n\x1a\n-image-", 15);
    const QString url = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    const QList<TMimePartInfo> parts = {
        Part(QStringLiteral("image/png"), QStringLiteral("Logo@x"), true, png),
        Part(QStringLiteral("image/gif"), QStringLiteral("part1"), true, "gif"),
        // Not inline: its reference stays.
        Part(QStringLiteral("application/pdf"), QStringLiteral("doc"), false, "pdf"),
        // A type from the sender that would leave the attribute.
        Part(QStringLiteral("image/png\" onerror=\"x"), QStringLiteral("evil"), true, "e"),
    };
    struct Case { QString Html, Expected; };
    // Case one shows that matching ignores case in both the scheme and the id, and accepts angle
    // brackets and single quotes. Case two shows ids match whole, so part1 does not rewrite
    // cid:part10. Case three keeps a non-inline part's reference. Case four shows that a type able
    // to break out of the attribute is replaced by application/octet-stream.
    const Case cases[] = {
        {QStringLiteral("<img src=\"cid:logo@X\"><img src='CID:<Logo@x>'>"),
         QStringLiteral("<img src=\"%1\"><img src='%1'>").arg(url)},
        // "cid:part10" is another part's reference.
        {QStringLiteral("<img src=\"cid:part10\"><img src=\"cid:part1\">"),
         QStringLiteral("<img src=\"cid:part10\"><img src=\"data:image/gif;base64,Z2lm\">")},
        {QStringLiteral("<a href=\"cid:doc\">pdf</a>"), QStringLiteral("<a href=\"cid:doc\">pdf</a>")},
        {QStringLiteral("<img src=\"cid:evil\">"),
         QStringLiteral("<img src=\"data:application/octet-stream;base64,ZQ==\">")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(InlineCidPartsAsDataUrls(c.Html, parts), c.Expected) << c.Html.toStdString();
    // A large image gives one unbroken Base64 run.
    const QList<TMimePartInfo> big = {Part(QStringLiteral("image/jpeg"), QStringLiteral("big"), true,
                                           QByteArray(4000, 'j'))};
    // 4000 bytes encode to 5336 Base64 characters, long enough that a line-wrapping encoder would
    // insert breaks.
    const QString inlined = InlineCidPartsAsDataUrls(QStringLiteral("<img src=\"cid:big\">"), big);
    EXPECT_FALSE(inlined.contains(QLatin1Char('\n')) || inlined.contains(QLatin1Char('\r')));
}

TEST(QuotedBody, AHostileMessageIsQuotedWithNothingActive)
{
    // Each hostile fixture is prepared twice, with remote images blocked and allowed. Leftovers
    // must find nothing in either result, and the fixture's visible text must survive both.
    for (const hostilequote::TFixture &f : hostilequote::Fixtures()) {
        const QString blocked = PrepareQuotedBody(f.Html, false);
        EXPECT_EQ(hostilequote::Leftovers(blocked), "") << f.Name;
        EXPECT_TRUE(blocked.contains(f.Text)) << f.Name;
        // Remote images the user allows stay; nothing active does, and no
        // base address turns the quote's relative references remote.
        const QString allowed = PrepareQuotedBody(f.Html, true);
        EXPECT_EQ(hostilequote::Leftovers(allowed, true), "") << f.Name;
        EXPECT_TRUE(allowed.contains(f.Text)) << f.Name;
    }
}

TEST(ListReply, CaptionSubjectRecipientsAndEscapedHeader)
{
    // The subject and sender hold markup. The expected header escapes it, while the Subject field
    // keeps it raw.
    TListReplySource m;
    m.Sender = QStringLiteral("Bob <bob@x.fr>");
    m.Received = QStringLiteral("01/07/2025 - 10:00:00");
    m.Subject = QStringLiteral("<b>x</b>");
    m.ToHeader = QStringLiteral("Moi <ALICE@x.fr>, Carole <carole@x.fr>");
    m.CcHeader = QStringLiteral("bob@x.fr; dan@x.fr");
    const QString header = QStringLiteral("<hr><b>De :</b> Bob &lt;bob@x.fr&gt;<br><b>Envoyé :</b> "
                                          "01/07/2025 - 10:00:00<br><b>Objet :</b> &lt;b&gt;x&lt;/b&gt;<br><br>");
    struct Case { bool All, Forward; QString Caption, Subject, To, Cc; };
    const Case cases[] = {
        {false, false, "Repondre", "RE : <b>x</b>", "bob@x.fr", ""},
        {true, false, "Repondre a tous", "RE : <b>x</b>", "bob@x.fr", "Carole <carole@x.fr>; dan@x.fr"},
        {false, true, "Transferer", "Tr : <b>x</b>", "", ""},
        {true, true, "Transferer", "Tr : <b>x</b>", "", ""},
    };
    for (const Case &c : cases) {
        const TPlainReply r = BuildListReply(m, QStringLiteral("alice@x.fr"), {}, c.All, c.Forward);
        EXPECT_EQ(r.Caption, c.Caption);
        EXPECT_EQ(r.Subject, c.Subject);
        EXPECT_EQ(r.ToText, c.To);
        EXPECT_EQ(r.CcText, c.Cc) << c.Caption.toStdString();
        EXPECT_EQ(r.QuotedHeader, header);
    }
}

TEST(ListReply, ReplyAllCopiesLeaveOutTheSenderTheAccountAndRepeats)
{
    struct Case { QString To, Cc, Expected; };
    // The alias is given in mixed case to show that alias matching ignores case.
    const QStringList aliases = {QStringLiteral("Contact@X.fr")};
    const Case cases[] = {
        {"alice@x.fr", "", ""},
        {"Alice <alice@x.fr>, bob@x.fr", "contact@x.fr", ""},
        {"\"Dupont, Jean\" <jean@x.fr>, alice@x.fr", "JEAN@x.fr; Eve <eve@y.fr>",
         "\"Dupont, Jean\" <jean@x.fr>; Eve <eve@y.fr>"},
        {"", "Bob <BOB@X.FR>; zoe@x.fr", "zoe@x.fr"},
        {"undisclosed-recipients:;", "Jean", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReplyAllCopies(c.To, c.Cc, QStringLiteral("bob@x.fr"), QStringLiteral("alice@x.fr"), aliases),
                  c.Expected)
            << c.To.toStdString();
}

TEST(ComposeLaunchRules, ForwardedMessageFileName)
{
    // An empty subject falls back to message.eml. Colon, slash and question mark each become an
    // underscore.
    EXPECT_EQ(ForwardedMessageFileName(QString()), "message.eml");
    EXPECT_EQ(ForwardedMessageFileName(QStringLiteral("Devis: lot 2/3?")), "Devis_ lot 2_3_.eml");
}

TEST(ComposeLaunchRules, CopiedAddresses)
{
    struct Case { TAddressLabel Label; QString Raw, Caption, To, Cc, Expected; };
    // For Sender, the trimmed raw address wins over the caption's address; without it the
    // caption's address is used, and a name with no address gives nothing. ReceivedOn reads the
    // caption. Recipients ignores the caption and lists bare addresses from To, then Cc, skipping
    // the empty item after a trailing semicolon.
    const Case cases[] = {
        {TAddressLabel::Sender, " bob@x.fr ", "Bob <autre@x.fr>", "", "", "bob@x.fr"},
        {TAddressLabel::Sender, "", "Bob <bob@x.fr>", "", "", "bob@x.fr"},
        {TAddressLabel::Sender, "Bob", "Bob", "", "", ""},
        {TAddressLabel::ReceivedOn, "bob@x.fr", "Contact <contact@x.fr>", "", "", "contact@x.fr"},
        {TAddressLabel::Recipients, "", "ignored <i@x.fr>", "\"Dupont, Jean\" <jean@x.fr>, Carole <carole@x.fr>",
         "dan@x.fr;", "jean@x.fr; carole@x.fr; dan@x.fr"},
        {TAddressLabel::Recipients, "", "", "", "", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CopiedAddressText(c.Label, c.Raw, c.Caption, c.To, c.Cc), c.Expected) << c.Caption.toStdString();
}

} // namespace
