/*
 * Builds and sends read receipts and decides whether a request gets one. HandleReadReceiptRequest
 * drops own messages and requests already handled, records the request in the settings and in a
 * per-run set, applies the mailbox's policy (asking the user when set to ask), then
 * SendReadReceipt builds the multipart report and sends it as a draft. The formatting helpers keep
 * header values on one line and encode or quote display names. MdnGuidSource, when set, replaces
 * the random GUIDs of the boundary and Message-ID.
 */
#include "uReadReceipt.h"

#include "GraphClient.h"
#include "uAppDatabase.h"
#include "uAppSettings.h"
#include "uClock.h"
#include "uMessageBox.h"
#include "uMimeBuilder.h"
#include "uPermissions.h"

#include <QSet>
#include <QUuid>

std::function<QString()> MdnGuidSource;

namespace {

// Requests handled in this run: mailbox|Graph id.
QSet<QString> &SessionHandled()
{
    // Static, so it lasts for the whole run until ResetMdnSession clears it.
    static QSet<QString> handled;
    return handled;
}

QString NewGuidText()
{
    // Random GUIDs come braced and upper case; callers strip only the hyphens, so the braces stay
    // in the boundary and Message-ID.
    return MdnGuidSource ? MdnGuidSource() : QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

bool HasHeaderSpecial(const QString &AText)
{
    // Any of these header specials means a plain-ASCII display name must be quoted.
    for (QChar c : AText)
        if (QStringLiteral("()<>[]:;@\\,.\"").contains(c))
            return true;
    return false;
}

} // namespace

QString EnsureAngleBrackets(const QString &AText)
{
    // Trims, then adds only the missing brackets: "abc@x" and "<abc@x" both become "<abc@x>";
    // empty input stays empty so the caller can leave out the headers that use it.
    QString s = AText.trimmed();
    if (s.isEmpty())
        return s;
    if (!s.startsWith(QLatin1Char('<')))
        s.prepend(QLatin1Char('<'));
    if (!s.endsWith(QLatin1Char('>')))
        s.append(QLatin1Char('>'));
    return s;
}

QString MdnDomainOf(const QString &AAddress)
{
    // Everything after the first '@'; an address without one gets a fixed placeholder domain so
    // the Message-ID still has a right-hand part.
    const qsizetype at = AAddress.indexOf(QLatin1Char('@'));
    return at >= 0 ? AAddress.mid(at + 1) : QStringLiteral("tolvane.invalid");
}

QString FormatMdnDate(const QDateTime &AUtc)
{
    return FormatRfc5322Date(AUtc);
}

QString EncodeMdnHeaderText(const QString &AText)
{
    // A single character above 126 turns the whole text into one UTF-8 base64 encoded word; plain
    // ASCII is returned unchanged.
    for (QChar c : AText)
        if (c.unicode() > 126)
            return QStringLiteral("=?UTF-8?B?") + QString::fromLatin1(AText.toUtf8().toBase64()) + QStringLiteral("?=");
    return AText;
}

QString FormatMdnMailbox(const QString &AName, const QString &AAddress)
{
    const QString name = StripLineBreaks(AName).trimmed();
    const QString address = StripLineBreaks(AAddress);
    // No name: the bare address, without angle brackets.
    if (name.isEmpty())
        return address;
    QString shown = EncodeMdnHeaderText(name);
    // Only an unencoded name is quoted; an encoded word holds none of the specials. "Dupont, Jean"
    // becomes "\"Dupont, Jean\" <address>", backslashes escaped before quotes so the added escapes
    // are not doubled.
    if (shown == name && HasHeaderSpecial(name)) {
        QString quoted = name;
        quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        quoted.replace(QLatin1Char('"'), QLatin1String("\\\""));
        shown = QLatin1Char('"') + quoted + QLatin1Char('"');
    }
    return shown + QStringLiteral(" <") + address + QLatin1Char('>');
}

QByteArray BuildReadReceipt(const QString &AFromAddress, const QString &AFromName, const QString &AToAddress,
                            const QString &AToName, const QString &ASubject, const QString &AOriginalMessageId)
{
    // Each NewGuidText call draws its own value, so the boundary and the Message-ID differ unless
    // MdnGuidSource returns the same text twice.
    const QString boundary = QStringLiteral("----=_MDN_") + NewGuidText().remove(QLatin1Char('-'));
    const QString messageId = QLatin1Char('<') + NewGuidText().remove(QLatin1Char('-')) + QLatin1Char('@')
                              + MdnDomainOf(AFromAddress) + QLatin1Char('>');
    // Line breaks are stripped from every value given by the caller, so none can start an extra
    // header line.
    const QString subject = StripLineBreaks(ASubject);
    const QString source = EnsureAngleBrackets(StripLineBreaks(AOriginalMessageId));
    const QString reader = StripLineBreaks(AFromAddress);

    QStringList lines;
    lines << QStringLiteral("MIME-Version: 1.0")
          << QStringLiteral("Date: ") + FormatMdnDate(GlobalClock().NowUtc())
          << QStringLiteral("From: ") + FormatMdnMailbox(AFromName, AFromAddress)
          << QStringLiteral("To: ") + FormatMdnMailbox(AToName, AToAddress)
          << QStringLiteral("Subject: ") + EncodeMdnHeaderText(QStringLiteral("Lu : ") + subject)
          << QStringLiteral("Message-ID: ") + messageId;
    // Without an original Message-ID, In-Reply-To, References and Original-Message-ID are all left
    // out rather than written empty.
    if (!source.isEmpty())
        lines << QStringLiteral("In-Reply-To: ") + source << QStringLiteral("References: ") + source;
    // A human-readable text part and a disposition part, each opened by the boundary; the closing
    // boundary ends with "--".
    lines << QStringLiteral("Content-Type: multipart/report; report-type=disposition-notification;")
          << QStringLiteral(" boundary=\"") + boundary + QLatin1Char('"') << QString()
          << QStringLiteral("--") + boundary << QStringLiteral("Content-Type: text/plain; charset=\"utf-8\"")
          << QStringLiteral("Content-Transfer-Encoding: 8bit") << QString()
          << QStringLiteral("Ceci est un accuse de lecture automatique pour le message que vous avez envoye avec pour")
          << QStringLiteral("objet \"") + subject + QStringLiteral("\" a ") + reader + QLatin1Char('.') << QString()
          << QStringLiteral("Remarque : cet accuse indique uniquement que le message a ete affiche sur le poste du")
          << QStringLiteral("destinataire - il ne garantit pas qu'il ait ete lu ou compris.") << QString()
          << QStringLiteral("--") + boundary << QStringLiteral("Content-Type: message/disposition-notification")
          << QStringLiteral("Content-Transfer-Encoding: 7bit") << QString() << QStringLiteral("Reporting-UA: Tolvaro")
          << QStringLiteral("Original-Recipient: rfc822;") + reader
          << QStringLiteral("Final-Recipient: rfc822;") + reader;
    if (!source.isEmpty())
        lines << QStringLiteral("Original-Message-ID: ") + source;
    lines << QStringLiteral("Disposition: manual-action/MDN-sent-manually; displayed") << QString()
          << QStringLiteral("--") + boundary + QStringLiteral("--");
    // Lines are joined with CRLF and the last one ends with CRLF too.
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

int AskReadReceiptChoice(const QString &AText)
{
    // The four buttons return 6, 7, 13 and 14 in order; HandleReadReceiptRequest sends on 6 and 14
    // and stores a policy on 13 and 14.
    return ShowChoiceDialog(AText, mtConfirmation,
                            {QStringLiteral("Accepter cette fois"), QStringLiteral("Refuser cette fois"),
                             QStringLiteral("Toujours refuser"), QStringLiteral("Toujours accepter")},
                            {6, 7, 13, 14}, 0, 1);
}

QString MdnHandledKey(const QString &AMailbox, const QString &AMsgId, const QString &AInternetMessageId)
{
    // The Internet Message-ID is used when known, else the mailbox id: "mailbox|ID".
    return AMailbox + QLatin1Char('|') + (AInternetMessageId.isEmpty() ? AMsgId : AInternetMessageId);
}

bool IsMdnHandled(const QString &AMailbox, const QString &AMsgId, const QString &AInternetMessageId)
{
    // Only the stored value "1" counts as handled; a missing or other value does not.
    return ReadSetting(QStringLiteral("MdnHandledMessageIds"), MdnHandledKey(AMailbox, AMsgId, AInternetMessageId),
                       QString())
           == QLatin1String("1");
}

void MarkMdnHandled(const QString &AMailbox, const QString &AMsgId, const QString &AInternetMessageId)
{
    WriteSetting(QStringLiteral("MdnHandledMessageIds"), MdnHandledKey(AMailbox, AMsgId, AInternetMessageId),
                 QStringLiteral("1"));
}

void ResetMdnSession()
{
    SessionHandled().clear();
}

void SendReadReceipt(TGraphClient *AClient, const QString &AUserEmail, const QString &AMailboxName,
                     const QString &ASenderAddress, const QString &ASenderName, const QString &ASubject,
                     const QString &AInternetMessageId)
{
    // Nothing is built or sent when the user may not send from this mailbox.
    if (!CanSendFrom(AUserEmail))
        return;
    // The reader's mailbox is the receipt's sender and the original sender its recipient.
    const QByteArray mime =
        BuildReadReceipt(AUserEmail, AMailboxName, ASenderAddress, ASenderName, ASubject, AInternetMessageId);
    // The MIME report first becomes a draft, which is then sent by its id.
    const QString draftId = AClient->CreateDraftFromMime(AUserEmail, mime);
    AClient->SendDraftMessage(AUserEmail, draftId);
}

void HandleReadReceiptRequest(TGraphClient *AClient, const QString &AUserEmail, const QString &AMsgId,
                              const QString &AInternetMessageId, const QString &ASubject,
                              const QString &ASenderAddress, const QString &AMailboxName,
                              const QString &ASenderName, bool AReceiptRequested)
{
    // No receipt when none was asked, when the client, sender or id is missing, when the sender is
    // the user's own address (letter case ignored), or when the request is already recorded.
    if (!AReceiptRequested || !AClient || ASenderAddress.isEmpty() || AMsgId.isEmpty()
        || ASenderAddress.compare(AUserEmail, Qt::CaseInsensitive) == 0
        || IsMdnHandled(AUserEmail, AMsgId, AInternetMessageId))
        return;
    // Recorded before the policy and the dialog, so a request refused or dismissed is not asked
    // again, even in a later run.
    MarkMdnHandled(AUserEmail, AMsgId, AInternetMessageId);
    // The per-run key always uses the mailbox id, unlike the stored key, which prefers the
    // Internet Message-ID.
    const QString sessionKey = AUserEmail + QLatin1Char('|') + AMsgId;
    if (SessionHandled().contains(sessionKey))
        return;
    SessionHandled().insert(sessionKey);
    switch (GetMailboxReadReceiptPolicy(AUserEmail)) {
    case rrpNever:
        return;
    case rrpAsk:
        switch (AskReadReceiptChoice(
            QStringLiteral("L'expéditeur (%1) demande une confirmation de lecture pour le message \"%2\".")
                .arg(ASenderAddress, ASubject))) {
        case 6:
            break;
        // Always accept: the policy becomes rrpAlways and this receipt is sent as well.
        case 14:
            SetMailboxReadReceiptPolicy(AUserEmail, rrpAlways);
            break;
        // Always refuse: rrpNever is stored and nothing is sent.
        case 13:
            SetMailboxReadReceiptPolicy(AUserEmail, rrpNever);
            return;
        // Refused this time, or any other result: nothing is sent and the request stays recorded.
        default:
            return;
        }
        break;
    case rrpAlways:
        break;
    }
    SendReadReceipt(AClient, AUserEmail, AMailboxName, ASenderAddress, ASenderName, ASubject, AInternetMessageId);
}
