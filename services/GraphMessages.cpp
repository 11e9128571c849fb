// Graph operations on single messages: read state, flag, categories, receipt
// requests, delivery time, move, copy, delete, recovery of deleted items,
// categories list, raw MIME download and MIME import.
#include "GraphClient.h"
#include "GraphRequestText.h"

#include "uTextDecode.h"

using namespace GraphText;

namespace {

// One extended property {"id": id, "value": value}.
TJson ExtendedProperty(const char *id, const QString &value)
{
    // id is stored as a plain C string, while value goes through Str, so every value becomes a
    // JSON string.
    TJson p = TJson::object();
    p["id"] = id;
    p["value"] = Str(value);
    return p;
}

// The charset parameter of a Content-Type value, empty when none.
QString CharsetOf(const QString &contentType)
{
    // Parameters are split on ';' and trimmed, and the first one named charset in any letter case
    // wins: text/plain; Charset="iso-8859-1" gives iso-8859-1.
    for (const QString &param : contentType.split(QLatin1Char(';'))) {
        const QString p = param.trimmed();
        if (p.startsWith(QLatin1String("charset="), Qt::CaseInsensitive)) {
            // mid(8) skips the eight characters of "charset=". Quotes are removed only when the
            // value both starts and ends with one.
            QString value = p.mid(8).trimmed();
            if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
                value = value.mid(1, value.size() - 2);
            return value;
        }
    }
    return QString();
}

} // namespace

void TGraphClient::SetMessageRead(const QString &userEmail, const QString &messageId, bool read)
{
    TJson body = TJson::object();
    // Only isRead is in the body, so the PATCH leaves the message's other fields alone.
    body["isRead"] = read;
    DoJsonRequest(QStringLiteral("PATCH"), MessagePath(userEmail, messageId), &body);
}

void TGraphClient::SetMessageFlag(const QString &userEmail, const QString &messageId, const QString &flagStatus)
{
    TJson body = TJson::object();
    body["flag"] = TJson::object();
    // flagStatus is sent as given, with no check of its text.
    body["flag"]["flagStatus"] = Str(flagStatus);
    DoJsonRequest(QStringLiteral("PATCH"), MessagePath(userEmail, messageId), &body);
}

void TGraphClient::SetMessageCategories(const QString &userEmail, const QString &messageId,
                                        const QStringList &categories)
{
    // The list replaces the message's categories as a whole; an empty list sends [] and clears
    // them.
    TJson names = TJson::array();
    for (const QString &name : categories)
        names.push_back(Str(name));
    TJson body = TJson::object();
    body["categories"] = std::move(names);
    DoJsonRequest(QStringLiteral("PATCH"), MessagePath(userEmail, messageId), &body);
}

void TGraphClient::SetMessageReadReceiptRequested(const QString &userEmail, const QString &messageId,
                                                  bool requested)
{
    // Read-receipt request and non-receipt-notification request; the service
    // wants the values as texts.
    const QString value = requested ? QStringLiteral("true") : QStringLiteral("false");
    TJson props = TJson::array();
    // Both properties get the same text, so they are always set or cleared together.
    props.push_back(ExtendedProperty("Boolean 0x0029", value));
    props.push_back(ExtendedProperty("Boolean 0x0C06", value));
    TJson body = TJson::object();
    body["singleValueExtendedProperties"] = std::move(props);
    DoJsonRequest(QStringLiteral("PATCH"), MessagePath(userEmail, messageId), &body);
}

void TGraphClient::SetMessageReceivedTime(const QString &userEmail, const QString &messageId, const QString &isoUtc)
{
    TJson props = TJson::array();
    // isoUtc is sent as given, with no parsing or check of its form.
    props.push_back(ExtendedProperty("SystemTime 0x0E06", isoUtc));
    TJson body = TJson::object();
    body["singleValueExtendedProperties"] = std::move(props);
    DoJsonRequest(QStringLiteral("PATCH"), MessagePath(userEmail, messageId), &body);
}

TGraphJsonPtr TGraphClient::MoveMessage(const QString &userEmail, const QString &messageId,
                                        const QString &destinationFolderId)
{
    TJson body = TJson::object();
    body["destinationId"] = Str(destinationFolderId);
    // The reply, which describes the message at its destination, is handed back to the caller.
    return DoJsonRequest(QStringLiteral("POST"), MessagePath(userEmail, messageId) + QStringLiteral("/move"), &body);
}

TGraphJsonPtr TGraphClient::CopyMessage(const QString &userEmail, const QString &messageId,
                                        const QString &destinationFolderId)
{
    TJson body = TJson::object();
    body["destinationId"] = Str(destinationFolderId);
    // The original stays in its folder; the reply describes the new copy.
    return DoJsonRequest(QStringLiteral("POST"), MessagePath(userEmail, messageId) + QStringLiteral("/copy"), &body);
}

void TGraphClient::DeleteMessage(const QString &userEmail, const QString &messageId)
{
    DoJsonRequest(QStringLiteral("DELETE"), MessagePath(userEmail, messageId), nullptr);
}

TGraphJsonPtr TGraphClient::ListRecoverableDeletedMessages(const QString &userEmail)
{
    // One request of up to 200 items, newest first. Unlike the folder listings, no next link is
    // followed.
    return DoJsonRequest(QStringLiteral("GET"),
                         UserPath(userEmail) +
                             QStringLiteral("/mailFolders/recoverableitemsdeletions/messages?$top=200&$select=") +
                             EncodeQueryValue(QStringLiteral("subject,from,receivedDateTime,bodyPreview")) +
                             QStringLiteral("&$orderby=") + EncodeQueryValue(QStringLiteral("receivedDateTime desc")),
                         nullptr);
}

void TGraphClient::RestoreDeletedMessage(const QString &userEmail, const QString &messageId)
{
    // Always moves to the inbox, whatever folder the message was deleted from, and the move reply
    // is dropped.
    MoveMessage(userEmail, messageId, QStringLiteral("inbox"));
}

TGraphJsonPtr TGraphClient::GetMasterCategories(const QString &userEmail)
{
    return DoJsonRequest(QStringLiteral("GET"), UserPath(userEmail) + QStringLiteral("/outlook/masterCategories"),
                         nullptr);
}

QByteArray TGraphClient::GetMessageMimeBytes(const QString &userEmail, const QString &messageId)
{
    // /$value returns the raw MIME bytes undecoded; a non-2xx status throws EGraphError with
    // "mime_error".
    return DownloadBytes(MessagePath(userEmail, messageId) + QStringLiteral("/$value"), QStringLiteral("mime_error"),
                         QStringLiteral("Impossible de recuperer le contenu MIME du message"));
}

QString TGraphClient::GetMessageMime(const QString &userEmail, const QString &messageId)
{
    const THttpResponse answer =
        DownloadRaw(MessagePath(userEmail, messageId) + QStringLiteral("/$value"), QStringLiteral("GET MIME"));
    // Unlike GetMessageMimeBytes, the status goes through RaiseForGraphStatus together with the
    // reply body, and the bytes are then decoded to text.
    RaiseForGraphStatus(answer.StatusCode, answer.Body);
    const QString charset = CharsetOf(answer.Headers.Value(QStringLiteral("Content-Type")));
    // With no charset in Content-Type, the bytes are read as UTF-8.
    return DecodeCharsetBytes(answer.Body, charset.isEmpty() ? QStringLiteral("utf-8") : charset);
}

QString TGraphClient::ImportMimeMessageEx(const QString &userEmail, const QString &folderId,
                                          const QByteArray &mimeBytes)
{
    // One unbroken line of Base64, sent as plain text.
    const QByteArray body = mimeBytes.toBase64();
    TGraphJsonPtr answer =
        DoRequestRaw(QStringLiteral("POST"),
                     UserPath(userEmail) + QStringLiteral("/mailFolders/") + Seg(folderId) + QStringLiteral("/messages"),
                     &body, QStringLiteral("text/plain"));
    // Returns the new message's id, or an empty string when the reply is null or has no "id".
    return answer ? JsonPairStr(answer.get(), QStringLiteral("id"), QString()) : QString();
}

void TGraphClient::ImportMimeMessage(const QString &userEmail, const QString &folderId, const QByteArray &mimeBytes)
{
    // The new id is discarded.
    ImportMimeMessageEx(userEmail, folderId, mimeBytes);
}

void TGraphClient::MoveMessageCrossMailbox(const QString &sourceUserEmail, const QString &messageId,
                                           const QString &destUserEmail, const QString &destFolder,
                                           bool deleteSource, bool moveToDeletedItemsInstead)
{
    // Download, import, then removal. If the download or the import throws, the source is left in
    // place; with deleteSource false the whole operation is a copy across mailboxes.
    const QByteArray bytes = GetMessageMimeBytes(sourceUserEmail, messageId);
    ImportMimeMessage(destUserEmail, destFolder, bytes);
    if (!deleteSource)
        return;
    // moveToDeletedItemsInstead only matters when deleteSource is set: the source then goes to the
    // deleted items folder instead of being deleted.
    if (moveToDeletedItemsInstead)
        MoveMessage(sourceUserEmail, messageId, QStringLiteral("deleteditems"));
    else
        DeleteMessage(sourceUserEmail, messageId);
}
