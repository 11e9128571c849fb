#pragma once
// The rules of the junk commands that are data in, data out: the sender's
// domain form, the inbox rule that blocks a sender or never blocks it, the
// texts of the notice bars and whether automatic replies are on now. No
// widgets.

#include "uJsonUtils.h"

#include <QDateTime>
#include <QString>

// The address from its at sign on ("@example.org"), empty without one.
QString SenderDomainForm(const QString &AAddress);

// "Tolvane - Bloquer : target" / "Tolvane - Ne jamais bloquer : target".
QString SenderRuleName(bool ABlock, const QString &ATarget);
// The inbox rule of a target: an address matches exactly ("fromAddresses"),
// a domain form ("@...") by "senderContains". A block rule moves to junk and
// comes after the existing rules (AHighestSequence + 1); a never-block rule
// moves to the inbox and comes first (sequence 1). Both stop the rules after
// them.
TJson SenderRuleBody(bool ABlock, const QString &ATarget, int AHighestSequence);

// The junk notice of a Microsoft 365 inbox (messages) and of an IMAP or JMAP
// inbox (unread messages).
QString JunkNoticeText(int ATotal);
QString ImapJunkNoticeText(int AUnread);

// True when the mailbox settings answer says that automatic replies are on
// at ANowUtc: always, or scheduled with ANowUtc between the start and the end
// (both included), each "dateTime" read in its own "timeZone" (none: UTC).
bool AutoRepliesActive(const TJson *AAnswer, const QDateTime &ANowUtc);

// The caption of the junk toggle of the message menu.
QString JunkToggleCaption(bool AJunkFolderView);
