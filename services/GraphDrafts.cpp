// Graph operations of composition: drafts, recipients, sender, attachments
// (in one request or through an upload session), sending.
#include "GraphClient.h"
#include "GraphRequestText.h"

#include <QUrl>

using namespace GraphText;

namespace {

// Produces {"emailAddress": {"address": ...}} with no name. It serves for the recipient lists and
// for the draft's "from".
TJson Recipient(const QString &address)
{
    TJson r = TJson::object();
    r["emailAddress"] = TJson::object();
    r["emailAddress"]["address"] = Str(address);
    return r;
}

// The entries trimmed, blank ones left out.
TJson TrimmedRecipients(const QStringList &addresses)
{
    // Traced: [" a@x ", "", "  "] yields a single recipient "a@x", and an all-blank list yields
    // [].
    TJson list = TJson::array();
    for (const QString &a : addresses) {
        const QString t = a.trimmed();
        if (!t.isEmpty())
            list.push_back(Recipient(t));
    }
    return list;
}

// The entries unchanged.
TJson Recipients(const QStringList &addresses)
{
    // Unlike TrimmedRecipients, blank or padded entries are sent as they are; SendMail and
    // ForwardMessage use this form.
    TJson list = TJson::array();
    for (const QString &a : addresses)
        list.push_back(Recipient(a));
    return list;
}

TJson HtmlBody(const QString &html)
{
    TJson b = TJson::object();
    // The content is always marked HTML; plain text passed in is sent under that type as well.
    b["contentType"] = "HTML";
    b["content"] = Str(html);
    return b;
}

TJson FileAttachmentBody(const QString &fileName, const QString &contentType, const QByteArray &contentBytes)
{
    TJson body = TJson::object();
    body["@odata.type"] = "#microsoft.graph.fileAttachment";
    body["name"] = Str(fileName);
    body["contentType"] = Str(contentType);
    // The bytes are base64 in 76-character lines joined by CR LF (Base64Lines). Both the plain and
    // the inline attachment bodies come from this helper.
    body["contentBytes"] = TGraphClient::Base64Lines(contentBytes).toStdString();
    return body;
}

} // namespace

TGraphJsonPtr TGraphClient::CreateDraftMessage(const QString &userEmail, const QString &subject)
{
    TJson body = TJson::object();
    body["subject"] = Str(subject);
    // POST to the user's message collection with only a subject; every other member is left to
    // later PATCHes such as UpdateDraftMessage.
    return DoJsonRequest(QStringLiteral("POST"), UserPath(userEmail) + QStringLiteral("/messages"), &body);
}

TGraphJsonPtr TGraphClient::CreateReplyDraft(const QString &userEmail, const QString &messageId, bool replyAll)
{
    // The action is chosen by replyAll and sent with no body; the answer is the new draft.
    return DoJsonRequest(QStringLiteral("POST"),
                         MessagePath(userEmail, messageId) +
                             (replyAll ? QStringLiteral("/createReplyAll") : QStringLiteral("/createReply")),
                         nullptr);
}

TGraphJsonPtr TGraphClient::CreateForwardDraft(const QString &userEmail, const QString &messageId)
{
    return DoJsonRequest(QStringLiteral("POST"), MessagePath(userEmail, messageId) + QStringLiteral("/createForward"),
                         nullptr);
}

void TGraphClient::UpdateDraftMessage(const QString &userEmail, const QString &messageId, const QString &subject,
                                      const QString &bodyHtml, const QStringList &toRecipients,
                                      const QStringList &ccRecipients, const QStringList &bccRecipients,
                                      bool importanceHigh, bool requestDeliveryReceipt, bool requestReadReceipt)
{
    // Every member is written on each call: an empty recipient list goes out as [] rather than
    // being left out, and importance is either "high" or "normal".
    TJson body = TJson::object();
    body["subject"] = Str(subject);
    body["toRecipients"] = TrimmedRecipients(toRecipients);
    body["ccRecipients"] = TrimmedRecipients(ccRecipients);
    body["bccRecipients"] = TrimmedRecipients(bccRecipients);
    body["importance"] = importanceHigh ? "high" : "normal";
    body["isDeliveryReceiptRequested"] = requestDeliveryReceipt;
    body["isReadReceiptRequested"] = requestReadReceipt;
    body["body"] = HtmlBody(bodyHtml);
    DoJsonRequest(QStringLiteral("PATCH"), MessagePath(userEmail, messageId), &body);
}

void TGraphClient::SetDraftFromAddress(const QString &userEmail, const QString &messageId,
                                       const QString &fromAddress)
{
    TJson body = TJson::object();
    body["from"] = Recipient(fromAddress);
    DoJsonRequest(QStringLiteral("PATCH"), MessagePath(userEmail, messageId), &body);
}

QString TGraphClient::CreateDraftFromMime(const QString &userEmail, const QByteArray &mimeBytes)
{
    // The MIME is posted base64-encoded with content type text/plain through the raw path, not as
    // JSON.
    const QByteArray body = mimeBytes.toBase64();
    TGraphJsonPtr answer = DoRequestRaw(QStringLiteral("POST"),
                                        UserPath(userEmail) + QStringLiteral("/mailFolders/drafts/messages"), &body,
                                        QStringLiteral("text/plain"));
    // A blank answer (nullptr) and an answer without "id" are treated alike: both raise
    // "mime_draft_error" with status 0.
    const QString id = answer ? JsonPairStr(answer.get(), QStringLiteral("id"), QString()) : QString();
    if (id.isEmpty()) {
        throw EGraphError(0, QStringLiteral("mime_draft_error"),
                          QStringLiteral("Impossible de recuperer l'id du brouillon cree a partir du MIME"));
    }
    return id;
}

void TGraphClient::SendDraftMessage(const QString &userEmail, const QString &messageId)
{
    // The check comes before the request, so a mailbox that may not send raises before anything
    // reaches the service.
    EnsureMaySend(userEmail);
    DoJsonRequest(QStringLiteral("POST"), MessagePath(userEmail, messageId) + QStringLiteral("/send"), nullptr);
}

TGraphJsonPtr TGraphClient::GetAttachments(const QString &userEmail, const QString &messageId)
{
    return DoJsonRequest(QStringLiteral("GET"), MessagePath(userEmail, messageId) + QStringLiteral("/attachments"),
                         nullptr);
}

QByteArray TGraphClient::GetAttachmentContentBytes(const QString &userEmail, const QString &messageId,
                                                   const QString &attachmentId)
{
    // Streamed through DownloadBytes(); a status outside 200-299 raises EGraphError
    // "attachment_error" with the message below.
    return DownloadBytes(MessagePath(userEmail, messageId) + QStringLiteral("/attachments/") + Seg(attachmentId) +
                             QStringLiteral("/$value"),
                         QStringLiteral("attachment_error"),
                         QStringLiteral("Impossible de recuperer le contenu de la piece jointe"));
}

QString TGraphClient::AddFileAttachment(const QString &userEmail, const QString &messageId, const QString &fileName,
                                        const QString &contentType, const QByteArray &contentBytes)
{
    const TJson body = FileAttachmentBody(fileName, contentType, contentBytes);
    TGraphJsonPtr answer = DoJsonRequest(
        QStringLiteral("POST"), MessagePath(userEmail, messageId) + QStringLiteral("/attachments"), &body);
    // Unlike CreateDraftFromMime, a blank answer or one without "id" gives an empty string instead
    // of an error.
    return answer ? JsonPairStr(answer.get(), QStringLiteral("id"), QString()) : QString();
}

void TGraphClient::AddInlineImageAttachment(const QString &userEmail, const QString &messageId,
                                            const QString &fileName, const QString &contentType,
                                            const QString &contentId, const QByteArray &contentBytes)
{
    TJson body = FileAttachmentBody(fileName, contentType, contentBytes);
    // Same body as a file attachment, plus "isInline" and the content id the HTML refers to; the
    // answer is dropped.
    body["isInline"] = true;
    body["contentId"] = Str(contentId);
    DoJsonRequest(QStringLiteral("POST"), MessagePath(userEmail, messageId) + QStringLiteral("/attachments"), &body);
}

void TGraphClient::DeleteAttachment(const QString &userEmail, const QString &messageId, const QString &attachmentId)
{
    DoJsonRequest(QStringLiteral("DELETE"),
                  MessagePath(userEmail, messageId) + QStringLiteral("/attachments/") + Seg(attachmentId), nullptr);
}

QString TGraphClient::CreateUploadSession(const QString &userEmail, const QString &messageId,
                                          const QString &fileName, const QString &contentType, qint64 size)
{
    TJson item = TJson::object();
    item["attachmentType"] = "file";
    item["name"] = Str(fileName);
    item["size"] = size;
    // An empty content type leaves the member out rather than sending "".
    if (!contentType.isEmpty())
        item["contentType"] = Str(contentType);
    TJson body = TJson::object();
    body["AttachmentItem"] = std::move(item);
    TGraphJsonPtr answer =
        DoJsonRequest(QStringLiteral("POST"),
                      MessagePath(userEmail, messageId) + QStringLiteral("/attachments/createUploadSession"), &body);
    // The session answer must carry "uploadUrl"; without it "noUploadUrl" is raised with status 0
    // and nothing is uploaded.
    const QString url = answer ? JsonPairStr(answer.get(), QStringLiteral("uploadUrl"), QString()) : QString();
    if (url.isEmpty()) {
        throw EGraphError(0, QStringLiteral("noUploadUrl"),
                          QStringLiteral("Reponse Graph sans uploadUrl (createUploadSession)."));
    }
    return url;
}

QByteArray TGraphClient::PutAttachmentChunk(const QString &uploadUrl, const QByteArray &bytes, qint64 first,
                                            qint64 last, qint64 total)
{
    // The file's content goes only to an https address.
    const QUrl target(uploadUrl);
    // Only a valid URL with the https scheme and a non-empty host passes; the host itself is not
    // compared with the Graph root.
    if (!target.isValid() || target.scheme() != QLatin1String("https") || target.host().isEmpty()) {
        throw EGraphError(0, QStringLiteral("url_refused"),
                          QStringLiteral("Adresse d'envoi refusee (https obligatoire)."));
    }
    THttpRequest request;
    request.Method = QStringLiteral("PUT");
    request.Url = uploadUrl;
    // The range is inclusive. For the first chunk of a 12000000-byte file: "bytes
    // 0-5242879/12000000".
    request.Headers.Add(QStringLiteral("Content-Range"),
                        QStringLiteral("bytes %1-%2/%3").arg(first).arg(last).arg(total));
    // Named explicitly: without it the transport would label the bytes as a
    // form.
    request.Headers.Add(QStringLiteral("Content-Type"), QStringLiteral("application/octet-stream"));
    request.Body = bytes;
    request.ConnectTimeoutMs = kConnectTimeoutMs;
    request.ResponseTimeoutMs = kResponseTimeoutMs;
    THttpResponse answer;
    // ExecuteTimed() takes the client's lock and logs "session d'envoi" instead of the upload URL.
    // There is no breaker and no 429 retry on this path.
    try {
        answer = ExecuteTimed(request, QStringLiteral("PUT morceau de piece jointe"), QStringLiteral("session d'envoi"));
    } catch (const Exception &e) {
        // Any Exception thrown by the transport becomes ENetworkError carrying its message. The
        // status check below runs outside the try, so its EGraphError is not converted.
        throw GraphClient::ENetworkError(
            QStringLiteral("Impossible de joindre le service d'upload Microsoft Graph : %1").arg(e.Message()));
    }
    // Raises for any status outside 200-299 using the service's error code and message; only a
    // successful answer body is returned.
    RaiseForGraphStatus(answer.StatusCode, answer.Body);
    return answer.Body;
}

QString TGraphClient::AddLargeFileAttachment(const QString &userEmail, const QString &messageId,
                                             const QString &fileName, const QString &contentType,
                                             const QByteArray &contentBytes)
{
    // The size is taken from the byte array; the session is created for exactly that many bytes.
    const qint64 total = contentBytes.size();
    const QString url = CreateUploadSession(userEmail, messageId, fileName, contentType, total);
    QByteArray answer;
    for (qint64 offset = 0; offset < total;) {
        // Traced for 12000000 bytes: chunks at offsets 0, 5242880 and 10485760, with lengths
        // 5242880, 5242880 and 1514240 and last bytes 5242879, 10485759 and 11999999.
        const qint64 length = std::min(kUploadChunkSize, total - offset);
        const qint64 last = offset + length - 1;
        // Each chunk overwrites the previous answer, so only the final chunk's answer is parsed.
        // With total 0 the session is created but no chunk is sent.
        answer = PutAttachmentChunk(url, contentBytes.mid(offset, length), offset, last, total);
        offset += length;
    }
    // A blank final answer (or no chunk at all) gives an empty id.
    if (answer.trimmed().isEmpty())
        return QString();
    const TJson doc = ParseJson(answer);
    return JsonPairStr(&doc, QStringLiteral("id"), QString());
}

void TGraphClient::SendMail(const QString &userEmail, const QString &subject, const QString &bodyHtml,
                            const QStringList &toRecipients, bool saveToSentItems)
{
    EnsureMaySend(userEmail);
    TJson message = TJson::object();
    message["subject"] = Str(subject);
    message["body"] = HtmlBody(bodyHtml);
    // The recipients are sent untrimmed, and the message is saved to Sent Items only when
    // saveToSentItems is true.
    message["toRecipients"] = Recipients(toRecipients);
    TJson body = TJson::object();
    body["message"] = std::move(message);
    body["saveToSentItems"] = saveToSentItems;
    DoJsonRequest(QStringLiteral("POST"), UserPath(userEmail) + QStringLiteral("/sendMail"), &body);
}

void TGraphClient::ReplyMessage(const QString &userEmail, const QString &messageId, const QString &comment,
                                bool replyAll)
{
    EnsureMaySend(userEmail);
    TJson body = TJson::object();
    body["comment"] = Str(comment);
    DoJsonRequest(QStringLiteral("POST"),
                  MessagePath(userEmail, messageId) + (replyAll ? QStringLiteral("/replyAll") : QStringLiteral("/reply")),
                  &body);
}

void TGraphClient::ForwardMessage(const QString &userEmail, const QString &messageId, const QString &comment,
                                  const QStringList &toRecipients)
{
    // The send check comes first. The comment and the untrimmed recipient list are the whole body;
    // the service builds the forwarded message.
    EnsureMaySend(userEmail);
    TJson body = TJson::object();
    body["comment"] = Str(comment);
    body["toRecipients"] = Recipients(toRecipients);
    DoJsonRequest(QStringLiteral("POST"), MessagePath(userEmail, messageId) + QStringLiteral("/forward"), &body);
}
