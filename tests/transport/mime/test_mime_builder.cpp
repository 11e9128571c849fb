// Building messages: helpers, header safety, structure, and what an
// independent reader (Python's email package) makes of the result.

#include "MimeTestUtil.h"
#include "uMimeBuilder.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// UTF-8 input and expected output for the table-driven tests below.
struct TextCase
{
    const char *Input;
    const char *Expected;
};

// Splits everything before the first empty line on LF only, so each header line but the last still
// ends in CR.
QList<QByteArray> HeaderLines(const QByteArray &AMessage)
{
    const qsizetype end = AMessage.indexOf("\r\n\r\n");
    return AMessage.left(end).split('\n');
}

TEST(MimeBuilderHelpers, FormatsDatesInEnglishWhateverTheLocale)
{
    // Under a French default locale, day and month names would come out in French if formatting
    // followed the locale; the expected strings are English. EXPECT failures do not stop the loop,
    // so the locale reset at the end still runs.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    const struct
    {
        QDateTime Value;
        const char *Expected;
    } cases[] = {
        {QDateTime(QDate(2025, 1, 5), QTime(9, 3, 7), Qt::UTC), "Sun, 05 Jan 2025 09:03:07 +0000"},
        {QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59), Qt::UTC), "Thu, 29 Feb 2024 23:59:59 +0000"},
        {QDateTime(QDate(1999, 12, 31), QTime(0, 0, 0), Qt::UTC), "Fri, 31 Dec 1999 00:00:00 +0000"},
        // A time given with an offset is written as the same instant in UTC.
        {QDateTime(QDate(2025, 6, 1), QTime(2, 0, 0), Qt::OffsetFromUTC, 7200),
         "Sun, 01 Jun 2025 00:00:00 +0000"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatRfc5322Date(c.Value), QString::fromLatin1(c.Expected));
    QLocale::setDefault(QLocale::c());
}

TEST(MimeBuilderHelpers, EncodesOnlyNonAsciiHeaderText)
{
    // Only text with a character outside printable ASCII becomes an encoded word. Tab stays plain,
    // 0x7F is encoded, and empty stays empty.
    const TextCase cases[] = {
        {"", ""},
        {"Plain subject", "Plain subject"},
        {"tab\there ~", "tab\there ~"},
        {"R\xC3\xA9union", "=?UTF-8?B?UsOpdW5pb24=?="},
        {"\x7F", "=?UTF-8?B?fw==?="},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EncodeHeaderWord(U8(c.Input)), U8(c.Expected)) << c.Input;
    // However long, one word.
    const QString longText = QString(200, QChar(0xE9));
    const QString word = EncodeHeaderWord(longText);
    EXPECT_EQ(word.count(QLatin1String("=?UTF-8?B?")), 1);
    // mid(10, size - 12) drops the 10-character "=?UTF-8?B?" and the 2-character "?=", leaving the
    // Base64 payload.
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(word.mid(10, word.size() - 12).toLatin1())), longText);
    // CR and LF are removed one by one, so CR LF, a lone CR and a lone LF all vanish.
    EXPECT_EQ(StripLineBreaks(QStringLiteral("a\r\nb\rc\nd")), QStringLiteral("abcd"));
}

TEST(MimeBuilderHelpers, BoundariesAndMessageIdsAreUniqueAndWellFormed)
{
    const QString a = NewMimeBoundary(QStringLiteral("Mixed"));
    // Form: "----=_", the label, "_", then 32 upper-case hex digits. Two calls never give the same
    // value.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^----=_Mixed_[0-9A-F]{32}$")).match(a).hasMatch()) << a.toStdString();
    EXPECT_NE(a, NewMimeBoundary(QStringLiteral("Mixed")));

    const QRegularExpression idForm(QStringLiteral("^<\\{[0-9A-F]{32}\\}@([^<>]+)>$"));
    // The domain is everything after the first "@", or a fixed fallback when there is none. Line
    // breaks and ">" are removed, so the injected header text joins the domain instead of starting
    // a new line.
    const TextCase domains[] = {
        {"jean@example.com", "example.com"},
        {"no-at-sign", "tolvane.local"},
        {"", "tolvane.local"},
        {"a@b@c.org", "b@c.org"},
        {"x@evil>\r\nBcc: y", "evilBcc: y"},
    };
    for (const auto &c : domains) {
        const auto m = idForm.match(NewMessageId(U8(c.Input)));
        ASSERT_TRUE(m.hasMatch()) << c.Input;
        EXPECT_EQ(m.captured(1), U8(c.Expected));
    }
    EXPECT_NE(NewMessageId(QStringLiteral("a@b")), NewMessageId(QStringLiteral("a@b")));
}

TEST(MimeBuilderHelpers, Base64LinesAre76Wide)
{
    // Each 3 input bytes give 4 characters. 57 bytes make exactly one 76-character line with no CR
    // LF. 200 bytes make 268 characters: 76, 76, 76 and 40, with no trailing CR LF.
    EXPECT_EQ(EncodeBase64Lines(QByteArray()), QString());
    EXPECT_EQ(EncodeBase64Lines("abc"), QStringLiteral("YWJj"));
    const QString exact = EncodeBase64Lines(QByteArray(57, 'x'));
    EXPECT_EQ(exact.size(), 76);
    EXPECT_FALSE(exact.contains(QLatin1Char('\r')));
    const QString longer = EncodeBase64Lines(QByteArray(200, '\xFF'));
    const QStringList lines = longer.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0].size(), 76);
    EXPECT_EQ(lines[2].size(), 76);
    EXPECT_FALSE(longer.endsWith(QLatin1String("\r\n")));
    EXPECT_EQ(QByteArray::fromBase64(lines.join(QString()).toLatin1()), QByteArray(200, '\xFF'));
}

TEST(MimeBuilderHelpers, HtmlToPlainText)
{
    // Paragraphs become a blank line between them, and each br form becomes CR LF. Style and
    // script content is dropped, even with tags inside. Decoding runs once, so "&amp;lt;" gives
    // "&lt;". Code 0, a surrogate, an out-of-range number, an unknown name or a missing ";" leave
    // the text as written. Leading zeros are allowed. Spaces and tabs are trimmed at both ends,
    // but a no-break space is kept.
    const TextCase cases[] = {
        {"<p>Bonjour</p><p>Suite</p>", "Bonjour\r\n\r\nSuite"},
        {"a<br>b<BR/>c<br />d", "a\r\nb\r\nc\r\nd"},
        {"<style type=\"text/css\">p{color:red}\n</style>Texte", "Texte"},
        {"<SCRIPT>alert('<b>')</SCRIPT>x", "x"},
        {"&lt;b&gt; &amp; &quot;q&quot; &apos;", "<b> & \"q\" '"},
        {"&#233;t&#xE9; &#x1F600;", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80"},
        // Named references beyond the five of XML are decoded too; decoding
        // is one level deep, references to no character stay as written.
        {"a&nbsp;b&eacute;&amp;lt;&#0;&#xD800;&#99999999;&nosuchname;",
         "a\xC2\xA0" "b\xC3\xA9&lt;&#0;&#xD800;&#99999999;&nosuchname;"},
        {"<p>Prix&nbsp;: 12&nbsp;&euro;</p>&nbsp;", "Prix\xC2\xA0: 12\xC2\xA0\xE2\x82\xAC\r\n\r\n\xC2\xA0"},
        {"  \r\n\t<div> text </div>\n ", "text"},
        {"a & b", "a & b"},
        {"&#00000233;x", "\xC3\xA9x"},
        {"&amp &#233 x;", "&amp &#233 x;"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HtmlToPlainText(U8(c.Input)), U8(c.Expected)) << c.Input;
}

TEST(MimeBuilderHelpers, HtmlToPlainTextOfBigTextsWithoutSemicolons)
{
    // Every "&" once searched the rest of the text for its ";": hours for a
    // forwarded message of a few megabytes.
    const qsizetype size = 4 * 1024 * 1024;
    // The units are a bare "&#", a bare "&", and "&amp x " with no ";". Each is repeated to about
    // 4 Mi characters, with one real reference at the very end, so the only ";" in the text lies
    // far ahead of every earlier "&" and must not be consumed by them.
    for (const QString unit : {QStringLiteral("&#"), QStringLiteral("&"), QStringLiteral("&amp x ")}) {
        const QString text = unit.repeated(size / unit.size());
        EXPECT_EQ(HtmlToPlainText(text + QStringLiteral("&lt;")), text + QStringLiteral("<")) << unit.toStdString();
    }
}

TEST(MimeBuilderHelpers, AddressListsAreCommaSeparatedWithEncodedNames)
{
    // ";" and "," both become ", " and empty entries are dropped. Non-ASCII names are encoded,
    // losing any quotes around them. A name with a period gets quoted. Names already quoted with
    // escapes are kept. Line breaks are removed.
    const TextCase cases[] = {
        {"a@x.org", "a@x.org"},
        {"a@x.org; b@y.org", "a@x.org, b@y.org"},
        {"a@x.org, b@y.org;;", "a@x.org, b@y.org"},
        {"Jean Dupont <jean@x.org>", "Jean Dupont <jean@x.org>"},
        {"\"Dupont, Jean\" <jean@x.org>; c@z.org", "\"Dupont, Jean\" <jean@x.org>, c@z.org"},
        {"Ren\xC3\xA9 <rene@x.org>", "=?UTF-8?B?UmVuw6k=?= <rene@x.org>"},
        {"\"Ren\xC3\xA9\" <rene@x.org>", "=?UTF-8?B?UmVuw6k=?= <rene@x.org>"},
        {"J. Smith <js@x.org>", "\"J. Smith\" <js@x.org>"},
        {"\"a \\\"b\\\"\" <ab@x.org>", "\"a \\\"b\\\"\" <ab@x.org>"},
        {"<only@x.org>", "<only@x.org>"},
        {"a@x.org\r\nBcc: victim@y.org", "a@x.orgBcc: victim@y.org"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatAddressListHeader(U8(c.Input)), U8(c.Expected)) << c.Input;
}

TEST(MimeBuilder, HeadersInOrderAndNoLineBreakFromInput)
{
    // A Cc of spaces is left out. The two true flags add Disposition-Notification-To, Importance
    // and X-Priority. The CR LF in From and Subject is removed, so the injected text stays on the
    // same header line.
    const QByteArray m = BuildMimeMessage(QStringLiteral("me@example.com\r\nX-Evil: 1"),
                                          QStringLiteral("a@x.org"), QStringLiteral("  "),
                                          QStringLiteral("Hello\r\nBcc: victim@y.org"), QStringLiteral("<p>Hi</p>"),
                                          {}, {}, true, true, QString());
    const QList<QByteArray> lines = HeaderLines(m);
    QStringList names;
    for (const QByteArray &l : lines) {
        // Splitting on LF leaves a CR on every line except the last, which was cut just before the
        // blank line.
        ASSERT_TRUE(l.endsWith('\r') || &l == &lines.last()) << l.toStdString();
        names << QString::fromLatin1(l.left(l.indexOf(':')));
    }
    EXPECT_EQ(names, (QStringList{"MIME-Version", "Date", "From", "To", "Subject", "Message-ID",
                                  "Disposition-Notification-To", "Importance", "X-Priority", "Content-Type"}));
    EXPECT_TRUE(m.contains("\r\nSubject: HelloBcc: victim@y.org\r\n"));
    EXPECT_TRUE(m.contains("\r\nFrom: me@example.comX-Evil: 1\r\n"));
    EXPECT_TRUE(m.contains("\r\nImportance: high\r\nX-Priority: 1 (Highest)\r\n"));

    // No bare LF anywhere: every line ends with CR LF.
    for (qsizetype i = 0; i < m.size(); ++i) {
        if (m[i] == '\n') {
            ASSERT_TRUE(i > 0 && m[i - 1] == '\r') << "bare LF at " << i;
        }
    }
}

TEST(MimeBuilder, StructureFollowsWhatTheMessageHolds)
{
    const TInlineImage img{QStringLiteral("logo1"), QStringLiteral("image/png"), QByteArray("PNGDATA")};
    const TMimeAttachment att{QStringLiteral("a.pdf"), QStringLiteral("application/pdf"), QByteArray("%PDF")};
    // Alternative alone, related around it when there are inline images, mixed on top when there
    // are attachments. Boundaries counts the nested multipart Content-Type lines.
    const struct
    {
        bool Images, Attachments;
        const char *TopType;
        int Boundaries;
    } cases[] = {
        {false, false, "multipart/alternative", 1},
        {true, false, "multipart/related", 2},
        {false, true, "multipart/mixed", 2},
        {true, true, "multipart/mixed", 3},
    };
    for (const auto &c : cases) {
        const QByteArray m = BuildMimeMessage(QStringLiteral("me@x.org"), QStringLiteral("a@x.org"), QString(),
                                              QStringLiteral("S"), QStringLiteral("<p>x</p>"),
                                              c.Images ? QList<TInlineImage>{img} : QList<TInlineImage>{},
                                              c.Attachments ? QList<TMimeAttachment>{att} : QList<TMimeAttachment>{},
                                              false, false);
        const QByteArray top = "\r\nContent-Type: " + QByteArray(c.TopType) + "; boundary=\"----=_";
        EXPECT_TRUE(m.contains(top)) << c.TopType;
        EXPECT_EQ(m.count("Content-Type: multipart/"), c.Boundaries);
        EXPECT_FALSE(m.contains("Cc:"));
        // The message closes with the final boundary's "--" and CR LF.
        EXPECT_TRUE(m.endsWith("--\r\n"));
    }
}

QJsonArray Pair(const char *AName, const char *AAddress)
{
    return QJsonArray{U8(AName), U8(AAddress)};
}

TEST(MimeBuilder, IndependentReaderSeesTheSameMessage)
{
    const QByteArray png = QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");
    QByteArray binary;
    // i*7 % 256 with 7 odd walks through all 256 byte values.
    for (int i = 0; i < 5000; ++i)
        binary += char(i * 7 % 256);
    // "<img2>" has its angle brackets removed in the header read back as "img2".
    const QList<TInlineImage> images{{QStringLiteral("img1@tolvane"), QStringLiteral("image/png"), png},
                                     {QStringLiteral("<img2>"), QStringLiteral("image/gif"), QByteArray("GIF89a")}};
    // The third attachment has quotes and ";" in its name, no type and no data. The reader sees
    // apostrophes, application/octet-stream and empty content.
    const QList<TMimeAttachment> attachments{
        {QStringLiteral("rapport.pdf"), QStringLiteral("application/pdf"), binary},
        {U8("R\xC3\xA9sum\xC3\xA9 \xC3\xA9t\xC3\xA9.txt"), QStringLiteral("text/plain"), QByteArray("caf\xC3\xA9\n")},
        {QStringLiteral("say \"hi\"; now.doc"), QString(), QByteArray()},
    };
    const QString html = U8("<html><body><p>Bonjour \xC3\xA0 tous</p><img src=\"cid:img1@tolvane\"></body></html>");
    // The last argument becomes a Bcc header, which the reader returns as bcc.
    const QByteArray m = BuildMimeMessage(
        QStringLiteral("moi@example.com"),
        U8("Jean Dupont <jean@example.com>; \"M\xC3\xBCller, Anna\" <anna@example.de>; bob@example.org"),
        U8("Zo\xC3\xAB <zoe@example.net>"), U8("R\xC3\xA9union \xE2\x80\x94 budget 2026"), html, images,
        attachments, false, false, QStringLiteral("hidden@example.org"));

    QString error;
    const QJsonObject py = ReadWithPython(m, error);
    // ASSERT stops here if Python failed, and prints its stderr.
    ASSERT_FALSE(py.isEmpty()) << error.toStdString();
    EXPECT_EQ(py["defects"].toInt(), 0);
    EXPECT_EQ(py["from"].toArray(), QJsonArray{Pair("", "moi@example.com")});
    EXPECT_EQ(py["to"].toArray(), (QJsonArray{Pair("Jean Dupont", "jean@example.com"),
                                              Pair("M\xC3\xBCller, Anna", "anna@example.de"),
                                              Pair("", "bob@example.org")}));
    EXPECT_EQ(py["cc"].toArray(), QJsonArray{Pair("Zo\xC3\xAB", "zoe@example.net")});
    EXPECT_EQ(py["bcc"].toArray(), QJsonArray{Pair("", "hidden@example.org")});
    EXPECT_EQ(py["subject"].toString(), U8("R\xC3\xA9union \xE2\x80\x94 budget 2026"));
    EXPECT_EQ(py["html"].toString(), html);
    // The plain alternative is the HTML body converted to text.
    EXPECT_EQ(py["plain"].toString(), U8("Bonjour \xC3\xA0 tous"));

    const QJsonArray inl = py["inline"].toArray();
    ASSERT_EQ(inl.size(), 2);
    EXPECT_EQ(inl[0]["cid"].toString(), QStringLiteral("img1@tolvane"));
    EXPECT_EQ(inl[0]["type"].toString(), QStringLiteral("image/png"));
    EXPECT_EQ(QByteArray::fromBase64(inl[0]["data"].toString().toLatin1()), png);
    EXPECT_EQ(inl[1]["cid"].toString(), QStringLiteral("img2"));

    const QJsonArray att = py["attachments"].toArray();
    ASSERT_EQ(att.size(), 3);
    EXPECT_EQ(att[0]["filename"].toString(), QStringLiteral("rapport.pdf"));
    EXPECT_EQ(att[0]["type"].toString(), QStringLiteral("application/pdf"));
    EXPECT_EQ(QByteArray::fromBase64(att[0]["data"].toString().toLatin1()), binary);
    EXPECT_EQ(att[1]["filename"].toString(), U8("R\xC3\xA9sum\xC3\xA9 \xC3\xA9t\xC3\xA9.txt"));
    EXPECT_EQ(QByteArray::fromBase64(att[1]["data"].toString().toLatin1()), QByteArray("caf\xC3\xA9\n"));
    EXPECT_EQ(att[2]["filename"].toString(), QStringLiteral("say 'hi'; now.doc"));
    EXPECT_EQ(att[2]["type"].toString(), QStringLiteral("application/octet-stream"));
    EXPECT_EQ(att[2]["data"].toString(), QString());
}

} // namespace
