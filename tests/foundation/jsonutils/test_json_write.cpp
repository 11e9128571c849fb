#include "uJsonUtils.h"

#include <gtest/gtest.h>

namespace {

TEST(WriteJson, EscapesEverythingOutsidePrintableAscii)
{
    TJson doc = TJson::object();
    doc["subject"] = QString(u"Été à 20 € \U0001F600"_qs).toStdString();
    doc["ctl"] = std::string("a\nb\tc\x01\x7f");
    // Quote and backslash get their short escapes, but the slash is left as it is.
    doc["quote"] = std::string("say \"hi\" \\ / ok");
    doc["list"] = TJson::array({1, -2, 2.5, true, nullptr});
    doc["clé"] = "v";
    const QByteArray text = WriteJson(doc);
    EXPECT_EQ(text,
              QByteArray(R"({"subject":"\u00C9t\u00E9 \u00E0 20 \u20AC \uD83D\uDE00",)"
                         R"("ctl":"a\u000Ab\u0009c\u0001)"
                         "\x7f"
                         R"(","quote":"say \"hi\" \\ / ok","list":[1,-2,2.5,true,null],"cl\u00E9":"v"})"));
    for (char c : text)
        EXPECT_TRUE(static_cast<unsigned char>(c) < 128);
}

TEST(WriteJson, KeepsMemberOrderAndReadsBack)
{
    TJson doc = TJson::object();
    doc["z"] = 1;
    doc["a"] = TJson::object({{"y", "é"}, {"b", TJson::array()}});
    const QByteArray text = WriteJson(doc);
    EXPECT_EQ(text, QByteArray(R"({"z":1,"a":{"y":"\u00E9","b":[]}})"));
    EXPECT_EQ(ParseJson(text), doc);
}

TEST(WriteJson, WritesAnswersNestedFarBeyondTheStack)
{
    // A server answer of a megabyte can nest half a million levels deep.
    const int depth = 500000;
    const QByteArray cases[] = {
        QByteArray(depth, '[') + QByteArray(depth, ']'),
        QByteArray(R"({"a":)").repeated(depth) + "{}" + QByteArray(depth, '}'),
        QByteArray(R"([1,{"k":)").repeated(depth) + "\"\\u00e9\"" + QByteArray("},2]").repeated(depth),
    };
    for (const QByteArray &text : cases) {
        const TJson doc = ParseJson(text);
        ASSERT_FALSE(doc.is_discarded());
        EXPECT_EQ(WriteJson(doc), QByteArray(text).replace("\\u00e9", "\\u00E9"));
    }
}

TEST(JsonQuote, ShortControlFormsOnRequest)
{
    EXPECT_EQ(JsonQuote(u"À\b\t\n\f\r\x01\"\\/"_qs, true), u"\"\\u00C0\\b\\t\\n\\f\\r\\u0001\\\"\\\\/\""_qs);
    EXPECT_EQ(JsonQuote(u"\n"_qs), u"\"\\u000A\""_qs);
}

} // namespace
