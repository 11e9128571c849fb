/*
 * Checks two families of JSON readers on one shared document. JsonStr, JsonInt and JsonBool follow
 * a path of dotted names and [n] indices and give back the default when the value is missing or of
 * a kind they cannot read; JsonPairStr and JsonPairInt take one member by its exact name, dots
 * included. Doc() parses the document once and every parameterized case reads a member named after
 * the kind of value it holds. Separate tests cover numbers written as text read as flags, null or
 * unparsed input, non-ASCII text, and the pair reader's error on numbers that are not whole 32-bit
 * integers.
 */
#include "uJsonUtils.h"

#include <gtest/gtest.h>

namespace {

// One document holding every kind of value under a member name per kind.
const TJson &Doc()
{
    // Parsed once on first call and shared by every test; "@odata.nextLink" exists both as a
    // literal member and as the path into the nested "@odata" object, which tells the path readers
    // from the pair readers.
    static const TJson doc = ParseJson(R"({
        "str": "hello", "strInt": "42", "strNeg": "-7", "strFrac": "4.5", "strBig": "2147483648",
        "strSpace": " 42", "strTrue": "TRUE", "strFalse": "False", "strYes": "yes", "strZero": "0",
        "strNum": "2.5", "int": 42, "neg": -2147483648, "big": 2147483648, "zero": 0,
        "float": 4.5, "floatWhole": 4.0, "exp": 1e3, "t": true, "f": false, "null": null,
        "obj": {"id": "inner", "n": 7}, "arr": [10, "x", {"id": "third"}],
        "@odata.nextLink": "https://graph.example/next", "@odata.count": 12,
        "@odata": {"nextLink": "nested"}
    })");
    return doc;
}

// ---- Path accessors: every kind of value against the three readers ----

struct TAccessCase
{
    const char *Path;
    QString Str; // JsonStr with default "D"
    int Int;     // JsonInt with default -99
    int Bool;    // JsonBool with default true (1), false (0): both defaults are tried;
                 // -1 means "gives the default"
};

class JsonAccessTest : public ::testing::TestWithParam<TAccessCase> {};

// Each flag case is tried with both defaults, so a value that is really read gives the same answer
// twice, while a case that falls back must follow the default.
TEST_P(JsonAccessTest, ReadsByKind)
{
    const auto &c = GetParam();
    const QString path = QString::fromLatin1(c.Path);
    EXPECT_EQ(JsonStr(&Doc(), path, u"D"_qs), c.Str) << c.Path;
    EXPECT_EQ(JsonInt(&Doc(), path, -99), c.Int) << c.Path;
    if (c.Bool < 0) {
        EXPECT_TRUE(JsonBool(&Doc(), path, true)) << c.Path;
        EXPECT_FALSE(JsonBool(&Doc(), path, false)) << c.Path;
    } else {
        EXPECT_EQ(JsonBool(&Doc(), path, true), c.Bool == 1) << c.Path;
        EXPECT_EQ(JsonBool(&Doc(), path, false), c.Bool == 1) << c.Path;
    }
}

// "strSpace" is no number, so JsonInt gives -99; 2147483648 is beyond int, so -99 but true as a
// flag; 4.5 and 4.0 are no int; 1e3 reads as "1000.0"; null gives an empty string, not "D";
// objects and arrays give defaults; "TRUE" and "False" are flags in any case, "yes" is not.
INSTANTIATE_TEST_SUITE_P(
    Kinds, JsonAccessTest,
    ::testing::Values(
        TAccessCase{"missing", u"D"_qs, -99, -1},
        TAccessCase{"str", u"hello"_qs, -99, -1},
        TAccessCase{"strInt", u"42"_qs, 42, 1},
        TAccessCase{"strNeg", u"-7"_qs, -7, 1},
        TAccessCase{"strFrac", u"4.5"_qs, -99, 1},
        TAccessCase{"strBig", u"2147483648"_qs, -99, 1},
        TAccessCase{"strSpace", u" 42"_qs, -99, -1},
        TAccessCase{"strTrue", u"TRUE"_qs, -99, 1},
        TAccessCase{"strFalse", u"False"_qs, -99, 0},
        TAccessCase{"strYes", u"yes"_qs, -99, -1},
        TAccessCase{"strZero", u"0"_qs, 0, 0},
        TAccessCase{"strNum", u"2.5"_qs, -99, 1},
        TAccessCase{"int", u"42"_qs, 42, 1},
        TAccessCase{"neg", u"-2147483648"_qs, std::numeric_limits<int>::min(), 1},
        TAccessCase{"big", u"2147483648"_qs, -99, 1},
        TAccessCase{"zero", u"0"_qs, 0, 0},
        TAccessCase{"float", u"4.5"_qs, -99, 1},
        TAccessCase{"floatWhole", u"4.0"_qs, -99, 1},
        TAccessCase{"exp", u"1000.0"_qs, -99, 1},
        TAccessCase{"t", u"true"_qs, 1, 1},
        TAccessCase{"f", u"false"_qs, 0, 0},
        TAccessCase{"null", QString(), -99, -1},
        TAccessCase{"obj", u"D"_qs, -99, -1},
        TAccessCase{"arr", u"D"_qs, -99, -1},
        // Paths: nested members, array elements, and dots read as separators.
        TAccessCase{"obj.id", u"inner"_qs, -99, -1},
        TAccessCase{"obj.n", u"7"_qs, 7, 1},
        TAccessCase{"arr[0]", u"10"_qs, 10, 1},
        TAccessCase{"arr[2].id", u"third"_qs, -99, -1},
        TAccessCase{"arr[3]", u"D"_qs, -99, -1},
        TAccessCase{"str.id", u"D"_qs, -99, -1},
        TAccessCase{"obj[0]", u"D"_qs, -99, -1},
        TAccessCase{"@odata.nextLink", u"nested"_qs, -99, -1}),
    [](const auto &info) {
        std::string n = info.param.Path;
        for (char &ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST(JsonAccess, NullStringIsEmptyEvenWithDefault)
{
    // The reader taking a reference also gives an empty string for null, not the default.
    EXPECT_EQ(JsonStr(Doc(), u"null"_qs, u"not empty"_qs), QString());
}

TEST(JsonAccess, NumbersInTextAsFlags)
{
    // -1: not a number, the default comes back.
    const QString digits(2'000'000, u'1'), zeros(2'000'000, u'0');
    const struct
    {
        QString Text;
        int Bool;
    } cases[] = {
        {u"1."_qs, 1},       {u".5"_qs, 1},        {u"-.0"_qs, 0},       {u"+0.000"_qs, 0},
        {u"1.e2"_qs, 1},     {u"0e7"_qs, 0},       {u"."_qs, -1},        {u"e5"_qs, -1},
        {u"1e"_qs, -1},      {u"1.2.3"_qs, -1},    {u"--1"_qs, -1},      {u"1 "_qs, -1},
        // Long runs of digits are read once, not tried at every split.
        {digits + u'x', -1}, {zeros, 0},           {zeros + u'1', 1},      {u'.' + zeros + u"e-5"_qs, 0},
    };
    for (const auto &c : cases) {
        TJson doc = TJson::object();
        doc["v"] = c.Text.toStdString();
        // Only the first 12 characters are shown in failure messages, so the long cases do not
        // flood the output.
        const std::string shown = c.Text.left(12).toStdString();
        if (c.Bool < 0) {
            EXPECT_TRUE(JsonBool(&doc, u"v"_qs, true)) << shown;
            EXPECT_FALSE(JsonBool(&doc, u"v"_qs, false)) << shown;
        } else {
            // The default is set opposite to the expected flag (true for a zero value), so passing
            // proves the text was read rather than defaulted.
            EXPECT_EQ(JsonBool(&doc, u"v"_qs, c.Bool == 0), c.Bool == 1) << shown;
        }
    }
}

TEST(JsonAccess, NoValueGivesDefaults)
{
    // A null pointer gives the default from all five readers, and so does a discarded parse
    // through the reference overloads.
    EXPECT_EQ(JsonStr(nullptr, u"id"_qs, u"d"_qs), u"d"_qs);
    EXPECT_EQ(JsonInt(nullptr, u"id"_qs, 5), 5);
    EXPECT_TRUE(JsonBool(nullptr, u"id"_qs, true));
    EXPECT_EQ(JsonPairStr(nullptr, u"id"_qs, u"d"_qs), u"d"_qs);
    EXPECT_EQ(JsonPairInt(nullptr, u"id"_qs, 5), 5);
    // A discarded parse (not JSON) reads like nothing.
    const TJson bad = ParseJson("{not json");
    EXPECT_TRUE(bad.is_discarded());
    EXPECT_EQ(JsonStr(bad, u"id"_qs, u"d"_qs), u"d"_qs);
    EXPECT_EQ(JsonPairStr(bad, u"id"_qs, u"d"_qs), u"d"_qs);
}

TEST(JsonAccess, NonAsciiTextSurvives)
{
    // A JSON escape, a surrogate-pair escape and raw UTF-8 all end up as the same QString
    // characters.
    const TJson doc = ParseJson(QString(u"{\"subject\":\"Réunion € \\u00e0 \\ud83d\\ude00\"}"_qs).toUtf8());
    EXPECT_EQ(JsonStr(doc, u"subject"_qs, QString()), u"Réunion € à "_qs + QString::fromUcs4(U"\U0001F600", 1));
}

// ---- Member accessors: exact names, dots included ----

struct TPairCase
{
    const char *Name;
    QString Str; // JsonPairStr with default "D"
    int Int;     // JsonPairInt with default -99
};

class JsonPairTest : public ::testing::TestWithParam<TPairCase> {};

TEST_P(JsonPairTest, ReadsOneMember)
{
    const QString name = QString::fromLatin1(GetParam().Name);
    EXPECT_EQ(JsonPairStr(&Doc(), name, u"D"_qs), GetParam().Str);
    EXPECT_EQ(JsonPairInt(&Doc(), name, -99), GetParam().Int);
}

// Names are exact and case-sensitive, so "STR" and "obj.id" give defaults; JsonPairStr reads only
// strings ("int" gives "D") and JsonPairInt only numbers ("strInt" gives -99); booleans, null,
// objects and arrays give defaults.
INSTANTIATE_TEST_SUITE_P(
    Kinds, JsonPairTest,
    ::testing::Values(
        TPairCase{"@odata.nextLink", u"https://graph.example/next"_qs, -99},
        TPairCase{"@odata.count", u"D"_qs, 12},
        TPairCase{"@odata.deltaLink", u"D"_qs, -99},
        TPairCase{"str", u"hello"_qs, -99},
        TPairCase{"STR", u"D"_qs, -99},
        TPairCase{"strInt", u"42"_qs, -99},
        TPairCase{"int", u"D"_qs, 42},
        TPairCase{"neg", u"D"_qs, std::numeric_limits<int>::min()},
        TPairCase{"t", u"D"_qs, -99},
        TPairCase{"null", u"D"_qs, -99},
        TPairCase{"obj", u"D"_qs, -99},
        TPairCase{"arr", u"D"_qs, -99},
        TPairCase{"obj.id", u"D"_qs, -99}),
    [](const auto &info) {
        std::string n = info.param.Name;
        for (char &ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST(JsonPair, NotAnObjectGivesDefault)
{
    // A top-level array has no members, so even "0" gives the default.
    const TJson arr = ParseJson("[1,2]");
    EXPECT_EQ(JsonPairStr(arr, u"0"_qs, u"D"_qs), u"D"_qs);
    EXPECT_EQ(JsonPairInt(arr, u"0"_qs, 3), 3);
}

TEST(JsonPair, NumberThatIsNoWholeInt32Raises)
{
    // Unlike JsonInt, which falls back to its default, JsonPairInt raises EConvertError for 4.5,
    // 4.0, 1e3 and 2147483648.
    for (const char *name : {"float", "floatWhole", "exp", "big"})
        EXPECT_THROW(JsonPairInt(&Doc(), QString::fromLatin1(name), 0), EConvertError) << name;
}

} // namespace
