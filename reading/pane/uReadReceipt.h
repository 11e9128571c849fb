#pragma once
// Read receipts of Microsoft 365 mailboxes. The first display of an unread
// message that asks for a receipt hands the request here: once per message
// and mailbox (across runs), by the mailbox's policy ("Always", "Never",
// "Ask"), the receipt goes out as a disposition notification (a
// "multipart/report" message) through Graph: a draft made from MIME and sent
// at once. User-interface thread only (the question is modal).

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>

class TGraphClient;

// Decides, asks and sends; exceptions of the sending reach the caller.
void HandleReadReceiptRequest(TGraphClient *AClient, const QString &AUserEmail, const QString &AMsgId,
                              const QString &AInternetMessageId, const QString &ASubject,
                              const QString &ASenderAddress, const QString &AMailboxName,
                              const QString &ASenderName, bool AReceiptRequested);
// Builds and sends one receipt (nothing when the mailbox may not send).
void SendReadReceipt(TGraphClient *AClient, const QString &AUserEmail, const QString &AMailboxName,
                     const QString &ASenderAddress, const QString &ASenderName, const QString &ASubject,
                     const QString &AInternetMessageId);
// The receipt's MIME text in UTF-8, dated now (the global clock).
QByteArray BuildReadReceipt(const QString &AFromAddress, const QString &AFromName, const QString &AToAddress,
                            const QString &AToName, const QString &ASubject, const QString &AOriginalMessageId);
// The four-button question: 6 "Accepter cette fois", 7 "Refuser cette
// fois" (also Escape), 13 "Toujours refuser", 14 "Toujours accepter".
int AskReadReceiptChoice(const QString &AText);

// The persistent record ("MdnHandledMessageIds": mailbox|internet id, or
// mailbox|Graph id without internet id).
QString MdnHandledKey(const QString &AMailbox, const QString &AMsgId, const QString &AInternetMessageId);
bool IsMdnHandled(const QString &AMailbox, const QString &AMsgId, const QString &AInternetMessageId);
void MarkMdnHandled(const QString &AMailbox, const QString &AMsgId, const QString &AInternetMessageId);
// Forgets the requests handled in this run (start of the module; tests).
void ResetMdnSession();

// "Mon, 03 Mar 2025 14:05:09 +0000" of a UTC time.
QString FormatMdnDate(const QDateTime &AUtc);
// One UTF-8 Base64 encoded word when the text holds a character above 126.
QString EncodeMdnHeaderText(const QString &AText);
// "Name <address>", the name quoted when it holds a special character (so it
// cannot add a mailbox of its own), encoded when not ASCII; the address alone
// without a name.
QString FormatMdnMailbox(const QString &AName, const QString &AAddress);
// (Line breaks are taken out with StripLineBreaks of the MIME builder.)
QString EnsureAngleBrackets(const QString &AText);
// What follows the first "@", or "tolvane.invalid".
QString MdnDomainOf(const QString &AAddress);

// Where new GUIDs come from ("{XXXXXXXX-...}" texts); tests install a fixed
// source. Empty: QUuid.
extern std::function<QString()> MdnGuidSource;
