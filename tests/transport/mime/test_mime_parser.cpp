// Reading messages for display: header and parameter parsing, transfer and
// charset decoding, multipart walking, and fixtures of the shapes real mail
// takes (nested multiparts, attached messages, inline images, broken ones).

#include "MimeTestUtil.h"
#include "uMimeBuilder.h"
#include "uMimeParser.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

// Headers come back as whole "Name: value" lines in input order. The body comes back with its line
// ends turned into LF and its blank lines kept.
TEST(MimeParserHelpers, SplitsAndUnfoldsHeaders)
{
    TMimeHeaders headers;
    QByteArray body;
    // Unfolding trace: "Subject: a" CR LF "  long\tsubject  " becomes "Subject: a long\tsubject".
    // The line end and the blanks that open the continuation collapse to one space, the trailing
    // blanks go, and the inner tab stays. "X-Colon:" with an empty value and a tab continuation
    // gives "X-Colon: cont".
    SplitHeaderBody("Subject: a\r\n  long\tsubject  \r\nX-Colon:\r\n\tcont\r\nTo: b\r\n\r\nline1\r\n\r\nline3\r\n",
                    headers, body);
    EXPECT_EQ(headers, (TMimeHeaders{"Subject: a long\tsubject", "X-Colon: cont", "To: b"}));
    EXPECT_EQ(body, QByteArray("line1\n\nline3\n"));

    // A line that is no field ends the header block: it starts the body.
    SplitHeaderBody("Subject: a\r\nNo colon here\r\n\tindented\r\nTo: b\r\n\r\nrest", headers, body);
    // Only the lines before the first non-field line are headers. The indented line after it is
    // not taken as a continuation, so it stays in the body, as does the later "To: b".
    EXPECT_EQ(headers, (TMimeHeaders{"Subject: a"}));
    EXPECT_EQ(body, QByteArray("No colon here\n\tindented\nTo: b\n\nrest"));

    // An indented first line has nothing to continue, so it is kept as a field of its own, leading
    // blank included. With no blank line at all, every line is a header and the body is empty.
    SplitHeaderBody(" leading: x\nA: 1", headers, body);
    EXPECT_EQ(headers, (TMimeHeaders{" leading: x", "A: 1"}));
    EXPECT_TRUE(body.isEmpty());

    // A blank first line means there are no headers: everything after it is body.
    SplitHeaderBody("\nbody only", headers, body);
    EXPECT_TRUE(headers.isEmpty());
    EXPECT_EQ(body, QByteArray("body only"));

    // Lookup rules: names match case-insensitively and the first match wins, so "text/html" beats
    // the later "text/plain". Only whole names match, so "Content" finds neither "Content-Type"
    // nor "Content-Transfer". A name inside another field's value is not a match, and no match
    // gives an empty array.
    const TMimeHeaders h{"content-type: text/html", "Content-Type: text/plain", "Content-Transfer: x",
                         "X: Content-Type: no"};
    EXPECT_EQ(MimeHeaderValue(h, "Content-Type"), QByteArray("text/html"));
    EXPECT_EQ(MimeHeaderValue(h, "Content"), QByteArray());
    EXPECT_EQ(MimeHeaderValue(h, "Missing"), QByteArray());
}

TEST(MimeParserHelpers, HeaderParameters)
{
    // Parameter names match case-insensitively and only as whole names, blanks around "=" are
    // allowed, and the first of two equal names wins. Quoted values may hold ";", "=" and
    // backslash-escaped quotes, and an unclosed quote yields just the quote. RFC 2231 values are
    // percent-decoded and converted from their declared charset to UTF-8 (Latin-1 %E9 gives C3
    // A9). An extended filename* wins over a plain filename, and sections join in index order, not
    // text order.
    const struct
    {
        const char *Value, *Param, *Expected;
    } cases[] = {
        {"multipart/mixed; boundary=\"abc\"", "boundary", "abc"},
        {"multipart/mixed;boundary=abc;charset=x", "BOUNDARY", "abc"},
        {"text/plain; CharSet = \"ISO-8859-1\" ", "charset", "ISO-8859-1"},
        {"text/plain; charset=\"", "charset", "\""},
        {"text/plain; xcharset=a; charset=b", "charset", "b"},
        {"text/plain; charset=a; charset=b", "charset", "a"},
        {"attachment; filename=\"a;b=c.pdf\"; size=3", "filename", "a;b=c.pdf"},
        {"attachment; filename=\"say \\\"hi\\\".txt\"", "filename", "say \"hi\".txt"},
        {"attachment; filename*=UTF-8''caf%C3%A9.txt", "filename", "caf\xC3\xA9.txt"},
        {"attachment; filename=\"plain.txt\"; filename*=UTF-8''%C3%A9.txt", "filename", "\xC3\xA9.txt"},
        {"attachment; filename*=\"iso-8859-1'fr'r%E9sum%E9.txt\"", "filename", "r\xC3\xA9sum\xC3\xA9.txt"},
        {"attachment; filename*1=\" b.txt\"; filename*0*=UTF-8''%C3%A9t%C3%A9", "filename", "\xC3\xA9t\xC3\xA9 b.txt"},
        // A gap in the sections ends the value.
        {"attachment; filename*0=a; filename*2=c", "filename", "a"},
        {"multipart/mixed; boundary*=''a%3Db", "boundary", "a=b"},
        {"attachment; filenamex=a; filename*x=b", "filename", ""},
        {"attachment; filename", "filename", ""},
        {"", "filename", ""},
    };
    // The last rows show that a name with a trailing letter or a non-numeric section index is no
    // match, and that a bare name without "=" gives an empty value; each failure is labelled with
    // its header value.
    for (const auto &c : cases)
        EXPECT_EQ(GetHeaderParam(c.Value, c.Param), QByteArray(c.Expected)) << c.Value;

    // An empty header defaults to text/plain; otherwise the type is trimmed, lowercased and cut at
    // the first ";".
    EXPECT_EQ(GetMediaType(""), QStringLiteral("text/plain"));
    EXPECT_EQ(GetMediaType(" Text/HTML ; charset=x"), QStringLiteral("text/html"));
    EXPECT_EQ(GetMediaType("IMAGE/PNG"), QStringLiteral("image/png"));
}

TEST(MimeParserHelpers, TransferDecoding)
{
    // Encoding names are trimmed and compared case-insensitively. Quoted-printable accepts hex in
    // either case, removes soft breaks ending in CR LF or LF (blanks before the line end
    // included), and copies malformed ("=ZZ") or cut ("=4") escapes as they stand. Names such as
    // "8bit" or an empty name return the data unchanged here.
    const struct
    {
        const char *Data, *Encoding, *Expected;
    } cases[] = {
        {"caf=C3=A9", "quoted-printable", "caf\xC3\xA9"},
        {"caf=c3=a9", " Quoted-Printable ", "caf\xC3\xA9"},
        {"soft=\r\nbreak and=\nlf", "quoted-printable", "softbreak andlf"},
        {"a=ZZb=4", "quoted-printable", "a=ZZb=4"},
        // A soft break at the very end, with or without its line end.
        {"end=", "quoted-printable", "end"},
        {"end= \r\n", "quoted-printable", "end"},
        {"=4", "quoted-printable", "=4"},
        {"Y2Fm\r\nw6k= ", "base64", "caf\xC3\xA9"},
        // Whatever is outside the alphabet is skipped.
        {"Y2\tFm\x0B w6\x7Fk!", "BASE64", "caf\xC3\xA9"},
        {"YWJjZGVm\r\nZ2hp\r\nag==\r\n", "base64", "abcdefghij"},
        {"YQ", "base64", "a"},
        // Pieces encoded one after the other; dangling sixths of a group.
        {"YQ==YQ==", "base64", "aa"},
        {"Y===", "base64", ""},
        {"YWJjZ", "base64", "abc"},
        {"=C3=A9", "8bit", "=C3=A9"},
        {"raw", "", "raw"},
    };
    // In base64, padding closes a group without ending the data, so "YQ==YQ==" gives "aa". A lone
    // sixth ("Y===") or a trailing sixth ("YWJjZ") yields no byte, while two sixths without
    // padding ("YQ") still yield one.
    for (const auto &c : cases)
        EXPECT_EQ(DecodeTransferEncoding(c.Data, c.Encoding), QByteArray(c.Expected)) << c.Data;

    // The uuencode rows are accepted under x-uuencode, uuencode and x-uue. Each data line starts
    // with a count character whose code minus 32 is its byte count: "#" (35) gives 3 and "\"" (34)
    // gives 2, which is why that row stops at "Ca". A count of 3 with characters for two bytes
    // adds a zero third byte. The "`" line carries no bytes, lines before "begin" are skipped, and
    // data with no begin line is still decoded.
    const struct
    {
        const char *What;
        QByteArray Data;
        const char *Encoding;
        QByteArray Expected;
    } uu[] = {
        {"begin and end lines", "begin 644 cat.txt\n#0V%T\n`\nend\n", "x-uuencode", "Cat"},
        {"CR LF line ends", "begin 644 cat.txt\r\n#0V%T\r\n`\r\nend\r\n", "uuencode", "Cat"},
        {"lines before begin", "junk\n\nbegin 600 f\n#0V%T\nend\n", " X-UUE ", "Cat"},
        {"no begin line", "#0V%T\n`\nend\n", "x-uuencode", "Cat"},
        {"a full line and a short one",
         "begin 644 f\nM5&AE(\'%U:6-K(&)R;W=N(&9O>\"!J=6UP<R!O=F5R(\'1H92!L87IY(&1O9R$A\n#0V%T\n`\nend\n", "x-uuencode",
         "The quick brown fox jumps over the lazy dog!!Cat"},
        // The count says fewer bytes than the line holds: the rest is ignored.
        {"line count below its characters", "begin 644 f\n\"0V%T\nend\n", "x-uuencode", "Ca"},
        // A trailing blank (a zero) stripped by a mailer still counts.
        {"line count above its characters", "begin 644 f\n#2&D\nend\n", "x-uuencode", QByteArray("Hi\0", 3)},
        {"nothing after begin", "begin 644 f\n", "x-uuencode", ""},
    };
    // The expected values are QByteArray so that the embedded zero byte of "Hi\0" takes part in
    // the comparison.
    for (const auto &c : uu)
        EXPECT_EQ(DecodeTransferEncoding(c.Data, c.Encoding), c.Expected) << c.What;
}

TEST(MimeParserHelpers, CharsetDecoding)
{
    // Valid UTF-8 is kept whatever the label: UTF-8, empty, mislabelled Latin-1 or an unknown
    // name. Bytes that are not valid UTF-8 under a UTF-8 label are read as Windows-1252, so 0xE9
    // and 0x80 come out as that charset's characters. A known single-byte charset converts each
    // byte through its own table, so the koi8-r and windows-1251 rows share one expected value.
    // Empty input gives empty text.
    const struct
    {
        QByteArray Data;
        const char *Charset;
        const char *Expected;
    } cases[] = {
        {"caf\xC3\xA9", "utf-8", "caf\xC3\xA9"},
        {"caf\xC3\xA9", "", "caf\xC3\xA9"},
        // Not UTF-8 at all: read as Windows-1252.
        {"caf\xE9 \x80", "UTF8", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"caf\xE9", "iso-8859-1", "caf\xC3\xA9"},
        // Mislabelled: UTF-8 bytes declared Latin-1 read as UTF-8.
        {"caf\xC3\xA9", "iso-8859-1", "caf\xC3\xA9"},
        {"\x93quoted\x94", "windows-1252", "\xE2\x80\x9Cquoted\xE2\x80\x9D"},
        {"\xF0\xD2\xC9\xD7\xC5\xD4", "koi8-r", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"\xCF\xF0\xE8\xE2\xE5\xF2", "windows-1251", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"\xB0\xC1", "iso-8859-7", "\xC2\xB0\xCE\x91"},
        {"caf\xC3\xA9", "x-no-such-charset", "caf\xC3\xA9"},
        {"", "utf-8", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DecodeCharsetText(c.Data, QString::fromLatin1(c.Charset)), U8(c.Expected)) << c.Charset;
}

TEST(MimeParserHelpers, SplitsMultipartBodies)
{
    // Parts come back as the raw text between delimiters. The line end before a delimiter belongs
    // to the delimiter, so the first row gives "one" rather than "one\n", and CR LF inside a part
    // comes back as LF. Only a part cut off by the end of the body keeps its last line end
    // ("two\n"). A delimiter line is "--b" or "--b--" followed only by blanks, while "--bx",
    // "--b-" and "--b--x" are text. Empty parts are dropped, and a lone close gives an empty list.
    const struct
    {
        const char *Body;
        QList<QByteArray> Expected;
    } cases[] = {
        {"--b\r\nA: 1\r\n\r\none\r\n--b\r\n\r\ntwo\r\n--b--\r\nepilogue", {"A: 1\n\none", "\ntwo"}},
        // The preamble and the epilogue are not parts.
        {"preamble\n\nof two paragraphs\n--b\nx\n--b--\nepilogue\n--b\ny\n", {"x"}},
        // No closing delimiter: the last part runs to the end.
        {"--b\none\n--b\ntwo\n", {"one", "two\n"}},
        // Delimiters are whole lines, with blanks allowed after them.
        {"--b \t\nin --b line\n--bx\n--b-\n--b--x\n--b-- \n", {"in --b line\n--bx\n--b-\n--b--x"}},
        // Parts that hold nothing are dropped.
        {"--b\n\n--b\n--b\nz\n--b--", {"z"}},
        {"no delimiter here", {}},
        {"--b--", {}},
    };
    // The boundary is passed without its leading dashes.
    for (const auto &c : cases)
        EXPECT_EQ(SplitMultipartBody(c.Body, "b"), c.Expected) << c.Body;
}

// The walk gives both texts of an alternative, whichever is shown.
TEST(MimeParserHelpers, WalkGivesBothBodiesAndTheOtherParts)
{
    // In this alternative, the first plain part fills the plain text, decoded from its Latin-1
    // charset, and the HTML part fills the html text. The extra plain part has no name, so it is
    // listed under the default name "piece_jointe" and not inline.
    const TMimeHeaders headers{"Content-Type: multipart/alternative; boundary=a"};
    const QByteArray body = Wire("--a\nContent-Type: text/plain; charset=iso-8859-1\n\ncaf\xE9\n"
                                 "--a\nContent-Type: text/html\n\n<p>x</p>\n"
                                 "--a\nContent-Type: text/plain\n\nthird\n--a--\n");
    QString html, plain;
    QList<TMimePartInfo> parts;
    WalkMimePart(headers, body, html, plain, parts, 0);
    EXPECT_EQ(html, QStringLiteral("<p>x</p>"));
    EXPECT_EQ(plain, U8("caf\xC3\xA9"));
    ExpectParts(parts, {{"text/plain", "piece_jointe", "", false, "third"}}, "walk");
}

// Holds one whole message for ParseMimeForDisplay, with the HTML it must produce and the parts it
// must list in order; Name labels failures.
struct MessageCase
{
    const char *Name;
    const char *Message;
    QString Html;
    QList<PartExpect> Parts;
};

// Body rules: plain text has <, > and & escaped and is expected through Pre, and an empty body or
// a multipart without a boundary parameter gives kEmptyNote. A boundary that never occurs shows
// the raw body as text, at the top or inside a part. File names come from RFC 2047 encoded words
// in each listed charset, with adjacent words joined without the blank between them, or from raw
// UTF-8. filename* wins over the Content-Type name, then the Content-ID is used, and last
// "piece_jointe".
TEST(MimeParser, Fixtures)
{
    // Part rules: an image with a Content-ID is inline unless marked attachment, while an
    // octet-stream with one is not inline. An INLINE disposition in any case also makes a part
    // inline. An attached message/rfc822 is listed whole rather than walked into, HTML marked
    // attachment stays a part while the next HTML becomes the body, and empty plain parts are not
    // listed. Going by their values, expected parts give media type, name, content id, inline flag
    // and decoded content.
    const MessageCase cases[] = {
        {"text only, no content type", "Subject: x\n\nHello <world> & co\n", Pre("Hello &lt;world&gt; &amp; co\n"), {}},
        {"text only, Latin-1 bytes without charset", "Subject: x\n\ncaf\xE9\n", Pre("caf\xC3\xA9\n"), {}},
        {"text only, wrong charset", "Content-Type: text/plain; charset=iso-8859-1\n\nd\xC3\xA9j\xC3\xA0",
         Pre("d\xC3\xA9j\xC3\xA0"), {}},
        {"empty body", "Subject: x\n\n", U8(kEmptyNote), {}},
        {"alternative",
         "Content-Type: multipart/alternative; boundary=\"alt\"\n\n--alt\nContent-Type: text/plain\n\nplain\n"
         "--alt\nContent-Type: text/html; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n\n"
         "<p>caf=C3=A9 =\nsoft</p>\n--alt--\n",
         U8("<p>caf\xC3\xA9 soft</p>"), {}},
        {"multipart without boundary",
         "Content-Type: multipart/mixed\n\n--x\nContent-Type: text/plain\n\nlost\n--x--\n", U8(kEmptyNote), {}},
        // A boundary that never occurs: the body is shown as plain text.
        {"boundary that never occurs, one paragraph",
         "Content-Type: multipart/mixed; boundary=\"nothere\"\n\n--other\nContent-Type: text/plain\n\ntext\n",
         Pre("--other\nContent-Type: text/plain\n\ntext\n"), {}},
        {"boundary that never occurs, several paragraphs",
         "Content-Type: multipart/mixed; boundary=\"nothere\"\n\nThis is a preamble\n\nwith the text\n",
         Pre("This is a preamble\n\nwith the text\n"), {}},
        {"boundary that never occurs in a part",
         "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: multipart/alternative; boundary=lost\n\n"
         "inner text\n--b\nContent-Type: image/png; name=\"p.png\"\n\nPNG\n--b--\n",
         Pre("inner text"), {{"image/png", "p.png", "", false, "PNG"}}},
        {"preamble and missing closing delimiter",
         "Content-Type: multipart/mixed; boundary=b\n\nThis is a multi-part message in MIME format.\n--b\n"
         "Content-Type: text/html\n\n<b>hi</b>\n--b\nContent-Type: application/pdf; name=\"r.pdf\"\n"
         "Content-Transfer-Encoding: base64\n\nJVBE\nRg==\n",
         U8("<b>hi</b>"), {{"application/pdf", "r.pdf", "", false, "%PDF"}}},
        {"nested mixed, related, alternative, inline image, attached message",
         "From: a@x.org\nContent-Type: multipart/mixed; boundary=\"M\"\n\n"
         "--M\nContent-Type: multipart/related; type=\"multipart/alternative\"; boundary=\"R\"\n\n"
         "--R\nContent-Type: multipart/alternative; boundary=\"A\"\n\n"
         "--A\nContent-Type: text/plain; charset=utf-8\n\nplain\n"
         "--A\nContent-Type: text/html; charset=utf-8\n\n<img src=\"cid:logo@x\">\n--A--\n\n"
         "--R\nContent-Type: image/png\nContent-ID: <logo@x>\nContent-Transfer-Encoding: base64\n\niVBORw==\n"
         "--R--\n"
         "--M\nContent-Type: text/plain; name=\"notes.txt\"\nContent-Disposition: attachment; filename=\"notes.txt\"\n\n"
         "line one\nline two\n"
         "--M\nContent-Type: message/rfc822\nContent-Disposition: attachment; filename=\"fwd.eml\"\n\n"
         "Subject: inner\nContent-Type: text/plain\n\ninner body\n"
         "--M--\n",
         U8("<img src=\"cid:logo@x\">"),
         {{"image/png", "logo@x", "logo@x", true, QByteArray::fromBase64("iVBORw==")},
          {"text/plain", "notes.txt", "", false, "line one\nline two"},
          {"message/rfc822", "fwd.eml", "", false, "Subject: inner\nContent-Type: text/plain\n\ninner body"}}},
        {"attached html before the body stays an attachment",
         "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/html\n"
         "Content-Disposition: attachment; filename=\"page.html\"\n\n<i>page</i>\n--b\n"
         "Content-Type: text/html\n\n<b>second</b>\n--b\nContent-Type: text/plain\n\n\n--b\n"
         "Content-Type: text/plain\n\nfirst non-empty\n--b\nContent-Type: text/plain\n\nsecond text\n--b--",
         U8("<b>second</b>"),
         // Plain texts beside the HTML body, outside any alternative, are
         // listed; the empty one is no part at all.
         {{"text/html", "page.html", "", false, "<i>page</i>"},
          {"text/plain", "piece_jointe", "", false, "first non-empty"},
          {"text/plain", "piece_jointe", "", false, "second text"}}},
        {"file names: encoded words in several charsets, raw UTF-8, fall-backs",
         "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nbody\n"
         "--b\nContent-Type: application/octet-stream\nContent-Disposition: attachment; "
         "filename=\"=?iso-8859-1?Q?caf=E9.txt?=\"\n\n1\n"
         "--b\nContent-Type: application/octet-stream; name=\"=?UTF-8?B?w6l0w6kucGRm?=\"\n\n2\n"
         "--b\nContent-Type: application/octet-stream\nContent-Disposition: attachment; "
         "filename=\"=?koi8-r?B?8NLJ18XU?=.doc\"\n\n3\n"
         "--b\nContent-Type: application/octet-stream\nContent-Disposition: attachment; "
         "filename=\"=?windows-1251?Q?=CF=F0=E8=E2=E5=F2?= =?utf-8?q?_=E2=82=AC?=\"\n\n4\n"
         "--b\nContent-Type: application/octet-stream\nContent-Disposition: attachment; "
         "filename=\"r\xC3\xA9sum\xC3\xA9.txt\"\n\n5\n"
         "--b\nContent-Type: application/pdf; name=\"fallback.pdf\"\nContent-Disposition: attachment; "
         "filename*=UTF-8''caf%C3%A9.pdf\n\n6\n"
         "--b\nContent-Type: image/gif\nContent-ID: <only-id>\nContent-Disposition: attachment\n\n7\n"
         "--b\nContent-Type: application/x-thing\n\n8\n--b--\n",
         Pre("body"),
         {{"application/octet-stream", "caf\xC3\xA9.txt", "", false, "1"},
          {"application/octet-stream", "\xC3\xA9t\xC3\xA9.pdf", "", false, "2"},
          {"application/octet-stream", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.doc", "", false, "3"},
          {"application/octet-stream", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE2\x82\xAC", "", false, "4"},
          {"application/octet-stream", "r\xC3\xA9sum\xC3\xA9.txt", "", false, "5"},
          {"application/pdf", "caf\xC3\xA9.pdf", "", false, "6"},
          {"image/gif", "only-id", "only-id", false, "7"},
          {"application/x-thing", "piece_jointe", "", false, "8"}}},
        {"inline by disposition or by content id",
         "Content-Type: multipart/related; boundary=r\n\n--r\nContent-Type: text/html\n\n<p>x</p>\n"
         "--r\nContent-Type: image/jpeg\nContent-ID: <a>\n\nA\n"
         "--r\nContent-Type: application/octet-stream\nContent-ID: <b>\n\nB\n"
         "--r\nContent-Type: image/png\nContent-Disposition: INLINE; filename=c.png\n\nC\n--r--\n",
         U8("<p>x</p>"),
         {{"image/jpeg", "a", "a", true, "A"},
          {"application/octet-stream", "b", "b", false, "B"},
          {"image/png", "c.png", "", true, "C"}}},
        {"charsets of bodies",
         "Content-Type: multipart/alternative; boundary=b\n\n--b\nContent-Type: text/html; charset=koi8-r\n"
         "Content-Transfer-Encoding: base64\n\n8NLJ18XU\n--b--\n",
         U8("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"), {}},
    };
    for (const auto &c : cases) {
        // Every fixture runs twice, as written and through Wire, so each expectation has to hold
        // for both forms.
        for (const QByteArray &message : {QByteArray(c.Message), Wire(c.Message)}) {
            QString html;
            const QList<TMimePartInfo> parts = ParseMimeForDisplay(message, html);
            EXPECT_EQ(html, c.Html) << c.Name;
            ExpectParts(parts, c.Parts, c.Name);
        }
    }
}

// Builds ALevels multipart/mixed layers around one HTML part; each layer opens its own boundary
// b<i>x and its first delimiter but never closes it. For 2 levels the text reads: boundary b0x,
// delimiter --b0x, boundary b1x, delimiter --b1x, then the HTML. With no closing delimiters each
// last part runs to the end, so the HTML keeps its final line end.
QByteArray Nested(int ALevels)
{
    QByteArray m;
    for (int i = 0; i < ALevels; ++i)
        m += "Content-Type: multipart/mixed; boundary=\"b" + QByteArray::number(i) + "x\"\n\n--b" +
             QByteArray::number(i) + "x\n";
    m += "Content-Type: text/html\n\n<p>deep</p>\n";
    return m;
}

// Thirty layers still reach the HTML, trailing "\n" included, while thirty-one give kEmptyNote, so
// the nesting limit lies between the two.
TEST(MimeParser, NestingIsBounded)
{
    QString html;
    ParseMimeForDisplay(Nested(30), html);
    EXPECT_EQ(html, QStringLiteral("<p>deep</p>\n"));
    ParseMimeForDisplay(Nested(31), html);
    EXPECT_EQ(html, U8(kEmptyNote));
    // Far deeper than any mail: ignored below the limit, no stack exhaustion.
    ParseMimeForDisplay(Nested(20000), html);
    EXPECT_EQ(html, U8(kEmptyNote));
}

TEST(MimeParser, ReadsBackBuiltMessages)
{
    // The length is given because the data holds zero bytes, and the CR LF inside it has to
    // survive as binary.
    const QByteArray png("\x89PNG\r\n\x1A\n\0\0binary\r\n", 18);
    const QList<TInlineImage> images{{QStringLiteral("img1@tolvane"), QStringLiteral("image/png"), png}};
    // The names carry non-ASCII letters, a ";" with double quotes, and a backslash, each of which
    // the builder has to encode and the parser read back.
    const QList<TMimeAttachment> attachments{
        {U8("R\xC3\xA9sum\xC3\xA9 \xC3\xA9t\xC3\xA9.txt"), QStringLiteral("text/plain"), QByteArray("caf\xC3\xA9\r\n")},
        {QStringLiteral("a;b \"c\".bin"), QStringLiteral("application/octet-stream"), QByteArray(3000, '\0')},
        {QStringLiteral("back\\slash.txt"), QStringLiteral("text/plain"), QByteArray("x")},
    };
    const QString htmlBody = U8("<p>Bonjour \xC3\xA0 tous &amp; \xE2\x82\xAC</p><img src=\"cid:img1@tolvane\">");
    // The four shapes are bare HTML, HTML with inline images, HTML with attachments, and HTML with
    // both; the HTML body must read back unchanged in each.
    const struct
    {
        QList<TInlineImage> Images;
        QList<TMimeAttachment> Attachments;
    } shapes[] = {{{}, {}}, {images, {}}, {{}, attachments}, {images, attachments}};
    for (const auto &shape : shapes) {
        const QByteArray m = BuildMimeMessage(QStringLiteral("me@x.org"), QStringLiteral("a@x.org"), QString(),
                                              QStringLiteral("S"), htmlBody, shape.Images, shape.Attachments,
                                              false, false);
        QString html;
        const QList<TMimePartInfo> parts = ParseMimeForDisplay(m, html);
        EXPECT_EQ(html, htmlBody);
        QList<PartExpect> expected;
        if (!shape.Images.isEmpty())
            expected << PartExpect{"image/png", "img1@tolvane", "img1@tolvane", true, png};
        // Images come back before attachments. The double quotes in a;b "c".bin read back as
        // single quotes, while the backslash is kept.
        if (!shape.Attachments.isEmpty())
            expected << PartExpect{"text/plain", "R\xC3\xA9sum\xC3\xA9 \xC3\xA9t\xC3\xA9.txt", "", false,
                                   "caf\xC3\xA9\r\n"}
                     << PartExpect{"application/octet-stream", "a;b 'c'.bin", "", false, QByteArray(3000, '\0')}
                     << PartExpect{"text/plain", "back\\slash.txt", "", false, "x"};
        ExpectParts(parts, expected, "built message");
    }
}

// Cut and damaged messages: the parser never fails, and always has
// something to show.
TEST(MimeParser, DamagedMessagesStillParse)
{
    // One message holds an inline image and an attachment, so random cuts can land in headers,
    // delimiters or encoded data.
    const QByteArray m = BuildMimeMessage(
        QStringLiteral("me@x.org"), QStringLiteral("a@x.org"), QString(), QStringLiteral("S"), QStringLiteral("<p>x</p>"),
        {{QStringLiteral("i"), QStringLiteral("image/png"), QByteArray(500, 'p')}},
        {{QStringLiteral("a.bin"), QStringLiteral("application/octet-stream"), QByteArray(2000, 'b')}}, false, false);
    // With a fixed seed, every run damages the message the same way, so a failure can be replayed.
    QRandomGenerator random(5);
    for (int round = 0; round < 500; ++round) {
        // bounded(size + 1) can keep anything from nothing to the whole message, so the empty
        // message is tried too.
        QByteArray bad = m.left(random.bounded(m.size() + 1));
        // Up to four bytes are overwritten with one of nine characters that carry meaning in
        // headers, delimiters and encodings. bounded(9) never picks the string's terminating zero.
        for (int k = 0; k < 4 && !bad.isEmpty(); ++k)
            bad[random.bounded(bad.size())] = "-\r\n=\";:<>"[random.bounded(9)];
        QString html;
        ParseMimeForDisplay(bad, html);
        // Whatever the damage, including empty input, some HTML must come out.
        EXPECT_FALSE(html.isEmpty());
    }
}

} // namespace
