// Unclosed tags, quotes and url( in big hostile messages: the scanners read
// the text once, and give the same result as the patterns that define them.
#include "uJsonUtils.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

const QString kPixel = u"data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAUwAOw=="_qs;

// Small samples mixing closed and unclosed constructs.
const QString kSamples[] = {
    u"<meta http-equiv=refresh content=0><p>x</p>"_qs,
    u"<meta a=\"x <meta http-equiv=refresh>"_qs,
    u"<meta a=\"<meta b\" c=\"d>"_qs,
    u"<meta http-equiv='a>b' x><META HTTP-EQUIV \"q>\" '>' >t<meta"_qs,
    u"<metadata http-equiv=x><meta\u00E9 http-equiv=x><style\u00E9>x</style><meta_ http-equiv><meta- http-equiv=x>"_qs,
    u"<meta \"unclosed http-equiv> <meta http-equiv=y>"_qs,
    u"<style>a{}<script>x</script>b<style x>c</style >d</STYLE\t>e"_qs,
    u"<script>a</scriptx>b</script >c<scripts>d</scripts><script"_qs,
    u"<style a='>'>x</style><style>never closed"_qs,
    u"<script <script>x</script> <style"_qs,
    u"url(http://a) URL( \"https://b\" ) url('http://c\") url(http://d url(\"http://e\"x) url(ftp://f)"_qs,
    u"url( 'https://g' x) url(http://h' url(https://i)) url(http://j"_qs,
};

TEST(HtmlScanners, SameResultAsTheirPatterns)
{
    using RX = QRegularExpression;
    const RX meta(u"<meta\\b(?:[^>\"']++|\"[^\"]*\"|'[^']*')*+>"_qs, RX::CaseInsensitiveOption);
    const RX blocks(u"<(script|style)\\b[^>]*>.*?</\\1\\s*>"_qs,
                    RX::CaseInsensitiveOption | RX::DotMatchesEverythingOption);
    const RX cssUrl(u"url\\(\\s*([\"']?)https?://[^\"')]*\\1\\s*\\)"_qs, RX::CaseInsensitiveOption);
    const RX anyTag(u"<[^>]+>"_qs);
    for (const QString &s : kSamples) {
        QString stripped;
        qsizetype copied = 0;
        for (auto it = meta.globalMatch(s); it.hasNext();) {
            const auto m = it.next();
            stripped += s.mid(copied, m.capturedStart() - copied);
            if (!m.captured().contains(u"http-equiv"_qs, Qt::CaseInsensitive))
                stripped += m.captured();
            copied = m.capturedEnd();
        }
        stripped += s.mid(copied);
        EXPECT_EQ(StripMetaHttpEquiv(s), stripped) << s.toStdString();

        if (!s.contains(u"url("_qs, Qt::CaseInsensitive)) {
            QString text = s;
            text.replace(blocks, QString()).replace(anyTag, QString());
            EXPECT_EQ(HtmlToText(s), text.trimmed()) << s.toStdString();
        } else {
            QString blocked = s;
            blocked.replace(cssUrl, u"url("_qs + kPixel + u')');
            EXPECT_EQ(BlockRemoteImages(s), blocked) << s.toStdString();
        }
    }
}

TEST(HtmlScanners, BigTextsFullOfUnclosedConstructs)
{
    // Each of these once made a pattern scan the rest of the text again from
    // every opening: hours for a message of a few megabytes.
    const qsizetype size = 4 * 1024 * 1024;
    const auto fill = [size](const QString &unit) { return unit.repeated(size / unit.size()); };

    const QString styles = fill(u"<style>"_qs);
    EXPECT_EQ(HtmlToText(styles), QString());
    const QString scripts = fill(u"<script>x"_qs) + u"</script"_qs;
    EXPECT_EQ(HtmlToText(scripts), u"x"_qs.repeated(size / 9) + u"</script"_qs);
    const QString blockAtEnd = fill(u"<style>a"_qs) + u"</style>b"_qs;
    EXPECT_EQ(HtmlToText(blockAtEnd), u"b"_qs);

    const QString metas = fill(u"<meta http-equiv "_qs);
    EXPECT_EQ(SanitizeHtml(metas), metas);
    EXPECT_EQ(StripMetaHttpEquiv(metas + u">"_qs), QString());
    const QString quoted = fill(u"<meta http-equiv \"a\" "_qs) + u"'"_qs;
    EXPECT_EQ(StripMetaHttpEquiv(quoted), quoted);

    const QString urls = fill(u"url(http://"_qs);
    EXPECT_EQ(BlockRemoteImages(urls), urls);
    EXPECT_EQ(BlockRemoteImages(urls + u")"_qs), u"url("_qs + kPixel + u')');
    const QString quotedUrls = fill(u"url('http://x"_qs);
    EXPECT_EQ(BlockRemoteImages(quotedUrls), quotedUrls);

    const QString openings = fill(u"<"_qs);
    EXPECT_EQ(StripActiveElements(openings), openings);
    const QString longNames = fill(u"<iframeiframe"_qs);
    EXPECT_EQ(StripActiveElements(longNames), longNames);
    // The first tag never closes: it runs to the end.
    EXPECT_EQ(StripActiveElements(u"a"_qs + fill(u"<iframe "_qs)), u"a "_qs);
    // Its quotes pair with those of the next ones: one tag to the end.
    EXPECT_EQ(StripActiveElements(fill(u"<embed \"x "_qs)), u" "_qs);
}

} // namespace
