#pragma once
// Small stateless helpers used all over the program: tolerant JSON accessors,
// the JSON writer, display formatting, file names, the per-profile working
// folders, and the HTML helpers (sanitising, remote images, HTML <-> text).

#include "uException.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

using TJson = nlohmann::ordered_json;

TOLV_DECLARE_EXCEPTION(EConvertError, Exception);
TOLV_DECLARE_EXCEPTION(EInvalidCast, Exception);

// ---- JSON reading --------------------------------------------------------

// Parses UTF-8 JSON text; a discarded value (is_discarded()) when it is not JSON.
TJson ParseJson(const QByteArray &utf8);
// A JSON string's UTF-8 text as a QString.
QString JsonText(const std::string &utf8);

// Path accessors. The path is member names joined by "." with "[n]" for an
// array element ("value[0].id"); an empty path is the value itself. A missing
// value or one of another kind gives the default; they never raise.
//   JsonStr: strings as is, numbers as written, true/false as "true"/"false",
//            null as the empty string.
//   JsonInt: whole 32-bit integers, from a number or a string.
//   JsonBool: true/false, numbers (0 is false), strings "true"/"false" in any
//            case or holding a number.
QString JsonStr(const TJson *value, const QString &path, const QString &def);
int JsonInt(const TJson *value, const QString &path, int def);
bool JsonBool(const TJson *value, const QString &path, bool def);
inline QString JsonStr(const TJson &value, const QString &path, const QString &def) { return JsonStr(&value, path, def); }
inline int JsonInt(const TJson &value, const QString &path, int def) { return JsonInt(&value, path, def); }
inline bool JsonBool(const TJson &value, const QString &path, bool def) { return JsonBool(&value, path, def); }

// The member of that exact name of an object; nullptr when the value is not
// an object or has no such member.
const TJson *JsonMember(const TJson &object, const char *name);

// One member looked up by its exact name, dots included ("@odata.nextLink").
// JsonPairStr: the member's text when it is a JSON string, else the default.
// JsonPairInt: the member's value when it is a JSON number, else the default;
// a number that is not a whole 32-bit integer raises EConvertError.
QString JsonPairStr(const TJson *object, const QString &name, const QString &def);
int JsonPairInt(const TJson *object, const QString &name, int def);
inline QString JsonPairStr(const TJson &object, const QString &name, const QString &def) { return JsonPairStr(&object, name, def); }
inline int JsonPairInt(const TJson &object, const QString &name, int def) { return JsonPairInt(&object, name, def); }

// ---- JSON writing --------------------------------------------------------

// Compact JSON text in pure ASCII: every character below 32 or above 127 is
// written as \uXXXX (upper-case hex, surrogate pairs as two escapes); '"' and
// '\' are escaped with a backslash; '/' is not escaped.
QByteArray WriteJson(const TJson &value);
// One string as a JSON string literal, escaped as WriteJson does. With
// shortControls, backspace, tab, LF, form feed and CR are written \b \t \n \f \r.
QString JsonQuote(const QString &text, bool shortControls = false);

// ---- Display -------------------------------------------------------------

// An ISO 8601 date-time ("2024-03-05T13:07:09.1234567Z", an offset, or no zone
// meaning UTC) in local time as "dd/MM/yyyy - hh:mm:ss"; other text unchanged.
QString FormatIsoDateTime(const QString &text);
// "Name <address>", or the address, or the name, or "(inconnu)".
QString FormatNameAndAddress(const QString &name, const QString &address);
// Addresses of a Graph recipient array joined by "; ". Raises EInvalidCast for
// an element that is not an object.
QString RecipientsToText(const TJson *recipients);

// ---- Files ---------------------------------------------------------------

// Longest name SafeFileName returns, in UTF-8 bytes: below the 255-byte limit
// of Linux file systems, with room for an extension or counter added by callers.
constexpr int kSafeFileNameMaxBytes = 240;

// A text usable as a file name: control characters and direction marks
// dropped, the nine characters Windows refuses in file names (and "/") replaced by
// "_", trailing dots and spaces removed, "message" when nothing is left; cut
// (keeping a short extension) to kSafeFileNameMaxBytes.
QString SafeFileName(const QString &text);
// ".png", ".jpg", ".gif", ".bmp", ".webp" for the image types, else ".bin".
QString ImageExtensionForMime(const QString &mimeType);
// The current profile's "Temp" and "Drafts" folders, created when missing.
QString EnsureProfileTempDir();
QString EnsureDraftsDir();

// ---- HTML ----------------------------------------------------------------

extern const QString kDefaultFontStyle;
extern const QString kTransparentPixel;
extern const QString kPrintHeaderId;

// Removes script elements, on* event-handler attributes and http-equiv meta tags.
QString SanitizeHtml(const QString &html);
// Removes meta tags that carry "http-equiv".
QString StripMetaHttpEquiv(const QString &html);
// Replaces by one space every opening and closing tag of the elements that
// submit, embed or load another document (form, input, iframe, frame,
// frameset, object, embed, applet, param) and of base and meta, wherever
// they stand; what the elements held stays. Quoted mail runs it before
// SanitizeHtml, which then also sees what the removed tags held.
QString StripActiveElements(const QString &html);
// Points remote (http/https) image sources and CSS url() values at a
// transparent pixel, and drops <base> tags that would make relative
// references remote.
QString BlockRemoteImages(const QString &html);
// Replaces "cid:" references by data URIs built from Graph file attachments
// ("contentId", "contentBytes", "contentType"). Raises EInvalidCast for an
// element that is not an object.
QString InlineCidImages(const QString &html, const TJson *attachments);
// Puts the snippet inside the page's head, making one when needed.
QString InjectIntoHtmlHead(const QString &html, const QString &snippet);
QString AddDefaultFontStyle(const QString &html);
// Plain text of an HTML page: line breaks for <br>, </p>, </div>; tags, style
// sheets and scripts removed; character references decoded.
QString HtmlToText(const QString &html);
// HTML without line breaks between tags; other line breaks become spaces.
QString CollapseHtmlWhitespace(const QString &html);
QString HtmlEscape(const QString &text);
QString TextToHtml(const QString &text);
// Scripts run in the page before and after printing to add or remove the
// header block with the message's subject, date, sender and recipients.
QString PrintHeaderScript(const QString &from, const QString &to, const QString &cc,
                          const QString &subject, const QString &date);
QString RemovePrintHeaderScript();
