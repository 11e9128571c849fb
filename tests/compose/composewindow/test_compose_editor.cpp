// What the editor starts with, with the real page: a reply's empty line,
// the chosen signature just above the marker and the quoted message; a new
// message with its signature; a resumed draft's own body untouched.

#include "ComposeWindowFixture.h"
#include "uAppSettings.h"
#include "uEditorHost.h"
#include "uEditorScript.h"

#include <QComboBox>

using namespace composetest;

namespace {

// The editor's HTML once it is ready and the window filled it.
QString EditorHtml(TfrmCompose &AWindow, const std::function<bool(const QString &)> &AFilled)
{
    // Polls for up to two minutes. Each try returns false until the host exists and is Ready, then
    // it fetches GetEditorHtml and hands the result to AFilled. The last HTML read is returned and
    // printed even on timeout.
    QString html;
    const bool ok = WaitFor(
        [&] {
            TEditorHost *host = AWindow.EditorHost();
            if (!host || !host->Ready())
                return false;
            bool answered = false;
            host->ExecJS(QStringLiteral("GetEditorHtml()"), [&](const QString &AResult, bool) {
                html = JsonUnquote(AResult);
                answered = true;
            });
            // The inner wait's result is ignored; an unanswered try leaves html as it was and the
            // outer poll tries again.
            WaitFor([&] { return answered; }, 10000);
            return AFilled(html);
        },
        120000);
    EXPECT_TRUE(ok) << html.toStdString();
    return html;
}

// Installs one account with two signatures and different defaults for new messages and for replies
// or forwards, so tests can tell which default was chosen.
class ComposeEditorTest : public ComposeWindowTest
{
protected:
    void SetUp() override
    {
        ComposeWindowTest::SetUp();
        // Turned on so a reply must show the "<p>--</p>" separator before the signature.
        AppSettings::SignatureSeparatorEnabled = true;
        SetComposeSignatureReader([](const QString &AKey) {
            TComposeSignatureSet set;
            // Any other key gets an empty set.
            if (AKey == QLatin1String("alice@contoso.test")) {
                set.Items = {{QStringLiteral("Courte"), QStringLiteral("<p>Alice, <b>ventes</b></p>")},
                             {QStringLiteral("Longue"), QStringLiteral("<p>Alice Martin<br>Service ventes</p>")}};
                set.DefaultNewName = QStringLiteral("Longue");
                set.DefaultReplyFwdName = QStringLiteral("Courte");
            }
            return set;
        });
    }
    void TearDown() override
    {
        SetComposeSignatureReader({});
        ComposeWindowTest::TearDown();
    }
};

} // namespace

TEST_F(ComposeEditorTest, AReplyStartsWithItsSignatureAboveTheQuotedMessage)
{
    TGraphComposeArgs a = GraphArgs();
    a.Caption = QStringLiteral("Repondre");
    a.QuotedBodyHtml = QStringLiteral("<p><b>De :</b> Bob</p><p>Question ?</p>");
    TfrmCompose *w = Open(a);
    ASSERT_NE(w, nullptr);
    // The "Repondre" caption makes the window a reply, so it picks the reply default "Courte".
    EXPECT_EQ(w->cboSignature->currentText(), QStringLiteral("Courte (alice@contoso.test)"));
    // Waits until the signature block's attribute appears in the page's HTML.
    const QString html = EditorHtml(*w, [](const QString &h) { return h.contains(QLatin1String("data-tolvi-signature")); });
    // The page gives back <b> as <strong>, so the search uses that form.
    const qsizetype signature = html.indexOf(QLatin1String("Alice, <strong>ventes</strong>"));
    const qsizetype separator = html.indexOf(QLatin1String("<p>--</p>"));
    const qsizetype marker = html.indexOf(QLatin1String("-------- Message d'origine --------"));
    const qsizetype quote = html.indexOf(QLatin1String("Question ?"));
    ASSERT_GE(signature, 0) << html.toStdString();
    // The order must be: separator, then signature, then the "Message d'origine" marker, then the
    // quoted text.
    EXPECT_TRUE(separator >= 0 && separator < signature) << html.toStdString();
    EXPECT_LT(signature, marker) << html.toStdString();
    EXPECT_LT(marker, quote) << html.toStdString();
    // The reply opens with an empty line, which the page writes either as a non-breaking-space
    // paragraph or as a <br> paragraph.
    EXPECT_TRUE(html.startsWith(QLatin1String("<p>&nbsp;</p>")) || html.startsWith(QLatin1String("<p><br")))
        << html.toStdString();

    // "Pas de signature" removes the block; the quote stays.
    w->cboSignature->setCurrentIndex(0);
    w->UpdateSignatureDisplayAsync();
    const QString plain =
        EditorHtml(*w, [](const QString &h) { return !h.contains(QLatin1String("data-tolvi-signature")); });
    EXPECT_TRUE(plain.contains(QLatin1String("Question ?")));
    EXPECT_TRUE(plain.contains(QLatin1String("Message d'origine")));
}

TEST_F(ComposeEditorTest, ANewMessageHasItsSignatureAndAResumedDraftItsOwnBody)
{
    // A new message takes the new-message default, "Longue".
    TfrmCompose *fresh = Open(GraphArgs(QStringLiteral("new-1")));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->cboSignature->currentText(), QStringLiteral("Longue (alice@contoso.test)"));
    const QString html =
        EditorHtml(*fresh, [](const QString &h) { return h.contains(QLatin1String("Service ventes")); });
    // A new message has no quoted part.
    EXPECT_FALSE(html.contains(QLatin1String("Message d'origine")));

    TGraphComposeArgs a = GraphArgs(QStringLiteral("stored-1"));
    a.Caption = QStringLiteral("Brouillon");
    a.ResumeExistingDraft = true;
    a.QuotedBodyHtml = QStringLiteral("<p>Mon brouillon</p>");
    TfrmCompose *resumed = Open(a);
    ASSERT_NE(resumed, nullptr);
    // A resumed Microsoft 365 draft is no reply: the default for new messages.
    EXPECT_EQ(resumed->cboSignature->currentText(), QStringLiteral("Longue (alice@contoso.test)"));
    const QString body =
        EditorHtml(*resumed, [](const QString &h) { return h.contains(QLatin1String("Mon brouillon")); });
    // Exact equality: no signature and no empty line is added to a resumed draft's body.
    EXPECT_EQ(body, QStringLiteral("<p>Mon brouillon</p>"));
}
