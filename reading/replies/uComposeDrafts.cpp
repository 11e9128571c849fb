/*
 * Builds the starting content of a compose window from one of four sources: the server's own reply
 * or forward draft, a message read back from the server, an archive message read through EWS, or a
 * raw MIME message. The Graph-based builders leave a server draft behind and put its id in
 * DraftId; MimeReplyDraft makes no server call. Every quoted body goes through QuotedBody, so the
 * external-content setting is read when the draft is built. Steps that may fail without spoiling
 * the draft (inline images, forwarded files) report through the optional ANote; any other
 * exception leaves the function.
 */
#include "uComposeDrafts.h"

#include "EwsClient.h"
#include "GraphClient.h"
#include "uAppSettings.h"
#include "uComposeLaunchLogic.h"
#include "uImapClient.h"
#include "uJsonUtils.h"
#include "uRecipientAddresses.h"

namespace {

// A null result from a draft call gives an empty id instead of dereferencing the pointer.
QString DraftIdOf(const TGraphJsonPtr &ADraft)
{
    return ADraft ? JsonStr(*ADraft, QStringLiteral("id"), QString()) : QString();
}

// The contains check makes a message without that member give "" rather than indexing a missing
// member.
QString RecipientsOf(const TJson &AMessage, const char *AMember)
{
    return AMessage.contains(AMember) ? RecipientsToText(&AMessage[AMember]) : QString();
}

// The setting is read on each call, so a change takes effect on the next draft built.
QString QuotedBody(const QString &AHtml)
{
    return PrepareQuotedBody(AHtml, AppSettings::AllowExternalContent.load());
}

} // namespace

TComposeDraft ServerReplyDraft(TGraphClient &AClient, const QString &AUserEmail, const TMailboxEntry *AOwn,
                               const QString &AMsgId, bool AReplyAll, bool AForward, const TDraftNote &ANote)
{
    TComposeDraft out;
    // A forward gets an empty alias and is sent from the account's own address; a reply uses the
    // alias GraphReplyAlias finds for the original message.
    out.FromAlias = AForward ? QString() : GraphReplyAlias(AOwn, AMsgId);
    out.Reply.Caption = ReplyOrForwardCaption(AReplyAll, AForward);
    const TGraphJsonPtr draft = AForward ? AClient.CreateForwardDraft(AUserEmail, AMsgId)
                                         : AClient.CreateReplyDraft(AUserEmail, AMsgId, AReplyAll);
    // When the server returns no draft, every read below falls back to its default and DraftId
    // stays empty.
    const TJson &d = draft ? *draft : TJson::object();
    out.DraftId = JsonStr(d, QStringLiteral("id"), QString());
    out.Reply.Subject = JsonStr(d, QStringLiteral("subject"), QString());
    out.Reply.ToText = RecipientsOf(d, "toRecipients");
    out.Reply.CcText = RecipientsOf(d, "ccRecipients");
    // Only replies are filtered; a forward keeps whatever recipients the server draft holds.
    if (!AForward && AOwn) {
        // The account never writes to itself.
        out.Reply.ToText = RemoveOwnAddresses(AOwn, out.Reply.ToText);
        out.Reply.CcText = RemoveOwnAddresses(AOwn, out.Reply.CcText);
    }
    QString body = JsonStr(d, QStringLiteral("body.content"), QString());
    // A missing contentType counts as "text". Any value other than "html" in any case, for example
    // "text", sends the body through TextToHtml before quoting.
    if (JsonStr(d, QStringLiteral("body.contentType"), QStringLiteral("text"))
            .compare(QLatin1String("html"), Qt::CaseInsensitive)
        != 0)
        body = TextToHtml(body);
    body = QuotedBody(body);
    // The images are resolved after quoting. If reading the draft's attachments fails, only a note
    // is written and the quoted body is kept without them.
    try {
        const TGraphJsonPtr attachments = AClient.GetAttachments(AUserEmail, out.DraftId);
        if (attachments && attachments->contains("value"))
            body = InlineCidImages(body, &(*attachments)["value"]);
    } catch (const std::exception &e) {
        if (ANote)
            ANote(QStringLiteral("Visuels intégrés non résolus dans la citation : ") + QString::fromUtf8(e.what()));
    }
    out.BodyHtml = body;
    return out;
}

TComposeDraft LocalReplyDraft(TGraphClient &AClient, const QString &AUserEmail, const QString &AMsgId,
                              bool AReplyAll, bool AForward)
{
    // Only the listed fields are requested. The message is read before any draft exists, so a
    // failed read leaves nothing in the drafts.
    const TGraphJsonPtr message = AClient.GetMessage(
        AUserEmail, AMsgId, QStringLiteral("subject,from,toRecipients,ccRecipients,body,receivedDateTime"), QString());
    const TJson &m = message ? *message : TJson::object();
    TPlainReplySource source;
    source.Subject = JsonStr(m, QStringLiteral("subject"), QStringLiteral("(sans objet)"));
    source.FromName = JsonStr(m, QStringLiteral("from.emailAddress.name"), QString());
    source.FromAddress = JsonStr(m, QStringLiteral("from.emailAddress.address"), QString());
    source.ToText = RecipientsOf(m, "toRecipients");
    source.CcText = RecipientsOf(m, "ccRecipients");
    source.ReceivedText = FormatIsoDateTime(JsonStr(m, QStringLiteral("receivedDateTime"), QString()));
    TComposeDraft out;
    out.Reply = BuildPlainReply(source, AReplyAll, AForward);
    // The body content is quoted as returned, with no text-to-HTML step as in the server path.
    out.BodyHtml = out.Reply.QuotedHeader + QuotedBody(JsonStr(m, QStringLiteral("body.content"), QString()));
    // The empty draft is created last, once the reply has been built locally.
    out.DraftId = DraftIdOf(AClient.CreateDraftMessage(AUserEmail, out.Reply.Subject));
    return out;
}

TComposeDraft ArchiveReplyDraft(TGraphClient &AClient, TEwsClient *AEws, const QString &AUserEmail,
                                const TEwsMessageHeader &AHeader, const QString &ABodyHtml,
                                const QList<TEwsAttachmentInfo> &AAttachments, bool AReplyAll, bool AForward,
                                const TDraftNote &ANote)
{
    TPlainReplySource source;
    source.Subject = AHeader.Subject;
    source.FromName = AHeader.FromName;
    source.FromAddress = AHeader.FromAddress;
    source.ReceivedText = FormatIsoDateTime(AHeader.ReceivedDateTime);
    source.ToText = AHeader.ToRecipients;
    source.CcText = AHeader.CcRecipients;
    TComposeDraft out;
    out.Reply = BuildPlainReply(source, AReplyAll, AForward);
    out.BodyHtml = out.Reply.QuotedHeader + QuotedBody(ABodyHtml);
    out.DraftId = DraftIdOf(AClient.CreateDraftMessage(AUserEmail, out.Reply.Subject));
    // A reply stops here, so only a forward carries the message's files.
    if (!AForward)
        return out;
    for (const TEwsAttachmentInfo &a : AAttachments) {
        if (a.IsInline)
            continue;
        // Each file has its own try, so one failed download or upload gives a note and the loop
        // goes on with the next file.
        try {
            // Without an EWS client, every non-inline file becomes a note instead of stopping the
            // forward.
            if (!AEws)
                throw Exception(QStringLiteral("Contexte indisponible pour cet email."));
            const QByteArray bytes = AEws->DownloadAttachment(AUserEmail, a.Id);
            AClient.AddFileAttachment(AUserEmail, out.DraftId, a.Name, a.ContentType, bytes);
        } catch (const std::exception &e) {
            if (ANote)
                ANote(QStringLiteral("Pièce jointe \"%1\" non reportée : %2").arg(a.Name, QString::fromUtf8(e.what())));
        }
    }
    return out;
}

TComposeDraft AttachedMessageDraft(TGraphClient &AClient, const QString &AUserEmail, const QString &ASubject,
                                   const QByteArray &AMime)
{
    // No note callback here: if the attachment upload fails, the exception leaves after the draft
    // has been created.
    TComposeDraft out;
    out.Reply.Caption = QStringLiteral("Transferer en piece jointe");
    out.Reply.Subject = QStringLiteral("Tr : ") + ASubject;
    out.DraftId = DraftIdOf(AClient.CreateDraftMessage(AUserEmail, out.Reply.Subject));
    AClient.AddFileAttachment(AUserEmail, out.DraftId, ForwardedMessageFileName(ASubject),
                              QStringLiteral("message/rfc822"), AMime);
    return out;
}

TMimeReplyDraft MimeReplyDraft(const QByteArray &AMime, TListReplySource ASource, const QString &AOwnEmail,
                               const QStringList &AAliases, bool AReplyAll, bool AForward)
{
    TMimeReplyDraft out;
    QString html;
    // The parser fills html through its reference argument and returns the parts, which then
    // replace the body's cid references with data URLs.
    const QList<TMimePartInfo> parts = ParseMimeForDisplay(AMime, html);
    html = InlineCidPartsAsDataUrls(html, parts);
    if (AForward)
        for (const TMimePartInfo &p : parts)
            if (!p.IsInline)
                out.Attachments << p;
    // ASource is taken by value so its To and Cc can be replaced by the decoded headers of the raw
    // message.
    ASource.ToHeader = DecodeMimeWords(RawHeaderValue(AMime, QStringLiteral("To")));
    ASource.CcHeader = DecodeMimeWords(RawHeaderValue(AMime, QStringLiteral("Cc")));
    out.Reply = BuildListReply(ASource, AOwnEmail, AAliases, AReplyAll, AForward);
    out.BodyHtml = out.Reply.QuotedHeader + QuotedBody(html);
    return out;
}
