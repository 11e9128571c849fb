#pragma once
// Replies and forwards prepared on a Microsoft 365 mailbox, shared by the
// main window and the message window: the server's own reply or forward
// draft, the one the program writes itself when the server cannot answer the
// message, the reply to an archive message, and a new draft that carries a
// message as an attachment. Each makes its server calls on the calling
// thread and raises on failure (a draft created before the failure stays in
// the mailbox's drafts).

#include "uReadingWindowLogic.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

#include "uMimeParser.h"

class TEwsClient;
class TGraphClient;
class TMailboxEntry;
struct TEwsAttachmentInfo;
struct TEwsMessageHeader;
struct TListReplySource;

// What the compose window opens on: the server draft, its caption, subject
// and recipients, the quoted body and the address to send from ("" for the
// account's own).
struct TComposeDraft
{
    QString DraftId;
    TPlainReply Reply;
    QString BodyHtml;
    QString FromAlias;
};

// Lines a preparation writes about a step that failed without stopping it.
using TDraftNote = std::function<void(const QString &)>;

// The server's reply, reply to all or forward of AMsgId. Replies keep the
// server's recipients without the account's own addresses and are sent from
// the alias the message was addressed to. The body is prepared for quoting
// with the draft's inline images; when those cannot be read, ANote gets
// "Visuels intégrés non résolus dans la citation : " and the reason.
TComposeDraft ServerReplyDraft(TGraphClient &AClient, const QString &AUserEmail, const TMailboxEntry *AOwn,
                               const QString &AMsgId, bool AReplyAll, bool AForward, const TDraftNote &ANote);

// The same written by the program from the message ("(sans objet)" for a
// message without subject) on a new empty draft.
TComposeDraft LocalReplyDraft(TGraphClient &AClient, const QString &AUserEmail, const QString &AMsgId,
                              bool AReplyAll, bool AForward);

// The reply or forward of an archive message (its header, HTML body and
// attachment list as read from EWS) on a new draft of AUserEmail; a forward
// carries the message's files that are not inline (one that cannot be
// carried gives ANote "Pièce jointe "NAME" non reportée : " and the reason).
TComposeDraft ArchiveReplyDraft(TGraphClient &AClient, TEwsClient *AEws, const QString &AUserEmail,
                                const TEwsMessageHeader &AHeader, const QString &ABodyHtml,
                                const QList<TEwsAttachmentInfo> &AAttachments, bool AReplyAll, bool AForward,
                                const TDraftNote &ANote);

// A new draft "Tr : " + ASubject holding the raw message AMime as a
// "message/rfc822" attachment; caption "Transferer en piece jointe".
TComposeDraft AttachedMessageDraft(TGraphClient &AClient, const QString &AUserEmail, const QString &ASubject,
                                   const QByteArray &AMime);

// The reply, reply to all or forward of a raw message of an IMAP or JMAP
// account, for its own compose window (no server draft): ASource gives the
// sender, date and subject as shown to the user, the recipients come from
// the message's own headers; the quoted body carries its inline images, and
// a forward the message's files that are not inline.
struct TMimeReplyDraft
{
    TPlainReply Reply;
    QString BodyHtml;
    QList<TMimePartInfo> Attachments;
};
TMimeReplyDraft MimeReplyDraft(const QByteArray &AMime, TListReplySource ASource, const QString &AOwnEmail,
                               const QStringList &AAliases, bool AReplyAll, bool AForward);
