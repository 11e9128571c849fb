// Reading FETCH answers without a server: body structures, the preview part,
// transfer decoding, preview text and UID sets.

#include "uImapClient.h"

#include <gtest/gtest.h>

#include <ostream>

// Lets gtest show a failing QString as its quoted UTF-8 text.
inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

namespace {

// A one-part text/plain structure, used as the smallest valid input. The nested cases below wrap
// it in parentheses.
const char *const kPlain = R"(("TEXT" "PLAIN" ("CHARSET" "utf-8") NIL NIL "7BIT" 12 1 NIL NIL NIL))";
// multipart/alternative holding a quoted-printable plain part followed by a base64 HTML part.
const char *const kAlternative =
    R"((("TEXT" "PLAIN" ("CHARSET" "utf-8") NIL NIL "QUOTED-PRINTABLE" 10 1 NIL NIL NIL)("TEXT" "HTML" ("CHARSET" "utf-8") NIL NIL "BASE64" 20 1 NIL NIL NIL) "ALTERNATIVE" ("BOUNDARY" "b1") NIL NIL))";
// multipart/mixed holding an HTML part and a PDF with an "ATTACHMENT" disposition.
const char *const kMixedHtml =
    R"((("TEXT" "HTML" ("CHARSET" "utf-8") NIL NIL "8BIT" 20 1 NIL NIL NIL)("APPLICATION" "PDF" ("NAME" "a.pdf") NIL NIL "BASE64" 400 NIL ("ATTACHMENT" ("FILENAME" "a.pdf")) NIL) "MIXED" ("BOUNDARY" "b2") NIL NIL))";
// An attached message whose only text sits inside it.
const char *const kForwardOnly =
    R"((("IMAGE" "PNG" NIL NIL NIL "BASE64" 100 NIL NIL NIL)("MESSAGE" "RFC822" NIL NIL NIL "7BIT" 300 ("date" "subj" NIL NIL NIL NIL NIL NIL NIL "<m@x>") ("TEXT" "PLAIN" ("CHARSET" "us-ascii") NIL NIL "7BIT" 5 1 NIL NIL NIL) 10 NIL NIL NIL) "RELATED" NIL NIL NIL))";
// multipart/mixed with an inline image and no attachment disposition.
const char *const kMixedInline =
    R"((("TEXT" "PLAIN" NIL NIL NIL "7BIT" 3 1)("IMAGE" "PNG" ("NAME" "p.png") NIL NIL "BASE64" 100 NIL ("INLINE" NIL) NIL) "MIXED"))";
// A file name with an unbalanced parenthesis and an escaped quote.
const char *const kOddName =
    R"((("TEXT" "PLAIN" NIL NIL NIL "7BIT" 3 1)("APPLICATION" "OCTET-STREAM" ("NAME" "a) \"b(.bin") NIL NIL "BASE64" 100 NIL NIL NIL) "RELATED"))";

// Wraps kPlain in ADepth extra parentheses and appends " \"MIXED\"". For example, depth 2 gives
// "((" + kPlain + "))" followed by that suffix. Depth 20 yields a part number made of twenty "1"s,
// while depth 40 is past the limit of 30 that the cases rely on.
QString Nested(int ADepth)
{
    return QString(ADepth, QLatin1Char('(')) + QLatin1String(kPlain) + QString(ADepth, QLatin1Char(')'))
           + QStringLiteral(" \"MIXED\"");
}

// The item is found whether it comes before or after UID, and regardless of letter case. A
// "BODYSTRUCTURE (" inside a quoted header value is skipped. The result is empty when the item is
// missing, unbalanced, or has nothing after it. Text that is not a FETCH line is still scanned.
TEST(BodyStructure, ExtractedFromTheBodyStructureItemOnly)
{
    const struct
    {
        const char *Name;
        QString Line;
        QString Expected;
    } cases[] = {
        {"plain", QStringLiteral("* 1 FETCH (UID 5 BODYSTRUCTURE %1)").arg(QLatin1String(kPlain)),
         QLatin1String(kPlain)},
        {"odd file name", QStringLiteral("* 1 FETCH (BODYSTRUCTURE %1 UID 5)").arg(QLatin1String(kOddName)),
         QLatin1String(kOddName)},
        {"word in an earlier header", QStringLiteral("* 1 FETCH (UID 5 BODY[HEADER] \"Subject: BODYSTRUCTURE (x\" "
                                                      "BODYSTRUCTURE %1)")
                                          .arg(QLatin1String(kPlain)),
         QLatin1String(kPlain)},
        {"lower case", QStringLiteral("* 1 fetch (bodystructure (\"text\" \"plain\" NIL NIL NIL \"7bit\" 1 1))"),
         QStringLiteral("(\"text\" \"plain\" NIL NIL NIL \"7bit\" 1 1)")},
        {"absent", QStringLiteral("* 1 FETCH (UID 5 FLAGS ())"), QString()},
        {"unbalanced", QStringLiteral("* 1 FETCH (UID 5 BODYSTRUCTURE ((\"TEXT\" \"PLAIN\")"), QString()},
        {"not a FETCH line", QStringLiteral("BODYSTRUCTURE (\"A\" (\"B\"))"), QStringLiteral("(\"A\" (\"B\"))")},
        {"nothing after it", QStringLiteral("* 1 FETCH (BODYSTRUCTURE"), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExtractBodyStructure(c.Line), c.Expected) << c.Name;
}

// A part with an attachment disposition counts, and so does any multipart/mixed, even one nested
// inside alternative. "MIXED" appearing only as a quoted file name does not count, and Nested(40)
// gives false even though its outer type is MIXED.
TEST(BodyStructure, AttachmentMark)
{
    const struct
    {
        const char *Name;
        QString Structure;
        bool Expected;
    } cases[] = {
        {"plain text", QLatin1String(kPlain), false},
        {"alternative", QLatin1String(kAlternative), false},
        {"attachment disposition", QLatin1String(kMixedHtml), true},
        {"multipart/mixed without disposition", QLatin1String(kMixedInline), true},
        {"mixed nested in alternative",
         QStringLiteral("(%1(%2 \"MIXED\") \"ALTERNATIVE\")").arg(QLatin1String(kPlain), QLatin1String(kPlain)), true},
        {"related", QLatin1String(kOddName), false},
        {"word MIXED as a file name only",
         QStringLiteral("(%1(\"APPLICATION\" \"X\" (\"NAME\" \"MIXED\") NIL NIL \"BASE64\" 1) \"RELATED\")")
             .arg(QLatin1String(kPlain)),
         false},
        {"empty", QString(), false},
        {"deep nesting", Nested(40), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BodyStructureHasAttachment(c.Structure), c.Expected) << c.Name;
}

// Inside alternative, the plain part is preferred. "2.2" is the second child of the second part.
// An encoding of NIL gives an empty Encoding. Text found only inside an attached message/rfc822 is
// not chosen, and neither is text/calendar.
TEST(BodyStructure, PreviewPart)
{
    const struct
    {
        const char *Name;
        QString Structure;
        bool Found;
        const char *Part, *Type, *Encoding;
    } cases[] = {
        {"single part", QLatin1String(kPlain), true, "1", "text/plain", "7bit"},
        {"alternative prefers plain", QLatin1String(kAlternative), true, "1", "text/plain", "quoted-printable"},
        {"html only with attachment", QLatin1String(kMixedHtml), true, "1", "text/html", "8bit"},
        {"text only inside an attached message", QLatin1String(kForwardOnly), false, "", "", ""},
        {"html after a nested part",
         QStringLiteral("((\"IMAGE\" \"GIF\" NIL NIL NIL \"BASE64\" 1)((\"TEXT\" \"CALENDAR\" NIL NIL NIL \"7BIT\" 1 1)"
                        "(\"TEXT\" \"HTML\" NIL NIL NIL NIL 1 1) \"ALTERNATIVE\") \"MIXED\")"),
         true, "2.2", "text/html", ""},
        {"calendar only", QStringLiteral("(\"TEXT\" \"CALENDAR\" NIL NIL NIL \"7BIT\" 1 1)"), false, "", "", ""},
        {"empty", QString(), false, "", "", ""},
        {"not a list", QStringLiteral("NIL"), false, "", "", ""},
        {"nested deeper than 30", Nested(40), false, "", "", ""},
        {"nested 20 deep", Nested(20), true, "1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1", "text/plain", "7bit"},
    };
    for (const auto &c : cases) {
        TBsLeaf leaf;
        ASSERT_EQ(PickPreviewLeaf(c.Structure, leaf), c.Found) << c.Name;
        if (!c.Found)
            continue;
        EXPECT_EQ(leaf.PartNumber, QLatin1String(c.Part)) << c.Name;
        EXPECT_EQ(leaf.MimeType, QLatin1String(c.Type)) << c.Name;
        EXPECT_EQ(leaf.Encoding, QLatin1String(c.Encoding)) << c.Name;
    }
}

// For quoted-printable, soft breaks end with CRLF or LF, hex digits may be lower case, and escapes
// that are invalid or cut short at the end stay as written. For base64, line breaks are skipped
// and a trailing incomplete group is dropped ("Qm9uam91cg" gives "Bonjou"). Input that is not
// base64 comes back unchanged.
TEST(Preview, TransferDecoding)
{
    const struct
    {
        const char *Name;
        QByteArray Bytes;
        const char *Encoding;
        QByteArray Expected;
    } cases[] = {
        {"soft break", "cr=C3=A8=\r\nme", "quoted-printable", "cr\xC3\xA8me"},
        {"soft break with LF", "a=\nb", "Quoted-Printable", "ab"},
        {"lower-case hex", "=c3=a9", "quoted-printable", "\xC3\xA9"},
        {"stray equals", "a=zz b", "quoted-printable", "a=zz b"},
        {"equals near the end", "ab=4", "quoted-printable", "ab=4"},
        {"base64 over lines", "Qm9u\r\nam91cg==\r\n", "BASE64", "Bonjour"},
        {"base64 cut in the middle", "Qm9uam91cg", "base64", "Bonjou"},
        {"base64 that is not", "@@@@", "base64", "@@@@"},
        {"other encodings untouched", "=C3=A9", "8bit", "=C3=A9"},
        {"no encoding", "abc", "", "abc"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DecodePreviewTransfer(c.Bytes, QLatin1String(c.Encoding)), c.Expected) << c.Name;
}

// Style and script content is dropped, and an unclosed style drops everything after it.
// "&amp;amp;" ends up as "&". Runs of blanks and line breaks become one space, and anything
// between "<" and ">" goes, even in plain text. The result is cut to 220 UTF-16 units. When an
// emoji would straddle the cut (219 + 2 units), the whole pair is dropped and 219 characters
// remain.
TEST(Preview, Text)
{
    const struct
    {
        const char *Name;
        QString Input;
        QString Expected;
    } cases[] = {
        {"html", QStringLiteral("<style>p{}</style><p>Bonjour &amp;amp; merci</p>"), QStringLiteral("Bonjour & merci")},
        {"script and breaks", QStringLiteral("<SCRIPT>x()</SCRIPT>Un\r\n\r\n  deux\ttrois"), QStringLiteral("Un deux trois")},
        {"unclosed style drops the rest", QStringLiteral("Avant<style>p{} tout le reste"), QStringLiteral("Avant")},
        {"plain text with a pointed bracket", QStringLiteral("a <b c> d"), QStringLiteral("a d")},
        {"long text", QString(300, QLatin1Char('x')), QString(220, QLatin1Char('x'))},
        {"surrogate pair at the cut", QString(219, QLatin1Char('x')) + QString::fromUtf8("\xF0\x9F\x98\x80"),
         QString(219, QLatin1Char('x'))},
        {"empty", QString(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MakePreviewText(c.Input), c.Expected) << c.Name;
}

// UIDs are sorted, duplicates dropped and consecutive values merged into "a:b". A non-numeric UID
// reads as 0. The last two arguments are a start index and a count: (1, 2) takes "2" and "9" and
// gives "2,9".
TEST(UidSets, CompressAndExpand)
{
    const struct
    {
        QStringList Uids;
        const char *Set;
    } compress[] = {
        {{"3", "4", "5", "9", "11", "12"}, "3:5,9,11:12"},
        {{"12", "10", "11"}, "10:12"},
        {{"7", "7", "8"}, "7:8"},
        {{"7", "7"}, "7"},
        {{"x", "2"}, "0,2"},
        {{}, ""},
    };
    for (const auto &c : compress)
        EXPECT_EQ(UidSetFromStrings(c.Uids, 0, c.Uids.size()), QLatin1String(c.Set)) << c.Set;
    EXPECT_EQ(UidSetFromStrings({"1", "2", "9", "3"}, 1, 2), QStringLiteral("2,9"));

    // A reversed range expands in ascending order and "*" becomes 0. Even without a limit
    // argument, "1:200000" adds nothing.
    const struct
    {
        const char *Set;
        QList<qint64> Values;
    } expand[] = {
        {"9:3", {3, 4, 5, 6, 7, 8, 9}},
        {"1:200000", {}},
        {"4,6:7,*", {4, 6, 7, 0}},
        {"5:5", {5}},
    };
    for (const auto &c : expand) {
        QList<qint64> values;
        ExpandUidSet(QLatin1String(c.Set), values);
        EXPECT_EQ(values, c.Values) << c.Set;
    }

    // With a limit, a set that names more numbers adds nothing at all.
    const struct
    {
        const char *Set;
        qsizetype Max;
        bool Ok;
        QList<qint64> Values;
    } limited[] = {
        {"3:5,9", 4, true, {3, 4, 5, 9}},
        {"3:5,9", 3, false, {}},
        {"9:3", 7, true, {3, 4, 5, 6, 7, 8, 9}},
        {"1:100000,1:100000,1:100000", 200, false, {}},
        {"1:200000,7", 1, true, {7}},
        {"", 1, true, {0}},
    };
    for (const auto &c : limited) {
        // The list starts as {-1}, showing that results are appended after existing content.
        // mid(1) compares only what was added. Example: "3:5,9" names four numbers, so with Max 3
        // it returns false and adds none. In "1:200000,7" with Max 1, the oversized range adds
        // nothing but 7 is still added and the result is true.
        QList<qint64> values = {-1};
        EXPECT_EQ(ExpandUidSet(QLatin1String(c.Set), values, c.Max), c.Ok) << c.Set;
        EXPECT_EQ(values.mid(1), c.Values) << c.Set;
    }
}

TEST(FetchTokens, QuotedStringsAndLiteralsAreOneValue)
{
    // The header block holds text that looks like items of the response.
    const QStringList segments = {QStringLiteral("* 3 FETCH (BODY[HEADER.FIELDS (SUBJECT)] "),
                                  QStringLiteral(" UID 42 FLAGS (\\Seen $Label1) INTERNALDATE \"01-Jan-2024 10:00:00 +0000\")")};
    // The literal's bytes contain "UID 7 FLAGS (...)". They must stay one value, so UID reads 42
    // from the segment after the literal. The segments are the line's text split at the literal.
    const QList<QByteArray> literals = {QByteArray("Subject: UID 7 FLAGS (\\Flagged) {5}\r\n\r\n")};
    TFetchResponse response;
    ASSERT_TRUE(response.Parse(segments, literals));
    EXPECT_EQ(response.Seq, 3);
    const TFetchResponse::TItem *uid = response.Find(QLatin1String("UID"));
    ASSERT_TRUE(uid);
    EXPECT_EQ(response.TokenText(uid->First), QStringLiteral("42"));
    const TFetchResponse::TItem *flags = response.Find(QLatin1String("FLAGS"));
    ASSERT_TRUE(flags);
    EXPECT_EQ(response.ListMembers(*flags), QStringList({"\\Seen", "$Label1"}));
    // With true, Find matches by prefix, so "BODY[" finds the full section name. ValueBytes
    // returns the literal's bytes unchanged and sets found.
    const TFetchResponse::TItem *body = response.Find(QLatin1String("BODY["), true);
    ASSERT_TRUE(body);
    EXPECT_EQ(response.NameOf(*body).toString(), QStringLiteral("BODY[HEADER.FIELDS (SUBJECT)]"));
    bool found = false;
    EXPECT_EQ(response.ValueBytes(*body, found), literals[0]);
    EXPECT_TRUE(found);

    // A "[" in a keyword does not open a section.
    ASSERT_TRUE(response.Parse(QStringLiteral("* 4 FETCH (FLAGS (\\Seen a[b) UID 5 BODY[TEXT] NIL)")));
    const TFetchResponse::TItem *keywordFlags = response.Find(QLatin1String("FLAGS"));
    ASSERT_TRUE(keywordFlags);
    EXPECT_EQ(response.ListMembers(*keywordFlags), QStringList({"\\Seen", "a[b"}));
    uid = response.Find(QLatin1String("UID"));
    ASSERT_TRUE(uid);
    EXPECT_EQ(response.TokenText(uid->First), QStringLiteral("5"));
    ASSERT_TRUE(response.Find(QLatin1String("BODY[TEXT]")));

    // Each of these must be refused: an untagged reply that is not FETCH, a tagged status line, a
    // non-numeric sequence number, FETCH without a parenthesised list, and an empty line.
    const char *const notFetch[] = {"* 3 EXISTS", "* OK [UIDNEXT 4]", "A0001 OK FETCH done", "* x FETCH (UID 1)",
                                    "* 3 FETCH UID 1", ""};
    for (const char *line : notFetch)
        EXPECT_FALSE(response.Parse(QString::fromUtf8(line))) << line;
}

} // namespace
