#pragma once
// Building an Internet message (RFC 5322 with MIME) from a composed HTML
// message: HTML body with a plain-text alternative, inline images referenced
// by "cid:" and attachments. The date, boundary and Base64 helpers are shared
// with the Outlook message conversion.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

struct TMimeAttachment
{
    QString FileName;
    QString ContentType;
    QByteArray Data;
};

// An image the HTML body shows through "cid:" + ContentId (no angle brackets).
// The rich editor's unit uses this same record.
struct TInlineImage
{
    QString ContentId;
    QString MimeType;
    QByteArray Data;
};

// "Sun, 05 Jan 2025 09:03:07 +0000": English names whatever the user's
// language; the value is taken as UTC.
QString FormatRfc5322Date(const QDateTime &ADateTime);
// AText without any CR or LF.
QString StripLineBreaks(const QString &AText);
// AText unchanged when it is ASCII, else one "=?UTF-8?B?...?=" word.
QString EncodeHeaderWord(const QString &AText);
// "----=_" + AKind + "_" + 32 upper-case hexadecimal digits of a new GUID.
QString NewMimeBoundary(const QString &AKind);
// "<{GUID}@domain>" with the domain of AFrom.
QString NewMessageId(const QString &AFrom);
// The text of an HTML body for the plain-text alternative.
QString HtmlToPlainText(const QString &AHtml);
// Standard Base64 in lines of 76 characters separated by CR LF, no line end
// after the last line.
QString EncodeBase64Lines(const QByteArray &AData);

// An address list as typed or joined by a caller ("; " or ", " between
// entries, optional display names) written for a To, Cc or Bcc header: entries
// separated by ", ", non-ASCII display names as encoded words, ASCII names
// with specials quoted, no line breaks.
QString FormatAddressListHeader(const QString &AList);

// A file name parameter of a Content-Type or Content-Disposition value:
// AName="..." for printable ASCII without backslash or double quote, else the
// RFC 2231 form AName*=UTF-8''...
QString EncodeFileNameParameter(const QString &AName, const QString &AFileName);

// The message bytes (UTF-8 text, CR LF line ends). AFrom is the sender's bare
// address; ATo, ACc and ABcc are address lists. AMessageId ("<...>") is the
// Message-ID given to an earlier attempt at sending the same message; empty:
// a new one (NewMessageId).
QByteArray BuildMimeMessage(const QString &AFrom, const QString &ATo, const QString &ACc,
                            const QString &ASubject, const QString &AHtmlBody,
                            const QList<TInlineImage> &AInlineImages,
                            const QList<TMimeAttachment> &AAttachments, bool AReadReceipt,
                            bool AHighImportance, const QString &ABcc = QString(),
                            const QString &AMessageId = QString());
