/*
 * Works out, from address texts and raw header blocks, which of an account's addresses a message
 * concerns. ScanMailboxes is the single scanner behind AngleAddress, SplitNameAndAddress,
 * SplitAddressList and AddressesIn. It walks the text once, tracking quotes, nested comments and
 * the last closed bracket group of each mailbox, then joins display names cut by a comma.
 * RawHeaderValue cuts the header block off a raw message and unfolds one header, and
 * DeliveredToAddress chains it with the alias pickers. Every comparison goes through AsciiLower,
 * and GraphReplyAlias alone calls a service, turning any exception into an empty result.
 */
#include "uRecipientAddresses.h"

#include "GraphClient.h"
#include "uMailboxTypes.h"
#include "uTextDecode.h"

#include <QRegularExpression>
#include <QSet>

namespace {

// Addresses compare folding only the ASCII letters.
QString AsciiLower(const QString &AText)
{
    QString out = AText;
    // Adding 32 maps 'A'..'Z' onto 'a'..'z'; every other character, accented capitals included,
    // stays as it is, so "É" and "é" compare unequal.
    for (QChar &c : out)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    return out;
}

bool SameAddress(const QString &A, const QString &B)
{
    // Whole texts are compared after folding, without trimming, so a leading or trailing space
    // makes two addresses differ.
    return AsciiLower(A) == AsciiLower(B);
}

// One mailbox of an address text: [Start, End) of the text, and the last
// bracketed group that stands outside quotes and comments ([Open, Close] are
// the positions of "<" and ">", -1 when there is none).
struct TMailboxPart
{
    qsizetype Start = 0;
    qsizetype End = 0;
    qsizetype Open = -1;
    qsizetype Close = -1;
    // Set by an at sign outside quotes and comments, or by one inside the bracket group; an at
    // sign only inside a quoted name leaves it false.
    bool HasAt = false;
};

// The mailboxes of AText, split at the "," and ";" outside quotes, comments
// and brackets. A piece holding neither an at sign nor brackets is a display
// name cut by an unquoted comma ("Dupont, Jean <j@x>"): it joins the next one.
// Blank pieces are dropped.
QList<TMailboxPart> ScanMailboxes(const QString &AText)
{
    QList<TMailboxPart> raw;
    TMailboxPart cur;
    bool inQuote = false;
    int commentDepth = 0;
    const qsizetype n = AText.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = AText[i];
        // Inside quotes a backslash skips the next character, so an escaped quote does not end the
        // quoted name; separators and brackets are ignored until the closing quote.
        if (inQuote) {
            if (c == u'\\')
                ++i;
            else if (c == u'"')
                inQuote = false;
            continue;
        }
        // Comments nest: each "(" deepens and each ")" closes one level, with backslash escapes as
        // in quotes.
        if (commentDepth > 0) {
            if (c == u'\\')
                ++i;
            else if (c == u'(')
                ++commentDepth;
            else if (c == u')')
                --commentDepth;
            continue;
        }
        if (c == u'"') {
            inQuote = true;
        } else if (c == u'(') {
            // Only reached outside any comment, so depth 1 starts the outermost one.
            commentDepth = 1;
        } else if (c == u'@') {
            cur.HasAt = true;
        } else if (c == u'<') {
            // The first ">" after the "<" closes the group; a later group in the same mailbox
            // overwrites Open and Close, so the last one wins.
            const qsizetype close = AText.indexOf(u'>', i + 1);
            if (close < 0)
                continue; // an unclosed "<" is plain text
            cur.Open = i;
            cur.Close = close;
            const qsizetype at = AText.indexOf(u'@', i);
            if (at >= 0 && at < close)
                cur.HasAt = true;
            // Jumping to the ">" hides any comma, quote or "(" inside the brackets from the
            // scanner; the loop's ++i resumes after it.
            i = close;
        } else if (c == u',' || c == u';') {
            // The separator belongs to no piece: End stops before it and the next Start follows
            // it.
            cur.End = i;
            raw.append(cur);
            cur = TMailboxPart();
            cur.Start = i + 1;
        }
    }
    // The last piece always runs to the end, so a blank input yields one blank piece that the
    // second pass drops.
    cur.End = n;
    raw.append(cur);

    // Second pass: blank pieces vanish, and a piece with neither brackets nor an at sign is held
    // and its Start carried into the next non-blank piece. Example: "Dupont, Jean <j@x>" scans as
    // "Dupont" and " Jean <j@x>", giving one part starting at 0 with Open at the "<".
    QList<TMailboxPart> parts;
    qsizetype pendingStart = -1;
    for (qsizetype k = 0; k < raw.size(); ++k) {
        TMailboxPart part = raw[k];
        if (QStringView(AText).mid(part.Start, part.End - part.Start).trimmed().isEmpty())
            continue;
        if (pendingStart >= 0)
            part.Start = pendingStart;
        // The last raw piece is never held, since nothing follows it to join.
        if (part.Open < 0 && !part.HasAt && k + 1 < raw.size()) {
            pendingStart = part.Start;
            continue;
        }
        pendingStart = -1;
        parts.append(part);
    }
    // A held name followed only by blank pieces, as in "Dupont, ;", is kept alone, without bracket
    // group, from its start to the end of the text, trailing separators included.
    if (pendingStart >= 0) {
        TMailboxPart rest;
        rest.Start = pendingStart;
        rest.End = n;
        parts.append(rest);
    }
    return parts;
}

QString PartText(const QString &AText, const TMailboxPart &APart)
{
    // Everything from Start is taken, so a joined part keeps the comma of its display name, e.g.
    // "Dupont, Jean <j@x>".
    return AText.mid(APart.Start, APart.End - APart.Start).trimmed();
}

// The bracketed address of a mailbox, or its trimmed text without brackets.
QString PartAddress(const QString &AText, const TMailboxPart &APart)
{
    // The inner text of the group, brackets dropped and trimmed.
    if (APart.Open >= 0)
        return AText.mid(APart.Open + 1, APart.Close - APart.Open - 1).trimmed();
    return PartText(AText, APart);
}

// The lower-cased addresses of every mailbox of the lists.
QSet<QString> AddressesIn(const QStringList &ALists)
{
    QSet<QString> out;
    for (const QString &list : ALists)
        for (const TMailboxPart &part : ScanMailboxes(list)) {
            const QString address = PartAddress(list, part);
            // Empty brackets "<>" add nothing, so an empty address never enters the set.
            if (!address.isEmpty())
                out.insert(AsciiLower(address));
        }
    return out;
}

} // namespace

QString AngleAddress(const QString &AText)
{
    const QList<TMailboxPart> parts = ScanMailboxes(AText);
    // A blank text has no mailbox and gives its trimmed form, which is empty; of a list only the
    // first mailbox counts.
    return parts.isEmpty() ? AText.trimmed() : PartAddress(AText, parts.first());
}

QString AddressFromDisplayText(const QString &AText)
{
    const QString address = AngleAddress(AText);
    const qsizetype at = address.indexOf(u'@');
    // at > 0 rejects both a text without an at sign and one starting with it, e.g. "@host"; a bare
    // address passes through AngleAddress unchanged and is kept.
    return at > 0 ? address : QString();
}

void SplitNameAndAddress(const QString &AText, QString &AName, QString &AAddress)
{
    // A blank text leaves the trimmed text as the name and the address empty.
    AName = AText.trimmed();
    AAddress.clear();
    const QList<TMailboxPart> parts = ScanMailboxes(AText);
    if (parts.isEmpty())
        return;
    const TMailboxPart &first = parts.first();
    if (first.Open >= 0) {
        AAddress = PartAddress(AText, first);
        // The name is what precedes the "<" within this mailbox; for a joined part it keeps the
        // comma, e.g. "Dupont, Jean".
        AName = AText.mid(first.Start, first.Open - first.Start).trimmed();
        if (AName.isEmpty())
            AName = AAddress;
        return;
    }
    // Without brackets, a text holding an at sign anywhere is taken whole as both name and
    // address, so "j@x (home)" gives that full text twice.
    AName = PartText(AText, first);
    if (AName.contains(u'@'))
        AAddress = AName;
}

QStringList SplitAddressList(const QString &AText)
{
    QStringList out;
    for (const TMailboxPart &part : ScanMailboxes(AText))
        out << PartText(AText, part);
    return out;
}

QString PickAliasInText(const QString &AEmail, const QStringList &AAliases, const QString &AToText,
                        const QString &ACcText)
{
    // To and Cc form one set, so an alias in either counts the same; the order of AAliases decides
    // the pick.
    const QSet<QString> addresses = AddressesIn({AToText, ACcText});
    for (const QString &alias : AAliases) {
        const QString a = alias.trimmed();
        // The alias is matched trimmed but returned as stored.
        if (!a.isEmpty() && addresses.contains(AsciiLower(a)))
            return alias;
    }
    // No alias, or none matched: the main address, even when it appears in neither list.
    return AEmail;
}

QString PickAliasInText(const TMailboxEntry *AEntry, const QString &AToText, const QString &ACcText)
{
    // No entry gives empty, not any address.
    if (!AEntry)
        return QString();
    return PickAliasInText(AEntry->Email, AEntry->Aliases, AToText, ACcText);
}

QString RawHeaderValue(const QByteArray &AMime, const QString &AName)
{
    // The header block ends at the first empty line; only it is decoded.
    qsizetype end = AMime.size();
    // Each line is tested for emptiness with a trailing CR removed; a message with no empty line
    // is taken whole as its header block.
    for (qsizetype lineStart = 0; lineStart < AMime.size();) {
        qsizetype lf = AMime.indexOf('\n', lineStart);
        const qsizetype lineEnd = lf < 0 ? AMime.size() : lf;
        const qsizetype contentEnd = (lineEnd > lineStart && AMime[lineEnd - 1] == '\r') ? lineEnd - 1 : lineEnd;
        // An empty line, LF or CRLF, ends the headers; the body is never decoded or searched.
        if (contentEnd == lineStart) {
            end = lineStart;
            break;
        }
        if (lf < 0)
            break;
        lineStart = lf + 1;
    }
    const QString block = DecodeTextBytes(AMime.left(end));
    // The name and its colon must open the line, case-insensitively, so no space may come before
    // the colon and "To" does not match a longer name such as "Toto:".
    const QString prefix = AName + u':';
    QString value;
    bool found = false;
    for (QString line : block.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (found) {
            // Lines starting with a space or tab continue the header; each is trimmed and joined
            // with one space, so "Subject: a" followed by "\tb" gives "a b".
            if (line.startsWith(u' ') || line.startsWith(u'\t')) {
                value += u' ' + line.trimmed();
                continue;
            }
            // The first line after the match that does not continue it ends the value; only the
            // first occurrence of the header is read.
            break;
        }
        if (line.startsWith(prefix, Qt::CaseInsensitive)) {
            value = line.mid(prefix.size()).trimmed();
            found = true;
        }
    }
    return value;
}

QString DeliveredToAddress(const QString &AEmail, const QStringList &AAliases, const QByteArray &AMime)
{
    // The first non-empty of these headers, in this order, decides, and only its first mailbox is
    // returned, without an at-sign test.
    for (const char *header : {"Delivered-To", "X-Original-To", "Envelope-To"}) {
        const QString value = RawHeaderValue(AMime, QString::fromLatin1(header));
        if (!value.isEmpty())
            return AngleAddress(value);
    }
    const QString to = RawHeaderValue(AMime, QStringLiteral("To"));
    // An alias present in To is preferred to To's first mailbox; PickAliasInText gives the main
    // address when no alias matches, and that case falls through.
    if (!AAliases.isEmpty()) {
        const QString alias = PickAliasInText(AEmail, AAliases, to, QString());
        // An alias equal to the main address apart from ASCII case counts as no match.
        if (!SameAddress(alias, AEmail))
            return alias;
    }
    if (!to.isEmpty())
        return AngleAddress(to);
    // No usable header, or an empty AMime, gives the main address.
    return AEmail;
}

QString DeliveredToAddress(const TMailboxEntry *AEntry, const QByteArray &AMime)
{
    if (!AEntry)
        return DeliveredToAddress(QString(), {}, AMime);
    return DeliveredToAddress(AEntry->Email, AEntry->Aliases, AMime);
}

QString PickAliasInGraphRecipients(const QStringList &AAliases, const TJson &AMessage)
{
    if (!AMessage.is_object())
        return QString();
    // Looks for AAlias in one recipients array; members that are missing or of another JSON type
    // are skipped rather than raising.
    const auto addressIn = [&](const char *AList, const QString &AAlias) {
        const auto list = AMessage.find(AList);
        if (list == AMessage.end() || !list->is_array())
            return false;
        for (const TJson &item : *list) {
            if (!item.is_object())
                continue;
            const auto email = item.find("emailAddress");
            if (email == item.end() || !email->is_object())
                continue;
            const auto address = email->find("address");
            if (address != email->end() && address->is_string()
                && SameAddress(QString::fromStdString(address->get<std::string>()), AAlias))
                return true;
        }
        return false;
    };
    for (const QString &alias : AAliases) {
        if (alias.trimmed().isEmpty())
            continue;
        // For each alias To is searched before Cc, but alias order decides: a later alias in To
        // never beats an earlier one found in Cc.
        if (addressIn("toRecipients", alias.trimmed()) || addressIn("ccRecipients", alias.trimmed()))
            return alias;
    }
    // No fallback to the main address here, unlike PickAliasInText.
    return QString();
}

QString GraphReplyAlias(const TMailboxEntry *AEntry, const QString &AMsgId)
{
    // Without aliases there is nothing to pick, so no request is made.
    if (!AEntry || !AEntry->Client || AMsgId.isEmpty() || AEntry->Aliases.isEmpty())
        return QString();
    try {
        const TGraphJsonPtr message =
            AEntry->Client->GetMessage(AEntry->Email, AMsgId, QStringLiteral("toRecipients,ccRecipients"), QString());
        return message ? PickAliasInGraphRecipients(AEntry->Aliases, *message) : QString();
    } catch (...) {
        return QString();
    }
}

QString RemoveOwnAddresses(const QString &AEmail, const QStringList &AAliases, const QString &ARecipients)
{
    // A blank list comes back unchanged, spaces included.
    if (ARecipients.trimmed().isEmpty())
        return ARecipients;
    // Own addresses go in folded as stored, not trimmed, while each piece is trimmed before the
    // lookup.
    QSet<QString> own{AsciiLower(AEmail)};
    for (const QString &alias : AAliases)
        own.insert(AsciiLower(alias));
    QStringList kept;
    // Only ";" splits, so a comma-joined run is one piece, kept or removed whole.
    for (const QString &piece : ARecipients.split(u';')) {
        const QString p = piece.trimmed();
        // Pieces are compared whole, so "Me <me@x>" stays even when me@x is own.
        if (!p.isEmpty() && !own.contains(AsciiLower(p)))
            kept << p;
    }
    QString result = kept.join(QStringLiteral("; "));
    while (result.endsWith(u' ') || result.endsWith(u'\t'))
        result.chop(1);
    while (result.endsWith(u';'))
        result.chop(1);
    return result;
}

QString RemoveOwnAddresses(const TMailboxEntry *AEntry, const QString &ARecipients)
{
    if (!AEntry)
        return ARecipients;
    return RemoveOwnAddresses(AEntry->Email, AEntry->Aliases, ARecipients);
}

TRecipientsRow PreviewRecipientsRow(const QString &AEmail, const QStringList &AAliases, const QString &AToText,
                                    const QString &ACcText, const QString &AReceivedOn)
{
    // The main address goes in untrimmed; aliases are trimmed and blank ones skipped.
    QSet<QString> own{AsciiLower(AEmail)};
    for (const QString &alias : AAliases)
        if (!alias.trimmed().isEmpty())
            own.insert(AsciiLower(alias.trimmed()));
    // The received-on address counts as own too, reduced to its bracketed part.
    if (!AReceivedOn.trimmed().isEmpty())
        own.insert(AsciiLower(AngleAddress(AReceivedOn)));

    TRecipientsRow row;
    // Any piece holding an at sign whose address is not own shows the row; pieces without one
    // never do.
    for (const QString &list : {AToText, ACcText})
        for (const QString &piece : SplitAddressList(list)) {
            if (!piece.contains(u'@'))
                continue;
            const QString address = AngleAddress(piece);
            if (!address.isEmpty() && !own.contains(AsciiLower(address)))
                row.Shown = true;
        }
    // A hidden row carries no text.
    if (!row.Shown)
        return row;

    const QString to = AToText.trimmed();
    const QString cc = ACcText.trimmed();
    QString text = to;
    if (!cc.isEmpty())
        text += (to.isEmpty() ? QString() : QStringLiteral("     ")) + QStringLiteral("Cc : ") + cc;
    // Static, so each pattern is built once. A quote is dropped at the start or after whitespace,
    // ";" or ","; that character is kept through \1.
    static const QRegularExpression openingQuote(QStringLiteral("(^|[\\s;,])['\"]"));
    // A quote is dropped before optional spaces then "<", ";", "," or the end, which are kept
    // through \1; so "\"Jean\" <j@x>" becomes "Jean <j@x>".
    static const QRegularExpression closingQuote(QStringLiteral("['\"](\\s*<|\\s*[;,]|\\s*$)"));
    text.replace(openingQuote, QStringLiteral("\\1"));
    text.replace(closingQuote, QStringLiteral("\\1"));
    row.Text = text;
    return row;
}

TRecipientsRow PreviewRecipientsRow(const TMailboxEntry *AEntry, const QString &AToText, const QString &ACcText,
                                    const QString &AReceivedOn)
{
    if (!AEntry)
        return TRecipientsRow();
    return PreviewRecipientsRow(AEntry->Email, AEntry->Aliases, AToText, ACcText, AReceivedOn);
}

QDateTime IsoToDateTimeOrZero(const QString &AIsoDate)
{
    const QString text = AIsoDate.trimmed();
    if (text.isEmpty())
        return QDateTime();
    QDateTime value = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!value.isValid())
        return QDateTime();
    // Qt reads a time without offset or Z as local; it is relabelled UTC with the same date and
    // time, so 10:00 stays 10:00 UTC.
    if (value.timeSpec() == Qt::LocalTime) // no zone given: UTC
        value = QDateTime(value.date(), value.time(), Qt::UTC);
    // A time with an offset is converted, so 10:00+02:00 gives 08:00 UTC.
    return value.toUTC();
}
