// Messages as other mailers and people write them, one per reading rule:
// which part is the body, which are listed, under which name and with which
// decoded content.

#include "MimeTestUtil.h"
#include "uMimeParser.h"

#include <gtest/gtest.h>

namespace {

// Holds a message and what reading it must give: Rule names the rule and labels failures, Html is
// the expected display, and Parts is the expected list of parts in order.
struct RuleCase
{
    const char *Rule;
    const char *Message; // LF line ends; also read with CR LF
    QString Html;
    QList<PartExpect> Parts;
};

// Body choice: a text part with a name or an attachment disposition is never the body, even when
// it comes first. A part marked inline with a file name is listed as inline rather than shown, and
// an empty plain alternative leaves kEmptyNote. The preamble is never shown. A digest's parts
// without Content-Type are message/rfc822, while a part that declares a type keeps it.
TEST(MimeReadingRules, OneMessagePerRule)
{
    // Type rules: "text" without a subtype is plain text and its charset applies. An unknown text
    // subtype can be the body (text/x-markdown), while the later text/calendar is listed. A
    // Content-Type that is no valid type drops its charset, so the koi8-r label is ignored and the
    // byte reads as it would unlabelled. RFC 2231 forms, continuations included, work for file
    // names, for the Content-Type name and for the boundary.
    const RuleCase cases[] = {
        {"a named text part is an attachment, even before the body",
         "Content-Type: multipart/mixed; boundary=b\n\n"
         "--b\nContent-Type: text/plain; name=\"notes.txt\"\n\nmy notes\n"
         "--b\nContent-Type: text/html\n\n<p>body</p>\n--b--\n",
         U8("<p>body</p>"), {{"text/plain", "notes.txt", "", false, "my notes"}}},
        {"a text part marked attachment is never the body",
         "Content-Type: multipart/mixed; boundary=b\n\n"
         "--b\nContent-Type: text/plain\nContent-Disposition: attachment\n\nattached\n"
         "--b\nContent-Type: text/plain\n\nthe body\n--b--\n",
         Pre("the body"), {{"text/plain", "piece_jointe", "", false, "attached"}}},
        {"an empty plain alternative does not hide a named part",
         "Content-Type: multipart/mixed; boundary=b\n\n"
         "--b\nContent-Type: multipart/alternative; boundary=a\n\n--a\nContent-Type: text/plain\n\n\n--a--\n"
         "--b\nContent-Type: text/plain\nContent-Disposition: inline; filename=\"readme.txt\"\n\nread me\n--b--\n",
         U8(kEmptyNote), {{"text/plain", "readme.txt", "", true, "read me"}}},
        {"RFC 2231 file name in UTF-8",
         "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nx\n"
         "--b\nContent-Type: application/pdf\n"
         "Content-Disposition: attachment; filename*=UTF-8''%C3%A9t%C3%A9%202025.pdf\n\n%PDF\n--b--\n",
         Pre("x"), {{"application/pdf", "\xC3\xA9t\xC3\xA9 2025.pdf", "", false, "%PDF"}}},
        {"RFC 2231 file name in two continuations",
         "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nx\n"
         "--b\nContent-Type: application/pdf\nContent-Disposition: attachment;\n"
         " filename*0*=UTF-8''tr%C3%A8s%20long%20nom;\n filename*1=\" de fichier.pdf\"\n\n%PDF\n--b--\n",
         Pre("x"), {{"application/pdf", "tr\xC3\xA8s long nom de fichier.pdf", "", false, "%PDF"}}},
        {"RFC 2231 type name in Latin-1",
         "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nx\n"
         "--b\nContent-Type: application/msword; name*=iso-8859-1'fr'r%E9sum%E9.doc\n\nDOC\n--b--\n",
         Pre("x"), {{"application/msword", "r\xC3\xA9sum\xC3\xA9.doc", "", false, "DOC"}}},
        {"RFC 2231 boundary",
         "Content-Type: multipart/mixed; boundary*0=\"part\"; boundary*1=\"-one\"\n\n"
         "--part-one\nContent-Type: text/html\n\n<p>found</p>\n--part-one--\n",
         U8("<p>found</p>"), {}},
        {"a digest's parts without Content-Type are messages",
         "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nsummary\n"
         "--b\nContent-Type: multipart/digest; boundary=d\n\n"
         "--d\n\nSubject: one\n\nfirst\n--d\n\nSubject: two\n\nsecond\n"
         "--d\nContent-Type: text/plain\n\nnot a message\n--d--\n--b--\n",
         Pre("summary"),
         {{"message/rfc822", "piece_jointe", "", false, "Subject: one\n\nfirst"},
          {"message/rfc822", "piece_jointe", "", false, "Subject: two\n\nsecond"},
          {"text/plain", "piece_jointe", "", false, "not a message"}}},
        {"Content-Type text without subtype",
         "Content-Type: text; charset=koi8-r\n\n\xF0\xD2\xC9\xD7\xC5\xD4\n",
         Pre("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n"), {}},
        {"an unknown text subtype reads as plain text",
         "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/x-markdown\n\n# Titre\n"
         "--b\nContent-Type: text/calendar; method=REQUEST\n\nBEGIN:VCALENDAR\n--b--\n",
         Pre("# Titre"), {{"text/calendar", "piece_jointe", "", false, "BEGIN:VCALENDAR"}}},
        {"a broken Content-Type is plain US-ASCII text",
         "Content-Type: garbage; charset=koi8-r\n\ncaf\xE9\n", Pre("caf\xC3\xA9\n"), {}},
        {"a missing Content-Type is plain text", "Subject: x\n\nplain\n", Pre("plain\n"), {}},
        {"a delimiter is a whole line, blanks allowed after it",
         "Content-Type: multipart/mixed; boundary=b\n\n--b  \nContent-Type: text/plain\n\n"
         "quoting --b in a line\n--bis not one\n--b\t\nContent-Type: image/png; name=a.png\n\nPNG\n--b-- \n",
         Pre("quoting --b in a line\n--bis not one"), {{"image/png", "a.png", "", false, "PNG"}}},
        {"a boundary that begins another one",
         "Content-Type: multipart/mixed; boundary=\"XYZ\"\n\n"
         "--XYZ\nContent-Type: multipart/alternative; boundary=\"XYZ-ALT\"\n\n"
         "--XYZ-ALT\nContent-Type: text/plain\n\nplain\n--XYZ-ALT\nContent-Type: text/html\n\n<p>html</p>\n"
         "--XYZ-ALT--\n--XYZ\nContent-Type: application/zip; name=\"a.zip\"\n\nZIP\n--XYZ--\n",
         U8("<p>html</p>"), {{"application/zip", "a.zip", "", false, "ZIP"}}},
        {"the preamble is neither a part nor the body",
         "Content-Type: multipart/mixed; boundary=b\n\nThis is a multi-part message in MIME format.\n\n"
         "Really.\n--b\nContent-Type: image/png; name=\"p.png\"\n\nPNG\n--b--\n",
         U8(kEmptyNote), {{"image/png", "p.png", "", false, "PNG"}}},
        {"the epilogue is no part",
         "Content-Type: multipart/related; boundary=r\n\n--r\nContent-Type: text/html\n\n<p>x</p>\n"
         "--r--\n\nContent-Type: image/png\n\nepilogue\n",
         U8("<p>x</p>"), {}},
        {"a header line without a colon ends the header block",
         "Subject: hello\nContent-Type: text/plain\nDear all,\n\nthe rest\n", Pre("Dear all,\n\nthe rest\n"), {}},
        {"Base64 with tabs, stray blanks and other characters",
         "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n"
         "Content-Transfer-Encoding: base64\n\n\tSGVs bG8g\t\nd29y*bGQ=\n"
         "--b\nContent-Type: application/octet-stream; name=d.bin\nContent-Transfer-Encoding: base64\n\n"
         " AAEC\n\tAwQF !\n--b--\n",
         Pre("Hello world"), {{"application/octet-stream", "d.bin", "", false, QByteArray("\0\1\2\3\4\5", 6)}}},
        {"a final quoted-printable soft break goes",
         "Content-Type: text/html; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n\n"
         "<p>caf=C3=A9 cr=\n=C3=A8me</p>=",
         U8("<p>caf\xC3\xA9 cr\xC3\xA8me</p>"), {}},
        {"an HTML body with a log file beside it: every attachment with its decoded size",
         "From: monitor@x.org\nContent-Type: multipart/mixed; boundary=\"=_mixed\"\n\n"
         "--=_mixed\nContent-Type: multipart/alternative; boundary=\"=_alt\"\n\n"
         "--=_alt\nContent-Type: text/plain; charset=utf-8\n\nErreur au d\xC3\xA9marrage.\n"
         "--=_alt\nContent-Type: text/html; charset=utf-8\n\n<p>Erreur au d\xC3\xA9marrage.</p>\n--=_alt--\n"
         "--=_mixed\nContent-Type: text/plain; charset=utf-8; name=\"server.log\"\n"
         "Content-Disposition: attachment; filename=\"server.log\"\nContent-Transfer-Encoding: base64\n\n"
         "MTI6MDAgc3RhcnQKMTI6MDEgZXJyb3IK\n"
         "--=_mixed\nContent-Type: image/png; name=\"capture.png\"\nContent-Transfer-Encoding: base64\n\n"
         "iVBORw0KGgo=\n--=_mixed--\n",
         U8("<p>Erreur au d\xC3\xA9marrage.</p>"),
         {{"text/plain", "server.log", "", false, "12:00 start\n12:01 error\n"},
          {"image/png", "capture.png", "", false, QByteArray("\x89PNG\r\n\x1A\n", 8)}}},
        {"a uuencoded attachment is decoded",
         "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nsee attached\n"
         "--b\nContent-Type: application/octet-stream; name=\"cat.txt\"\nContent-Transfer-Encoding: x-uuencode\n\n"
         "begin 644 cat.txt\n#0V%T\n`\nend\n"
         "--b\nContent-Type: image/png; name=\"p.png\"\nContent-Transfer-Encoding: x-uue\n\n"
         "begin 600 p.png\n(B5!.1PT*&@H`\n`\nend\n--b--\n",
         Pre("see attached"),
         {{"application/octet-stream", "cat.txt", "", false, "Cat"},
          {"image/png", "p.png", "", false, QByteArray("\x89PNG\r\n\x1A\n", 8)}}},
        {"flowed lines are joined, space-stuffing undone",
         "Content-Type: text/plain; charset=utf-8; format=flowed\n\nUn texte tr\xC3\xA8s \nlong qui \ncontinue.\n"
         " >pas une citation\nFin.\n",
         Pre("Un texte tr\xC3\xA8s long qui continue.\n&gt;pas une citation\nFin.\n"), {}},
        {"flowed with delsp=yes: the space before the soft break goes",
         "Content-Type: text/plain; charset=utf-8; format=flowed; delsp=yes\n\nUn mot tr\xC3\xA8s lon \ngue ici.\n",
         Pre("Un mot tr\xC3\xA8s longue ici.\n"), {}},
        {"flowed without delsp keeps the space",
         "Content-Type: text/plain; charset=utf-8; format=flowed\n\nUn mot tr\xC3\xA8s lon \ngue ici.\n",
         Pre("Un mot tr\xC3\xA8s lon gue ici.\n"), {}},
        {"quoted flowed lines keep their depth",
         "Content-Type: text/plain; format=flowed\nContent-Transfer-Encoding: quoted-printable\n\n"
         "> Citation qui=20\n> continue.\n>> Plus=20\n>> ancien.\n> Retour=20\nR=C3=A9ponse.\n",
         Pre("&gt; Citation qui continue.\n&gt;&gt; Plus ancien.\n&gt; Retour \nR\xC3\xA9ponse.\n"), {}},
        {"the signature separator stays a line of its own",
         "Content-Type: text/plain; format=flowed\n\nBonjour \n-- \nAlice \nDupont\n",
         Pre("Bonjour \n-- \nAlice Dupont\n"), {}},
        {"fixed text is not joined",
         "Content-Type: text/plain; format=fixed\n\nUn texte \nsur deux lignes\n", Pre("Un texte \nsur deux lignes\n"),
         {}},
        {"a multipart whose boundary never occurs is its text",
         "Content-Type: multipart/alternative; boundary=\"zz\"\nContent-Transfer-Encoding: quoted-printable\n\n"
         "Bonjour caf=C3=A9\n",
         Pre("Bonjour caf\xC3\xA9\n"), {}},
    };
    // Only a whole line of "--" plus the boundary, then blanks, is a delimiter, so "--XYZ-ALT"
    // never closes the outer part and "--bis not one" stays text. In flowed text, a line ending in
    // a blank joins the next line of the same quote depth, and delsp=yes also drops that blank. A
    // blank before ">" is removed, "-- " stays alone, and format=fixed joins nothing.
    for (const auto &c : cases) {
        for (const QByteArray &message : {QByteArray(c.Message), Wire(c.Message)}) {
            QString html;
            // Encoding rules: base64 skips tabs, blanks and stray characters, and a final
            // quoted-printable "=" is dropped. uuencode is decoded under x-uuencode and x-uue. A
            // multipart whose boundary never occurs has its transfer encoding undone before it
            // shows as text. A header line without a colon ends the headers, so "Dear all," opens
            // the body.
            const QList<TMimePartInfo> parts = ParseMimeForDisplay(message, html);
            EXPECT_EQ(html, c.Html) << c.Rule;
            ExpectParts(parts, c.Parts, c.Rule);
        }
    }
}

} // namespace
