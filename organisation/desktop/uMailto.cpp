/*
 * Turns a mailto link into the fields of a new message. ParseMailtoUrl strips the scheme and any
 * leading slashes. It sends the path and each to, cc and bcc value through AddMailtoAddresses, and
 * decodes the subject and body with PercentDecodeUtf8; the address lists are joined into text only
 * at the end. AddMailtoAddresses filters each piece through IsPlainAddress and drops repeats that
 * differ only in case.
 */
#include "uMailto.h"

#include "uTextDecode.h"

#include <QByteArray>

namespace {

constexpr int MaxAddressesPerList = 100;
constexpr int MaxSubjectLength = 998;
constexpr int MaxBodyLength = 65536;

// The "@" must follow at least one character, so "@x.org" and "bob" both fail; a blank, a control
// character, a quote or an angle bracket refuses the whole address, which keeps display-name forms
// out.
bool IsPlainAddress(const QString &address)
{
    if (address.indexOf(u'@') < 1)
        return false;
    for (QChar c : address) {
        // No blank or control character (CR, LF, DEL...) may reach a header.
        if (c.unicode() <= 0x20 || c.unicode() == 0x7F || c == u'"' || c == u'<' || c == u'>')
            return false;
    }
    return true;
}

bool ContainsIgnoringCase(const QStringList &list, const QString &value)
{
    for (const QString &item : list)
        if (item.compare(value, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

QString PercentDecodeUtf8(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Example: "%C3%A9" gives the bytes C3 A9, read at the end as "é"; "%zz", or a "%" with
        // fewer than two characters after it, falls through and is kept as a literal "%".
        if (text.at(i) == u'%' && i + 2 < text.size()) {
            const int hi = HexDigitValue(text.at(i + 1).unicode());
            const int lo = HexDigitValue(text.at(i + 2).unicode());
            if (hi >= 0 && lo >= 0) {
                bytes.append(char(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        // A surrogate pair stays one character.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            bytes.append(text.mid(i, 2).toUtf8());
            ++i;
            continue;
        }
        bytes.append(QString(text.at(i)).toUtf8());
    }
    return QString::fromUtf8(bytes);
}

void AddMailtoAddresses(const QString &text, QStringList &list)
{
    QString piece;
    // Returns false only when the list is already full, which stops the scan of the remaining
    // pieces; empty or refused pieces are skipped and the scan goes on.
    auto take = [&list](const QString &raw) {
        const QString address = CleanOneLine(PercentDecodeUtf8(raw));
        if (address.isEmpty() || !IsPlainAddress(address))
            return true;
        if (list.size() >= MaxAddressesPerList)
            return false;
        if (!ContainsIgnoringCase(list, address))
            list.append(address);
        return true;
    };
    for (QChar c : text) {
        if (c == u',' || c == u';') {
            if (!take(piece))
                return;
            piece.clear();
        } else {
            piece.append(c);
        }
    }
    // The text after the last separator; with no separator at all, the whole text is this one
    // piece.
    take(piece);
}

bool ParseMailtoUrl(const QString &url, TMailtoMessage &message)
{
    message = TMailtoMessage();
    const QString trimmed = url.trimmed();
    if (!IsMailtoUrl(trimmed))
        return false;

    QString rest = trimmed.mid(7);
    qsizetype slashes = 0;
    while (slashes < rest.size() && rest.at(slashes) == u'/')
        ++slashes;
    rest.remove(0, slashes);

    const qsizetype question = rest.indexOf(u'?');
    const QString addressPart = question < 0 ? rest : rest.left(question);
    const QString query = question < 0 ? QString() : rest.mid(question + 1);

    QStringList to, cc, bcc;
    AddMailtoAddresses(addressPart, to);

    const QStringList pieces = query.split(u'&', Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        const qsizetype eq = piece.indexOf(u'=');
        // Names are decoded, trimmed and lower-cased, so "SUBJECT" matches. Unknown names are
        // ignored, a repeated subject or body replaces the earlier one, and repeated to, cc or bcc
        // values add to the same list.
        const QString name = PercentDecodeUtf8(eq < 0 ? piece : piece.left(eq)).trimmed().toLower();
        const QString value = eq < 0 ? QString() : piece.mid(eq + 1);
        if (name == QLatin1String("to"))
            AddMailtoAddresses(value, to);
        else if (name == QLatin1String("cc"))
            AddMailtoAddresses(value, cc);
        else if (name == QLatin1String("bcc"))
            AddMailtoAddresses(value, bcc);
        else if (name == QLatin1String("subject"))
            message.Subject = CleanOneLine(PercentDecodeUtf8(value)).left(MaxSubjectLength);
        else if (name == QLatin1String("body"))
            message.Body = PercentDecodeUtf8(value).left(MaxBodyLength);
    }

    message.ToText = to.join(QStringLiteral("; "));
    message.CcText = cc.join(QStringLiteral("; "));
    message.BccText = bcc.join(QStringLiteral("; "));
    return true;
}
