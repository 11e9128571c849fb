// The editor host with the real page and the real editor in the browser,
// offscreen: page functions, readiness, the body prepared for sending,
// paste, signature block, dropped files, several editors at once, no remote
// load unless external content is allowed, and nothing active kept.

#include "EditorTestSupport.h"

#include "../../reading/composelaunch/HostileQuotes.h"

#include "HttpsFixture.h"
#include "uAppSettings.h"
#include "uEditorScript.h"
#include "uHtmlPrepare.h"
#include "uJsonUtils.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using namespace editortest;

// A 1 x 1 PNG and a 1 x 1 GIF.
const char kPng[] = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
const char kGif[] = "R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAUwAOw==";

// Each text goes through the page twice. First it is a JSON-quoted literal that the page evaluates
// and returns. Then it is escaped into a paragraph and read back both as body text and through
// GetEditorHtml and HtmlToText.
TEST_F(EditorPageTest, ArgumentsReachThePageUnchanged)
{
    TEditorHost &host = OpenEditor(kEditorHostSignatures);
    struct TCase
    {
        const char *Name;
        QString Text;
    };
    const TCase cases[] = {
        {"quotes", QStringLiteral("il a dit \"oui\" et 'non'")},
        {"backslashes", QStringLiteral("C:\\Dossier\\n'est pas \\u00e9")},
        {"CR LF and lone breaks", QStringLiteral("ligne 1\r\nligne 2\rligne 3\nfin")},
        {"accents", QStringLiteral("Grâce à l'été, ça déçoit œuvre Ÿ €")},
        {"outside the BMP", QString::fromUtf8("émoji 😀 et 𝄞 clef")},
        {"script-like text", QStringLiteral("</script><script>alert(1)</script>")},
    };
    for (const TCase &c : cases) {
        // The literal itself, as the page sees it.
        EXPECT_EQ(JsonUnquote(Js(host, JsonQuote(c.Text))), c.Text) << c.Name;
        // Through the editor: set as a paragraph's text, read back as text
        // (white space is white space in HTML).
        Js(host, JsCall("SetEditorHtml", {JsonQuote("<p>" + HtmlEscape(c.Text) + "</p>")}));
        const QString text = JsonUnquote(Js(host, "hugerte.activeEditor.getBody().textContent"));
        // simplified collapses runs of white space, so CR LF, a lone CR or LF and a space all
        // compare as a single space.
        EXPECT_EQ(text.simplified(), c.Text.simplified()) << c.Name;
        const QString html = JsonUnquote(Js(host, "GetEditorHtml()"));
        EXPECT_EQ(HtmlToText(html).simplified(), c.Text.simplified()) << c.Name;
    }
}

// Callbacks given before the page is ready wait and run once each, in the order given. Initialize
// without a callback adds none. Once the page is ready, a new callback runs inside the Initialize
// call itself.
TEST_F(EditorPageTest, ReadyCallbacksRunInOrderOnceAndAtOnceWhenReady)
{
    TEditorHost &host = NewHost(kEditorHostQuickParts);
    QStringList calls;
    QStringList logs;
    host.SetOnLog([&](const QString &line) { logs << line; });
    host.Initialize([&] { calls << "premier"; });
    host.Initialize([&] { calls << "second"; });
    host.Initialize();
    EXPECT_TRUE(calls.isEmpty());
    ASSERT_TRUE(WaitReady(host)) << logs.join('\n').toStdString();
    EXPECT_EQ(calls, QStringList({"premier", "second"}));
    host.Initialize([&] { calls << "apres"; });
    EXPECT_EQ(calls, QStringList({"premier", "second", "apres"})); // synchronously
    // The log reports 19 extracted files, the same count found in each editor folder by the
    // two-editor test.
    EXPECT_TRUE(logs.contains("Extraction terminee (19 fichiers).")) << logs.join('\n').toStdString();
    EXPECT_TRUE(logs.contains("Editeur pret (IsEditorReady=true).")) << logs.join('\n').toStdString();

    // The page reports what it loaded.
    const TJson diag = ParseJson(JsonUnquote(Js(host, "GetDiagnostics()")).toUtf8());
    EXPECT_TRUE(JsonBool(diag, "hugerteDefined", false));
    EXPECT_TRUE(JsonBool(diag, "scriptLoaded", false));
    EXPECT_TRUE(JsonBool(diag, "editorInitFired", false));
    EXPECT_EQ(JsonStr(diag, "readyState", ""), "complete");
    EXPECT_EQ(WriteJson(diag["errors"]), "[]");
    // More than 10 characters of JSON means a list longer than an empty or near-empty one.
    EXPECT_EQ(WriteJson(diag["registeredPlugins"]).size() > 10, true);
}

// A call made before Initialize still gets its callback, with success false. After readiness, an
// unknown function or a thrown error also reports false. A function without a return value gives
// "null" with success true.
TEST_F(EditorPageTest, ScriptsThatThrowOrComeTooEarlyFail)
{
    TEditorHost &early = NewHost(kEditorHostEvent);
    bool ok = true;
    QString result;
    bool called = false;
    early.ExecJS("GetEditorHtml()", [&](const QString &r, bool s) {
        called = true;
        result = r;
        ok = s;
    });
    ASSERT_TRUE(WaitFor([&] { return called; }));
    EXPECT_FALSE(ok);

    TEditorHost &host = OpenEditor(kEditorHostEvent);
    bool success = true;
    Js(host, "UnknownFunction()", &success);
    EXPECT_FALSE(success);
    Js(host, "(function(){ throw new Error('non'); })()", &success);
    EXPECT_FALSE(success);
    EXPECT_EQ(Js(host, "IsEditorReady()", &success), "true");
    EXPECT_TRUE(success);
    EXPECT_EQ(Js(host, "SetEditorHtml(\"<p>x</p>\")", &success), "null"); // no value
    EXPECT_TRUE(success);
    // Calls without a callback are fine, and later ones still answer.
    host.ExecJS("SetEditorHtml(\"<p>y</p>\")");
    EXPECT_EQ(JsonUnquote(Js(host, "GetEditorHtml()")), "<p>y</p>");
}

// The PNG used three times and the GIF used once become two parts, named in order of first use:
// the PNG as img0001@tolvi and the GIF as img0002@tolvi. Every src is rewritten to its cid,
// leaving 3 and 1 references and no Base64.
TEST_F(EditorPageTest, PreparedBodyCarriesEachImageOnceByContentId)
{
    TEditorHost &host = OpenEditor(kEditorHostCompose);
    const QString png = QStringLiteral("data:image/png;base64,") + kPng;
    const QString gif = QStringLiteral("data:image/gif;base64,") + kGif;
    const QString body = QStringLiteral("<p style=\"text-align: center;\">Logo <img src=\"%1\"></p>"
                                        "<p>Encore <img src=\"%1\"> et <img src=\"%2\"></p>"
                                        "<p>Puis <img src=\"%1\" style=\"width: 10px\"></p>")
                             .arg(png, gif);
    Js(host, JsCall("SetEditorHtml", {JsonQuote(body)}));

    int calls = 0;
    const TPreparedHtml prepared = Prepare(host, &calls);
    ASSERT_TRUE(prepared.Ok);
    ASSERT_EQ(prepared.Images.size(), 2);
    EXPECT_EQ(prepared.Images[0].ContentId, "img0001@tolvi");
    EXPECT_EQ(prepared.Images[0].MimeType, "image/png");
    EXPECT_EQ(prepared.Images[0].Data, QByteArray::fromBase64(kPng));
    EXPECT_EQ(prepared.Images[1].ContentId, "img0002@tolvi");
    EXPECT_EQ(prepared.Images[1].MimeType, "image/gif");
    EXPECT_EQ(prepared.Images[1].Data, QByteArray::fromBase64(kGif));
    // Line breaks are removed so that the counts below also match text that the prepared HTML
    // splits over lines.
    const QString html = QString(prepared.Html).remove("\r\n");
    EXPECT_EQ(html.count("src=\"cid:img0001@tolvi\""), 3) << html.toStdString();
    EXPECT_EQ(html.count("src=\"cid:img0002@tolvi\""), 1);
    EXPECT_FALSE(html.contains("base64"));
    // Paragraph margins, the centred table and the inline images are there.
    EXPECT_TRUE(html.contains("<table align=\"center\"")) << html.toStdString();
    EXPECT_EQ(html.count("<p align=\"center\""), 1);
    // One per paragraph of the three-paragraph body.
    EXPECT_EQ(html.count("margin: 0px;"), 3);
    // The three images without a style of their own get the inline style; the one with a width
    // keeps only its width.
    EXPECT_EQ(html.count("<img style=\"display: inline; vertical-align: middle; border: 0;\""), 3);
    EXPECT_EQ(html.count("<img style=\"width: 10px;\""), 1);
    // The editor's own content is untouched.
    EXPECT_EQ(JsonUnquote(Js(host, "GetEditorHtml()")).count("base64"), 4);
    // Still one call after Prepare's extra wait, so the callback was not repeated.
    EXPECT_EQ(calls, 1);

    // The editor itself hands every data image out in Base64; a data address
    // in another form, as another source could give it, is left as it is.
    const QString svg = QStringLiteral("data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg'/%3E");
    // ed.getContent is swapped for a while to feed PrepareHtmlForSend HTML the editor would not
    // give, and finally puts it back even on an exception. The non-Base64 SVG address stays as
    // written. The GIF, the only Base64 image here, becomes img0001 and is the single image part.
    const QString page = JsonUnquote(Js(
        host, QStringLiteral("(function(){var ed=hugerte.activeEditor, get=ed.getContent;"
                             "ed.getContent=function(){return %1;};"
                             "try{return PrepareHtmlForSend();}finally{ed.getContent=get;}})()")
                  .arg(JsonQuote("<p><img src=\"" + svg + "\"><img src=\"" + gif + "\"></p>"))));
    const TJson answer = ParseJson(page.toUtf8());
    EXPECT_TRUE(JsonStr(answer, "html", "").contains("src=\"" + svg + "\"")) << page.toStdString();
    EXPECT_TRUE(JsonStr(answer, "html", "").contains("src=\"cid:img0001@tolvi\"")) << page.toStdString();
    EXPECT_EQ(answer["images"].size(), 1u);
}

// A never-initialised host still answers exactly once, with Ok false and empty HTML. An empty
// ready editor answers with Ok true and "", so the caller can tell an unreadable editor from an
// empty one.
TEST_F(EditorPageTest, AnUnreadableEditorIsReportedNotSentEmpty)
{
    TEditorHost &never = NewHost(kEditorHostCompose); // never initialised
    int calls = 0;
    TPreparedHtml prepared = Prepare(never, &calls);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(prepared.Ok);
    EXPECT_TRUE(prepared.Html.isEmpty());

    TEditorHost &host = OpenEditor(kEditorHostCompose);
    Js(host, "SetEditorHtml(\"\")");
    prepared = Prepare(host, &calls);
    EXPECT_TRUE(prepared.Ok); // an empty editor still sends
    EXPECT_EQ(prepared.Html, "");
    EXPECT_EQ(calls, 1);
}

TEST_F(EditorPageTest, PastedPlainTextKeepsItsBreaksAndShowsMarkupAsText)
{
    TEditorHost &host = OpenEditor(kEditorHostCompose);
    // Puts the caret at the end of "Avant" and dispatches a cancelable paste that carries only
    // plain text.
    const auto paste = [&](const QString &text) {
        Js(host, JsCall("SetEditorHtml", {JsonQuote("<p>Avant</p>")}));
        Js(host, "(function(){var ed=hugerte.activeEditor; ed.focus(); ed.selection.select(ed.getBody(), true);"
                  "ed.selection.collapse(false);"
                  "var dt=new DataTransfer(); dt.setData('text/plain', " + JsonQuote(text) + ");"
                  "var ev=new ClipboardEvent('paste',{clipboardData:dt,bubbles:true,cancelable:true});"
                  "ed.getBody().dispatchEvent(ev); return ev.defaultPrevented;})()");
        return JsonUnquote(Js(host, "GetEditorHtml()"));
    };
    const QString html = paste("a<b>\nc");
    EXPECT_EQ(html.count("<br>"), 1) << html.toStdString();
    EXPECT_TRUE(html.contains("a&lt;b&gt;<br>c")) << html.toStdString();
    EXPECT_FALSE(html.contains("<b>"));
    // CR LF, the lone CR and each of the two LF make one break each: 4 in all.
    EXPECT_EQ(paste("1\r\n2\r3\n\n4").count("<br>"), 4);
}

// The layout codes are: SIG for the signature block, otherwise the element name, with * when it
// holds QUOTE_MARKER and 0 when its text is blank. The block always comes with an empty paragraph
// on each side. With beforeMarker, it goes above the marker's paragraph, even when the marker is
// wrapped in inline tags. Without a marker, or without beforeMarker, it goes at the end.
TEST_F(EditorPageTest, SignatureBlockGoesAboveTheQuoteOrAtTheEnd)
{
    TEditorHost &host = OpenEditor(kEditorHostCompose);
    // Element names of the body's children, the signature block shown as "SIG".
    const auto layout = [&] {
        return JsonUnquote(Js(host, "Array.prototype.map.call(hugerte.activeEditor.getBody().children, function(e){"
                                     "return e.hasAttribute('data-tolvi-signature') ? 'SIG' :"
                                     " e.nodeName + (e.textContent.indexOf(QUOTE_MARKER) >= 0 ? '*' : '')"
                                     " + (e.textContent.trim() === '' ? '0' : '');}).join(' ')"));
    };
    const QString marker = QStringLiteral("-------- Message d'origine --------");
    const auto insert = [&](const QString &body, bool separator, bool beforeMarker) {
        Js(host, JsCall("SetEditorHtml", {JsonQuote(body)}));
        EXPECT_EQ(Js(host, JsCall("InsertSignatureBlockAt", {JsonQuote("<p>Jean Dupont</p><p>Tolvi</p>"),
                                                               JsBool(separator), JsBool(beforeMarker)})),
                  "true");
        return layout();
    };
    const QString quoted = "<p>Bonjour</p><p>" + marker + "</p><blockquote><p>Ancien</p></blockquote>";
    const QString quotedInline = "<p>Bonjour</p><p><span><strong>" + marker + "</strong></span></p><p>Ancien</p>";

    EXPECT_EQ(insert("<p>Bonjour</p>", true, true), "P P0 SIG P0");
    EXPECT_EQ(insert(quoted, true, true), "P P0 SIG P0 P* BLOCKQUOTE");
    EXPECT_EQ(insert(quotedInline, false, true), "P P0 SIG P0 P* P");
    EXPECT_EQ(insert(quoted, true, false), "P P* BLOCKQUOTE P0 SIG P0");
    EXPECT_EQ(JsonUnquote(Js(host, "FindQuoteMarkerNode()")), "{\"found\":true}");

    // The separator paragraph comes first in the block only when asked for.
    insert(quoted, true, true);
    // With the separator, the block opens with a "-- " paragraph (two dashes and a space).
    EXPECT_EQ(JsonUnquote(Js(host, "hugerte.activeEditor.getBody().querySelector('[data-tolvi-signature]').innerHTML")),
              "<p>-- </p><p>Jean Dupont</p><p>Tolvi</p>");
    insert(quoted, false, true);
    EXPECT_EQ(JsonUnquote(Js(host, "hugerte.activeEditor.getBody().querySelector('[data-tolvi-signature]').innerHTML")),
              "<p>Jean Dupont</p><p>Tolvi</p>");

    EXPECT_EQ(Js(host, "HasSignatureBlock()"), "true");
    EXPECT_EQ(Js(host, "RemoveSignatureBlock()"), "true");
    // Removal takes out only the block, so the empty paragraphs that surrounded it remain.
    EXPECT_EQ(layout(), "P P0 P0 P* BLOCKQUOTE"); // the empty paragraphs stay
    EXPECT_EQ(Js(host, "HasSignatureBlock()"), "false");
    EXPECT_EQ(Js(host, "RemoveSignatureBlock()"), "false");
    Js(host, JsCall("SetEditorHtml", {JsonQuote("<p>Rien</p>")}));
    EXPECT_EQ(JsonUnquote(Js(host, "FindQuoteMarkerNode()")), "{\"found\":false}");
}

// The page claims the drop and posts one tolviDropFile message per file, with its kind, name and
// an id starting with "drop". The image is not inserted by itself. Each id can be claimed once:
// GetDroppedFileData or InsertDroppedImage uses it up, and later calls give null or false.
TEST_F(EditorPageTest, ADroppedFileIsAnnouncedAndClaimedOnce)
{
    TEditorHost &host = OpenEditor(kEditorHostCompose);
    QStringList messages;
    host.SetOnWebMessage([&](const QString &m) { messages << m; });
    Js(host, JsCall("SetEditorHtml", {JsonQuote("<p>Texte</p>")}));
    EXPECT_EQ(Js(host, DropScript(kPng)), "true");
    ASSERT_TRUE(WaitFor([&] { return messages.size() == 2; })) << messages.join('\n').toStdString();

    QString imageId, otherId;
    for (const QString &m : messages) {
        const TJson j = ParseJson(m.toUtf8());
        EXPECT_EQ(JsonStr(j, "type", ""), "tolviDropFile");
        const QString kind = JsonStr(j, "kind", "");
        if (kind == "image") {
            EXPECT_EQ(JsonStr(j, "name", ""), "photo.PNG");
            imageId = JsonStr(j, "id", "");
        } else {
            EXPECT_EQ(kind, "other");
            EXPECT_EQ(JsonStr(j, "name", ""), "notes.txt");
            otherId = JsonStr(j, "id", "");
        }
    }
    ASSERT_TRUE(imageId.startsWith("drop")) << imageId.toStdString();
    ASSERT_TRUE(otherId.startsWith("drop"));
    // The editor did not insert the dropped image by itself.
    EXPECT_FALSE(JsonUnquote(Js(host, "GetEditorHtml()")).contains("<img"));

    const TJson data = ParseJson(JsonUnquote(Js(host, JsCall("GetDroppedFileData", {JsonQuote(otherId)}))).toUtf8());
    EXPECT_EQ(JsonStr(data, "name", ""), "notes.txt");
    EXPECT_EQ(JsonStr(data, "mimeType", ""), "text/plain");
    EXPECT_EQ(JsonStr(data, "dataUrl", ""), "data:text/plain;base64," + QString::fromLatin1(QByteArray("Bonjour\n").toBase64()));
    EXPECT_EQ(Js(host, JsCall("GetDroppedFileData", {JsonQuote(otherId)})), "null");
    // otherId was already claimed by the read above, so insertion refuses it.
    EXPECT_EQ(Js(host, JsCall("InsertDroppedImage", {JsonQuote(otherId)})), "false");

    EXPECT_EQ(Js(host, JsCall("InsertDroppedImage", {JsonQuote(imageId)})), "true");
    EXPECT_EQ(Js(host, JsCall("InsertDroppedImage", {JsonQuote(imageId)})), "false");
    EXPECT_EQ(Js(host, JsCall("GetDroppedFileData", {JsonQuote(imageId)})), "null");
    EXPECT_TRUE(JsonUnquote(Js(host, "GetEditorHtml()")).contains(QStringLiteral("<img src=\"data:image/png;base64,") + kPng));

    // A discarded file is gone too; unknown ids are harmless.
    messages.clear();
    Js(host, DropScript(kPng));
    ASSERT_TRUE(WaitFor([&] { return messages.size() == 2; }));
    // The first message may be either file; discarding either one shows the rule.
    const QString again = JsonStr(ParseJson(messages[0].toUtf8()), "id", "");
    Js(host, JsCall("DiscardDroppedFile", {JsonQuote(again)}));
    EXPECT_EQ(Js(host, JsCall("GetDroppedFileData", {JsonQuote(again)})), "null");
    // Names of built-in object properties are treated as unknown ids rather than found as entries.
    EXPECT_EQ(Js(host, JsCall("InsertDroppedImage", {JsonQuote("__proto__")})), "false");
    EXPECT_EQ(Js(host, JsCall("GetDroppedFileData", {JsonQuote("toString")})), "null");
}

// Each host has its own folder named TolviEditor_* directly in the profile's temporary folder,
// holding the 19 extracted files. Each page knows whether it serves compose, and only compose has
// the attach button. Closing one host deletes its folder alone, and the other editor keeps
// answering.
TEST_F(EditorPageTest, TwoEditorsAtOnceEachWithItsFolderGoneAfterward)
{
    TEditorHost &compose = OpenEditor(kEditorHostCompose);
    TEditorHost &signatures = OpenEditor(kEditorHostSignatures);
    const QString composeDir = compose.TempDir();
    const QString signaturesDir = signatures.TempDir();
    EXPECT_NE(composeDir, signaturesDir);
    for (const QString &dir : {composeDir, signaturesDir}) {
        EXPECT_TRUE(QFileInfo(dir).fileName().startsWith("TolviEditor_")) << dir.toStdString();
        EXPECT_EQ(QFileInfo(dir).absolutePath(), QFileInfo(EnsureProfileTempDir()).absoluteFilePath());
        QStringList files;
        // Paths are made relative to the folder so they can be compared with names such as
        // "hugerte/LICENSE.TXT".
        for (QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            files << QDir(dir).relativeFilePath(it.next());
        EXPECT_EQ(files.size(), 19) << files.join(' ').toStdString();
        EXPECT_TRUE(files.contains("hugerte/LICENSE.TXT"));
        EXPECT_TRUE(files.contains("hugerte/langs/fr_FR.js"));
    }
    // Each page knows which kind of window it serves; the attach button and
    // the French toolbar.
    EXPECT_EQ(Js(compose, "TOLVI_IS_COMPOSE"), "true");
    EXPECT_EQ(Js(signatures, "TOLVI_IS_COMPOSE"), "false");
    const QString attach = "!!hugerte.activeEditor.ui.registry.getAll().buttons.tolviattach"
                           " && /tolviattach/.test(hugerte.activeEditor.options.get('toolbar'))";
    EXPECT_EQ(Js(compose, attach), "true");
    EXPECT_EQ(Js(signatures, attach), "false");
    EXPECT_EQ(Js(signatures, "!!document.querySelector('[aria-label=\"Gras\"]')"), "true");
    // Different content in each.
    Js(compose, JsCall("SetEditorHtml", {JsonQuote("<p>Message</p>")}));
    Js(signatures, JsCall("SetEditorHtml", {JsonQuote("<p>Signature</p>")}));
    EXPECT_EQ(JsonUnquote(Js(compose, "GetEditorHtml()")), "<p>Message</p>");
    EXPECT_EQ(JsonUnquote(Js(signatures, "GetEditorHtml()")), "<p>Signature</p>");
    // A file dropped where nobody listens is announced to no one and not inserted.
    Js(signatures, DropScript(kPng));
    QTest::qWait(300);
    EXPECT_EQ(JsonUnquote(Js(signatures, "GetEditorHtml()")), "<p>Signature</p>");

    CloseEditor(compose);
    EXPECT_FALSE(QFileInfo::exists(composeDir));
    EXPECT_TRUE(QFileInfo::exists(signaturesDir));
    EXPECT_EQ(JsonUnquote(Js(signatures, "GetEditorHtml()")), "<p>Signature</p>");
    CloseEditor(signatures);
    EXPECT_FALSE(QFileInfo::exists(signaturesDir));
}

// The HTTPS fixture answers every request with the PNG. With external content off, neither the
// quoted img nor the CSS background is fetched, and the prepared HTML keeps the remote address.
// With it on, a request arrives.
TEST_F(EditorPageTest, AQuotedRemoteImageIsFetchedOnlyWhenExternalContentIsAllowed)
{
    HttpsFixture web(FixtureOptions{false});
    web.SetDefault([](const TFixtureRequest &) {
        return TFixtureResponse::Text(200, QByteArray::fromBase64(kPng), "image/png");
    });
    const auto quote = [&](const QString &name) {
        return QStringLiteral("<p>Réponse</p><p>-------- Message d'origine --------</p><blockquote>"
                              "<p>Voir l'image <img src=\"%1\"></p>"
                              "<div style=\"background-image: url('%2')\">fond</div></blockquote>")
            .arg(web.Url("/" + name + ".png"), web.Url("/" + name + "-fond.png"));
    };
    // Waits until every image in the editor document reports complete, whether it loaded or not,
    // before anything is checked.
    const auto settled = [&](TEditorHost &host) {
        return WaitFor([&] {
            return Js(host, "(function(){var i=hugerte.activeEditor.getDoc().images;"
                             "for(var k=0;k<i.length;k++) if(!i[k].complete) return false; return true;})()")
                   == "true";
        });
    };

    AppSettings::AllowExternalContent = false;
    TEditorHost &host = OpenEditor(kEditorHostCompose);
    Js(host, JsCall("SetEditorHtml", {JsonQuote(quote("bloquee"))}));
    ASSERT_TRUE(settled(host));
    const TPreparedHtml prepared = Prepare(host);
    EXPECT_TRUE(prepared.Html.contains(web.Url("/bloquee.png"))); // the address itself stays
    QTest::qWait(500);
    EXPECT_TRUE(web.Requests().isEmpty()) << web.Requests().size();

    AppSettings::AllowExternalContent = true;
    Js(host, JsCall("SetEditorHtml", {JsonQuote(quote("permise"))}));
    EXPECT_TRUE(web.WaitForRequests(1));
    // The global setting is put back before the ASSERT below, so a failure cannot leave it on for
    // later tests.
    AppSettings::AllowExternalContent = false;
    ASSERT_FALSE(web.Requests().isEmpty());
    // Either the image or its background may be fetched first; both paths start with "/permise".
    EXPECT_EQ(web.Requests()[0].Path.startsWith("/permise"), true) << web.Requests()[0].Path.toStdString();
}

// Tries another editor page, a file address and an http address. After half a second the text is
// still there, so the page did not leave.
TEST_F(EditorPageTest, ThePageCannotBeNavigatedAway)
{
    TEditorHost &host = OpenEditor(kEditorHostCompose);
    Js(host, JsCall("SetEditorHtml", {JsonQuote("<p>Texte en cours</p>")}));
    for (const QString &away : {QStringLiteral("tolv-editor://signatures/x/editor.html"), QStringLiteral("file:///etc/hosts"),
                                 QStringLiteral("http://127.0.0.1:9/")})
        Js(host, "(function(){ location.href = " + JsonQuote(away) + "; return 1; })()");
    QTest::qWait(500);
    EXPECT_EQ(JsonUnquote(Js(host, "GetEditorHtml()")), "<p>Texte en cours</p>");
}

} // namespace

// Every hostile fixture except srcset is set as the raw body and prepared. Each one must prepare
// with Ok, leave nothing for hostilequote::Leftovers to report, and keep its visible text f.Text.
TEST_F(EditorPageTest, TheEditorKeepsNothingActiveAndTurnsNothingIntoALoad)
{
    // The bodies as they are, without the quoting's own clean-up: a draft,
    // a paste or a signature reaches the editor that way.
    TEditorHost &host = OpenEditor(kEditorHostCompose);
    for (const hostilequote::TFixture &f : hostilequote::Fixtures()) {
        // Remote image sources are the quoting's to block, not the editor's.
        if (QLatin1String(f.Name) == QLatin1String("srcset"))
            continue;
        Js(host, JsCall("SetEditorHtml", {JsonQuote(f.Html)}));
        const TPreparedHtml prepared = Prepare(host);
        ASSERT_TRUE(prepared.Ok) << f.Name;
        EXPECT_EQ(hostilequote::Leftovers(prepared.Html), "") << f.Name;
        EXPECT_TRUE(prepared.Html.contains(f.Text)) << f.Name;
    }
}
