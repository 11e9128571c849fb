// Graph operations on a mailbox's folder tree and message lists, and the small
// helpers the other operation units share.
#include "GraphClient.h"
#include "GraphRequestText.h"

#include "uPermissions.h"

using namespace GraphText;

namespace {

const QString kGet = QStringLiteral("GET");
// Folder listings ask for up to 100 folders per request, and ReadAllPages follows the next links
// for the rest, so this caps page size rather than the number of folders returned.
const QString kFolderFields =
    QStringLiteral("$top=100&$select=displayName,totalItemCount,unreadItemCount,childFolderCount");

// Attachment inline flags and the last verb executed (replied / forwarded).
const QString kMessageExpand = QStringLiteral(
    "attachments($select=isInline),singleValueExtendedProperties($filter=id eq 'Integer 0x1081')");

// The text wrapped in double quotes, with backslashes doubled and double
// quotes escaped by a backslash.
QString QuotedSearchText(const QString &text)
{
    // Backslashes are doubled before quotes are escaped, so the backslash put in front of a quote
    // is not doubled again: a"b\c becomes "a\"b\\c".
    QString inner = text;
    inner.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    inner.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

} // namespace

// ---- helpers ----

QString TGraphClient::UserPath(const QString &userEmail)
{
    // The address is percent-encoded as one path segment, so characters in it cannot add segments
    // or a query to the path.
    return QStringLiteral("/users/") + Seg(userEmail);
}

QString TGraphClient::FormatGraphDateTime(const QDateTime &value)
{
    // No offset, 'Z' or fraction of seconds is written, and the value is formatted in its own time
    // spec; the caller picks the zone by the QDateTime it passes.
    return value.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
}

QByteArray TGraphClient::Base64Lines(const QByteArray &bytes)
{
    // Lines of 76 characters are joined by CRLF, with no break after the last line, and empty
    // input gives empty output.
    const QByteArray flat = bytes.toBase64();
    QByteArray out;
    // The reserve counts one CRLF per full 76-character line. For 100 bytes there are 136
    // characters, so it reserves 136 + 1 * 2 = 138, exactly 76 + CRLF + 60.
    out.reserve(flat.size() + flat.size() / 76 * 2);
    for (qsizetype at = 0; at < flat.size(); at += 76) {
        // The separator goes before every line but the first, which keeps a CRLF off the end.
        if (at > 0)
            out += "\r\n";
        out += flat.mid(at, 76);
    }
    return out;
}

void TGraphClient::EnsureCalendarWritable(const QString &address, const QString &calendarId)
{
    // Throws instead of returning false, so the calling operation stops at this check; the message
    // names the mailbox.
    if (!CanWriteCalendar(address, calendarId)) {
        throw Exception(QStringLiteral("Calendrier en lecture seule (ou non autorisé) pour la boîte %1.")
                            .arg(address));
    }
}

void TGraphClient::EnsureMaySend(const QString &address)
{
    if (!CanSendFrom(address))
        throw Exception(QStringLiteral("L'envoi de messages est interdit depuis la boîte %1.").arg(address));
}

// Collects the "value" items of every page into one object {"value": [...]}, following
// "@odata.nextLink" until a page has none. Other fields of the pages are not kept.
TGraphJsonPtr TGraphClient::ReadAllPages(const QString &path, const THttpHeaders &headers)
{
    THttpHeaders nextHeaders = headers;
    // Follow-up requests carry ConsistencyLevel: eventual unless the caller already set that
    // header; the first request goes with headers as given.
    if (!nextHeaders.Has(QStringLiteral("ConsistencyLevel")))
        nextHeaders.Add(QStringLiteral("ConsistencyLevel"), QStringLiteral("eventual"));

    TJson items = TJson::array();
    TGraphJsonPtr page = DoJsonRequest(kGet, path, nullptr, headers);
    while (true) {
        // A null page, a page that is not an object, or one whose "value" is not an array adds no
        // items.
        if (page && page->is_object()) {
            auto value = page->find("value");
            if (value != page->end() && value->is_array()) {
                // Items are moved out of the page, which is replaced by the next one right after.
                for (TJson &item : *value)
                    items.push_back(std::move(item));
            }
        }
        // An empty or absent next link ends the loop, and so does a null page.
        const QString next = page ? JsonPairStr(page.get(), QStringLiteral("@odata.nextLink"), QString()) : QString();
        if (next.isEmpty())
            break;
        page = DoJsonRequest(kGet, next, nullptr, nextHeaders);
    }
    auto result = std::make_unique<TJson>(TJson::object());
    (*result)["value"] = std::move(items);
    return result;
}

QByteArray TGraphClient::DownloadBytes(const QString &path, const QString &errorCode, const QString &errorMessage)
{
    const THttpResponse answer = DownloadRaw(path, QStringLiteral("GET contenu"));
    // Any status outside 200..299 throws EGraphError with the caller's code and message, and the
    // body of such a reply is dropped. A success returns the body as it came.
    if (answer.StatusCode < 200 || answer.StatusCode > 299)
        throw EGraphError(answer.StatusCode, errorCode, errorMessage);
    return answer.Body;
}

// ---- folders ----

TGraphJsonPtr TGraphClient::GetMailFolders(const QString &userEmail)
{
    return ReadAllPages(UserPath(userEmail) + QStringLiteral("/mailFolders?") + kFolderFields);
}

TGraphJsonPtr TGraphClient::GetChildFolders(const QString &userEmail, const QString &parentFolderId)
{
    return ReadAllPages(UserPath(userEmail) + QStringLiteral("/mailFolders/") + Seg(parentFolderId) +
                        QStringLiteral("/childFolders?") + kFolderFields);
}

TGraphJsonPtr TGraphClient::GetFolder(const QString &userEmail, const QString &folderId)
{
    // One request, no paging, and only the fields listed in $select come back.
    return DoJsonRequest(kGet, UserPath(userEmail) + QStringLiteral("/mailFolders/") + Seg(folderId) +
                                   QStringLiteral("?$select=displayName,parentFolderId,unreadItemCount,totalItemCount"),
                         nullptr);
}

TGraphJsonPtr TGraphClient::CreateMailFolder(const QString &userEmail, const QString &parentFolderId,
                                             const QString &displayName)
{
    // An empty parent id creates a top-level folder; otherwise the folder is created under that
    // parent.
    const QString path = parentFolderId.isEmpty()
                             ? UserPath(userEmail) + QStringLiteral("/mailFolders")
                             : UserPath(userEmail) + QStringLiteral("/mailFolders/") + Seg(parentFolderId) +
                                   QStringLiteral("/childFolders");
    TJson body = TJson::object();
    body["displayName"] = Str(displayName);
    return DoJsonRequest(QStringLiteral("POST"), path, &body);
}

TGraphJsonPtr TGraphClient::RenameMailFolder(const QString &userEmail, const QString &folderId,
                                             const QString &newDisplayName)
{
    TJson body = TJson::object();
    body["displayName"] = Str(newDisplayName);
    return DoJsonRequest(QStringLiteral("PATCH"), UserPath(userEmail) + QStringLiteral("/mailFolders/") + Seg(folderId),
                         &body);
}

void TGraphClient::DeleteMailFolder(const QString &userEmail, const QString &folderId)
{
    // Whatever the request returns is discarded.
    DoJsonRequest(QStringLiteral("DELETE"), UserPath(userEmail) + QStringLiteral("/mailFolders/") + Seg(folderId),
                  nullptr);
}

TGraphJsonPtr TGraphClient::MoveMailFolder(const QString &userEmail, const QString &folderId,
                                           const QString &destFolderId)
{
    TJson body = TJson::object();
    // The destination id goes into the JSON body as is, not path-encoded.
    body["destinationId"] = Str(destFolderId);
    return DoJsonRequest(QStringLiteral("POST"),
                         UserPath(userEmail) + QStringLiteral("/mailFolders/") + Seg(folderId) + QStringLiteral("/move"),
                         &body);
}

TGraphJsonPtr TGraphClient::GetInboxUnreadCount(const QString &userEmail)
{
    // The folder is addressed by its well-known name, not by an id.
    return DoJsonRequest(kGet, UserPath(userEmail) +
                                   QStringLiteral("/mailFolders/inbox?$select=unreadItemCount,totalItemCount"),
                         nullptr);
}

TGraphJsonPtr TGraphClient::GetJunkUnreadCount(const QString &userEmail)
{
    return DoJsonRequest(kGet, UserPath(userEmail) +
                                   QStringLiteral("/mailFolders/junkemail?$select=unreadItemCount,totalItemCount"),
                         nullptr);
}

// ---- message lists ----

TGraphJsonPtr TGraphClient::GetLatestMessage(const QString &userEmail)
{
    // One message only, the newest received in the inbox; the order value goes through Enc because
    // it contains a space.
    return DoJsonRequest(kGet, UserPath(userEmail) + QStringLiteral("/mailFolders/inbox/messages?$top=1&$orderby=") +
                                   Enc(QStringLiteral("receivedDateTime desc")) +
                                   QStringLiteral("&$select=id,subject,from,receivedDateTime"),
                         nullptr);
}

TGraphJsonPtr TGraphClient::GetMessages(const QString &userEmail, const QString &folder, int top,
                                        const QString &select, const QString &orderBy, const QString &filter)
{
    // select and orderBy are each encoded as one whole value, so their commas and spaces are
    // encoded. $count=true asks for the total, and the ConsistencyLevel header is sent with it
    // below.
    QString path = UserPath(userEmail) + QStringLiteral("/mailFolders/") + Seg(folder) +
                   QStringLiteral("/messages?$top=") + QString::number(top) + QStringLiteral("&$count=true&$select=") +
                   Enc(select) + QStringLiteral("&$orderby=") + Enc(orderBy) + QStringLiteral("&$expand=") +
                   Enc(kMessageExpand);
    // An empty filter leaves out $filter entirely.
    if (!filter.isEmpty())
        path += QStringLiteral("&$filter=") + Enc(filter);
    // A single request: top caps the result and no next link is followed.
    return DoJsonRequest(kGet, path, nullptr,
                         THttpHeaders{{QStringLiteral("ConsistencyLevel"), QStringLiteral("eventual")}});
}

TGraphJsonPtr TGraphClient::SearchMessages(const QString &userEmail, const QString &query, const QString &folderId,
                                           int top, const QString &filter)
{
    QString path = UserPath(userEmail);
    // With no folder id the search covers all messages of the mailbox; with one it is limited to
    // that folder.
    if (!folderId.isEmpty())
        path += QStringLiteral("/mailFolders/") + Seg(folderId);
    // The query is wrapped by QuotedSearchText and then encoded, so quotes and backslashes in it
    // stay inside one search phrase. No $orderby is added.
    path += QStringLiteral("/messages?$search=") + Enc(QuotedSearchText(query)) + QStringLiteral("&$top=") +
            QString::number(top) + QStringLiteral("&$select=") +
            Enc(QStringLiteral(
                "subject,from,receivedDateTime,bodyPreview,isRead,parentFolderId,categories,conversationId,flag")) +
            QStringLiteral("&$expand=") + Enc(kMessageExpand);
    if (!filter.isEmpty())
        path += QStringLiteral("&$filter=") + Enc(filter);
    return DoJsonRequest(kGet, path, nullptr);
}

TGraphJsonPtr TGraphClient::GetMessage(const QString &userEmail, const QString &messageId, const QString &select,
                                       const QString &expand)
{
    QString path = UserPath(userEmail) + QStringLiteral("/messages/") + Seg(messageId);
    // sep starts as '?' and turns to '&' once a parameter is written. select alone gives
    // ?$select=..., expand alone gives ?$expand=..., and both give ?$select=...&$expand=...; with
    // neither there is no query.
    QChar sep = QLatin1Char('?');
    if (!select.isEmpty()) {
        path += sep + QStringLiteral("$select=") + Enc(select);
        sep = QLatin1Char('&');
    }
    if (!expand.isEmpty())
        path += sep + QStringLiteral("$expand=") + Enc(expand);
    return DoJsonRequest(kGet, path, nullptr);
}
