// What the program writes into the demonstration tenant's mailboxes: drafts
// (new ones, replies, forwards, messages given as MIME), their files (in one
// request or through an upload session), sending, moves and copies, deletion
// into the recoverable items, read marks, flags and categories.
#include "demo_tenant.h"

#include "uImapClient.h"
#include "uMimeParser.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>

using namespace DemoTenantText;

namespace {

// The drafts folder name: it picks the draft id prefix in Import, limits Send, and decides which
// fields UpdateMessage accepts.
const QString kDrafts = QStringLiteral("drafts");

// Takes the address out of each recipient object of the form {emailAddress: {address}}. Blank or
// malformed entries are skipped, and a value that is not an array yields an empty list, which
// empties the recipients when it is applied.
QStringList RecipientList(const TDemoMailbox::TJson &AList)
{
    QStringList out;
    if (!AList.is_array())
        return out;
    for (const TDemoMailbox::TJson &r : AList)
        if (r.is_object() && r.contains("emailAddress")) {
            const QString address = Q(r["emailAddress"], "address").trimmed();
            if (!address.isEmpty())
                out << address;
        }
    return out;
}

// Every address of a header value.
QStringList AddressesIn(const QString &AValue)
{
    // Any run containing "@" with no whitespace, angle bracket, comma, semicolon or quote counts
    // as one address. A display name in quotes followed by an address in angle brackets thus gives
    // just that address, and plain addresses separated by commas each give one.
    static const QRegularExpression address(QStringLiteral("[^\\s<>,;\"]+@[^\\s<>,;\"]+"));
    QStringList out;
    for (auto it = address.globalMatch(AValue); it.hasNext();)
        out << it.next().captured(0);
    return out;
}

// The inside of an HTML page's body (the whole text when it has none).
QString BodyContent(const QString &AHtml)
{
    // The capture is greedy and dot matches newlines, so it spans from the first opening body tag
    // to the last closing one.
    static const QRegularExpression body(QStringLiteral("<body[^>]*>(.*)</body>"),
                                         QRegularExpression::DotMatchesEverythingOption |
                                             QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = body.match(AHtml);
    return m.hasMatch() ? m.captured(1) : AHtml;
}

bool IsMimeBody(const TFixtureRequest &ARequest)
{
    // A text/plain request body is taken as Base64 MIME, and any other content type as a JSON
    // message.
    return ARequest.Header("Content-Type").trimmed().toLower().startsWith("text/plain");
}

} // namespace

QString TDemoMailbox::NewMessageId()
{
    // Pre-increment makes the first id 1 when the counter is 0; the draft and attachment ids below
    // follow the same rule.
    return QStringLiteral("msg-%1").arg(++FMessageIds);
}

QString TDemoMailbox::NewDraftId()
{
    return QStringLiteral("draft-%1").arg(++FDraftIds);
}

QString TDemoMailbox::NewAttachmentId()
{
    return QStringLiteral("att-%1").arg(++FAttachmentIds);
}

// Routes every message write for one mailbox by method and by the path after the mailbox in ARest.
// ARest[1] names the message and ARest[2] the action. Unknown combinations are refused, and
// unknown messages or folders are reported missing.
TFixtureResponse TDemoMailbox::Write(const TFixtureRequest &ARequest, const QString &AMailbox,
                                     const QStringList &ARest, QList<TTenantOutgoing> &AOutgoing)
{
    const QString &method = ARequest.Method;
    const QString what = ARest.value(0);
    // Parsed once for every branch; bad JSON gives a discarded value, which UpdateMessage and
    // Q-based reads treat as no fields.
    const TJson body = TJson::parse(ARequest.Body.toStdString(), nullptr, false);
    // A new draft, or a message given as MIME (Base64 text), in the drafts or
    // in a folder named.
    if (method == QLatin1String("POST") && what == QLatin1String("messages") && ARest.size() == 1)
        return IsMimeBody(ARequest) ? Import(AMailbox, kDrafts, ARequest.Body) : NewDraft(AMailbox, body);
    if (method == QLatin1String("POST") && what == QLatin1String("mailFolders") && ARest.size() == 3 &&
        ARest[2] == QLatin1String("messages")) {
        const QString folder = FolderName(AMailbox, ARest[1], false);
        if (folder.isEmpty())
            return Missing();
        if (IsMimeBody(ARequest))
            return Import(AMailbox, folder, ARequest.Body);
        // The draft is built in the drafts folder first, so UpdateMessage still accepts subject,
        // body and recipients, and only then moved to the folder named. Its id keeps the draft
        // prefix.
        NewDraft(AMailbox, body);
        FMessages.last().Folder = folder;
        return Json(201, Full(FMessages.last()));
    }
    if (what != QLatin1String("messages") || ARest.size() < 2)
        return Refused();
    TTenantMessage *m = Find(AMailbox, ARest[1]);
    if (!m)
        return Missing();
    const QString action = ARest.value(2);
    if (method == QLatin1String("PATCH") && ARest.size() == 2) {
        UpdateMessage(*m, body);
        return Json(200, Full(*m));
    }
    // The first delete moves the message to the recoverable items; a delete there removes it for
    // good, matching both id and mailbox.
    if (method == QLatin1String("DELETE") && ARest.size() == 2) {
        // Into the recoverable items first, as Exchange does; from there for good.
        if (m->Folder == kRecoverable)
            FMessages.removeIf([&](const TTenantMessage &AOne) { return AOne.Id == ARest[1] && AOne.Mailbox == AMailbox; });
        else
            m->Folder = kRecoverable;
        return TFixtureResponse::Text(204, QByteArray());
    }
    if (method == QLatin1String("POST") && ARest.size() == 3 &&
        (action == QLatin1String("createReply") || action == QLatin1String("createReplyAll") ||
         action == QLatin1String("createForward"))) {
        // A copy is passed because ReplyDraft appends to FMessages, which can move the list's
        // storage and leave m dangling.
        const TTenantMessage original = *m;
        return ReplyDraft(AMailbox, original, action);
    }
    if (action == QLatin1String("attachments")) {
        if (method == QLatin1String("POST") && ARest.size() == 3)
            return AddAttachment(*m, body);
        if (method == QLatin1String("POST") && ARest.size() == 4 && ARest[3] == QLatin1String("createUploadSession"))
            return NewUploadSession(*m, body);
        if (method == QLatin1String("DELETE") && ARest.size() == 4) {
            const qsizetype removed =
                m->Attachments.removeIf([&](const TTenantAttachment &a) { return a.Id == ARest[3]; });
            if (removed == 0)
                return Missing();
            // The stored MIME no longer matches the files, so it is dropped; AddAttachment and
            // Upload do the same.
            m->Mime.clear();
            return TFixtureResponse::Text(204, QByteArray());
        }
        return Refused();
    }
    if (method == QLatin1String("POST") && action == QLatin1String("send") && ARest.size() == 3) {
        // Only a draft is sent; sending replies 202 with an empty body, and the message moves to
        // the sent items in Send.
        if (m->Folder != kDrafts)
            return BadRequest("Seul un brouillon peut être envoyé.");
        Send(*m, AOutgoing);
        return TFixtureResponse::Text(202, QByteArray());
    }
    if (method == QLatin1String("POST") && (action == QLatin1String("move") || action == QLatin1String("copy")) &&
        ARest.size() == 3) {
        const QString target = FolderName(AMailbox, Q(body, "destinationId"), false);
        if (target.isEmpty())
            return Missing();
        if (action == QLatin1String("move")) {
            m->Folder = target;
            return Json(201, Full(*m));
        }
        // A copy is a new message with its own message id, even when copied from the drafts, and
        // fresh attachment ids, so it can be edited or deleted on its own.
        TTenantMessage copy = *m;
        copy.Id = NewMessageId();
        copy.Folder = target;
        for (TTenantAttachment &a : copy.Attachments)
            a.Id = NewAttachmentId();
        FMessages.append(copy);
        return Json(201, Full(FMessages.last()));
    }
    return Refused();
}

// Every draft starts from the mailbox owner as sender, the current time and read, in the drafts
// folder.
TTenantMessage TDemoMailbox::BlankDraft(const QString &AMailbox)
{
    TTenantMessage m;
    m.Id = NewDraftId();
    m.Mailbox = AMailbox;
    m.Folder = kDrafts;
    m.FromName = OwnerName(AMailbox);
    m.FromAddress = AMailbox;
    m.Received = QDateTime::currentDateTimeUtc();
    m.Read = true;
    return m;
}

TFixtureResponse TDemoMailbox::NewDraft(const QString &AMailbox, const TJson &ABody)
{
    TTenantMessage m = BlankDraft(AMailbox);
    UpdateMessage(m, ABody);
    FMessages.append(m);
    return Json(201, Full(FMessages.last()));
}

TFixtureResponse TDemoMailbox::ReplyDraft(const QString &AMailbox, const TTenantMessage &AOriginal,
                                          const QString &AAction)
{
    const bool forward = AAction == QLatin1String("createForward");
    TTenantMessage d = BlankDraft(AMailbox);
    d.Answers = AOriginal.Id;
    // The original's id and the verb code are kept so Send can mark the original as answered or
    // forwarded once this draft goes out.
    d.AnswerVerb = forward ? 104 : AAction == QLatin1String("createReplyAll") ? 103 : 102;
    const QString prefix = forward ? QStringLiteral("TR: ") : QStringLiteral("RE: ");
    // The prefix is not doubled: "Re: Hello" stays as it is, while "Hello" becomes "RE: Hello".
    d.Subject = AOriginal.Subject.startsWith(prefix, Qt::CaseInsensitive) ? AOriginal.Subject
                                                                          : prefix + AOriginal.Subject;
    if (!forward) {
        // Leaves out the mailbox's own address and any address already listed, ignoring case, so
        // replying to oneself never addresses oneself.
        const auto add = [&](QStringList &AList, const QString &AAddress) {
            if (AAddress.compare(AMailbox, Qt::CaseInsensitive) != 0 && !AList.contains(AAddress, Qt::CaseInsensitive))
                AList << AAddress;
        };
        add(d.To, AOriginal.FromAddress);
        if (AAction == QLatin1String("createReplyAll")) {
            for (const QString &a : AOriginal.To)
                add(d.To, a);
            for (const QString &a : AOriginal.Cc)
                add(d.Cc, a);
        }
    }
    // The original below a header of its own, as Exchange quotes it.
    const QString sent = QLocale(QLocale::French).toString(AOriginal.Received.toLocalTime(),
                                                           QStringLiteral("dddd d MMMM yyyy HH:mm"));
    // Every value is HTML-escaped before it goes into the quote header, so angle brackets in names
    // or subjects show as text.
    QString header = QStringLiteral("<b>De :</b> %1<br><b>Envoyé :</b> %2<br><b>À :</b> %3<br>")
                         .arg((AOriginal.FromName + QStringLiteral(" <") + AOriginal.FromAddress + QLatin1Char('>'))
                                  .toHtmlEscaped(),
                              sent.toHtmlEscaped(), AOriginal.To.join(QStringLiteral("; ")).toHtmlEscaped());
    if (!AOriginal.Cc.isEmpty())
        header += QStringLiteral("<b>Cc :</b> %1<br>").arg(AOriginal.Cc.join(QStringLiteral("; ")).toHtmlEscaped());
    header += QStringLiteral("<b>Objet :</b> %1").arg(AOriginal.Subject.toHtmlEscaped());
    d.BodyHtml = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body><p><br></p>"
                                "<hr style=\"display:inline-block;width:98%\"><div id=\"divRplyFwdMsg\" dir=\"ltr\">") +
                 header + QStringLiteral("</div><br>") +
                 BodyContent(AOriginal.BodyHtml.isEmpty() ? Html(AOriginal.Body) : AOriginal.BodyHtml) +
                 QStringLiteral("</body></html>");
    // The plain body is derived from the HTML, so both always describe the same quoted text.
    d.Body = PlainOf(d.BodyHtml);
    // A forward carries the files; a reply only the images its quote shows.
    for (const TTenantAttachment &a : AOriginal.Attachments)
        if (forward || a.Inline) {
            TTenantAttachment copy = a;
            copy.Id = NewAttachmentId();
            d.Attachments.append(copy);
        }
    FMessages.append(d);
    return Json(201, Full(FMessages.last()));
}

// Builds a message from Base64 MIME: sender, recipients, subject, date and importance come from
// the headers, while the displayed HTML and the files come from ParseMimeForDisplay. The raw MIME
// is kept as given.
TFixtureResponse TDemoMailbox::Import(const QString &AMailbox, const QString &AFolder, const QByteArray &ABase64)
{
    const QByteArray mime = QByteArray::fromBase64(ABase64.trimmed());
    // Invalid Base64 or an empty body both end up empty and are rejected with 400.
    if (mime.isEmpty())
        return BadRequest("Contenu MIME illisible.");
    TMimeHeaders headers;
    QByteArray rest;
    SplitHeaderBody(mime, headers, rest);
    const auto header = [&](const char *AName) {
        return DecodeMimeWords(QString::fromUtf8(MimeHeaderValue(headers, AName)));
    };
    TTenantMessage m;
    m.Id = AFolder == kDrafts ? NewDraftId() : NewMessageId();
    m.Mailbox = AMailbox;
    m.Folder = AFolder;
    const QString from = header("From");
    const QStringList fromAddresses = AddressesIn(from);
    // Without any address in From, the mailbox itself stands as the sender.
    m.FromAddress = fromAddresses.value(0, AMailbox);
    // The name is the text before "<", with quotes removed; when that is empty or is itself an
    // address, the owner's name or the address takes its place.
    m.FromName = from.section(QLatin1Char('<'), 0, 0).trimmed().remove(QLatin1Char('"'));
    if (m.FromName.isEmpty() || m.FromName.contains(QLatin1Char('@')))
        m.FromName = IsTenantMailbox(m.FromAddress) ? OwnerName(m.FromAddress) : m.FromAddress;
    m.Subject = header("Subject");
    m.To = AddressesIn(header("To"));
    m.Cc = AddressesIn(header("Cc"));
    // A trailing comment such as "(UTC)" is cut before RFC 2822 parsing; an unparsable date falls
    // back to the current time.
    m.Received = QDateTime::fromString(header("Date").section(QLatin1Char('('), 0, 0).trimmed(), Qt::RFC2822Date);
    if (!m.Received.isValid())
        m.Received = QDateTime::currentDateTimeUtc();
    m.HighImportance = header("Importance").compare(QLatin1String("high"), Qt::CaseInsensitive) == 0;
    m.Read = true;
    QString html;
    for (const TMimePartInfo &part : ParseMimeForDisplay(mime, html)) {
        TTenantAttachment a;
        a.Id = NewAttachmentId();
        a.Name = part.FileName.isEmpty() ? QStringLiteral("piece-jointe") : part.FileName;
        a.ContentType = part.ContentType;
        a.ContentId = part.ContentId;
        // A part counts as inline only when it also has a content id, since without one the HTML
        // cannot refer to it.
        a.Inline = part.IsInline && !part.ContentId.isEmpty();
        a.Data = part.Data;
        m.Attachments.append(a);
    }
    m.BodyHtml = html;
    m.Body = PlainOf(html);
    m.Mime = mime;
    FMessages.append(m);
    return Json(201, Full(FMessages.last()));
}

TFixtureResponse TDemoMailbox::AddAttachment(TTenantMessage &AMessage, const TJson &ABody)
{
    // Only file attachments are accepted; item and reference attachments get 400.
    if (!ABody.is_object() || Q(ABody, "@odata.type") != QLatin1String("#microsoft.graph.fileAttachment"))
        return BadRequest("Seules les pièces jointes de fichier sont prises en charge.");
    TTenantAttachment a;
    a.Id = NewAttachmentId();
    a.Name = Q(ABody, "name");
    a.ContentType = Q(ABody, "contentType");
    if (a.ContentType.isEmpty())
        a.ContentType = QStringLiteral("application/octet-stream");
    a.ContentId = Q(ABody, "contentId");
    // isInline must be a real JSON boolean; a string "true" leaves the file not inline.
    a.Inline = ABody.contains("isInline") && ABody["isInline"].is_boolean() && ABody["isInline"].get<bool>();
    a.Data = QByteArray::fromBase64(Q(ABody, "contentBytes").toLatin1());
    AMessage.Attachments.append(a);
    AMessage.Mime.clear();
    return Json(201, AttachmentJson(a, false));
}

// Opens a session for a large file. The size must be a positive integer and a name is required,
// and the session is kept under an id taken from a counter that Save does not store. The reply
// tells the client to start at byte 0.
TFixtureResponse TDemoMailbox::NewUploadSession(TTenantMessage &AMessage, const TJson &ABody)
{
    const TJson item = ABody.is_object() ? ABody.value("AttachmentItem", TJson::object()) : TJson::object();
    const qint64 size = item.is_object() && item.contains("size") && item["size"].is_number_integer()
                            ? item["size"].get<qint64>()
                            : 0;
    if (size <= 0 || Q(item, "name").isEmpty())
        return BadRequest("Taille ou nom de fichier manquant.");
    TTenantUpload upload;
    upload.Mailbox = AMessage.Mailbox;
    upload.MessageId = AMessage.Id;
    upload.Name = Q(item, "name");
    upload.ContentType = Q(item, "contentType");
    if (upload.ContentType.isEmpty())
        upload.ContentType = QStringLiteral("application/octet-stream");
    upload.Size = size;
    const QString id = QStringLiteral("session-%1").arg(++FUploadIds);
    FUploads.insert(id, upload);
    return Json(201, TJson{{"uploadUrl", S(FUploadRoot + QLatin1Char('/') + id)},
                           {"expirationDateTime", S(Iso(QDateTime::currentDateTimeUtc().addSecs(3600)))},
                           {"nextExpectedRanges", TJson::array({"0-"})}});
}

TFixtureResponse TDemoMailbox::Upload(const TFixtureRequest &ARequest)
{
    // The session id is the last path segment of the upload URL handed out by NewUploadSession.
    const QString id = ARequest.Path.section(QLatin1Char('/'), -1);
    // The lock covers the whole method, including the message changes and Save at the end.
    std::lock_guard<std::mutex> l(FLock);
    const auto it = FUploads.find(id);
    if (it == FUploads.end())
        return Missing();
    TTenantUpload &upload = it.value();
    // Both the error and the progress replies name the next byte wanted, which is the count
    // already received.
    const auto expected = [&](int AStatus) {
        return Json(AStatus, TJson{{"expirationDateTime", S(Iso(QDateTime::currentDateTimeUtc().addSecs(3600)))},
                                   {"nextExpectedRanges",
                                    TJson::array({S(QStringLiteral("%1-").arg(upload.Data.size()))})}});
    };
    // "bytes FIRST-LAST/TOTAL": the piece that follows the ones received.
    static const QRegularExpression range(QStringLiteral("^bytes (\\d+)-(\\d+)/(\\d+)$"));
    const QRegularExpressionMatch r = range.match(QString::fromLatin1(ARequest.Header("Content-Range").trimmed()));
    // A piece must start exactly where the data so far ends, have the length its range states,
    // repeat the declared total and stay inside it. For example, with 10 bytes declared and 4
    // held, "bytes 4-9/10" with a 6-byte body is accepted; anything else gets 416.
    if (!r.hasMatch() || r.captured(1).toLongLong() != upload.Data.size() ||
        r.captured(2).toLongLong() - r.captured(1).toLongLong() + 1 != ARequest.Body.size() ||
        r.captured(3).toLongLong() != upload.Size || r.captured(2).toLongLong() >= upload.Size)
        return expected(416);
    upload.Data += ARequest.Body;
    if (upload.Data.size() < upload.Size)
        return expected(200);
    // The session is removed before the message is looked up, so if the draft has been deleted
    // meanwhile the data is dropped and 404 returned.
    const TTenantUpload done = upload;
    FUploads.erase(it);
    TTenantMessage *m = Find(done.Mailbox, done.MessageId);
    if (!m)
        return Missing();
    TTenantAttachment a;
    a.Id = NewAttachmentId();
    a.Name = done.Name;
    a.ContentType = done.ContentType;
    a.Data = done.Data;
    m->Attachments.append(a);
    m->Mime.clear();
    // Persisted at once because a finished upload changes the mailbox outside the routed writes.
    Save();
    return Json(201, TJson{{"id", S(a.Id)}});
}

// Applies a JSON change to one message. Read state, flag, categories and importance apply to any
// folder; subject, body, recipients and sender only to drafts, and only then is the stored MIME
// dropped.
void TDemoMailbox::UpdateMessage(TTenantMessage &AMessage, const TJson &AChange)
{
    if (!AChange.is_object())
        return;
    if (AChange.contains("isRead") && AChange["isRead"].is_boolean())
        AMessage.Read = AChange["isRead"].get<bool>();
    if (AChange.contains("flag") && AChange["flag"].is_object())
        AMessage.Flagged = Q(AChange["flag"], "flagStatus") == QLatin1String("flagged");
    if (AChange.contains("categories") && AChange["categories"].is_array())
        AMessage.Categories = StringsOf(AChange, "categories");
    if (AChange.contains("importance") && AChange["importance"].is_string())
        AMessage.HighImportance = Q(AChange, "importance") == QLatin1String("high");
    if (AMessage.Folder != kDrafts)
        return;
    // What a draft alone takes.
    if (AChange.contains("subject") && AChange["subject"].is_string())
        AMessage.Subject = Q(AChange, "subject");
    if (AChange.contains("body") && AChange["body"].is_object()) {
        const QString content = Q(AChange["body"], "content");
        // A "text" body is turned into HTML so BodyHtml always holds HTML, and the plain body is
        // derived back from it.
        AMessage.BodyHtml = Q(AChange["body"], "contentType").compare(QLatin1String("text"), Qt::CaseInsensitive) == 0
                                ? Html(content)
                                : content;
        AMessage.Body = PlainOf(AMessage.BodyHtml);
    }
    if (AChange.contains("toRecipients"))
        AMessage.To = RecipientList(AChange["toRecipients"]);
    if (AChange.contains("ccRecipients"))
        AMessage.Cc = RecipientList(AChange["ccRecipients"]);
    if (AChange.contains("bccRecipients"))
        AMessage.Bcc = RecipientList(AChange["bccRecipients"]);
    if (AChange.contains("from") && AChange["from"].is_object()) {
        const QString address = Q(AChange["from"].value("emailAddress", TJson::object()), "address");
        if (!address.isEmpty()) {
            AMessage.FromAddress = address;
            // The display name follows the new address: the owner's name for a tenant mailbox,
            // otherwise the address itself.
            AMessage.FromName = IsTenantMailbox(address) ? OwnerName(address) : address;
        }
    }
    AMessage.Mime.clear();
}

void TDemoMailbox::Send(TTenantMessage &AMessage, QList<TTenantOutgoing> &AOutgoing)
{
    AMessage.Folder = QStringLiteral("sentitems");
    AMessage.Received = QDateTime::currentDateTimeUtc();
    AMessage.Read = true;
    AMessage.Mime.clear();
    // The stored MIME is emptied before MimeOf reads the message, and the result is what every
    // copy and the outgoing entry carry.
    AMessage.Mime = MimeOf(AMessage);
    // AMessage is not used once the list grows.
    const TTenantMessage sent = AMessage;
    // A reply or forward marks its original with its verb code, when the original still exists.
    if (TTenantMessage *original = sent.Answers.isEmpty() ? nullptr : Find(sent.Mailbox, sent.Answers))
        original->LastVerb = sent.AnswerVerb;
    bool outside = false;
    QSet<QString> seen;
    // Each address is handled once, compared in lower case, across To, Cc and Bcc together. A
    // tenant mailbox, the sender's own included, gets its own unread copy in its inbox, without
    // Bcc or answer links and with fresh ids.
    for (const QString &address : sent.To + sent.Cc + sent.Bcc) {
        const QString key = address.toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        if (!IsTenantMailbox(key)) {
            outside = true;
            continue;
        }
        TTenantMessage received = sent;
        received.Id = NewMessageId();
        received.Mailbox = key;
        received.Folder = QStringLiteral("inbox");
        received.Read = false;
        received.Bcc.clear();
        received.Answers.clear();
        received.AnswerVerb = received.LastVerb = 0;
        for (TTenantAttachment &a : received.Attachments)
            a.Id = NewAttachmentId();
        FMessages.append(received);
    }
    // One outgoing entry is added however many outside addresses there are, holding the sender and
    // the full MIME.
    if (outside)
        AOutgoing.append({sent.FromAddress, sent.Mime});
}
