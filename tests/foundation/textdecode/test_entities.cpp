/*
 * Runs DecodeHtmlEntities over a table of input and expected output pairs, one gtest instance per
 * row, named after the row. The rows fix its rules: named references are case-sensitive and need a
 * semicolon, and numeric ones take decimal or x/X hex. A reference whose number is zero, a
 * surrogate, above U+10FFFF or too long stays as written. Code points above U+FFFF come out as
 * surrogate pairs.
 */
#include "uHtmlEntities.h"

#include <gtest/gtest.h>

namespace {

// Name is returned as the gtest parameter name, so it may only hold letters, digits and
// underscores.
struct TEntityCase
{
    const char *Name;
    QString Input;
    QString Expected;
};

class DecodeHtmlEntitiesTest : public ::testing::TestWithParam<TEntityCase> {};

TEST_P(DecodeHtmlEntitiesTest, Decodes)
{
    EXPECT_EQ(DecodeHtmlEntities(GetParam().Input), GetParam().Expected);
}

// Decoding is one pass only: &amp;lt; gives &lt;, not <, and in &&amp;& the stray ampersands stay
// beside the decoded one.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeHtmlEntitiesTest,
    ::testing::Values(
        TEntityCase{"NoAmpersand", u"plain text"_qs, u"plain text"_qs},
        TEntityCase{"OneLevelOnly", u"&amp;lt;"_qs, u"&lt;"_qs},
        TEntityCase{"NamesAreCaseSensitive", u"&Eacute;&eacute;&EACUTE;"_qs, u"Éé&EACUTE;"_qs},
        TEntityCase{"SemicolonRequired", u"a &amp b &lt"_qs, u"a &amp b &lt"_qs},
        TEntityCase{"Decimal", u"caf&#233;"_qs, u"café"_qs},
        TEntityCase{"HexBothCases", u"&#xE9;&#Xe9;"_qs, u"éé"_qs},
        TEntityCase{"Zero", u"&#0;"_qs, u"&#0;"_qs},
        TEntityCase{"Surrogate", u"&#xD800;"_qs, u"&#xD800;"_qs},
        TEntityCase{"AboveUnicode", u"&#x110000;"_qs, u"&#x110000;"_qs},
        TEntityCase{"TwelveDigits", u"&#123456789012;"_qs, u"&#123456789012;"_qs},
        TEntityCase{"HexOverflow", u"&#x100000000000041;"_qs, u"&#x100000000000041;"_qs},
        TEntityCase{"OutsideBmp", u"&#x1F600;"_qs, QString::fromUcs4(U"\U0001F600", 1)},
        TEntityCase{"UnknownName", u"&alpha; &foo1;"_qs, u"&alpha; &foo1;"_qs},
        TEntityCase{"EmptyHex", u"&#x;&#;&;"_qs, u"&#x;&#;&;"_qs},
        TEntityCase{"AmpersandBeforeReference", u"&&amp;&"_qs, u"&&&"_qs},
        TEntityCase{"Latin1Ends", u"&nbsp;&yuml;&iexcl;&times;"_qs, u"\u00A0ÿ¡×"_qs},
        TEntityCase{"ExtraNames", u"&euro;&hellip;&OElig;&rsquo;&hearts;&apos;&quot;"_qs,
                    u"€…Œ’♥'\""_qs},
        TEntityCase{"Mixed", u"<p>L&#39;&eacute;t&eacute; &gt; &#x2014; fin</p>"_qs,
                    u"<p>L'été > — fin</p>"_qs}),
    [](const auto &info) { return std::string(info.param.Name); });

} // namespace
