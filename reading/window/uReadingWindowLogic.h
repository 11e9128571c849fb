#pragma once
// Rules of the message window stated as data in, data out (no widgets):
// address and header texts, the attachment captions, the contact row of a
// blind copy, the plain reply drafts and the window's image addresses.

#include <QByteArray>
#include <QString>
#include <QStringList>

// Quotes around a display name removed: matching pairs of " or ' first,
// then any quote left at either end; trimmed.
QString StripNameQuotes(const QString &AText);

// Name and address of a mailbox text ("Name <a@b>", "a@b", "Name"): the
// bracketed address, the name without its quotes (the address when there is
// no name); a bare text with an at sign is the address.
void SplitNameAddress(const QString &ARaw, QString &AName, QString &AAddress);

// The header block of a raw message as text: up to the first empty line
// (CR LF or LF), the whole text when there is none.
QString ExtractHeaderBlock(const QByteArray &AMime);

// One contacts row.
struct TMessageContactRow
{
    QString Identity, Address, Position;
    bool operator==(const TMessageContactRow &) const = default;
};

// Rows of a recipient text cut at "; ": each piece that is not blank gives a
// row whose identity and address are the piece as cut.
QList<TMessageContactRow> TextRecipientRows(const QString &AList, const QString &APosition);

// The row of the mailbox's own address for a message it received as a blind
// copy: none (Position empty) when a row already holds the own address, an
// alias or ADeliveredTo (whose address part counts when it has a name);
// else "CCI (vous)" with the delivered-to address, or the own address when
// there is none.
TMessageContactRow SelfContactRow(const QList<TMessageContactRow> &ARows, const QString &AOwnEmail, const QStringList &AAliases,
                           const QString &ADeliveredTo);

// The size column of an attachment: whole KiB rounded up, "%d Ko".
QString AttachmentSizeText(qint64 ASize);
// The status line and the attachments button caption for n attachments.
QString AttachmentCountText(int ACount);
QString AttachmentButtonCaption(int ACount);

// A reply or forward written by the program itself (when the server cannot
// make the draft, and for archive items): caption, subject, recipients and
// the quoted header that starts the body.
struct TPlainReply
{
    QString Caption, Subject, ToText, CcText, QuotedHeader;
};
struct TPlainReplySource
{
    QString Subject, FromName, FromAddress, ReceivedText, ToText, CcText;
};
TPlainReply BuildPlainReply(const TPlainReplySource &AMessage, bool AReplyAll, bool AForward);

// The caption of a Microsoft 365 message window: the local receiving time
// "dd/mm/yyyy - hh:nn:ss", " - " and the subject; the subject alone when the
// time cannot be read.
QString GraphWindowCaption(const QString &AReceivedIso, const QString &ASubject);

// The file name an address of the view's image folder stands for (the part
// after APrefix, percent-decoded), or empty for any other address.
QString ImageFileOfUrl(const QString &AUrl, const QString &APrefix);
