/*
 * Turns Microsoft Graph message pages and archive headers into list rows, and writes the page
 * label. GraphJsonToRows reads each object of a page's "value" array through small helpers for
 * attachments, categories, follow-up flag and replied state. CountGraphPassing runs the same
 * helpers over a count page, so the filtered total is judged by the same rules as the shown rows.
 */
#include "uGraphPageRows.h"

#include "EwsClient.h"

const QString kGraphPageSelect =
    QStringLiteral("subject,from,receivedDateTime,bodyPreview,isRead,categories,conversationId,importance,"
                   "parentFolderId,flag");

namespace {

// An attachment counts unless its "isInline" is a boolean true, so one with a missing or
// non-boolean "isInline" counts; a missing or non-array list gives false.
bool HasNonInlineAttachment(const TJson &AMessage)
{
    const TJson *list = JsonMember(AMessage, "attachments");
    if (!list || !list->is_array())
        return false;
    for (const TJson &a : *list) {
        const TJson *isInline = JsonMember(a, "isInline");
        if (!isInline || !isInline->is_boolean() || !isInline->get<bool>())
            return true;
    }
    return false;
}

QString JoinedCategories(const TJson &AMessage)
{
    const TJson *list = JsonMember(AMessage, "categories");
    if (!list || !list->is_array())
        return QString();
    QStringList names;
    // Non-string entries are skipped: ["Rouge", 5, "Bleu"] gives "Rouge; Bleu".
    for (const TJson &c : *list) {
        if (c.is_string())
            names.append(JsonText(c.get<std::string>()));
    }
    return names.join(QStringLiteral("; "));
}

QString FlagStatusOf(const TJson &AMessage)
{
    const QString s = JsonStr(AMessage, QStringLiteral("flag.flagStatus"), QString());
    // A missing or empty status reads as "notFlagged", so the follow-up filter sees one value for
    // every unflagged message.
    return s.isEmpty() ? QStringLiteral("notFlagged") : s;
}

bool RepliedOf(const TJson &AMessage)
{
    const TJson *props = JsonMember(AMessage, "singleValueExtendedProperties");
    if (!props || !props->is_array())
        return false;
    for (const TJson &p : *props) {
        // The id is compared without case; only a property with that id is read, and its value,
        // trimmed and read as a whole number, marks the message replied when it is 102 or 103. A
        // non-numeric value matches nothing and the search goes on.
        if (JsonStr(p, QStringLiteral("id"), QString()).compare(QLatin1String("Integer 0x1081"), Qt::CaseInsensitive)
            != 0)
            continue;
        bool ok = false;
        const int verb = JsonStr(p, QStringLiteral("value"), QString()).trimmed().toInt(&ok);
        if (ok && (verb == 102 || verb == 103))
            return true;
    }
    return false;
}

} // namespace

TMessageRows GraphJsonToRows(const TJson &AJson, TMailboxEntry *AEntry)
{
    TMessageRows rows;
    const TJson *value = JsonMember(AJson, "value");
    if (!value || !value->is_array())
        return rows;
    // reserve only sizes the list; non-object entries are skipped, so there can be fewer rows than
    // entries.
    rows.reserve(qsizetype(value->size()));
    for (const TJson &m : *value) {
        if (!m.is_object())
            continue;
        TMessageRow r;
        r.Mailbox = AEntry;
        r.HasAttachment = HasNonInlineAttachment(m);
        r.FromName = JsonStr(m, QStringLiteral("from.emailAddress.name"), QString());
        // The sender falls back from the name to the address, then to "(inconnu)".
        if (r.FromName.isEmpty())
            r.FromName = JsonStr(m, QStringLiteral("from.emailAddress.address"), QString());
        if (r.FromName.isEmpty())
            r.FromName = QStringLiteral("(inconnu)");
        const TJson *subject = JsonMember(m, "subject");
        // A missing or non-string subject shows "(sans objet)"; an empty string stays empty.
        r.Subject = subject && subject->is_string() ? JsonText(subject->get<std::string>())
                                                    : QStringLiteral("(sans objet)");
        r.ReceivedRaw = JsonStr(m, QStringLiteral("receivedDateTime"), QString());
        r.Received = FormatIsoDateTime(r.ReceivedRaw);
        r.MsgId = JsonStr(m, QStringLiteral("id"), QString());
        r.ParentFolderId = JsonStr(m, QStringLiteral("parentFolderId"), QString());
        r.Categories = JoinedCategories(m);
        // isRead defaults to true, so a message without the field shows as read.
        r.Unread = !JsonBool(m, QStringLiteral("isRead"), true);
        r.ConversationId = JsonStr(m, QStringLiteral("conversationId"), QString());
        // Compared with "high" without case; a missing importance reads as "normal" and is not
        // high.
        r.HighImportance =
            JsonStr(m, QStringLiteral("importance"), QStringLiteral("normal")).compare(QLatin1String("high"),
                                                                                         Qt::CaseInsensitive)
            == 0;
        r.Replied = RepliedOf(m);
        r.FlagStatus = FlagStatusOf(m);
        r.BodyPreview = JsonStr(m, QStringLiteral("bodyPreview"), QString());
        rows.append(std::move(r));
    }
    return rows;
}

QString GraphNextLink(const TJson &AJson)
{
    return JsonPairStr(AJson, QStringLiteral("@odata.nextLink"), QString());
}

int CountGraphPassing(const TJson &AJson, const TListFilters &AFilters)
{
    const TJson *value = JsonMember(AJson, "value");
    if (!value || !value->is_array())
        return 0;
    int n = 0;
    for (const TJson &m : *value) {
        if (CategoryFilterPasses(AFilters, JoinedCategories(m))
            && AttachmentFilterPasses(AFilters, HasNonInlineAttachment(m))
            && FlagFilterPasses(AFilters, FlagStatusOf(m)))
            ++n;
    }
    return n;
}

TMessageRow EwsHeaderToRow(const TEwsMessageHeader &AHeader, TMailboxEntry *AEntry, const QString &AFolderName)
{
    TMessageRow r;
    r.Mailbox = AEntry;
    r.HasAttachment = AHeader.HasAttachments;
    r.FromName = AHeader.FromName;
    r.Subject = AHeader.Subject;
    r.Received = FormatIsoDateTime(AHeader.ReceivedDateTime);
    r.FolderName = AFolderName;
    // MsgId carries both the id and the change key, joined by "|".
    r.MsgId = AHeader.Id + QLatin1Char('|') + AHeader.ChangeKey;
    r.ReceivedRaw = AHeader.ReceivedDateTime;
    r.Unread = !AHeader.IsRead;
    return r;
}

QString PageInfoText(int ATotal, bool ATruncated, int APage, int APageSize)
{
    // A negative total means unknown, so only the page number shows.
    if (ATotal < 0)
        return QStringLiteral("Page %1").arg(APage);
    const int size = APageSize > 0 ? APageSize : 25;
    // Rounds up: 51 messages at 25 per page give (51 + 24) / 25 = 3 pages; 0 messages still give 1
    // page, "1/1 - 0 courriel(s)". A truncated 1200 shows "1200+".
    const int pages = std::max(1, (ATotal + size - 1) / size);
    const QString total = ATruncated ? QStringLiteral("%1+").arg(ATotal) : QString::number(ATotal);
    return QStringLiteral("%1/%2 - %3 courriel(s)").arg(APage).arg(pages).arg(total);
}
