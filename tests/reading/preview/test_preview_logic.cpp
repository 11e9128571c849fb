// The reading views' rules without a browser: which requests a message page
// may make, what its served document looks like, which file an address of
// the page names, the inline-image step, and the pane's small text rules.

#include "uMessageView.h"
#include "uPreviewHtml.h"
#include "uReadingLogic.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using R = QWebEngineUrlRequestInfo;

TEST(MessageRequests, OnlyOwnPageFilesAndAllowedRemoteKinds)
{
    const QString own = QStringLiteral("mabc");
    struct TCase
    {
        const char *Url;
        R::ResourceType Type;
        bool Remote;
        bool Allowed;
    } cases[] = {
        {"tolv-mail://mabc/?p=1", R::ResourceTypeMainFrame, false, true},
        {"tolv-mail://MABC/img.png", R::ResourceTypeImage, false, true},
        {"tolv-mail://mabc/s.css", R::ResourceTypeStylesheet, false, true},
        {"tolv-mail://mabc/f.woff", R::ResourceTypeFontResource, false, true},
        {"tolv-mail://mabc/x", R::ResourceTypeSubFrame, false, false},
        {"tolv-mail://mabc/x.js", R::ResourceTypeScript, false, false},
        {"tolv-mail://other/img.png", R::ResourceTypeImage, false, false},
        {"tolv-mail://127.0.0.1:8080/img.png", R::ResourceTypeImage, true, false},
        {"tolv-editor://compose/k/editor.html", R::ResourceTypeImage, true, false},
        {"file:///etc/passwd", R::ResourceTypeImage, true, false},
        {"data:image/png;base64,AAAA", R::ResourceTypeImage, false, true},
        {"data:text/html,<b>x</b>", R::ResourceTypeSubFrame, false, false},
        {"http://127.0.0.1/a.png", R::ResourceTypeImage, false, false},
        {"http://127.0.0.1/a.png", R::ResourceTypeImage, true, true},
        {"https://cdn.example/a.css", R::ResourceTypeStylesheet, true, true},
        {"https://cdn.example/a.woff", R::ResourceTypeFontResource, true, true},
        {"https://cdn.example/a.js", R::ResourceTypeScript, true, false},
        {"https://cdn.example/frame", R::ResourceTypeSubFrame, true, false},
        {"https://cdn.example/obj", R::ResourceTypeObject, true, false},
        {"https://cdn.example/v.mp4", R::ResourceTypeMedia, true, false},
        {"https://cdn.example/p", R::ResourceTypePing, true, false},
        {"https://cdn.example/x", R::ResourceTypeXhr, true, false},
        {"https://cdn.example/f", R::ResourceTypePrefetch, true, false},
        {"https://cdn.example/favicon.ico", R::ResourceTypeFavicon, true, false},
        {"https://cdn.example/page", R::ResourceTypeMainFrame, true, false},
        {"wss://cdn.example/s", R::ResourceTypeWebSocket, true, false},
        {"ftp://cdn.example/a.png", R::ResourceTypeImage, true, false},
    };
    // The host must equal the page's own id, in any case, for its files. There only main frame,
    // image, style sheet and font are allowed. data: is allowed for images only. http and https
    // need Remote and are then limited to images, style sheets and fonts. Every other scheme is
    // refused even with Remote.
    for (const TCase &c : cases)
        EXPECT_EQ(MessageRequestAllowed(QUrl(QString::fromLatin1(c.Url)), c.Type, own, c.Remote), c.Allowed)
            << c.Url << " type " << c.Type << " remote " << c.Remote;
}

TEST(MessageRequests, PolicyOpensThePageAfterADoctype)
{
    // Without remote content the policy denies by default, allows images only from the page itself
    // and data:, forbids form targets and base, and names no http source. With it, http: and
    // https: are added.
    const QString policy = MessagePagePolicy(QStringLiteral("mabc"), false);
    EXPECT_TRUE(policy.startsWith(QStringLiteral("default-src 'none';")));
    EXPECT_TRUE(policy.contains(QStringLiteral("img-src 'self' data:;")));
    EXPECT_TRUE(policy.contains(QStringLiteral("form-action 'none'")));
    EXPECT_TRUE(policy.contains(QStringLiteral("base-uri 'none'")));
    EXPECT_FALSE(policy.contains(QStringLiteral("http")));
    EXPECT_TRUE(MessagePagePolicy(QStringLiteral("mabc"), true).contains(QStringLiteral("data: http: https:")));

    // The charset and policy meta tags are prepended to the body.
    const QString plain = MessagePageDocument(QStringLiteral("<p>x</p>"), QStringLiteral("mabc"), false);
    EXPECT_TRUE(plain.startsWith(QStringLiteral("<meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\"")));
    EXPECT_TRUE(plain.endsWith(QStringLiteral("<p>x</p>")));
    // When the body opens with a doctype, leading spaces included, the meta tags go after it, so
    // the doctype still opens the document.
    const QString typed = MessagePageDocument(QStringLiteral("  <!DOCTYPE html><html><p>x</p>"), QStringLiteral("mabc"), false);
    EXPECT_TRUE(typed.startsWith(QStringLiteral("  <!DOCTYPE html><meta charset")));
}

TEST(MessageRequests, FolderFilesArePlainNamesOnly)
{
    QTemporaryDir dir;
    QFile(dir.filePath(QStringLiteral("a b.png"))).open(QIODevice::WriteOnly);
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    QFile(dir.filePath(QStringLiteral("sub/x.png"))).open(QIODevice::WriteOnly);
    QFile::link(QStringLiteral("/etc/hostname"), dir.filePath(QStringLiteral("link.png")));
    // The name is percent-decoded and joined to the folder.
    EXPECT_EQ(MessageFolderFile(dir.path(), QStringLiteral("a%20b.png")), QDir(dir.path()).filePath(QStringLiteral("a b.png")));
    // A name that starts with ":" is a file of the folder, never one of the
    // program's compiled-in resources.
    QFile(dir.path() + QStringLiteral("/:c.png")).open(QIODevice::WriteOnly);
    // The path is built from the folder, so Qt never reads the ':' name as a resource path.
    EXPECT_EQ(MessageFolderFile(dir.path(), QStringLiteral("%3Ac.png")), dir.path() + QStringLiteral("/:c.png"));
    // Refused: empty names, folders, anything below a subfolder (even with an encoded slash),
    // dot-dot in any encoding, symbolic links, missing files and names holding a NUL. An empty
    // folder refuses everything.
    for (const char *bad : {"", "sub", "sub/x.png", "sub%2Fx.png", "..", "%2E%2E", "..%2Fetc%2Fhostname",
                            "link.png", "missing.png", "a%00b.png"})
        EXPECT_TRUE(MessageFolderFile(dir.path(), QString::fromLatin1(bad)).isEmpty()) << bad;
    EXPECT_TRUE(MessageFolderFile(QString(), QStringLiteral("a%20b.png")).isEmpty());
}

struct TImageCase
{
    const char *Name;
    QString Html;
    QList<TInlineImageCandidate> Parts;
    QString Expected;
    QStringList Files;
};

TInlineImageCandidate Part(const QString &AId, const QByteArray &ABytes, const QString &AType = QStringLiteral("image/png"))
{
    // The bytes are given through a loader that is only called when the part is needed. The
    // failing candidate's loader throws instead.
    return {AId, AType, [ABytes] { return ABytes; }};
}

TEST(InlineImages, ReferencesBecomeFilesOfTheView)
{
    const QString p = QStringLiteral("tolv-mail://mabc/");
    const auto failing = TInlineImageCandidate{QStringLiteral("bad"), QStringLiteral("image/png"),
                                               []() -> QByteArray { throw std::runtime_error("gone"); }};
    // References match both cid:X and cid:<X>, with the scheme and id in any case. Each becomes
    // the prefix plus a file name whose extension comes from the type: png, gif, jpeg to jpg.
    const TImageCase cases[] = {
        {"both forms, any case",
         QStringLiteral("<img src=\"cid:ABC\"><img src='CID:<abc>'>"),
         {Part(QStringLiteral("abc"), "A")},
         QStringLiteral("<img src=\"%1abc.png\"><img src='%1abc.png'>").arg(p),
         {QStringLiteral("abc.png")}},
        {"a longer id is another reference",
         QStringLiteral("<img src=\"cid:part1\"><img src=\"cid:part10\">"),
         {Part(QStringLiteral("part1"), "1"), Part(QStringLiteral("part10"), "10", QStringLiteral("image/gif"))},
         QStringLiteral("<img src=\"%1part1.png\"><img src=\"%1part10.gif\">").arg(p),
         {QStringLiteral("part1.png"), QStringLiteral("part10.gif")}},
        {"ids that make one file name keep two files",
         QStringLiteral("<img src=\"cid:a/b\"><img src=\"cid:a_b\">"),
         {Part(QStringLiteral("a/b"), "slash"), Part(QStringLiteral("a_b"), "under")},
         QStringLiteral("<img src=\"%1a_b.png\"><img src=\"%1a_b-2.png\">").arg(p),
         {QStringLiteral("a_b.png"), QStringLiteral("a_b-2.png")}},
        {"css url and a name needing escapes",
         QStringLiteral("<div style=\"background:url(cid:logo 1@x)\"></div><img src=cid:x#y>"),
         {Part(QStringLiteral("x#y"), "h", QStringLiteral("image/jpeg"))},
         QStringLiteral("<div style=\"background:url(cid:logo 1@x)\"></div><img src=%1x%23y.jpg>").arg(p),
         {QStringLiteral("x#y.jpg")}},
        {"unreferenced, unmatched, failing and empty parts",
         QStringLiteral("<img src=\"cid:bad\"><img src=\"cid:none\"><img src=\"cid:empty\">"),
         {Part(QStringLiteral("unused"), "u"), failing, Part(QStringLiteral("empty"), QByteArray())},
         QStringLiteral("<img src=\"cid:bad\"><img src=\"cid:none\"><img src=\"cid:empty\">"),
         {}},
        {"a repeated content id uses the first part",
         QStringLiteral("<img src=\"cid:dup\">"),
         {Part(QStringLiteral("dup"), "first"), Part(QStringLiteral("DUP"), "second")},
         QStringLiteral("<img src=\"%1dup.png\">").arg(p),
         {QStringLiteral("dup.png")}},
    };
    for (const TImageCase &c : cases) {
        QTemporaryDir dir;
        EXPECT_EQ(ReplaceInlineImages(c.Html, c.Parts, dir.path(), p), c.Expected) << c.Name;
        QStringList files = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
        QStringList expected = c.Files;
        expected.sort();
        EXPECT_EQ(files, expected) << c.Name;
    }
    // Checks that the "-2" file holds the second part's bytes and not the first's.
    QTemporaryDir dir;
    ReplaceInlineImages(QStringLiteral("<img src=\"cid:a/b\"><img src=\"cid:a_b\">"),
                        {Part(QStringLiteral("a/b"), "slash"), Part(QStringLiteral("a_b"), "under")}, dir.path(), p);
    QFile second(dir.filePath(QStringLiteral("a_b-2.png")));
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    EXPECT_EQ(second.readAll(), QByteArray("under"));
}

TEST(PreviewPages, TextIsEscapedAndFinishedPagesScroll)
{
    // Text bodies are HTML-escaped.
    const QString text = TextBodyPage(QStringLiteral("<b>gras</b> & www.example.org"));
    EXPECT_TRUE(text.contains(QStringLiteral("&lt;b&gt;gras&lt;/b&gt; &amp;")));
    EXPECT_FALSE(text.contains(QStringLiteral("<b>")));
    // The second argument of FinishPreviewPage turns bare URLs into https links.
    EXPECT_TRUE(FinishPreviewPage(text, true).contains(QStringLiteral("<a href=\"https://www.example.org\"")));
    EXPECT_FALSE(FinishPreviewPage(text, false).contains(QStringLiteral("<a href")));
    // Finishing drops a meta refresh and adds an overflow rule so long pages scroll.
    const QString page = FinishPreviewPage(QStringLiteral("<html><head><meta http-equiv=\"refresh\" content=\"0;url=x\"></head></html>"), false);
    EXPECT_FALSE(page.contains(QStringLiteral("refresh")));
    EXPECT_TRUE(page.contains(QStringLiteral("overflow")));
    // Without remote content, remote URLs and script elements are stripped. With it, the remote
    // image URL is kept.
    const QString body = PrepareHtmlBody(QStringLiteral("<img src=\"http://x.example/a.png\"><script>x()</script>"), false);
    EXPECT_FALSE(body.contains(QStringLiteral("x.example")));
    EXPECT_FALSE(body.contains(QStringLiteral("<script")));
    EXPECT_TRUE(PrepareHtmlBody(QStringLiteral("<img src=\"http://x.example/a.png\">"), true).contains(QStringLiteral("x.example")));
}

TEST(ReadingLogic, ByteSizes)
{
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    const struct
    {
        qint64 Size;
        const char *Text;
    } cases[] = {{-5, "-5 o"}, {0, "0 o"}, {1023, "1023 o"}, {1024, "1,0 Ko"}, {1536, "1,5 Ko"},
                 {1048576, "1,00 Mo"}, {5 * 1048576 + 524288, "5,50 Mo"}, {Q_INT64_C(1073741824), "1,00 Go"},
                 // Just below a unit: no thousands separator in the figure.
                 {1048575, "1024,0 Ko"}, {Q_INT64_C(1073741823), "1024,00 Mo"}, {Q_INT64_C(2199023255552), "2048,00 Go"}};
    for (const auto &c : cases)
        EXPECT_EQ(FormatByteSize(c.Size), QString::fromUtf8(c.Text)) << c.Size;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The separator follows the default locale. The unit letters stay French.
    EXPECT_EQ(FormatByteSize(1536), QStringLiteral("1.5 Ko"));
    EXPECT_EQ(FormatByteSize(1048575), QStringLiteral("1024.0 Ko"));
    // Restores the C locale for later tests.
    QLocale::setDefault(QLocale::c());
}

TEST(ReadingLogic, PrintRecipientsAndPdfNames)
{
    const struct
    {
        const char *To, *ReceivedOn, *Expected;
    } to[] = {
        {"a@x.org; b@x.org", "", "a@x.org; b@x.org"},
        {"a@x.org; b@x.org", " B@X.org ", "a@x.org; b@x.org"},
        {"a@x.org", "alias@x.org", "a@x.org (reçu sur alias@x.org)"},
        {"", "alias@x.org", "alias@x.org"},
    };
    for (const auto &c : to)
        EXPECT_EQ(PreviewRecipientsForPrint(QString::fromUtf8(c.To), QString::fromUtf8(c.ReceivedOn)),
                  QString::fromUtf8(c.Expected));
    // The subject is trimmed, then ':', '"', '/', '<', '>' and '?' each become '_'.
    EXPECT_EQ(PdfFileNameForSubject(QStringLiteral("  Re: \"devis\" 3/4 <final>?\t ")),
              QStringLiteral("Re_ _devis_ 3_4 _final__"));
    // A blank subject gives "message".
    EXPECT_EQ(PdfFileNameForSubject(QStringLiteral("   ")), QStringLiteral("message"));
    // Names are cut to 100 characters and trimmed after the cut. 99 x's plus " y" is cut to 99 x's
    // and a space, then trimmed to 99 x's.
    EXPECT_EQ(PdfFileNameForSubject(QString(150, QLatin1Char('x')) ).size(), 100);
    EXPECT_EQ(PdfFileNameForSubject(QString(99, QLatin1Char('x')) + QStringLiteral(" y")), QString(99, QLatin1Char('x')));
}

TEST(ReadingLogic, RibbonCommandsFollowTheSelection)
{
    // Each row: selection and view, then the expected enabled state of
    // Nouveau, Répondre, Déplacer, Marquer, Indésirable, Catégories, Imprimer, Rechercher.
    struct TCase
    {
        const char *Name;
        TMessageButtonsInput In;
        bool NewMail, Reply, Move, Mark, Junk, Categories, Print, Search;
    };
    TMessageButtonsInput none;
    none.SendableMailbox = true;
    none.CanSendSelected = true;
    // Copies the base input, which can send and has an account that may send, then applies a
    // case's changes.
    auto with = [none](auto f) {
        TMessageButtonsInput in = none;
        f(in);
        return in;
    };
    const TCase cases[] = {
        {"nothing selected, no account", none, false, false, false, false, false, false, false, false},
        {"Graph, one row", with([](auto &i) { i.GraphAccount = i.Selected = i.OneSelected = true; }),
         true, true, true, true, true, true, true, true},
        {"Graph, several rows", with([](auto &i) { i.GraphAccount = i.Selected = true; }),
         true, true, true, true, true, true, false, true},
        {"IMAP folder, one row",
         with([](auto &i) { i.ImapAccount = i.ImapFolder = i.Selected = i.OneSelected = true; }),
         true, true, true, true, false, true, true, true},
        {"archive folder, one row",
         with([](auto &i) { i.GraphAccount = i.EwsFolder = i.Selected = i.OneSelected = true; }),
         true, true, false, true, true, false, true, true},
        {"account that may not send",
         with([](auto &i) { i.GraphAccount = i.Selected = i.OneSelected = true; i.CanSendSelected = false; }),
         true, false, true, true, true, true, true, true},
        {"no account may send",
         with([](auto &i) { i.ImapAccount = i.ImapFolder = true; i.SendableMailbox = false; }),
         false, false, false, false, false, false, false, true},
    };
    for (const TCase &c : cases) {
        const TMessageButtonsState s = MessageButtonsState(c.In);
        EXPECT_EQ(s.NewMail, c.NewMail) << c.Name;
        EXPECT_EQ(s.Reply, c.Reply) << c.Name;
        EXPECT_EQ(s.Move, c.Move) << c.Name;
        EXPECT_EQ(s.MarkAs, c.Mark) << c.Name;
        EXPECT_EQ(s.Junk, c.Junk) << c.Name;
        EXPECT_EQ(s.Categories, c.Categories) << c.Name;
        EXPECT_EQ(s.Print, c.Print) << c.Name;
        EXPECT_EQ(s.Search, c.Search) << c.Name;
    }
    // In the junk view, the not-junk command shows and the mark-as-junk command hides.
    TMessageButtonsInput junk = none;
    junk.JunkView = true;
    EXPECT_TRUE(MessageButtonsState(junk).NotJunkVisible);
    EXPECT_FALSE(MessageButtonsState(junk).MarkJunkVisible);
}

} // namespace
