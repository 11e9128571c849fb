#pragma once
// The rules of the move and copy of messages that are data in, data out: the
// way a message travels between two accounts, the times carried over, the
// texts of the command. No widgets.

#include "uException.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

class TMailboxEntry;

enum class TTransferRoute
{
    SameMailSession, // one IMAP or JMAP account: the server copies or moves
    AcrossAsMime,    // IMAP or JMAP on either side: read as MIME, created anew
    SameGraph,       // one Microsoft 365 mailbox: Graph copies or moves
    AcrossGraph,     // two Microsoft 365 mailboxes: EWS, else a Graph import
};

// One account is the same account entry: two entries of one address (the
// IMAP and the JMAP way into one mailbox) are two accounts.
TTransferRoute TransferRouteOf(const TMailboxEntry *ASource, const TMailboxEntry *ADest);

// An ISO 8601 text read as UTC: a text with its own offset keeps it; without
// one it counts in AZone (an IANA or Windows zone name; empty or unknown:
// UTC). Invalid for an empty or unreadable text.
QDateTime IsoTextToUtc(const QString &AText, const QString &AZone = QString());
// "yyyy-mm-ddThh:nn:ssZ" of a time, in UTC.
QString GraphUtcText(const QDateTime &AValue);

// Category names of a row ("; " between them, empty ones dropped).
QStringList SplitRowCategories(const QString &ACategories);
// The IMAP flag a follow-up status stands for: only "flagged" (any case) sets it.
bool IsFlaggedStatus(const QString &AFlagStatus);

// "copier" / "déplacer" and "copié(s)" / "déplacé(s)".
QString TransferInfinitive(bool ACopy);
QString TransferPastPlural(bool ACopy);
// The bulk question's verb: "déplacer vers "label"".
QString TransferBulkVerb(bool ACopy, const QString &AFolderLabel);
// The "Message-ID" of a message's header (angle brackets kept), read from its
// header block only; empty when it has none.
QString MessageIdOfMime(const QByteArray &AMime);
// The error text of a move whose copy is made but whose source could not be
// removed.
QString CopiedNotRemovedText(const QString &AError);

// A message to copy or move that its folder no longer holds (moved or
// deleted since the list was read); its message is SourceMessageGoneText().
TOLV_DECLARE_EXCEPTION(ESourceMessageGone, Exception);
QString SourceMessageGoneText();

// "n message(s) déplacé(s) vers "label" (account). e erreur(s)."
QString TransferSummary(int AMoved, bool ACopy, const QString &AFolderLabel, const QString &ADestLabel, int AErrors);
