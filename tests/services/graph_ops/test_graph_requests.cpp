// Every mailbox operation of the Graph client against the fixture server: the
// request it sends (method, path, decoded query, headers, body) and what it
// makes of a Graph-shaped answer.
#include "GraphOpsFixture.h"

#include <functional>

namespace {

// Most cases use this mailbox. Its "@" is never percent-encoded, so it appears as written in every
// expected path.
const QString A = QStringLiteral("a@x.test");

// A null pointer prints as "null", which lets a case check that an operation returned nothing. One
// example is CreateEvent answered with a 204.
QString J(const TGraphJsonPtr &value)
{
    return value ? QString::fromUtf8(WriteJson(*value)) : QStringLiteral("null");
}

// Operations that return nothing report this marker, so every case can compare its Result the same
// way.
QString Done()
{
    return QStringLiteral("-");
}

// Text without an offset parses as a local time, while text ending in "Z" parses as UTC. The
// calendar cases show that the digits are sent without any suffix either way.
QDateTime DT(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
}

// Each case is one client operation together with everything the fixture server should observe and
// what the call should give back. The fixture scripts the answer for exactly Method and Path.
struct RequestCase {
    const char *Name;
    // The call runs the operation on the shared client and turns its return value into text for
    // Result.
    std::function<QString(TGraphClient &)> Call;
    const char *Method;
    QString Path;                   // after /graph/v1.0, decoded
    QString Query;                  // decoded name=value pairs joined by "&", in order
    QByteArray Body;                // exact body sent
    // Only the listed headers are checked. Authorization and Content-Type are always checked
    // separately in Check.
    QList<QPair<QByteArray, QByteArray>> Headers; // expected headers; empty value: absent
    QByteArray Answer;              // JSON answered with 200 (empty: 204 without body)
    QString Result;                 // what the operation returns, as text
    // No case overrides this value, so every request, including GET, DELETE and body-less POST,
    // must carry a JSON Content-Type.
    QByteArray ContentType = "application/json";
};

using H = QList<QPair<QByteArray, QByteArray>>;
// GetMessages, whose query has $count=true, and GetPeople must send this header.
const H kEventual = {{"ConsistencyLevel", "eventual"}};
// An empty value means the header must be absent. The in-folder SearchMessages case uses it to
// require that no ConsistencyLevel is sent.
const H kNoEventual = {{"ConsistencyLevel", ""}};
// This header is expected on the calendar views, event search, event instances and GetEvent
// requests that are given "UTC".
const H kPreferUtc = {{"Prefer", "outlook.timezone=\"UTC\""}};

// GetMessages and SearchMessages both append this expansion to their query.
const QString kExpand = QStringLiteral(
    "attachments($select=isInline),singleValueExtendedProperties($filter=id eq 'Integer 0x1081')");
// This is the event field list used by SearchEvents and GetEventInstances.
const QString kEventFields = QStringLiteral(
    "subject,start,end,isAllDay,id,type,seriesMasterId,location,isReminderOn,reminderMinutesBeforeStart");
const QByteArray kFolder = R"({"id":"f1","displayName":"Bo\u00EEte","unreadItemCount":3,"totalItemCount":10})";
const QByteArray kPage = R"({"value":[{"id":"1"},{"id":"2"}]})";

// The decoded name=value pairs are joined in the order they arrived, so a comparison also checks
// parameter order. A request with no query gives "".
QString QueryText(const TFixtureRequest &r)
{
    QStringList parts;
    for (const auto &q : r.Query)
        parts << q.first + QLatin1Char('=') + q.second;
    return parts.join(QLatin1Char('&'));
}

std::vector<RequestCase> FolderAndListCases()
{
    // "One page" cases answer without a next link, so exactly one request is made. GetChildFolders
    // drops "@odata.context" from what it returns. An empty parent makes CreateMailFolder post to
    // the top-level collection. DeleteMailFolder still sends a JSON Content-Type with no body.
    return {
        {"GetFolder", [](TGraphClient &c) { return J(c.GetFolder(A, "f1")); }, "GET", "/users/a@x.test/mailFolders/f1",
         "$select=displayName,parentFolderId,unreadItemCount,totalItemCount", "", {}, kFolder, QString::fromUtf8(kFolder)},
        {"GetMailFolders, one page", [](TGraphClient &c) { return J(c.GetMailFolders(A)); }, "GET",
         "/users/a@x.test/mailFolders",
         "$top=100&$select=displayName,totalItemCount,unreadItemCount,childFolderCount", "", {}, kPage,
         R"({"value":[{"id":"1"},{"id":"2"}]})"},
        {"GetChildFolders", [](TGraphClient &c) { return J(c.GetChildFolders(A, "p1")); }, "GET",
         "/users/a@x.test/mailFolders/p1/childFolders",
         "$top=100&$select=displayName,totalItemCount,unreadItemCount,childFolderCount", "", {},
         R"({"@odata.context":"x","value":[]})", R"({"value":[]})"},
        {"CreateMailFolder under a parent", [](TGraphClient &c) { return J(c.CreateMailFolder(A, "p1", "Projets")); },
         "POST", "/users/a@x.test/mailFolders/p1/childFolders", "", R"({"displayName":"Projets"})", {},
         R"({"id":"n1"})", R"({"id":"n1"})"},
        {"CreateMailFolder at the top level", [](TGraphClient &c) { return J(c.CreateMailFolder(A, "", "Été")); },
         "POST", "/users/a@x.test/mailFolders", "", R"({"displayName":"\u00C9t\u00E9"})", {}, R"({"id":"n2"})",
         R"({"id":"n2"})"},
        {"RenameMailFolder", [](TGraphClient &c) { return J(c.RenameMailFolder(A, "f1", "Nouveau")); }, "PATCH",
         "/users/a@x.test/mailFolders/f1", "", R"({"displayName":"Nouveau"})", {}, R"({"id":"f1"})", R"({"id":"f1"})"},
        {"DeleteMailFolder", [](TGraphClient &c) { c.DeleteMailFolder(A, "f1"); return Done(); }, "DELETE",
         "/users/a@x.test/mailFolders/f1", "", "", {{"Content-Type", "application/json"}}, "", Done()},
        {"MoveMailFolder", [](TGraphClient &c) { return J(c.MoveMailFolder(A, "f1", "f2")); }, "POST",
         "/users/a@x.test/mailFolders/f1/move", "", R"({"destinationId":"f2"})", {}, R"({"id":"f1b"})",
         R"({"id":"f1b"})"},
        {"GetInboxUnreadCount", [](TGraphClient &c) { return J(c.GetInboxUnreadCount(A)); }, "GET",
         "/users/a@x.test/mailFolders/inbox", "$select=unreadItemCount,totalItemCount", "", {},
         R"({"unreadItemCount":3,"totalItemCount":10})", R"({"unreadItemCount":3,"totalItemCount":10})"},
        {"GetJunkUnreadCount", [](TGraphClient &c) { return J(c.GetJunkUnreadCount(A)); }, "GET",
         "/users/a@x.test/mailFolders/junkemail", "$select=unreadItemCount,totalItemCount", "", {},
         R"({"unreadItemCount":0,"totalItemCount":2})", R"({"unreadItemCount":0,"totalItemCount":2})"},
        {"GetLatestMessage", [](TGraphClient &c) { return J(c.GetLatestMessage(A)); }, "GET",
         "/users/a@x.test/mailFolders/inbox/messages",
         "$top=1&$orderby=receivedDateTime desc&$select=id,subject,from,receivedDateTime", "", {},
         R"({"value":[{"id":"m9","subject":"Hi"}]})", R"({"value":[{"id":"m9","subject":"Hi"}]})"},
        {"GetMessages with a filter",
         [](TGraphClient &c) {
             // The arguments are the folder, $top, $select, $orderby and $filter. The query order
             // is $top, $count, $select, $orderby, $expand, then $filter, and $filter is left out
             // when empty. SearchMessages puts the term in double quotes after escaping quotes and
             // backslashes. With an empty folder it searches the whole mailbox, and it sends no
             // $count.
             return J(c.GetMessages(A, "inbox", 50, "id,subject", "receivedDateTime desc", "isRead eq false"));
         },
         "GET", "/users/a@x.test/mailFolders/inbox/messages",
         "$top=50&$count=true&$select=id,subject&$orderby=receivedDateTime desc&$expand=" + kExpand +
             "&$filter=isRead eq false",
         "", kEventual, R"({"@odata.count":7,"value":[]})", R"({"@odata.count":7,"value":[]})"},
        {"GetMessages without a filter",
         [](TGraphClient &c) { return J(c.GetMessages(A, "AAMk=", 10, "id", "subject", "")); }, "GET",
         "/users/a@x.test/mailFolders/AAMk=/messages",
         "$top=10&$count=true&$select=id&$orderby=subject&$expand=" + kExpand, "", kEventual, kPage,
         QString::fromUtf8(kPage)},
        {"SearchMessages in a folder",
         [](TGraphClient &c) { return J(c.SearchMessages(A, R"(say "hi" \ now)", "inbox", 25, "")); }, "GET",
         "/users/a@x.test/mailFolders/inbox/messages",
         R"($search="say \"hi\" \\ now"&$top=25)"
         "&$select=subject,from,receivedDateTime,bodyPreview,isRead,parentFolderId,categories,conversationId,flag"
         "&$expand=" + kExpand,
         "", kNoEventual, kPage, QString::fromUtf8(kPage)},
        {"SearchMessages over the whole mailbox",
         [](TGraphClient &c) { return J(c.SearchMessages(A, "devis", "", 5, "isRead eq true")); }, "GET",
         "/users/a@x.test/messages",
         R"($search="devis"&$top=5)"
         "&$select=subject,from,receivedDateTime,bodyPreview,isRead,parentFolderId,categories,conversationId,flag"
         "&$expand=" + kExpand + "&$filter=isRead eq true",
         "", {}, kPage, QString::fromUtf8(kPage)},
        {"GetMessage with a select", [](TGraphClient &c) { return J(c.GetMessage(A, "m1", "subject,body", "")); },
         "GET", "/users/a@x.test/messages/m1", "$select=subject,body", "", {}, R"({"id":"m1"})", R"({"id":"m1"})"},
        {"GetMessage with an expansion only",
         [](TGraphClient &c) { return J(c.GetMessage(A, "m1", "", "attachments")); }, "GET",
         "/users/a@x.test/messages/m1", "$expand=attachments", "", {}, R"({"id":"m1"})", R"({"id":"m1"})"},
        {"GetMessage with both", [](TGraphClient &c) { return J(c.GetMessage(A, "m1", "subject", "attachments")); },
         "GET", "/users/a@x.test/messages/m1", "$select=subject&$expand=attachments", "", {}, R"({"id":"m1"})",
         R"({"id":"m1"})"},
        {"GetMessage whole", [](TGraphClient &c) { return J(c.GetMessage(A, "m1", "", "")); }, "GET",
         "/users/a@x.test/messages/m1", "", "", {}, R"({"id":"m1"})", R"({"id":"m1"})"},
    };
}

std::vector<RequestCase> MessageActionCases()
{
    // A 204 answer is accepted as well as a 200 with a body. An empty category list still sends
    // "categories":[] rather than omitting it. The read-receipt flag writes the same value into
    // two extended properties. RestoreDeletedMessage is a move whose destination is "inbox".
    return {
        {"SetMessageRead", [](TGraphClient &c) { c.SetMessageRead(A, "m1", true); return Done(); }, "PATCH",
         "/users/a@x.test/messages/m1", "", R"({"isRead":true})", {}, R"({"id":"m1"})", Done()},
        {"SetMessageFlag", [](TGraphClient &c) { c.SetMessageFlag(A, "m1", "flagged"); return Done(); }, "PATCH",
         "/users/a@x.test/messages/m1", "", R"({"flag":{"flagStatus":"flagged"}})", {}, R"({"id":"m1"})", Done()},
        {"SetMessageCategories",
         [](TGraphClient &c) { c.SetMessageCategories(A, "m1", {"Rouge", "Bleu"}); return Done(); }, "PATCH",
         "/users/a@x.test/messages/m1", "", R"({"categories":["Rouge","Bleu"]})", {}, R"({"id":"m1"})", Done()},
        {"SetMessageCategories cleared", [](TGraphClient &c) { c.SetMessageCategories(A, "m1", {}); return Done(); },
         "PATCH", "/users/a@x.test/messages/m1", "", R"({"categories":[]})", {}, R"({"id":"m1"})", Done()},
        {"SetMessageReadReceiptRequested off",
         [](TGraphClient &c) { c.SetMessageReadReceiptRequested(A, "m1", false); return Done(); }, "PATCH",
         "/users/a@x.test/messages/m1", "",
         R"({"singleValueExtendedProperties":[{"id":"Boolean 0x0029","value":"false"},{"id":"Boolean 0x0C06","value":"false"}]})",
         {}, R"({"id":"m1"})", Done()},
        {"SetMessageReadReceiptRequested on",
         [](TGraphClient &c) { c.SetMessageReadReceiptRequested(A, "m1", true); return Done(); }, "PATCH",
         "/users/a@x.test/messages/m1", "",
         R"({"singleValueExtendedProperties":[{"id":"Boolean 0x0029","value":"true"},{"id":"Boolean 0x0C06","value":"true"}]})",
         {}, "", Done()},
        {"SetMessageReceivedTime",
         [](TGraphClient &c) { c.SetMessageReceivedTime(A, "m1", "2026-01-02T03:04:05Z"); return Done(); }, "PATCH",
         "/users/a@x.test/messages/m1", "",
         R"({"singleValueExtendedProperties":[{"id":"SystemTime 0x0E06","value":"2026-01-02T03:04:05Z"}]})", {}, "",
         Done()},
        {"MoveMessage", [](TGraphClient &c) { return J(c.MoveMessage(A, "m1", "archive")); }, "POST",
         "/users/a@x.test/messages/m1/move", "", R"({"destinationId":"archive"})", {}, R"({"id":"m2"})",
         R"({"id":"m2"})"},
        {"CopyMessage", [](TGraphClient &c) { return J(c.CopyMessage(A, "m1", "f2")); }, "POST",
         "/users/a@x.test/messages/m1/copy", "", R"({"destinationId":"f2"})", {}, R"({"id":"m3"})", R"({"id":"m3"})"},
        {"DeleteMessage", [](TGraphClient &c) { c.DeleteMessage(A, "m1"); return Done(); }, "DELETE",
         "/users/a@x.test/messages/m1", "", "", {}, "", Done()},
        {"ListRecoverableDeletedMessages", [](TGraphClient &c) { return J(c.ListRecoverableDeletedMessages(A)); },
         "GET", "/users/a@x.test/mailFolders/recoverableitemsdeletions/messages",
         "$top=200&$select=subject,from,receivedDateTime,bodyPreview&$orderby=receivedDateTime desc", "", {}, kPage,
         QString::fromUtf8(kPage)},
        {"RestoreDeletedMessage goes to the inbox",
         [](TGraphClient &c) { c.RestoreDeletedMessage(A, "m1"); return Done(); }, "POST",
         "/users/a@x.test/messages/m1/move", "", R"({"destinationId":"inbox"})", {}, R"({"id":"m4"})", Done()},
        {"GetMasterCategories", [](TGraphClient &c) { return J(c.GetMasterCategories(A)); }, "GET",
         "/users/a@x.test/outlook/masterCategories", "", "", {},
         R"({"value":[{"displayName":"Rouge","color":"preset0"}]})",
         R"({"value":[{"displayName":"Rouge","color":"preset0"}]})"},
    };
}

std::vector<RequestCase> DraftCases()
{
    // The reply and forward drafts post with no body, and replying to all switches the path to
    // createReplyAll.
    return {
        {"CreateDraftMessage", [](TGraphClient &c) { return J(c.CreateDraftMessage(A, "Objet")); }, "POST",
         "/users/a@x.test/messages", "", R"({"subject":"Objet"})", {}, R"({"id":"d1"})", R"({"id":"d1"})"},
        {"CreateReplyDraft", [](TGraphClient &c) { return J(c.CreateReplyDraft(A, "m1", false)); }, "POST",
         "/users/a@x.test/messages/m1/createReply", "", "", {{"Content-Type", "application/json"}}, R"({"id":"d2"})",
         R"({"id":"d2"})"},
        {"CreateReplyDraft to all", [](TGraphClient &c) { return J(c.CreateReplyDraft(A, "m1", true)); }, "POST",
         "/users/a@x.test/messages/m1/createReplyAll", "", "", {}, R"({"id":"d3"})", R"({"id":"d3"})"},
        {"CreateForwardDraft", [](TGraphClient &c) { return J(c.CreateForwardDraft(A, "m1")); }, "POST",
         "/users/a@x.test/messages/m1/createForward", "", "", {}, R"({"id":"d4"})", R"({"id":"d4"})"},
        {"UpdateDraftMessage trims recipients",
         [](TGraphClient &c) {
             // The recipients are trimmed, and blank entries are dropped. The three flags map in
             // order to importance (true gives "high", false gives "normal"),
             // isDeliveryReceiptRequested and isReadReceiptRequested. So (true, false, true) gives
             // "high", false and true.
             c.UpdateDraftMessage(A, "d1", "S", "<p>x</p>", {"b@x.test", "   ", "  c@x.test "}, {}, {}, true, false,
                                  true);
             return Done();
         },
         "PATCH", "/users/a@x.test/messages/d1", "",
         R"({"subject":"S","toRecipients":[{"emailAddress":{"address":"b@x.test"}},{"emailAddress":{"address":"c@x.test"}}],)"
         R"("ccRecipients":[],"bccRecipients":[],"importance":"high","isDeliveryReceiptRequested":false,)"
         R"("isReadReceiptRequested":true,"body":{"contentType":"HTML","content":"<p>x</p>"}})",
         {}, R"({"id":"d1"})", Done()},
        {"UpdateDraftMessage with empty lists",
         [](TGraphClient &c) {
             // All three recipient lists are always present. A list holding only " " becomes
             // empty, and an empty body is still sent as HTML content "".
             c.UpdateDraftMessage(A, "d1", "", "", {}, {" "}, {"z@x.test"}, false, true, false);
             return Done();
         },
         "PATCH", "/users/a@x.test/messages/d1", "",
         R"({"subject":"","toRecipients":[],"ccRecipients":[],"bccRecipients":[{"emailAddress":{"address":"z@x.test"}}],)"
         R"("importance":"normal","isDeliveryReceiptRequested":true,"isReadReceiptRequested":false,)"
         R"("body":{"contentType":"HTML","content":""}})",
         {}, "", Done()},
        {"SetDraftFromAddress", [](TGraphClient &c) { c.SetDraftFromAddress(A, "d1", "shared@x.test"); return Done(); },
         "PATCH", "/users/a@x.test/messages/d1", "", R"({"from":{"emailAddress":{"address":"shared@x.test"}}})", {}, "",
         Done()},
        {"SendDraftMessage", [](TGraphClient &c) { c.SendDraftMessage(A, "d1"); return Done(); }, "POST",
         "/users/a@x.test/messages/d1/send", "", "", {{"Content-Type", "application/json"}}, "", Done()},
        {"GetAttachments", [](TGraphClient &c) { return J(c.GetAttachments(A, "m1")); }, "GET",
         "/users/a@x.test/messages/m1/attachments", "", "", {},
         R"({"value":[{"id":"at1","name":"a.pdf","size":12,"isInline":false}]})",
         R"({"value":[{"id":"at1","name":"a.pdf","size":12,"isInline":false}]})"},
        {"AddFileAttachment keeps the Base64 line breaks",
         [](TGraphClient &c) {
             // Sixty bytes encode to 80 Base64 characters. The body must break them after 76 with
             // CRLF, giving 76 characters, "\r\n", then the remaining 4. The operation returns the
             // "id" from the answer, here "at7". The next case shows an answer without an id
             // returns "".
             return c.AddFileAttachment(A, "d1", "notes.txt", "text/plain", QByteArray(60, 'x'));
         },
         "POST", "/users/a@x.test/messages/d1/attachments", "",
         R"({"@odata.type":"#microsoft.graph.fileAttachment","name":"notes.txt","contentType":"text/plain","contentBytes":")" +
             QByteArray(60, 'x').toBase64().left(76) + R"(\r\n)" + QByteArray(60, 'x').toBase64().mid(76) + R"("})",
         {}, R"({"id":"at7","name":"notes.txt"})", "at7"},
        {"AddFileAttachment without an id in the answer",
         [](TGraphClient &c) { return c.AddFileAttachment(A, "d1", "a", "", "ab"); }, "POST",
         "/users/a@x.test/messages/d1/attachments", "",
         R"({"@odata.type":"#microsoft.graph.fileAttachment","name":"a","contentType":"","contentBytes":"YWI="})", {},
         "[]", ""},
        {"AddInlineImageAttachment",
         [](TGraphClient &c) {
             // An inline image adds "isInline":true and its "contentId" to the same fileAttachment
             // shape used for plain files.
             c.AddInlineImageAttachment(A, "d1", "logo.png", "image/png", "logo@1", "PNG");
             return Done();
         },
         "POST", "/users/a@x.test/messages/d1/attachments", "",
         R"({"@odata.type":"#microsoft.graph.fileAttachment","name":"logo.png","contentType":"image/png",)"
         R"("contentBytes":"UE5H","isInline":true,"contentId":"logo@1"})",
         {}, R"({"id":"at8"})", Done()},
        {"DeleteAttachment", [](TGraphClient &c) { c.DeleteAttachment(A, "d1", "at1"); return Done(); }, "DELETE",
         "/users/a@x.test/messages/d1/attachments/at1", "", "", {}, "", Done()},
        {"CreateUploadSession without a content type",
         [](TGraphClient &c) { return c.CreateUploadSession(A, "d1", "gros.bin", "", 12345); }, "POST",
         "/users/a@x.test/messages/d1/attachments/createUploadSession", "",
         R"({"AttachmentItem":{"attachmentType":"file","name":"gros.bin","size":12345}})", {},
         R"({"uploadUrl":"https://upload.test/s/1","expirationDateTime":"x"})", "https://upload.test/s/1"},
        {"CreateUploadSession with a content type",
         [](TGraphClient &c) { return c.CreateUploadSession(A, "d1", "v.mp4", "video/mp4", 7); }, "POST",
         "/users/a@x.test/messages/d1/attachments/createUploadSession", "",
         R"({"AttachmentItem":{"attachmentType":"file","name":"v.mp4","size":7,"contentType":"video/mp4"}})", {},
         R"({"uploadUrl":"https://upload.test/s/2"})", "https://upload.test/s/2"},
        {"SendMail takes the recipients as given",
         [](TGraphClient &c) { c.SendMail(A, "S", "<b>c</b>", {" b@x.test"}, true); return Done(); }, "POST",
         "/users/a@x.test/sendMail", "",
         R"({"message":{"subject":"S","body":{"contentType":"HTML","content":"<b>c</b>"},)"
         R"("toRecipients":[{"emailAddress":{"address":" b@x.test"}}]},"saveToSentItems":true})",
         {}, "", Done()},
        {"ReplyMessage to all", [](TGraphClient &c) { c.ReplyMessage(A, "m1", "ok", true); return Done(); }, "POST",
         "/users/a@x.test/messages/m1/replyAll", "", R"({"comment":"ok"})", {}, "", Done()},
        {"ReplyMessage", [](TGraphClient &c) { c.ReplyMessage(A, "m1", "ok", false); return Done(); }, "POST",
         "/users/a@x.test/messages/m1/reply", "", R"({"comment":"ok"})", {}, "", Done()},
        {"ForwardMessage", [](TGraphClient &c) { c.ForwardMessage(A, "m1", "voir", {"b@x.test", "c@x.test"}); return Done(); },
         "POST", "/users/a@x.test/messages/m1/forward", "",
         R"({"comment":"voir","toRecipients":[{"emailAddress":{"address":"b@x.test"}},{"emailAddress":{"address":"c@x.test"}}]})",
         {}, "", Done()},
    };
}

// When a calendar id is empty, calendar operations use the mailbox's /events or /calendarView
// collections. A named calendar inserts "calendars/<id>" before them.
std::vector<RequestCase> CalendarCases()
{
    // The apostrophe in "l'été" is doubled inside the contains() filter. The query order is
    // $filter, $orderby, $top, then $select.
    const QString search = "$filter=contains(subject,'l''été')&$orderby=start/dateTime desc&$top=20&$select=" +
                           kEventFields;
    return {
        {"GetCalendars", [](TGraphClient &c) { return J(c.GetCalendars(A)); }, "GET", "/users/a@x.test/calendars",
         "$select=id,name,isDefaultCalendar", "", {},
         R"({"value":[{"id":"c1","name":"Calendrier","isDefaultCalendar":true}]})",
         R"({"value":[{"id":"c1","name":"Calendrier","isDefaultCalendar":true}]})"},
        {"GetCalendarView of the default calendar",
         [](TGraphClient &c) {
             // The zone name goes into the Prefer header, not the query. The range bounds are
             // written as local date-time digits without an offset.
             return J(c.GetCalendarView(A, DT("2026-12-01T00:00:00"), DT("2026-12-31T23:59:59"), "UTC", ""));
         },
         "GET", "/users/a@x.test/calendarView", "startDateTime=2026-12-01T00:00:00&endDateTime=2026-12-31T23:59:59",
         "", kPreferUtc, R"({"value":[{"id":"e1","subject":"R\u00E9union"}]})",
         R"({"value":[{"id":"e1","subject":"R\u00E9union"}]})"},
        {"GetCalendarView of a calendar in a named zone",
         [](TGraphClient &c) {
             // Any zone name is quoted into the Prefer header as given, spaces included.
             return J(c.GetCalendarView(A, DT("2026-12-01T08:00:00"), DT("2026-12-02T08:00:00"),
                                        "Romance Standard Time", "cal1"));
         },
         "GET", "/users/a@x.test/calendars/cal1/calendarView",
         "startDateTime=2026-12-01T08:00:00&endDateTime=2026-12-02T08:00:00", "",
         {{"Prefer", "outlook.timezone=\"Romance Standard Time\""}}, R"({"value":[]})", R"({"value":[]})"},
        {"GetEvents", [](TGraphClient &c) { return J(c.GetEvents(A, 10)); }, "GET", "/users/a@x.test/events",
         "$top=10", "", {}, kPage, QString::fromUtf8(kPage)},
        {"SearchEvents doubles apostrophes", [](TGraphClient &c) { return J(c.SearchEvents(A, "l'été", 20, "")); },
         "GET", "/users/a@x.test/events", search, "", kPreferUtc, kPage, QString::fromUtf8(kPage)},
        {"GetEventInstances",
         [](TGraphClient &c) {
             // These bounds carry "Z", yet the query repeats their digits without a suffix. $top
             // and the event fields follow the range.
             return J(c.GetEventInstances(A, "ev1", DT("2026-12-01T00:00:00Z"), DT("2027-01-01T00:00:00Z"), 50, "cal1"));
         },
         "GET", "/users/a@x.test/calendars/cal1/events/ev1/instances",
         "startDateTime=2026-12-01T00:00:00&endDateTime=2027-01-01T00:00:00&$top=50&$select=" + kEventFields, "",
         kPreferUtc, kPage, QString::fromUtf8(kPage)},
        {"GetEvent whole", [](TGraphClient &c) { return J(c.GetEvent(A, "ev1", "", "")); }, "GET",
         "/users/a@x.test/events/ev1", "", "", kPreferUtc, R"({"id":"ev1"})", R"({"id":"ev1"})"},
        {"GetEvent with a select", [](TGraphClient &c) { return J(c.GetEvent(A, "ev1", "subject,start", "cal1")); },
         "GET", "/users/a@x.test/calendars/cal1/events/ev1", "$select=subject,start", "", kPreferUtc,
         R"({"id":"ev1"})", R"({"id":"ev1"})"},
        {"CreateEvent with everything",
         [](TGraphClient &c) {
             // The recurrence is copied verbatim under "recurrence". A null pointer leaves it out
             // entirely, as the next two cases show.
             const TJson recurrence = TJson::parse(R"({"pattern":{"type":"weekly","interval":1}})");
             // A reminder of 15 gives "isReminderOn":true with "reminderMinutesBeforeStart":15.
             // Every attendee is sent with type "required".
             return J(c.CreateEvent(A, "Revue", DT("2026-12-14T09:30:00"), DT("2026-12-14T10:00:00"),
                                    "Romance Standard Time", {"b@x.test", "c@x.test"}, "<p>Ordre du jour</p>",
                                    "Salle 2", false, 15, &recurrence, "cal1"));
         },
         "POST", "/users/a@x.test/calendars/cal1/events", "",
         R"({"subject":"Revue","body":{"contentType":"HTML","content":"<p>Ordre du jour</p>"},)"
         R"("start":{"dateTime":"2026-12-14T09:30:00","timeZone":"Romance Standard Time"},)"
         R"("end":{"dateTime":"2026-12-14T10:00:00","timeZone":"Romance Standard Time"},"isAllDay":false,)"
         R"("location":{"displayName":"Salle 2"},"isReminderOn":true,"reminderMinutesBeforeStart":15,)"
         R"("attendees":[{"emailAddress":{"address":"b@x.test"},"type":"required"},)"
         R"({"emailAddress":{"address":"c@x.test"},"type":"required"}],)"
         R"("recurrence":{"pattern":{"type":"weekly","interval":1}}})",
         {}, R"({"id":"ev9","subject":"Revue"})", R"({"id":"ev9","subject":"Revue"})"},
        {"CreateEvent without reminder, body, location or attendees",
         [](TGraphClient &c) {
             // A reminder of -1 gives "isReminderOn":false and no minutes. The empty body,
             // location and attendee list are omitted, and the empty calendar id selects /events.
             // The 204 answer makes the call return null.
             return J(c.CreateEvent(A, "Congé", DT("2026-12-24T00:00:00"), DT("2026-12-25T00:00:00"), "UTC", {}, "", "",
                                    true, -1, nullptr, ""));
         },
         "POST", "/users/a@x.test/events", "",
         R"({"subject":"Cong\u00E9","start":{"dateTime":"2026-12-24T00:00:00","timeZone":"UTC"},)"
         R"("end":{"dateTime":"2026-12-25T00:00:00","timeZone":"UTC"},"isAllDay":true,"isReminderOn":false})",
         {}, "", "null"},
        {"CreateEvent with a reminder at the start",
         [](TGraphClient &c) {
             // A reminder of 0 still turns the reminder on, with 0 minutes. So only a negative
             // value switches it off.
             return J(c.CreateEvent(A, "S", DT("2026-12-24T10:00:00"), DT("2026-12-24T11:00:00"), "UTC", {}, "", "",
                                    false, 0, nullptr, ""));
         },
         "POST", "/users/a@x.test/events", "",
         R"({"subject":"S","start":{"dateTime":"2026-12-24T10:00:00","timeZone":"UTC"},)"
         R"("end":{"dateTime":"2026-12-24T11:00:00","timeZone":"UTC"},"isAllDay":false,"isReminderOn":true,)"
         R"("reminderMinutesBeforeStart":0})",
         {}, R"({"id":"ev10"})", R"({"id":"ev10"})"},
        {"UpdateEvent",
         [](TGraphClient &c) {
             // The JSON given is sent unchanged as the PATCH body.
             c.UpdateEvent(A, "ev1", TJson::parse(R"({"subject":"Nouveau"})"), "cal1");
             return Done();
         },
         "PATCH", "/users/a@x.test/calendars/cal1/events/ev1", "", R"({"subject":"Nouveau"})", {}, R"({"id":"ev1"})",
         Done()},
        {"DeleteEvent", [](TGraphClient &c) { c.DeleteEvent(A, "ev1", ""); return Done(); }, "DELETE",
         "/users/a@x.test/events/ev1", "", "", {}, "", Done()},
        {"AcceptEvent", [](TGraphClient &c) { c.AcceptEvent(A, "ev1", "Avec plaisir", true); return Done(); }, "POST",
         "/users/a@x.test/events/ev1/accept", "", R"({"sendResponse":true,"comment":"Avec plaisir"})", {}, "", Done()},
        {"DeclineEvent silently", [](TGraphClient &c) { c.DeclineEvent(A, "ev1", "", false); return Done(); }, "POST",
         "/users/a@x.test/events/ev1/decline", "", R"({"sendResponse":false})", {}, "", Done()},
        {"TentativelyAcceptEvent", [](TGraphClient &c) { c.TentativelyAcceptEvent(A, "ev1", "", true); return Done(); },
         "POST", "/users/a@x.test/events/ev1/tentativelyAccept", "", R"({"sendResponse":true})", {}, "", Done()},
    };
}

std::vector<RequestCase> ContactCases()
{
    // GetUsers lists the whole directory, with no mailbox in the path. The delta answer keeps its
    // "@odata.deltaLink". CreateContact repeats the display name inside the email entry and omits
    // "mobilePhone" when it is empty. GetPeople drops double quotes and doubles backslashes before
    // quoting the term.
    return {
        {"GetUsers, one page", [](TGraphClient &c) { return J(c.GetUsers(999)); }, "GET", "/users",
         "$select=displayName,mail,userPrincipalName,proxyAddresses&$top=999", "", {},
         R"({"value":[{"displayName":"Alice","mail":"a@x.test"}]})",
         R"({"value":[{"displayName":"Alice","mail":"a@x.test"}]})"},
        {"GetContacts", [](TGraphClient &c) { return J(c.GetContacts(A, 50)); }, "GET", "/users/a@x.test/contacts",
         "$top=50", "", {}, kPage, QString::fromUtf8(kPage)},
        {"GetContactsDelta", [](TGraphClient &c) { return J(c.GetContactsDelta(A)); }, "GET",
         "/users/a@x.test/contacts/delta", "", "", {},
         R"({"value":[],"@odata.deltaLink":"https://graph/delta?t=1"})",
         R"({"value":[],"@odata.deltaLink":"https://graph/delta?t=1"})"},
        {"CreateContact with a phone",
         [](TGraphClient &c) { return J(c.CreateContact(A, "Zoé", "z@x.test", "+33 6 00")); }, "POST",
         "/users/a@x.test/contacts", "",
         R"({"displayName":"Zo\u00E9","emailAddresses":[{"address":"z@x.test","name":"Zo\u00E9"}],"mobilePhone":"+33 6 00"})",
         {}, R"({"id":"ct1"})", R"({"id":"ct1"})"},
        {"CreateContact without a phone", [](TGraphClient &c) { return J(c.CreateContact(A, "Z", "z@x.test", "")); },
         "POST", "/users/a@x.test/contacts", "",
         R"({"displayName":"Z","emailAddresses":[{"address":"z@x.test","name":"Z"}]})", {}, R"({"id":"ct2"})",
         R"({"id":"ct2"})"},
        {"UpdateContact",
         [](TGraphClient &c) { c.UpdateContact(A, "ct1", TJson::parse(R"({"jobTitle":"Chef"})")); return Done(); },
         "PATCH", "/users/a@x.test/contacts/ct1", "", R"({"jobTitle":"Chef"})", {}, R"({"id":"ct1"})", Done()},
        {"DeleteContact", [](TGraphClient &c) { c.DeleteContact(A, "ct1"); return Done(); }, "DELETE",
         "/users/a@x.test/contacts/ct1", "", "", {}, "", Done()},
        {"GetPeople drops double quotes and doubles backslashes",
         [](TGraphClient &c) { return J(c.GetPeople(A, R"(Jean "JD" \ Dupont)", 8)); }, "GET",
         "/users/a@x.test/people", R"($search="Jean JD \\ Dupont"&$top=8)", "", kEventual,
         R"({"value":[{"displayName":"Jean Dupont"}]})", R"({"value":[{"displayName":"Jean Dupont"}]})"},
        {"GetInboxRules", [](TGraphClient &c) { return J(c.GetInboxRules(A)); }, "GET",
         "/users/a@x.test/mailFolders('inbox')/messageRules", "", "", {}, kPage, QString::fromUtf8(kPage)},
        {"CreateInboxRule",
         [](TGraphClient &c) {
             // Inbox rule paths address the folder as "mailFolders('inbox')" rather than as a
             // plain segment.
             return J(c.CreateInboxRule(A, TJson::parse(R"({"displayName":"R","sequence":1,"isEnabled":true})")));
         },
         "POST", "/users/a@x.test/mailFolders('inbox')/messageRules", "",
         R"({"displayName":"R","sequence":1,"isEnabled":true})", {}, R"({"id":"r1"})", R"({"id":"r1"})"},
        {"UpdateInboxRule",
         [](TGraphClient &c) { return J(c.UpdateInboxRule(A, "r1", TJson::parse(R"({"isEnabled":false})"))); },
         "PATCH", "/users/a@x.test/mailFolders('inbox')/messageRules/r1", "", R"({"isEnabled":false})", {},
         R"({"id":"r1"})", R"({"id":"r1"})"},
        {"DeleteInboxRule", [](TGraphClient &c) { c.DeleteInboxRule(A, "r1"); return Done(); }, "DELETE",
         "/users/a@x.test/mailFolders('inbox')/messageRules/r1", "", "", {}, "", Done()},
        {"GetAutomaticReplies", [](TGraphClient &c) { return J(c.GetAutomaticReplies(A)); }, "GET",
         "/users/a@x.test/mailboxSettings", "$select=automaticRepliesSetting", "", {},
         R"({"automaticRepliesSetting":{"status":"disabled"}})", R"({"automaticRepliesSetting":{"status":"disabled"}})"},
        {"SetAutomaticReplies",
         [](TGraphClient &c) {
             // The setting is wrapped under "automaticRepliesSetting" before it is sent.
             const TJson setting = TJson::parse(R"({"status":"alwaysEnabled","internalReplyMessage":"Absent"})");
             TGraphJsonPtr answer = c.SetAutomaticReplies(A, setting);
             // The setting is written again after the call, so the expected Result also shows that
             // the caller's object still holds both members.
             return J(answer) + QStringLiteral(" / ") + QString::fromUtf8(WriteJson(setting));
         },
         "PATCH", "/users/a@x.test/mailboxSettings", "",
         R"({"automaticRepliesSetting":{"status":"alwaysEnabled","internalReplyMessage":"Absent"}})", {},
         R"({"automaticRepliesSetting":{"status":"alwaysEnabled"}})",
         R"({"automaticRepliesSetting":{"status":"alwaysEnabled"}} / {"status":"alwaysEnabled","internalReplyMessage":"Absent"})"},
    };
}

// The test runs every case table through one loop on the shared client from the fixture. Each case
// must make exactly one Graph request.
class GraphRequestsTest : public GraphOpsTest
{
protected:
    // Every case starts from an empty request log and script, then scripts a token answer and its
    // own answer. After running the operation it checks the single request and the returned text.
    void Check(const std::vector<RequestCase> &cases)
    {
        for (const RequestCase &c : cases) {
            // The case name is attached to each failure, since every case fails at the same lines.
            SCOPED_TRACE(c.Name);
            // Without clearing, the previous case's request and scripted answer would still be
            // counted and matched.
            Web.ClearRequests();
            Web.ClearScript();
            // Clearing the script removed the token route, so it is added again. Its token "tok-1"
            // is the one the Authorization check expects.
            Web.On(QStringLiteral("POST"), QStringLiteral("/login/*"), [](const TFixtureRequest &) {
                return TFixtureResponse::Json(200, R"({"expires_in":3600,"access_token":"tok-1"})");
            });
            // An empty Answer means the server replies 204 with no body, which exercises the
            // operations that accept an empty reply.
            TFixtureResponse answer = c.Answer.isEmpty() ? TFixtureResponse::Text(204, "")
                                                         : TFixtureResponse::Json(200, c.Answer);
            Web.Script(QString::fromLatin1(c.Method), G(c.Path), answer);

            QString result;
            try {
                // An exception is recorded as a failure and the loop moves to the next case. One
                // broken operation does not hide the others.
                result = c.Call(*Client);
            } catch (const std::exception &e) {
                ADD_FAILURE() << "raised: " << e.what();
                continue;
            }
            const QList<TFixtureRequest> sent = GraphRequests();
            // Requests to the token endpoint are not counted here. A retry or a second page would
            // make more than one request, and this ASSERT then ends the whole loop, skipping the
            // remaining cases.
            ASSERT_EQ(sent.size(), 1);
            const TFixtureRequest &r = sent[0];
            EXPECT_EQ(r.Method, QString::fromLatin1(c.Method));
            EXPECT_EQ(r.Path, G(c.Path));
            EXPECT_EQ(QueryText(r), c.Query);
            // The body exactly as expected once both are written the same way
            // (members in order), and in plain ASCII.
            if (c.Body.isEmpty())
                EXPECT_EQ(r.Body, QByteArray());
            else
                EXPECT_EQ(WriteJson(ParseJson(r.Body)), WriteJson(ParseJson(c.Body))) << r.Body.constData();
            for (char ch : r.Body)
                EXPECT_LT(static_cast<unsigned char>(ch), 0x80);
            EXPECT_EQ(r.Header("Authorization"), QByteArray("Bearer tok-1"));
            EXPECT_EQ(r.Header("Content-Type"), c.ContentType);
            // An empty expected value passes only when the header is missing.
            for (const auto &h : c.Headers)
                EXPECT_EQ(r.Header(h.first), h.second) << h.first.constData();
            EXPECT_EQ(result, c.Result);
        }
    }
};

} // namespace

// Each test below runs one case table, so a failure is reported under the group of operations it
// belongs to.
TEST_F(GraphRequestsTest, FoldersAndMessageLists)
{
    Check(FolderAndListCases());
}

TEST_F(GraphRequestsTest, MessageActions)
{
    Check(MessageActionCases());
}

TEST_F(GraphRequestsTest, DraftsSendingAndAttachments)
{
    Check(DraftCases());
}

TEST_F(GraphRequestsTest, CalendarsAndEvents)
{
    Check(CalendarCases());
}

TEST_F(GraphRequestsTest, UsersContactsPeopleRulesAndSettings)
{
    Check(ContactCases());
}

TEST_F(GraphRequestsTest, AddressesAndIdsStayOneSegmentEach)
{
    // A default answer serves both calls without per-path scripting, since the encoded paths are
    // what is being checked.
    Web.SetDefault([](const TFixtureRequest &) { return TFixtureResponse::Json(200, R"({"id":"x"})"); });
    // The mailbox's apostrophe and plus are encoded while "@" stays literal. Every reserved
    // character in the message id is encoded, so nothing in it can start a query or a fragment.
    Client->GetMessage(QStringLiteral("o'hara+test@x.test"), QStringLiteral("AA/Mk?x=1#y"), QString(), QString());
    // A space in the calendar id becomes "%20". The slashes in the event id are encoded, so "../"
    // cannot climb out of the events segment.
    Client->DeleteEvent(A, QStringLiteral("ev/../../me"), QStringLiteral("cal 1"));
    const QList<TFixtureRequest> sent = GraphRequests();
    ASSERT_EQ(sent.size(), 2);
    // The raw Target is compared rather than the decoded Path, because decoding would make "%2F"
    // and "/" look the same.
    EXPECT_EQ(sent[0].Target, QByteArray("/graph/v1.0/users/o%27hara%2Btest@x.test/messages/AA%2FMk%3Fx%3D1%23y"));
    // An empty query proves that the "?" from the id was encoded and did not start a query string.
    EXPECT_TRUE(sent[0].Query.isEmpty());
    EXPECT_EQ(sent[1].Target, QByteArray("/graph/v1.0/users/a@x.test/calendars/cal%201/events/ev%2F..%2F..%2Fme"));
}
