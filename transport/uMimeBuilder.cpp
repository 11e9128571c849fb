/*
 * Builds the bytes of an outgoing message from a composed HTML body: header fields first, then
 * nested multiparts written in one pass into a single byte array. multipart/mixed is present only
 * when there are attachments and wraps multipart/related, which is present only when there are
 * inline images and wraps multipart/alternative, which holds a plain-text version derived from the
 * HTML and then the HTML itself. Boundaries and any new Message-ID come from fresh GUIDs on each
 * call. The address, header-word and file-name helpers are what keep every header value on one
 * line and in ASCII.
 */
#include "uMimeBuilder.h"
#include "uHtmlEntities.h"
#include "uSmtpMime.h"
#include "uTextDecode.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <QUuid>

namespace {

// Indexed by dayOfWeek() - 1, because Qt numbers the days from 1 for Monday to 7 for Sunday.
const char *const kDayNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char *const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Appended as a C string, so exactly the two bytes CR and LF are added each time.
const char kCrLf[] = "\r\n";

// Code points 0 to 126 count as text that needs no encoding; 127 and above do not.
bool IsAsciiText(const QString &AText)
{
    for (QChar c : AText)
        if (c.unicode() > 126)
            return false;
    return true;
}

// Id128 gives 32 hexadecimal digits without braces or hyphens, so the result can go into
// boundaries and ids unchanged.
QString GuidHex()
{
    return QUuid::createUuid().toString(QUuid::Id128).toUpper();
}

// Entries of an address list, split at "," or ";" outside quotes, angle
// brackets and comments.
QStringList SplitAddressList(const QString &AList)
{
    // Example: "\"Doe, J\" <j@x>; k@y" gives "\"Doe, J\" <j@x>" and " k@y". Inside quotes a
    // backslash carries the next character along, so an escaped quote does not end the quoted
    // text. A stray ">" with no open "<" is ignored. Empty entries are kept, and the caller drops
    // them.
    QStringList out;
    QString cur;
    bool quoted = false;
    int angle = 0, comment = 0;
    for (qsizetype i = 0; i < AList.size(); ++i) {
        const QChar c = AList[i];
        if (quoted) {
            cur += c;
            if (c == QLatin1Char('\\') && i + 1 < AList.size())
                cur += AList[++i];
            else if (c == QLatin1Char('"'))
                quoted = false;
            continue;
        }
        if (c == QLatin1Char('"'))
            quoted = true;
        else if (c == QLatin1Char('<'))
            ++angle;
        else if (c == QLatin1Char('>') && angle > 0)
            --angle;
        else if (c == QLatin1Char('('))
            ++comment;
        else if (c == QLatin1Char(')') && comment > 0)
            --comment;
        else if ((c == QLatin1Char(',') || c == QLatin1Char(';')) && angle == 0 && comment == 0) {
            out << cur;
            cur.clear();
            continue;
        }
        cur += c;
    }
    out << cur;
    return out;
}

// A backslash takes the following character literally, except one just before the closing quote.
// For example, "\"A \\\"B\\\"\"" gives A "B".
QString UnquoteName(QString AName)
{
    AName = AName.trimmed();
    if (AName.size() >= 2 && AName.startsWith(QLatin1Char('"')) && AName.endsWith(QLatin1Char('"'))) {
        QString inner;
        for (qsizetype i = 1; i + 1 < AName.size(); ++i) {
            if (AName[i] == QLatin1Char('\\') && i + 2 < AName.size())
                ++i;
            inner += AName[i];
        }
        return inner.trimmed();
    }
    return AName;
}

// The last "<" and ">" are used, so a "<" inside the display name does not cut the address. An
// entry without an address in brackets goes out trimmed but otherwise as typed.
QString FormatOneAddress(const QString &AEntry)
{
    const QString entry = AEntry.trimmed();
    const qsizetype lt = entry.lastIndexOf(QLatin1Char('<'));
    const qsizetype gt = entry.lastIndexOf(QLatin1Char('>'));
    if (lt < 0 || gt < lt)
        return entry;
    const QString address = entry.mid(lt + 1, gt - lt - 1).trimmed();
    const QString name = UnquoteName(entry.left(lt));
    if (name.isEmpty())
        return QLatin1Char('<') + address + QLatin1Char('>');
    QString shown;
    if (!IsAsciiText(name)) {
        shown = EncodeHeaderWord(name);
    } else {
        // Only atext characters and spaces pass, so "J. Doe" or "Dupont, Jean" comes out in
        // quotes, with backslashes and quotes escaped first.
        static const QRegularExpression plainPhrase(QStringLiteral("^[A-Za-z0-9!#$%&'*+/=?^_`{|}~ -]+$"));
        if (plainPhrase.match(name).hasMatch()) {
            shown = name;
        } else {
            QString escaped = name;
            escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
            escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
            shown = QLatin1Char('"') + escaped + QLatin1Char('"');
        }
    }
    return shown + QLatin1String(" <") + address + QLatin1Char('>');
}

// A file name parameter: a plain quoted value when it is printable ASCII
// without backslash or double quote (either would end or bend the quoted
// value), else the RFC 2231 form "name*=UTF-8''..." (AName is the parameter
// name).
QString FileNameParameter(const QString &AName, const QString &AFileName)
{
    // Example: "résumé.pdf" becomes filename*=UTF-8''r%C3%A9sum%C3%A9.pdf, while "a b.pdf" stays
    // filename="a b.pdf".
    bool plain = true;
    for (QChar c : AFileName)
        if (c.unicode() < 32 || c.unicode() > 126 || c == QLatin1Char('\\') || c == QLatin1Char('"'))
            plain = false;
    if (plain)
        return AName + QLatin1String("=\"") + AFileName + QLatin1Char('"');
    const QByteArray utf8 = AFileName.toUtf8();
    QString out = AName + QLatin1String("*=UTF-8''");
    for (char ch : utf8) {
        const unsigned char b = static_cast<unsigned char>(ch);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
            strchr("!#$&+-.^_`|~", b))
            out += QLatin1Char(char(b));
        else
            out += QStringLiteral("%%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

// A value written after "Content-Type: " and the like: one line, and a
// media type that is never empty.
QString HeaderToken(const QString &AValue, const char *ADefault)
{
    // With a null ADefault, an empty value stays empty; the Content-ID uses this.
    const QString v = StripLineBreaks(AValue).trimmed();
    return v.isEmpty() && ADefault ? QString::fromLatin1(ADefault) : v;
}

} // namespace

QString FormatRfc5322Date(const QDateTime &ADateTime)
{
    // The time is converted to UTC first, which is what makes the fixed "+0000" true.
    const QDateTime t = ADateTime.toUTC();
    const QDate d = t.date();
    const QTime tm = t.time();
    return QString::asprintf("%s, %.2d %s %.4d %.2d:%.2d:%.2d +0000", kDayNames[d.dayOfWeek() - 1], d.day(),
                             kMonthNames[d.month() - 1], d.year(), tm.hour(), tm.minute(), tm.second());
}

QString StripLineBreaks(const QString &AText)
{
    QString out = AText;
    out.remove(QLatin1Char('\r'));
    out.remove(QLatin1Char('\n'));
    return out;
}

QString EncodeHeaderWord(const QString &AText)
{
    // The whole text goes into one Base64 word of its UTF-8 bytes. For example, "é" becomes
    // "=?UTF-8?B?w6k=?=".
    if (IsAsciiText(AText))
        return AText;
    return QLatin1String("=?UTF-8?B?") + QString::fromLatin1(AText.toUtf8().toBase64()) + QLatin1String("?=");
}

QString NewMimeBoundary(const QString &AKind)
{
    return QLatin1String("----=_") + AKind + QLatin1Char('_') + GuidHex();
}

QString NewMessageId(const QString &AFrom)
{
    const QString from = StripLineBreaks(AFrom);
    const qsizetype at = from.indexOf(QLatin1Char('@'));
    QString domain = at >= 0 ? from.mid(at + 1) : QString();
    // The domain goes between "@" and ">": nothing that would end the id.
    domain.remove(QLatin1Char('>'));
    domain.remove(QLatin1Char('<'));
    domain = domain.trimmed();
    if (domain.isEmpty())
        domain = QStringLiteral("tolvane.local");
    return QLatin1String("<{") + GuidHex() + QLatin1String("}@") + domain + QLatin1Char('>');
}

// The order matters. Style and script blocks go before the tag removal, or their contents would
// stay as text. Line breaks are set before the tags are stripped. Entities are decoded last, so
// that "&lt;b&gt;" shows as "<b>" instead of being removed as a tag.
QString HtmlToPlainText(const QString &AHtml)
{
    static const QRegularExpression style(QStringLiteral("<style[^>]*>.*?</style>"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression script(QStringLiteral("<script[^>]*>.*?</script>"),
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression br(QStringLiteral("<br\\s*/?>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression endP(QStringLiteral("</p>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    QString s = AHtml;
    s.replace(style, QStringLiteral(" "));
    s.replace(script, QStringLiteral(" "));
    s.replace(br, QStringLiteral("\r\n"));
    s.replace(endP, QStringLiteral("\r\n\r\n"));
    s.remove(tag);
    // Every character reference the text holds (&nbsp;, &eacute;, &#233;...),
    // so that the plain version never shows one as written.
    return TrimControls(DecodeHtmlEntities(s));
}

QString EncodeBase64Lines(const QByteArray &AData)
{
    // The reserve allows two bytes per line break. For example, 100 input bytes give 136
    // characters: one line of 76 and one of 60, joined by a single CR LF. Empty data gives an
    // empty string.
    const QByteArray b64 = AData.toBase64();
    QByteArray out;
    out.reserve(b64.size() + b64.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < b64.size(); i += 76) {
        if (i > 0)
            out += kCrLf;
        out += b64.mid(i, 76);
    }
    return QString::fromLatin1(out);
}

QString EncodeFileNameParameter(const QString &AName, const QString &AFileName)
{
    return FileNameParameter(AName, AFileName);
}

QString FormatAddressListHeader(const QString &AList)
{
    QStringList out;
    // Line breaks are removed before splitting, so no entry can start a header line of its own.
    // Empty entries are skipped, so "a@x; ; B <b@y>" becomes "a@x, B <b@y>".
    for (const QString &entry : SplitAddressList(StripLineBreaks(AList))) {
        if (entry.trimmed().isEmpty())
            continue;
        out << FormatOneAddress(entry);
    }
    return out.join(QLatin1String(", "));
}

QByteArray BuildMimeMessage(const QString &AFrom, const QString &ATo, const QString &ACc,
                            const QString &ASubject, const QString &AHtmlBody,
                            const QList<TInlineImage> &AInlineImages,
                            const QList<TMimeAttachment> &AAttachments, bool AReadReceipt,
                            bool AHighImportance, const QString &ABcc, const QString &AMessageId)
{
    // All three boundaries are made on every call; each is written only if its multipart level
    // exists.
    const QString mixed = NewMimeBoundary(QStringLiteral("Mixed"));
    const QString related = NewMimeBoundary(QStringLiteral("Related"));
    const QString alt = NewMimeBoundary(QStringLiteral("Alt"));
    const QString from = StripLineBreaks(AFrom);

    QByteArray s;
    auto line = [&s](const QString &AText) {
        s += AText.toUtf8();
        s += kCrLf;
    };
    auto quoted = [](const QString &AText) { return QLatin1Char('"') + AText + QLatin1Char('"'); };

    line(QStringLiteral("MIME-Version: 1.0"));
    line(QLatin1String("Date: ") + FormatRfc5322Date(QDateTime::currentDateTimeUtc()));
    line(QLatin1String("From: ") + from);
    line(QLatin1String("To: ") + FormatAddressListHeader(ATo));
    if (!ACc.trimmed().isEmpty())
        line(QLatin1String("Cc: ") + FormatAddressListHeader(ACc));
    if (!ABcc.trimmed().isEmpty())
        line(QLatin1String("Bcc: ") + FormatAddressListHeader(ABcc));
    line(QLatin1String("Subject: ") + EncodeHeaderWord(StripLineBreaks(ASubject)));
    // A Message-ID passed in is reused, so another attempt at the same message keeps its id.
    const QString messageId = StripLineBreaks(AMessageId).trimmed();
    line(QLatin1String("Message-ID: ") + (messageId.isEmpty() ? NewMessageId(AFrom) : messageId));
    if (AReadReceipt)
        line(QLatin1String("Disposition-Notification-To: ") + from);
    if (AHighImportance) {
        line(QStringLiteral("Importance: high"));
        line(QStringLiteral("X-Priority: 1 (Highest)"));
    }

    // Each level that is opened writes its Content-Type, a blank line and its first delimiter. The
    // blank line after the outermost Content-Type therefore ends the message header, and the next
    // Content-Type becomes the header of the inner part.
    if (!AAttachments.isEmpty()) {
        line(QLatin1String("Content-Type: multipart/mixed; boundary=") + quoted(mixed));
        line(QString());
        line(QLatin1String("--") + mixed);
    }
    if (!AInlineImages.isEmpty()) {
        line(QLatin1String("Content-Type: multipart/related; boundary=") + quoted(related));
        line(QString());
        line(QLatin1String("--") + related);
    }

    line(QLatin1String("Content-Type: multipart/alternative; boundary=") + quoted(alt));
    line(QString());
    line(QLatin1String("--") + alt);
    line(QStringLiteral("Content-Type: text/plain; charset=\"utf-8\""));
    line(QStringLiteral("Content-Transfer-Encoding: base64"));
    line(QString());
    // Plain text comes before HTML because, in multipart/alternative, the last part is the one
    // preferred. Both parts are Base64, so long lines and non-ASCII text travel unchanged.
    line(EncodeBase64Lines(HtmlToPlainText(AHtmlBody).toUtf8()));
    line(QString());
    line(QLatin1String("--") + alt);
    line(QStringLiteral("Content-Type: text/html; charset=\"utf-8\""));
    line(QStringLiteral("Content-Transfer-Encoding: base64"));
    line(QString());
    line(EncodeBase64Lines(AHtmlBody.toUtf8()));
    line(QString());
    line(QLatin1String("--") + alt + QLatin1String("--"));

    if (!AInlineImages.isEmpty()) {
        for (const TInlineImage &img : AInlineImages) {
            // Angle brackets are removed here and added back once below, so an id given with or
            // without brackets ends up as "<id>".
            QString cid = HeaderToken(img.ContentId, nullptr);
            cid.remove(QLatin1Char('<'));
            cid.remove(QLatin1Char('>'));
            line(QLatin1String("--") + related);
            line(QLatin1String("Content-Type: ") + HeaderToken(img.MimeType, "application/octet-stream"));
            line(QStringLiteral("Content-Transfer-Encoding: base64"));
            line(QLatin1String("Content-ID: <") + cid + QLatin1Char('>'));
            line(QStringLiteral("Content-Disposition: inline"));
            line(QString());
            line(EncodeBase64Lines(img.Data));
            line(QString());
        }
        line(QLatin1String("--") + related + QLatin1String("--"));
    }

    if (!AAttachments.isEmpty()) {
        for (const TMimeAttachment &att : AAttachments) {
            // Double quotes become apostrophes, so the name cannot end the quoted value of the
            // type's "name" parameter.
            QString name = StripLineBreaks(att.FileName);
            name.replace(QLatin1Char('"'), QLatin1Char('\''));
            QString type = HeaderToken(att.ContentType, "application/octet-stream");
            // An attached message travels as its own bytes, never encoded
            // (RFC 2046 5.2.1); one that cannot goes as an .eml file.
            QByteArray message;
            if (type.compare(QLatin1String("message/rfc822"), Qt::CaseInsensitive) == 0) {
                message = FitAttachedMessage(att.Data);
                if (message.isEmpty()) {
                    type = QStringLiteral("application/octet-stream");
                    if (!name.endsWith(QLatin1String(".eml"), Qt::CaseInsensitive))
                        name += QLatin1String(".eml");
                }
            }
            // A non-ASCII name goes as an encoded word in the type's "name"
            // (read by most programs) and in the RFC 2231 form in the
            // disposition's "filename".
            QString typeName = EncodeHeaderWord(name);
            // Backslashes are doubled so they stay literal inside the quoted "name" value.
            typeName.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
            typeName = QLatin1String("name=") + quoted(typeName);
            line(QLatin1String("--") + mixed);
            line(QLatin1String("Content-Type: ") + type + QLatin1String("; ") + typeName);
            // A raw message part declares 8bit when its bytes need it and 7bit otherwise; every
            // other attachment is Base64.
            if (message.isEmpty())
                line(QStringLiteral("Content-Transfer-Encoding: base64"));
            else
                line(MimeHasEightBit(message) ? QStringLiteral("Content-Transfer-Encoding: 8bit")
                                          : QStringLiteral("Content-Transfer-Encoding: 7bit"));
            line(QLatin1String("Content-Disposition: attachment; ") +
                 FileNameParameter(QStringLiteral("filename"), name));
            line(QString());
            if (message.isEmpty()) {
                line(EncodeBase64Lines(att.Data));
            } else {
                // The message bytes go in as they are, not through line(), which would convert
                // them from text. A final CR LF is added when missing, so the blank line and the
                // next delimiter each start their own line.
                s += message;
                if (!message.endsWith(kCrLf))
                    s += kCrLf;
            }
            line(QString());
        }
        // The closing mixed delimiter follows the last attachment; the related and alternative
        // levels are closed above it.
        line(QLatin1String("--") + mixed + QLatin1String("--"));
    }
    return s;
}
