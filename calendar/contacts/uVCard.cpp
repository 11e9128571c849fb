/*
 * Reads and writes vCard text. Reading starts from bytes or a string: the bytes are decoded as
 * UTF-8, or as cp1252 when that fails. The text is then unfolded into content lines, and each line
 * between BEGIN:VCARD and END:VCARD is read into one TVCardContact. Each finished card is kept if
 * it holds a name, an address or a number. Writing builds a version 3.0 card, escapes each value
 * and folds each line to at most 75 UTF-8 octets before the CRLF.
 */
#include "uVCard.h"

#include "uTextDecode.h"

#include <QStringDecoder>

namespace {

const QString kCrLf = QStringLiteral("\r\n");
constexpr int kFirstLineOctets = 75;
// A continuation line's leading space takes one octet, so it carries one octet less of text than
// the first line.
constexpr int kNextLineOctets = 74; // after the leading space

bool IsBlank(QChar c)
{
    // Anything at or below U+0020 counts, so control characters are trimmed along with Unicode
    // spaces.
    return c.unicode() <= 0x20 || c.isSpace();
}

// Without blanks and control characters at both ends.
QString TrimVCard(const QString &AText)
{
    qsizetype from = 0, to = AText.size();
    while (from < to && IsBlank(AText[from]))
        ++from;
    while (to > from && IsBlank(AText[to - 1]))
        --to;
    return AText.mid(from, to - from);
}

// UTF-8 length of the character starting at AIndex and its length in UTF-16 units.
void CharAt(const QString &AText, qsizetype AIndex, int &AOctets, int &AUnits)
{
    const char16_t c = AText[AIndex].unicode();
    // Only a complete surrogate pair counts as one 4-octet character. A lone surrogate falls
    // through and is counted as 3 octets in 1 unit; "é" (U+00E9) gives 2 octets in 1 unit.
    if (QChar::isHighSurrogate(c) && AIndex + 1 < AText.size() && QChar::isLowSurrogate(AText[AIndex + 1].unicode())) {
        AOctets = 4;
        AUnits = 2;
        return;
    }
    AUnits = 1;
    AOctets = c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
}

// The pieces of a structured value (N, ORG) at each ";" that no "\" escapes;
// the pieces keep their escapes.
QStringList SplitStructured(const QString &ARaw)
{
    QStringList parts;
    QString current;
    for (qsizetype i = 0; i < ARaw.size(); ++i) {
        const QChar c = ARaw[i];
        // An escaped character is copied together with its backslash, so "Doe\;Jr;John" splits
        // into "Doe\;Jr" and "John".
        if (c == QLatin1Char('\\') && i + 1 < ARaw.size()) {
            current += c;
            current += ARaw[++i];
        } else if (c == QLatin1Char(';')) {
            parts << current;
            current.clear();
        } else {
            current += c;
        }
    }
    // The last piece is always added, so "" gives one empty piece and "a;" gives two.
    parts << current;
    return parts;
}

// Where the property's name and parameters end: the first ":" outside a
// double-quoted parameter value, else (unbalanced quotes) the first ":".
qsizetype ValueColon(const QString &ALine)
{
    bool quoted = false;
    for (qsizetype i = 0; i < ALine.size(); ++i) {
        const QChar c = ALine[i];
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (c == QLatin1Char(':') && !quoted)
            return i;
    }
    // Reached when no colon lies outside the quotes; the result is -1 when the line has no colon
    // at all.
    return ALine.indexOf(QLatin1Char(':'));
}

// Whether the property's parameters (never its value) say its value is
// quoted-printable: a bare QUOTED-PRINTABLE (vCard 2.1) or
// ENCODING=QUOTED-PRINTABLE, in any case.
bool ParamsNameQuotedPrintable(const QString &ALine)
{
    const qsizetype colon = ValueColon(ALine);
    // A line with no colon, or one starting with a colon, has no property name.
    if (colon <= 0)
        return false;
    const QStringList params = ALine.left(colon).split(QLatin1Char(';'));
    // Piece 0 is the property name, so only parameters are checked.
    for (qsizetype i = 1; i < params.size(); ++i) {
        const QString &param = params[i];
        const qsizetype equals = param.indexOf(QLatin1Char('='));
        // With no "=", equals is -1 and mid(0) takes the whole piece, so a bare QUOTED-PRINTABLE
        // is seen. "ENCODING=QUOTED-PRINTABLE" matches through its key, while "X=QUOTED-PRINTABLE"
        // does not.
        const QString value = param.mid(equals + 1).remove(QLatin1Char('"')).trimmed();
        if (value.compare(QLatin1String("QUOTED-PRINTABLE"), Qt::CaseInsensitive) != 0)
            continue;
        if (equals < 0 || param.left(equals).trimmed().compare(QLatin1String("ENCODING"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The physical lines joined back into content lines: a line starting with a
// space or tab continues the previous one; a quoted-printable line ending in
// "=" continues on the next one (soft line break). Only the parameters make
// a line quoted-printable: an address or a note whose text says
// "quoted-printable" and ends in "=" does not swallow the next line.
QStringList UnfoldLines(const QString &AText)
{
    QString text = AText;
    // CRLF is replaced before a lone CR so that each pair becomes one line break, not two.
    text.replace(kCrLf, QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList logical;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        // Folding is tested before a soft break, and only the first space or tab of the
        // continuation is dropped.
        if (!logical.isEmpty() && !line.isEmpty() && (line[0] == QLatin1Char(' ') || line[0] == QLatin1Char('\t'))) {
            logical.last() += line.mid(1);
        } else if (!logical.isEmpty() && logical.last().endsWith(QLatin1Char('='))
                   && ParamsNameQuotedPrintable(logical.last())) {
            // The "=" is removed and the next raw line appended; if the joined line again ends in
            // "=", the next line joins it too.
            logical.last().chop(1);
            logical.last() += line;
        } else {
            logical << line;
        }
    }
    return logical;
}

// Fills the single field of ACard that the line's property names; unknown properties and lines
// without a name are ignored.
void ReadProperty(const QString &ALine, TVCardContact &ACard)
{
    const qsizetype colon = ValueColon(ALine);
    if (colon <= 0)
        return;
    const QString head = ALine.left(colon);
    QString value = ALine.mid(colon + 1);
    const qsizetype semicolon = head.indexOf(QLatin1Char(';'));
    QString name = semicolon < 0 ? head : head.left(semicolon);
    // Upper-cased so the CHARSET= and QUOTED-PRINTABLE searches ignore case; the charset name is
    // therefore upper-case too.
    const QString params = semicolon < 0 ? QString() : head.mid(semicolon + 1).toUpper();
    // A group prefix is dropped, so "item1.EMAIL" is read as EMAIL.
    if (const qsizetype dot = name.indexOf(QLatin1Char('.')); dot >= 0)
        name = name.mid(dot + 1);
    name = name.trimmed().toUpper();

    QString charset;
    if (const qsizetype at = params.indexOf(QLatin1String("CHARSET=")); at >= 0) {
        // 8 is the length of "CHARSET=".
        charset = params.mid(at + 8);
        if (const qsizetype end = charset.indexOf(QLatin1Char(';')); end >= 0)
            charset.truncate(end);
        charset.remove(QLatin1Char('"'));
    }
    // Here any mention of QUOTED-PRINTABLE in the upper-cased parameters is enough to decode the
    // value.
    if (params.contains(QLatin1String("QUOTED-PRINTABLE")))
        value = DecodeQuotedPrintable(value, charset);

    if (name == QLatin1String("FN")) {
        ACard.DisplayName = TrimVCard(UnescapeVCardValue(value));
    } else if (name == QLatin1String("N")) {
        // N fills the name only while none is set, and a later FN overwrites it, so FN wins in
        // either order.
        if (!ACard.DisplayName.isEmpty())
            return;
        const QStringList parts = SplitStructured(value);
        const QString family = UnescapeVCardValue(parts.value(0));
        const QString given = TrimVCard(UnescapeVCardValue(parts.value(1)));
        // "Doe;John;;;" gives "John Doe"; with an empty given name, " Doe" trims to "Doe".
        ACard.DisplayName = TrimVCard(given + QLatin1Char(' ') + family);
    } else if (name == QLatin1String("EMAIL")) {
        const QString address = TrimVCard(UnescapeVCardValue(value));
        if (!address.isEmpty())
            ACard.Emails << address;
    } else if (name == QLatin1String("TEL")) {
        // Removes every "tel:", matched with case, such as the prefix of a URI-form number.
        const QString number = TrimVCard(UnescapeVCardValue(value).remove(QLatin1String("tel:")));
        if (!number.isEmpty())
            ACard.Phones << number;
    } else if (name == QLatin1String("ORG")) {
        // Only the first component, the organization name, is kept.
        ACard.Organization = TrimVCard(UnescapeVCardValue(SplitStructured(value).value(0)));
    } else if (name == QLatin1String("TITLE")) {
        ACard.Title = TrimVCard(UnescapeVCardValue(value));
    }
}

} // namespace

QString EscapeVCardValue(const QString &AValue)
{
    QString out = AValue;
    // Backslashes go first so that the escapes added below are not doubled.
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    out.replace(QLatin1Char(';'), QStringLiteral("\\;"));
    out.replace(QLatin1Char(','), QStringLiteral("\\,"));
    // CRLF goes before lone LF and CR so that a pair becomes one "\n".
    out.replace(kCrLf, QStringLiteral("\\n"));
    out.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    out.replace(QLatin1Char('\r'), QStringLiteral("\\n"));
    return out;
}

QStringList SplitVCardList(const QString &AText)
{
    QString text = AText;
    // CR, LF and comma all separate like ";", so "a@x, b@y;;" gives "a@x" and "b@y".
    for (const QChar c : {QLatin1Char('\r'), QLatin1Char('\n'), QLatin1Char(',')})
        text.replace(c, QLatin1Char(';'));
    QStringList out;
    for (const QString &piece : text.split(QLatin1Char(';'))) {
        const QString item = TrimVCard(piece);
        if (!item.isEmpty())
            out << item;
    }
    return out;
}

QString FoldVCardLine(const QString &ALine)
{
    QString out;
    int limit = kFirstLineOctets;
    int used = 0;
    for (qsizetype i = 0; i < ALine.size();) {
        int octets = 0, units = 0;
        CharAt(ALine, i, octets, units);
        // The break comes before a character that would overflow, so a multi-octet character is
        // never split. 80 ASCII characters give 75, then CRLF and a space, then 5.
        if (used + octets > limit) {
            out += kCrLf + QLatin1Char(' ');
            limit = kNextLineOctets;
            used = 0;
        }
        out += ALine.mid(i, units);
        used += octets;
        i += units;
    }
    return out;
}

QString BuildVCard(const QString &AName, const QString &AEmails, const QString &APhones)
{
    QString name = TrimVCard(AName);
    if (name.isEmpty())
        name = QStringLiteral("Contact");
    // The last space splits the name: "Ann Marie Smith" gives family "Smith" and given "Ann
    // Marie"; a single word becomes the family name alone.
    const qsizetype space = name.lastIndexOf(QLatin1Char(' '));
    const QString family = space < 0 ? name : name.mid(space + 1);
    const QString given = space < 0 ? QString() : name.left(space);

    QStringList lines{QStringLiteral("BEGIN:VCARD"), QStringLiteral("VERSION:3.0"),
                      QStringLiteral("FN:") + EscapeVCardValue(name),
                      QStringLiteral("N:") + EscapeVCardValue(family) + QLatin1Char(';') + EscapeVCardValue(given) +
                          QStringLiteral(";;;")};
    for (const QString &address : SplitVCardList(AEmails))
        lines << QStringLiteral("EMAIL;TYPE=INTERNET:") + EscapeVCardValue(address);
    for (const QString &number : SplitVCardList(APhones))
        lines << QStringLiteral("TEL:") + EscapeVCardValue(number);
    lines << QStringLiteral("END:VCARD");

    QString out;
    for (const QString &line : lines)
        out += FoldVCardLine(line) + kCrLf;
    return out;
}

QByteArray BuildVCardBytes(const QString &AName, const QString &AEmails, const QString &APhones)
{
    return BuildVCard(AName, AEmails, APhones).toUtf8();
}

QString DecodeVCardCharset(const QByteArray &ABytes, const QString &ACharset)
{
    const QString charset = ACharset.trimmed().toUpper();
    if (charset.isEmpty() || charset == QLatin1String("UTF-8") || charset == QLatin1String("UTF8")) {
        // Invalid UTF-8 sets the error, and the bytes are then read as cp1252, so any input yields
        // text.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8.decode(ABytes);
        if (!utf8.hasError())
            return text;
    }
    return DecodeCp1252(ABytes);
}

QString DecodeQuotedPrintable(const QString &AValue, const QString &ACharset)
{
    QByteArray bytes;
    bytes.reserve(AValue.size());
    for (qsizetype i = 0; i < AValue.size(); ++i) {
        const char16_t c = AValue[i].unicode();
        // An escape needs two more characters; "=ZZ", or "=4" at the end, is kept literally.
        // "=C3=A9" gives bytes C3 A9, which read as "é" in UTF-8.
        if (c == u'=' && i + 2 < AValue.size()) {
            const int high = HexDigitValue(AValue[i + 1].unicode());
            const int low = HexDigitValue(AValue[i + 2].unicode());
            if (high >= 0 && low >= 0) {
                bytes += char(high * 16 + low);
                i += 2;
                continue;
            }
        }
        // Each other character adds its low 8 bits as one byte.
        bytes += char(c & 0xFF);
    }
    return DecodeVCardCharset(bytes, ACharset);
}

QString UnescapeVCardValue(const QString &AValue)
{
    QString out;
    out.reserve(AValue.size());
    for (qsizetype i = 0; i < AValue.size(); ++i) {
        const QChar c = AValue[i];
        // A backslash at the very end is kept as it is.
        if (c != QLatin1Char('\\') || i + 1 == AValue.size()) {
            out += c;
            continue;
        }
        const QChar next = AValue[++i];
        // "\n" or "\N" becomes CRLF; any other escaped character stands for itself, so "\;" gives
        // ";" and "\\" gives "\".
        if (next == QLatin1Char('n') || next == QLatin1Char('N'))
            out += kCrLf;
        else
            out += next;
    }
    return out;
}

namespace {

// A card that holds a name, an address or a number is kept.
void KeepCard(TVCardContact &ACard, QList<TVCardContact> &AContacts)
{
    // A card without a name is shown by its first address.
    if (ACard.DisplayName.isEmpty() && !ACard.Emails.isEmpty())
        ACard.DisplayName = ACard.Emails.first();
    if (!ACard.DisplayName.isEmpty() || !ACard.Emails.isEmpty() || !ACard.Phones.isEmpty())
        AContacts << ACard;
}

} // namespace

bool ParseVCards(const QString &AText, QList<TVCardContact> &AContacts)
{
    QString notice;
    return ParseVCards(AText, AContacts, notice);
}

bool ParseVCards(const QString &AText, QList<TVCardContact> &AContacts, QString &ANotice)
{
    AContacts.clear();
    ANotice.clear();
    // A byte-order mark already decoded into the text is dropped.
    const QString text = AText.startsWith(QChar(0xFEFF)) ? AText.mid(1) : AText;
    bool open = false;
    TVCardContact card;
    for (const QString &line : UnfoldLines(text)) {
        // BEGIN and END are matched trimmed and without case, but a property line is passed on
        // untrimmed.
        const QString trimmed = line.trimmed();
        if (trimmed.compare(QLatin1String("BEGIN:VCARD"), Qt::CaseInsensitive) == 0) {
            open = true;
            // A BEGIN inside an open card starts over, and what was read of the open card is not
            // kept.
            card = TVCardContact();
        } else if (trimmed.compare(QLatin1String("END:VCARD"), Qt::CaseInsensitive) == 0) {
            // An END with no open card is ignored.
            if (!open)
                continue;
            KeepCard(card, AContacts);
            open = false;
        } else if (open) {
            ReadProperty(line, card);
        }
    }
    // The text ends inside a card: the file was cut. What was read of that
    // card is kept, and the cut is told.
    if (open) {
        KeepCard(card, AContacts);
        ANotice = kCutFileNotice;
    }
    // A cut file can still return true, with the notice set.
    return !AContacts.isEmpty();
}

bool ParseVCardBytes(const QByteArray &ABytes, QList<TVCardContact> &AContacts)
{
    QString notice;
    return ParseVCardBytes(ABytes, AContacts, notice);
}

bool ParseVCardBytes(const QByteArray &ABytes, QList<TVCardContact> &AContacts, QString &ANotice)
{
    const QByteArray bom("\xEF\xBB\xBF");
    // The UTF-8 byte-order mark is removed before decoding. The empty charset makes UTF-8 the
    // first attempt.
    return ParseVCards(DecodeVCardCharset(ABytes.startsWith(bom) ? ABytes.mid(3) : ABytes, QString()), AContacts,
                       ANotice);
}
