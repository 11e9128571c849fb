#pragma once
// What opening the compose window decides on data alone (no widgets, no
// server): the inline images of a parsed message as data URLs, the quoted
// body, the caption, subject, recipients and quoted header of a reply or
// forward of a message of the list, the copy list of a reply to all, the
// files of a send-to request, the file name of a message forwarded as an
// attachment and the addresses that the reading pane's labels copy.

#include "uMimeParser.h"
#include "uReadingWindowLogic.h"

#include <QList>
#include <QString>
#include <QStringList>

// The HTML of a parsed message with its inline images carried along: every
// whole reference "cid:<ID>" and "cid:ID" (ID without regard to case) to an
// inline part with that content id becomes a data URL of the part's type and
// bytes. A type that is not a plain "type/subtype" goes as
// "application/octet-stream" (the URL stands inside an attribute).
QString InlineCidPartsAsDataUrls(const QString &AHtml, const QList<TMimePartInfo> &AParts);

// A body made ready for quoting: nothing that submits, embeds or loads
// another document (no form, input, frame, object, embed, base or meta:
// StripActiveElements), sanitised, and remote images blocked unless
// AAllowExternal.
QString PrepareQuotedBody(const QString &AHtml, bool AAllowExternal);

// "Repondre", "Repondre a tous" or "Transferer".
QString ReplyOrForwardCaption(bool AReplyAll, bool AForward);

// An IMAP or JMAP message answered from the list: the texts of its row (the
// sender as the server gave it, "Name <address>" or the address; the date
// as shown; the subject) and its decoded "To" and "Cc" headers.
struct TListReplySource
{
    QString Sender, Received, Subject, ToHeader, CcHeader;
};

// Caption, subject, recipients and quoted header (sender and date, then the
// subject, each escaped) of the reply or forward. A reply goes to the
// sender's address; a reply to all copies the message's other recipients
// (ReplyAllCopies).
TPlainReply BuildListReply(const TListReplySource &AMessage, const QString &AOwnEmail, const QStringList &AAliases,
                           bool AReplyAll, bool AForward);

// The copy list of a reply to all: the mailboxes of ATo then ACc, each once
// (by address), without the sender, the account's own address and aliases,
// and pieces without an address (group names); joined by "; ".
QString ReplyAllCopies(const QString &ATo, const QString &ACc, const QString &ASenderAddress,
                       const QString &AOwnEmail, const QStringList &AAliases);

// The files of a send-to request, in order, as attachments of the new
// message. A file that does not exist, is larger than 100 MiB or cannot be
// read is left out with one line in ALog; the others are read whole.
constexpr qint64 kMaxSendToAttachmentBytes = 100LL * 1024 * 1024;
struct TSendToFile
{
    QString Path, Name;
};
QList<TMimePartInfo> ReadSendToAttachments(const QList<TSendToFile> &AFiles, QStringList &ALog);

// The file name of a message forwarded as an attachment: the subject made
// safe, ".eml" ("message.eml" for an empty subject).
QString ForwardedMessageFileName(const QString &ASubject);

// What "Copier l'adresse" copies, by the label that opened the menu: the
// sender (its raw address when it has an at sign, else the address in the
// label's caption), the receiving address (the caption's), or every address
// of the recipients (To and Cc) joined by "; ". Empty when there is none.
enum class TAddressLabel { Sender, ReceivedOn, Recipients };
QString CopiedAddressText(TAddressLabel ALabel, const QString &ARawFrom, const QString &ACaption,
                          const QString &AToText, const QString &ACcText);
