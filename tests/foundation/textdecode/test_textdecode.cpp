/*
 * Tests the byte-to-text helpers against tables of inputs. Utf8DecodeCounting decodes bytes and
 * counts well-formed multi-byte UTF-8 sequences and bad bytes; the counts decide between UTF-8 and
 * Windows-1252. DecodeTextBytes makes that choice and must give the same text for a phrase in
 * either encoding. DecodeCharsetBytes follows a declared charset; when the name is empty, unknown
 * or carries slashes, it still decodes the bytes but reports the name as unknown.
 * InjectOverflowStyle is checked for where it places its style element.
 */
#include "uTextDecode.h"

#include <gtest/gtest.h>

namespace {

// Builds bytes from unsigned values, so values above 0x7F can be listed without narrowing to char.
QByteArray Bytes(std::initializer_list<unsigned char> b)
{
    QByteArray out;
    for (unsigned char c : b)
        out.append(char(c));
    return out;
}

// ---- Utf8DecodeCounting: the counts decide between UTF-8 and Windows-1252 ----

struct TCountCase
{
    const char *Name;
    QByteArray Input;
    QString Expected;
    int Valid;
    int Invalid;
};

class Utf8CountingTest : public ::testing::TestWithParam<TCountCase> {};

TEST_P(Utf8CountingTest, DecodesAndCounts)
{
    // Both counts start at -1, so a function that leaves one unwritten fails the comparison
    // instead of passing on a zero.
    int valid = -1, invalid = -1;
    const QString text = Utf8DecodeCounting(GetParam().Input, valid, invalid);
    EXPECT_EQ(text, GetParam().Expected);
    EXPECT_EQ(valid, GetParam().Valid);
    EXPECT_EQ(invalid, GetParam().Invalid);
}

// Only multi-byte sequences count as valid: Utf8Ete has two, one per é, and the ASCII t is not
// counted. Each byte of a bad sequence is counted and read as Windows-1252, and undefined
// positions such as 0x81 keep their own code point. For example, E2 82 x gives U+00E2, U+201A, x
// with 2 invalid. An incomplete sequence at the very end is dropped and not counted.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8CountingTest,
    ::testing::Values(
        TCountCase{"Empty", QByteArray(), QString(), 0, 0},
        TCountCase{"Utf8Ete", Bytes({0xC3, 0xA9, 't', 0xC3, 0xA9}), u"été"_qs, 2, 0},
        // First E9: 't' is no continuation byte. Last E9: cut off, dropped.
        TCountCase{"Cp1252Ete", Bytes({0xE9, 't', 0xE9}), u"ét"_qs, 0, 1},
        TCountCase{"FourBytes", Bytes({0xF0, 0x9F, 0x98, 0x80}), QString::fromUcs4(U"\U0001F600", 1), 1, 0},
        TCountCase{"EncodedSurrogate", Bytes({0xED, 0xA0, 0x80}), u"\u00ED\u00A0\u20AC"_qs, 0, 3},
        TCountCase{"OverlongSlash", Bytes({0xC0, 0xAF}), u"\u00C0\u00AF"_qs, 0, 2},
        TCountCase{"OverlongThreeBytes", Bytes({0xE0, 0x80, 0xAF}), u"\u00E0\u20AC\u00AF"_qs, 0, 3},
        TCountCase{"AboveUnicode", Bytes({0xF4, 0x90, 0x80, 0x80}), u"\u00F4\u0090\u20AC\u20AC"_qs, 0, 4},
        TCountCase{"UndefinedCp1252Bytes", Bytes({0x81, 0x8D, 0x8F, 0x90, 0x9D}), u"\u0081\u008D\u008F\u0090\u009D"_qs, 0, 5},
        TCountCase{"CutInsideThreeBytes", Bytes({'a', 0xC3, 0xA9, 0xE2, 0x82}), u"aé"_qs, 1, 0},
        TCountCase{"BrokenInsideSequence", Bytes({0xE2, 0x82, 'x'}), u"\u00E2\u201Ax"_qs, 0, 2}),
    [](const auto &info) { return std::string(info.param.Name); });

// ---- DecodeTextBytes: the same text in both encodings comes out the same ----

struct TDecodeCase
{
    const char *Name;
    QByteArray Input;
    QString Expected;
};

class DecodeTextBytesTest : public ::testing::TestWithParam<TDecodeCase> {};

TEST_P(DecodeTextBytesTest, Decodes) { EXPECT_EQ(DecodeTextBytes(GetParam().Input), GetParam().Expected); }

// Mixes Latin-1 letters with ’, — and €, which Windows-1252 places in 0x80–0x9F, so reading the
// bytes as Latin-1 would not reproduce the phrase.
const QString kPhrase = u"Réunion d’équipe à 14 h — 20 € «ok»"_qs;

QByteArray Cp1252Bytes(const QString &s)
{
    // Encoder for the test only: the characters of kPhrase.
    QByteArray out;
    for (QChar c : s) {
        switch (c.unicode()) {
        case 0x2019: out.append(char(0x92)); break;
        case 0x2014: out.append(char(0x97)); break;
        case 0x20AC: out.append(char(0x80)); break;
        // Every other character is cut to its low byte, which is right for the Latin-1 letters of
        // kPhrase: é (U+00E9) becomes 0xE9.
        default: out.append(char(c.unicode())); break;
        }
    }
    return out;
}

// Puts 1000 ASCII bytes around the middle bytes, so a single non-ASCII byte is a tiny share of the
// input.
QByteArray LongAsciiWith(QByteArray middle)
{
    return QByteArray(500, 'a') + middle + QByteArray(500, 'b');
}

// A few valid sequences outweigh a stray byte: StrayA0AmongUtf8 stays UTF-8 and reads A0 as
// U+00A0. Yet one lone E9 inside 1000 ASCII bytes still selects Windows-1252. A lone final lead
// byte is dropped as a cut character only when the text elsewhere holds UTF-8 sequences.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeTextBytesTest,
    ::testing::Values(
        TDecodeCase{"Empty", QByteArray(), QString()},
        TDecodeCase{"Ascii", QByteArray("Hello\r\n\x01"), u"Hello\r\n\u0001"_qs},
        TDecodeCase{"Utf8Phrase", kPhrase.toUtf8(), kPhrase},
        TDecodeCase{"Cp1252Phrase", Cp1252Bytes(kPhrase), kPhrase},
        TDecodeCase{"Cp1252Ete", Bytes({0xE9, 't', 0xE9}), u"été"_qs},
        TDecodeCase{"LoneE9InLongAscii", LongAsciiWith(Bytes({0xE9})),
                    QString(500, u'a') + u"é"_qs + QString(500, u'b')},
        TDecodeCase{"StrayA0AmongUtf8",
                    QString(u"éèàùçêâîôû"_qs).toUtf8() + Bytes({0xA0}) + QByteArray("x"),
                    u"éèàùçêâîôû\u00A0x"_qs},
        TDecodeCase{"Utf8CutAtEnd", QByteArray("caf") + Bytes({0xC3, 0xA9, 0xE2, 0x82}), u"café"_qs},
        TDecodeCase{"Utf8WithLoneFinalLetter", QString(u"déjà vu "_qs).toUtf8() + Bytes({0xE9}), u"déjà vu "_qs},
        // No UTF-8 sequence at all, only a final Windows-1252 letter: not a cut character.
        TDecodeCase{"Cp1252FinalLetterOnly", QByteArray("caf") + Bytes({0xE9}), u"café"_qs}),
    [](const auto &info) { return std::string(info.param.Name); });

// ---- DecodeCharsetBytes: one decoder for every declared charset ----

struct TCharsetCase
{
    const char *Name;
    QByteArray Input;
    QString Charset;
    QString Expected;
    bool Known;
};

class DecodeCharsetTest : public ::testing::TestWithParam<TCharsetCase> {};

TEST_P(DecodeCharsetTest, Decodes)
{
    // known starts opposite to the expected value, so the check below fails if the function does
    // not write it.
    bool known = !GetParam().Known;
    EXPECT_EQ(DecodeCharsetBytes(GetParam().Input, GetParam().Charset, &known), GetParam().Expected);
    EXPECT_EQ(known, GetParam().Known);
}

// An ISO-8859-1 label is read as Windows-1252, so 0x80 gives €, and a utf-8 label on Windows-1252
// bytes still yields the phrase. In a multi-byte charset, an invalid byte becomes U+FFFD while a
// truncated final sequence is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeCharsetTest,
    ::testing::Values(
        TCharsetCase{"Utf8", kPhrase.toUtf8(), u"UTF-8"_qs, kPhrase, true},
        TCharsetCase{"Utf8LabelOnCp1252", Cp1252Bytes(kPhrase), u"utf-8"_qs, kPhrase, true},
        TCharsetCase{"Windows1252", Cp1252Bytes(kPhrase), u"windows-1252"_qs, kPhrase, true},
        TCharsetCase{"Latin1ReadAsCp1252", Bytes({0x80, 0xE9}), u"ISO-8859-1"_qs, u"€é"_qs, true},
        TCharsetCase{"QuotedName", Bytes({0xE9}), u" \"iso-8859-1\" "_qs, u"é"_qs, true},
        TCharsetCase{"Latin9ThroughIconv", Bytes({0xA4, 0xBD}), u"iso-8859-15"_qs, u"€œ"_qs, true},
        TCharsetCase{"Koi8r", Bytes({0xF0, 0xD2, 0xC9, 0xD7, 0xC5, 0xD4}), u"koi8-r"_qs, u"Привет"_qs, true},
        TCharsetCase{"ShiftJis", Bytes({0x93, 0xFA, 0x96, 0x7B}), u"Shift_JIS"_qs, u"日本"_qs, true},
        TCharsetCase{"KoreanMailAlias", Bytes({0xC7, 0xD1}), u"ks_c_5601-1987"_qs, u"한"_qs, true},
        TCharsetCase{"Utf16Le", QByteArray("h\0i\0", 4), u"utf-16le"_qs, u"hi"_qs, true},
        TCharsetCase{"InvalidSequenceBecomesReplacement", Bytes({'a', 0xA0, 'b'}), u"shift_jis"_qs,
                     u"a\uFFFDb"_qs, true},
        TCharsetCase{"TruncatedMultiByteDropped", Bytes({'a', 0x93}), u"shift_jis"_qs, u"a"_qs, true},
        TCharsetCase{"EmptyName", kPhrase.toUtf8(), QString(), kPhrase, false},
        TCharsetCase{"UnknownName", Cp1252Bytes(kPhrase), u"x-no-such-charset"_qs, kPhrase, false},
        // Only a charset name reaches iconv: no "//TRANSLIT" or other suffixes.
        TCharsetCase{"NameWithSlashesRefused", Bytes({0xE9}), u"latin9//TRANSLIT"_qs, u"é"_qs, false}),
    [](const auto &info) { return std::string(info.param.Name); });

// With the pointer left out the call still decodes: here an unknown name and ASCII bytes give the
// same characters back.
TEST(DecodeCharset, KnownPointerIsOptional)
{
    EXPECT_EQ(DecodeCharsetBytes(QByteArray("abc"), u"nonsense"_qs), u"abc"_qs);
}

// ---- InjectOverflowStyle ----

TEST(InjectOverflowStyle, PlacesStyleAfterHeadOrHtmlOrInFront)
{
    const QString style = u"<style>html,body{overflow:auto !important;}</style>"_qs;
    // The style goes right after the opening head tag, whatever its case or attributes, else after
    // the opening html tag, else in front. An unclosed <head and a head tag starting 4001
    // characters in are both not found, so the style goes in front.
    const struct
    {
        QString In, Out;
    } cases[] = {
        {u"<HTML><Head lang=x><title>t</title></head></html>"_qs,
         u"<HTML><Head lang=x>"_qs + style + u"<title>t</title></head></html>"_qs},
        {u"<html dir=ltr><body>x</body></html>"_qs, u"<html dir=ltr>"_qs + style + u"<body>x</body></html>"_qs},
        {u"<p>fragment</p>"_qs, style + u"<p>fragment</p>"_qs},
        {u"<head"_qs, style + u"<head"_qs},
        {QString(4001, u' ') + u"<head>"_qs, style + QString(4001, u' ') + u"<head>"_qs},
    };
    for (const auto &c : cases)
        EXPECT_EQ(InjectOverflowStyle(c.In), c.Out) << c.In.toStdString();
}

} // namespace
