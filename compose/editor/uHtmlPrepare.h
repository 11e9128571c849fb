#pragma once
// The body of an outgoing message as it leaves the editor: the page's
// prepared HTML with its inline images (PrepareHtmlForSend in the editor
// page), then reshaped for mail readers: alignment also as attributes,
// centred paragraphs inside centred tables, images inline without borders,
// and lines broken after about 72 characters where a break is harmless.
//
// The text steps are data in, data out (no widgets, no browser);
// PrepareHtmlForSendAsync ties them to an editor host.

#include "uMimeBuilder.h"

#include <QList>
#include <QString>
#include <functional>

class TEditorHost;

// What PrepareHtmlForSendAsync hands over. Ok is false when the page gave no
// usable result (editor not ready, script failed, unexpected answer): Html is
// then empty and Images too, and the caller must not send or save an empty
// body in place of the user's text. An empty editor gives Ok with an empty Html.
struct TPreparedHtml
{
    bool Ok = false;
    QString Html;
    QList<TInlineImage> Images;
};

using TPrepareHtmlCallback = std::function<void(const TPreparedHtml &AResult)>;

// Ends the message with which senders and savers refuse when Ok is false
// (each puts its own prefix in front).
extern const QString kEditorContentUnreadable;

// Decodes the page's answer to "PrepareHtmlForSend()" (the script's result as
// JSON text: a JSON string holding the JSON object {"html", "images"}).
// Images whose Base64 does not decode keep an empty Data.
TPreparedHtml DecodePreparedHtml(const QString &AResultJson, bool AScriptOk);

// Each character U+0000..U+001F, U+0085, U+2028 and U+2029 becomes a space.
QString ReplaceLineBreakCharacters(const QString &AHtml);
// A paragraph aligned left, center or right by its style also gets the align
// attribute, written first; the style stays.
QString ConvertParagraphAlignStyle(const QString &AHtml);
// Images without a style attribute get "display: inline; vertical-align:
// middle; border: 0;" as their first attribute.
QString AddInlineImageStyle(const QString &AHtml);
// Every paragraph with align="center" is wrapped in a centred one-cell table.
QString WrapCenteredParagraphs(const QString &AHtml);
// Inserts CR LF after a character that brings the line to 72 characters or
// more when it ends a tag, or is a space or ";" between a tag's attributes.
// Text between tags and quoted attribute values are never broken.
QString WrapHtmlLines(const QString &AHtml);

// The four reshaping steps above, in order, after ReplaceLineBreakCharacters.
QString ShapeHtmlForSending(const QString &APageHtml);

// Asks the editor page for its prepared content and calls ACallback once, later,
// on the user-interface thread, with the shaped HTML and the decoded images
// (or Ok false). Nothing is called when the host is destroyed first.
void PrepareHtmlForSendAsync(TEditorHost &AHost, TPrepareHtmlCallback ACallback);
