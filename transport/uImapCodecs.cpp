// Stateless text conversions of the IMAP side: modified UTF-7 mailbox names,
// category keywords, RFC 2047 encoded words, header fields and dates.

#include "uImapClient.h"

#include "uTextDecode.h"


namespace {

// The 64 base64 digits of modified UTF-7 in value order, so index k is the digit for the 6-bit
// value k. ',' stands where plain base64 has '/'. Utf7Value is its inverse.
const char kUtf7Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

// Maps a digit of kUtf7Alphabet back to its 6-bit value, for example 'a' to 26 and ',' to 63. Any
// other character gives -1, which ImapUtf7Decode skips.
int Utf7Value(QChar c)
{
    const ushort u = c.unicode();
    if (u >= 'A' && u <= 'Z')
        return u - 'A';
    if (u >= 'a' && u <= 'z')
        return u - 'a' + 26;
    if (u >= '0' && u <= '9')
        return u - '0' + 52;
    if (u == '+')
        return 62;
    if (u == ',')
        return 63;
    return -1;
}


bool IsAsciiDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// A whole string of ASCII decimal digits (optionally signed) as an int.
bool ToInt(const QString &AText, int &AValue)
{
    // ok stays false for empty text or a value that does not fit an int, so every caller rejects
    // such a field. AValue is then 0.
    bool ok = false;
    AValue = AText.toInt(&ok, 10);
    return ok;
}

bool SameAsciiNoCase(const QString &A, const char *B)
{
    // Case-insensitive comparison with an ASCII literal. It is used for keyword, month and zone
    // names.
    return A.compare(QLatin1String(B), Qt::CaseInsensitive) == 0;
}

// The text of an encoded word's bytes in its charset. A charset nobody knows
// is read as UTF-8 (or as Windows-1252 when the bytes plainly are not UTF-8).
QString DecodeWordBytes(const QByteArray &ABytes, const QString &ACharset)
{
    // The charset is trimmed because DecodeMimeWords compares charsets trimmed when it joins
    // words, so " utf-8" and "UTF-8" read the same.
    return DecodeCharsetBytes(ABytes, ACharset.trimmed());
}

} // namespace

// ---------------------------------------------------------------------------
// Modified UTF-7

QString TImapClient::ImapUtf7Decode(const QString &AValue)
{
    QString result;
    result.reserve(AValue.size());
    qsizetype i = 0;
    const qsizetype n = AValue.size();
    // Text outside "&...-" is copied character by character. Only '&' opens an escape.
    while (i < n) {
        const QChar c = AValue.at(i);
        if (c != QLatin1Char('&')) {
            result.append(c);
            ++i;
            continue;
        }
        // "&-" is an escaped '&' rather than an empty run.
        if (i + 1 < n && AValue.at(i + 1) == QLatin1Char('-')) {
            result.append(QLatin1Char('&'));
            i += 2;
            continue;
        }
        // A base64 run up to the next "-" or the end of the text.
        ++i;
        // bits collects 6-bit values, and every 16 bits yield one UTF-16 code unit. For "&AOk-":
        // A=0 and O=14 give 12 bits, then k=36 makes 18 bits (value 932). 932>>2 = 0xE9 ('é') is
        // emitted, and the 2 bits left over are dropped.
        quint32 bits = 0;
        int bitCount = 0;
        while (i < n && AValue.at(i) != QLatin1Char('-')) {
            const int v = Utf7Value(AValue.at(i));
            ++i;
            // A character outside the alphabet is dropped without ending the run.
            if (v < 0)
                continue;
            bits = (bits << 6) | quint32(v);
            bitCount += 6;
            if (bitCount >= 16) {
                bitCount -= 16;
                result.append(QChar(ushort((bits >> bitCount) & 0xFFFF)));
            }
            // Only the bits not yet emitted are kept. bits therefore never holds more than 21 bits
            // before an emission, and the shift cannot overflow.
            bits &= (1u << bitCount) - 1;
        }
        // A run that reaches the end of the text without "-" is still accepted. Leftover padding
        // bits are discarded.
        if (i < n)
            ++i; // the closing "-"
    }
    return result;
}

QString TImapClient::ImapUtf7Encode(const QString &AValue)
{
    QString result;
    result.reserve(AValue.size() + 8);
    qsizetype i = 0;
    const qsizetype n = AValue.size();
    // Printable ASCII (32 to 126) stands for itself. Control characters and all non-ASCII text go
    // into base64 runs.
    auto printable = [](QChar c) { return c.unicode() >= 32 && c.unicode() <= 126; };
    while (i < n) {
        const QChar c = AValue.at(i);
        // '&' must be written as "&-", or decoding would read it as the start of a run.
        if (c == QLatin1Char('&')) {
            result.append(QLatin1String("&-"));
            ++i;
            continue;
        }
        if (printable(c)) {
            result.append(c);
            ++i;
            continue;
        }
        result.append(QLatin1Char('&'));
        quint32 bits = 0;
        int bitCount = 0;
        // Consecutive non-printable characters share one run. Each code unit adds 16 bits, and
        // every complete 6 bits become a digit. 'é' (0xE9) gives 'A' then 'O', with 4 bits left
        // over. Surrogate pairs go in as two code units.
        while (i < n && !printable(AValue.at(i))) {
            bits = (bits << 16) | AValue.at(i).unicode();
            bitCount += 16;
            while (bitCount >= 6) {
                bitCount -= 6;
                result.append(QLatin1Char(kUtf7Alphabet[(bits >> bitCount) & 0x3F]));
            }
            bits &= (1u << bitCount) - 1;
            ++i;
        }
        // The leftover bits are padded with zeros to one more digit: 0x9 << 2 = 36 gives 'k', so
        // 'é' encodes to "&AOk-" and ImapUtf7Decode reverses it.
        if (bitCount > 0)
            result.append(QLatin1Char(kUtf7Alphabet[(bits << (6 - bitCount)) & 0x3F]));
        // Every run is closed with "-", even at the end of the text.
        result.append(QLatin1Char('-'));
    }
    return result;
}

// ---------------------------------------------------------------------------
// Category keywords

QString TImapClient::EncodeCategoryKeyword(const QString &AName)
{
    QString result;
    for (const QChar c : AName) {
        const ushort u = c.unicode();
        // A space becomes '_'. ASCII letters, digits, '-' and '.' stay as they are. Anything else,
        // '_' and '~' included, becomes '~' plus four uppercase hex digits of the code unit, so
        // "A_b é" gives "A~005Fb_~00E9". That lets DecodeCategoryKeyword read '_' as a space
        // without ambiguity.
        if (u == ' ')
            result.append(QLatin1Char('_'));
        else if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')
                 || u == '-' || u == '.')
            result.append(c);
        else
            result.append(QStringLiteral("~%1").arg(u, 4, 16, QLatin1Char('0')).toUpper());
    }
    return result;
}

QString TImapClient::DecodeCategoryKeyword(const QString &AKeyword)
{
    QString result;
    qsizetype i = 0;
    const qsizetype n = AKeyword.size();
    while (i < n) {
        const QChar c = AKeyword.at(i);
        // An escape needs four characters after '~'. A shorter tail copies the '~' as plain text.
        if (c == QLatin1Char('~') && n - i - 1 >= 4) {
            int code = 0;
            bool hex = true;
            for (int k = 1; k <= 4; ++k) {
                const int v = HexDigitValue(AKeyword.at(i + k).unicode());
                // Any non-hex character turns the whole escape into '?'. The five characters are
                // still consumed.
                if (v < 0)
                    hex = false;
                code = code * 16 + qMax(v, 0);
            }
            result.append(hex ? QChar(ushort(code)) : QLatin1Char('?'));
            i += 5;
        } else if (c == QLatin1Char('_')) {
            result.append(QLatin1Char(' '));
            ++i;
        } else {
            result.append(c);
            ++i;
        }
    }
    return result;
}

bool IsIgnoredKeyword(const QString &AKeyword)
{
    // Only the '$' prefix is case-sensitive. "Junk" and "NonJunk" are ignored in any case.
    return AKeyword.startsWith(QLatin1Char('$')) || SameAsciiNoCase(AKeyword, "Junk")
           || SameAsciiNoCase(AKeyword, "NonJunk");
}

// ---------------------------------------------------------------------------
// Encoded words

qint32 CharsetToCodePage(const QString &ACharset)
{
    // Names are trimmed and lowercased, so " UTF-8 " matches "utf-8".
    const QString name = ACharset.trimmed().toLower();
    if (name == QLatin1String("utf-8") || name == QLatin1String("utf8"))
        return 65001;
    if (name == QLatin1String("us-ascii") || name == QLatin1String("ascii"))
        return 20127;
    if (name == QLatin1String("iso-8859-1") || name == QLatin1String("iso8859-1")
        || name == QLatin1String("latin1"))
        return 28591;
    if (name == QLatin1String("iso-8859-15") || name == QLatin1String("iso8859-15"))
        return 28605;
    if (name == QLatin1String("windows-1252") || name == QLatin1String("cp1252"))
        return 1252;
    if (name == QLatin1String("windows-1251") || name == QLatin1String("cp1251"))
        return 1251;
    // An unknown charset gets the same value as utf-8.
    return 65001;
}

namespace {

// The bytes an encoded word's text stands for; false for a text that does
// not decode (a Q escape that is not hexadecimal, bad Base64).
bool EncodedWordBytes(const QString &AEncoding, const QString &AText, QByteArray &ABytes)
{
    ABytes.clear();
    // "B" in either case means strict Base64. Every other encoding letter is read as Q.
    if (AEncoding.compare(QLatin1String("B"), Qt::CaseInsensitive) == 0) {
        const auto decoded = QByteArray::fromBase64Encoding(
            AText.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
        // With AbortOnBase64DecodingErrors, a bad digit makes the decoding result false, and the
        // word then counts as undecodable.
        if (!decoded)
            return false;
        ABytes = *decoded;
        return true;
    }
    ABytes.reserve(AText.size());
    qsizetype i = 0;
    const qsizetype n = AText.size();
    while (i < n) {
        const char16_t c = AText.at(i).unicode();
        // "=" needs two hex digits after it. "=C3=A9" gives the bytes C3 A9. An "=" within the
        // last two characters is copied as a byte.
        if (c == u'=' && n - i - 1 >= 2) {
            const int hi = HexDigitValue(AText.at(i + 1).unicode());
            const int lo = HexDigitValue(AText.at(i + 2).unicode());
            if (hi < 0 || lo < 0)
                return false;
            ABytes.append(char(hi * 16 + lo));
            i += 3;
        } else {
            // In Q, '_' is a space. Other characters keep only their low byte.
            ABytes.append(c == u'_' ? ' ' : char(c & 0xFF));
            ++i;
        }
    }
    return true;
}

} // namespace

QString DecodeEncodedWord(const QString &ACharset, const QString &AEncoding, const QString &AText)
{
    QByteArray bytes;
    // An undecodable word is rebuilt exactly as it arrived, so the caller loses no text.
    if (!EncodedWordBytes(AEncoding, AText, bytes))
        return QStringLiteral("=?") + ACharset + QLatin1Char('?') + AEncoding + QLatin1Char('?') + AText +
               QStringLiteral("?=");
    return DecodeWordBytes(bytes, ACharset);
}

namespace {

bool IsFoldBlank(QChar AChar)
{
    const char16_t c = AChar.unicode();
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// The encoded word "=?charset?B|Q?text?=" that starts at AFrom: its end
// (one past "?=") and its three parts; false when none starts there.
bool EncodedWordAt(const QString &AValue, qsizetype AFrom, qsizetype &AEnd, qsizetype &ACharsetEnd,
                   qsizetype &ATextStart, qsizetype &ATextEnd)
{
    const qsizetype n = AValue.size();
    if (AFrom + 1 >= n || AValue.at(AFrom) != u'=' || AValue.at(AFrom + 1) != u'?')
        return false;
    qsizetype i = AFrom + 2;
    // The charset runs to the first '?'. An empty charset or a text too short to hold "?X?" fails.
    while (i < n && AValue.at(i) != u'?')
        ++i;
    if (i == AFrom + 2 || i + 2 >= n)
        return false;  // empty charset, or no room for the encoding
    ACharsetEnd = i;
    const char16_t encoding = AValue.at(i + 1).unicode();
    if ((encoding != u'B' && encoding != u'b' && encoding != u'Q' && encoding != u'q') || AValue.at(i + 2) != u'?')
        return false;
    ATextStart = i + 3;
    qsizetype j = ATextStart;
    // The text ends at its first '?', and a "?=" must follow directly. Otherwise no word starts at
    // AFrom.
    while (j < n && AValue.at(j) != u'?')
        ++j;
    if (j + 1 >= n || AValue.at(j + 1) != u'=')
        return false;
    ATextEnd = j;
    AEnd = j + 2;
    return true;
}

} // namespace

QString DecodeMimeWords(const QString &AValue)
{
    // Empty text, and text without "=?", need no decoding.
    if (AValue.isEmpty())
        return QString();
    if (!AValue.contains(QLatin1String("=?")))
        return AValue;
    // Linear white space between two encoded words is not part of the text:
    // every "?=", blanks, "=?" loses its blanks first.
    QString value;
    value.reserve(AValue.size());
    const qsizetype n = AValue.size();
    for (qsizetype i = 0; i < n;) {
        if (AValue.at(i) == u'?' && i + 1 < n && AValue.at(i + 1) == u'=') {
            qsizetype j = i + 2;
            while (j < n && IsFoldBlank(AValue.at(j)))
                ++j;
            // Blanks are dropped only when at least one blank sits between "?=" and "=?".
            // "=?a?Q?x?= \r\n =?a?Q?y?=" becomes "=?a?Q?x?==?a?Q?y?=", while blanks before plain
            // text stay.
            if (j > i + 2 && j + 1 < n && AValue.at(j) == u'=' && AValue.at(j + 1) == u'?') {
                value += QLatin1String("?==?");
                i = j + 2;
                continue;
            }
        }
        value += AValue.at(i);
        ++i;
    }

    // Adjacent words of one charset are one run of bytes: a character may
    // be split between two words (RFC 2047 forbids it, mailers do it), so
    // the run is decoded as a whole.
    QString result;
    result.reserve(value.size());
    const qsizetype m = value.size();
    qsizetype last = 0;
    QByteArray run, bytes;
    for (qsizetype i = value.indexOf(QLatin1String("=?")); i >= 0 && i < m;) {
        qsizetype end = 0, charsetEnd = 0, textStart = 0, textEnd = 0;
        // A "=?" that opens no valid word stays as text. The search resumes one character further
        // on.
        if (!EncodedWordAt(value, i, end, charsetEnd, textStart, textEnd)) {
            i = value.indexOf(QLatin1String("=?"), i + 1);
            continue;
        }
        // The plain text between the previous word and this one is copied unchanged.
        result += QStringView(value).mid(last, i - last);
        const QString charset = value.mid(i + 2, charsetEnd - i - 2);
        const QString encoding = value.mid(charsetEnd + 1, 1);
        const QString text = value.mid(textStart, textEnd - textStart);
        // A first word that does not decode is emitted as it stands and starts no run.
        if (!EncodedWordBytes(encoding, text, run)) {
            result += DecodeEncodedWord(charset, encoding, text);
        } else {
            qsizetype nextEnd = 0;
            // Directly adjacent words join the run while their charset matches (trimmed, any case)
            // and they decode. B and Q words may alternate: "=?UTF-8?B?w6k=?==?utf-8?Q?t=C3=A9?="
            // gives C3 A9 74 C3 A9, which decodes to "été".
            while (EncodedWordAt(value, end, nextEnd, charsetEnd, textStart, textEnd) &&
                   QStringView(value).mid(end + 2, charsetEnd - end - 2).trimmed().compare(
                       QStringView(charset).trimmed(), Qt::CaseInsensitive) == 0 &&
                   EncodedWordBytes(value.mid(charsetEnd + 1, 1), value.mid(textStart, textEnd - textStart), bytes)) {
                run += bytes;
                end = nextEnd;
            }
            result += DecodeWordBytes(run, charset);
        }
        // last moves past every word merged into the run, so none is copied again as text.
        last = end;
        i = value.indexOf(QLatin1String("=?"), end);
    }
    result += QStringView(value).mid(last);
    return result;
}

// ---------------------------------------------------------------------------
// Header fields

QString GetHeaderValue(const QString &AHeaders, const QString &AName)
{
    QString headers = AHeaders;
    // CRLF and bare LF headers are split the same way.
    headers.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QStringList lines = headers.split(QLatin1Char('\n'));
    const QString prefix = AName + QLatin1Char(':');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The name must be followed directly by ':' and is matched in any case. The first matching
        // field wins, so "Subject :" is never found.
        if (!lines.at(i).startsWith(prefix, Qt::CaseInsensitive))
            continue;
        // Unfolding removes the line break only: the blank that starts the
        // next line stays (a tab as a space), so "a  =?..?=" folded after
        // "a " reads back with both blanks.
        QString value = lines.at(i).mid(prefix.size());
        for (qsizetype j = i + 1; j < lines.size(); ++j) {
            const QString &next = lines.at(j);
            // A field continues over lines that start with a blank. That blank becomes one space,
            // and the line break is removed.
            if (!next.startsWith(QLatin1Char(' ')) && !next.startsWith(QLatin1Char('\t')))
                break;
            value += QLatin1Char(' ');
            value += QStringView(next).mid(1);
        }
        // A field that is present but empty gives the same '' as an absent one.
        return value.trimmed();
    }
    return QString();
}

// ---------------------------------------------------------------------------
// Dates

bool ParseRfc2822Date(const QString &AText, QDateTime &AValue)
{
    AValue = QDateTime();
    QString text = AText.trimmed();
    // With commas turned into spaces, "Tue, 3 Jun" splits into pieces, and the weekday is dropped
    // below because it does not start with a digit.
    text.replace(QLatin1Char(','), QLatin1Char(' '));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    QStringList pieces = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!pieces.isEmpty() && !IsAsciiDigit(pieces.first().at(0)))
        pieces.removeFirst();
    // INTERNALDATE's "dd-Mon-yyyy" piece is split into day, month and year pieces, so both forms
    // share the code below. Any other count of dashes fails.
    if (!pieces.isEmpty() && pieces.first().contains(QLatin1Char('-'))) {
        const QStringList parts = pieces.first().split(QLatin1Char('-'));
        if (parts.size() != 3)
            return false;
        pieces.removeFirst();
        for (qsizetype k = parts.size() - 1; k >= 0; --k)
            pieces.prepend(parts.at(k));
    }
    // Day, month, year and time are required. The zone is optional.
    if (pieces.size() < 4)
        return false;

    int day = 0;
    if (!ToInt(pieces.at(0), day))
        return false;

    static const char *const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    // Only the first three letters count, so "June" is read as "jun".
    const QString monthText = pieces.at(1).left(3);
    int month = 0;
    for (int m = 0; m < 12; ++m) {
        if (SameAsciiNoCase(monthText, months[m])) {
            month = m + 1;
            break;
        }
    }
    if (month == 0)
        return false;

    int year = 0;
    if (!ToInt(pieces.at(2), year))
        return false;
    // Two-digit years: 0 to 49 become 20xx and 50 to 99 become 19xx, so "08" gives 2008 and "97"
    // gives 1997. Larger years stay as written.
    if (year < 50)
        year += 2000;
    else if (year >= 50 && year <= 99)
        year += 1900;

    const QStringList timeParts = pieces.at(3).split(QLatin1Char(':'));
    int hour = 0, minute = 0, second = 0;
    if (timeParts.size() < 2 || !ToInt(timeParts.at(0), hour) || !ToInt(timeParts.at(1), minute))
        return false;
    if (timeParts.size() >= 3 && !ToInt(timeParts.at(2), second))
        return false;
    // A leap second is clamped to 59 because QTime rejects 60.
    if (second == 60)
        second = 59;

    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    // QDate rejects impossible days such as the 30th of February, and QTime rejects hours above
    // 23.
    if (year < 1 || !date.isValid() || !time.isValid())
        return false;

    int offsetMinutes = 0;
    if (pieces.size() >= 5) {
        const QString zone = pieces.at(4);
        bool numeric = false;
        // A numeric zone is sign, hours, minutes: "-0500" gives -300 minutes. A zone such as
        // "+01:00" fails here and falls through to the names.
        if (zone.size() >= 5 && (zone.at(0) == QLatin1Char('+') || zone.at(0) == QLatin1Char('-'))) {
            int zh = 0, zm = 0;
            if (ToInt(zone.mid(1, 2), zh) && ToInt(zone.mid(3, 2), zm)) {
                offsetMinutes = zh * 60 + zm;
                if (zone.at(0) == QLatin1Char('-'))
                    offsetMinutes = -offsetMinutes;
                numeric = true;
            }
        }
        // Only these eight US names are known. Any other zone text, "GMT" and "Z" included, and a
        // missing zone count as offset 0.
        if (!numeric) {
            static const struct { const char *name; int minutes; } zones[] = {
                {"EST", -300}, {"EDT", -240}, {"CST", -360}, {"CDT", -300},
                {"MST", -420}, {"MDT", -360}, {"PST", -480}, {"PDT", -420}};
            for (const auto &z : zones) {
                if (SameAsciiNoCase(zone, z.name)) {
                    offsetMinutes = z.minutes;
                    break;
                }
            }
        }
    }

    // The local time minus its offset is UTC: 10:00 at -0500 gives offset -300, addSecs(+18000),
    // and 15:00 UTC.
    AValue = QDateTime(date, time, Qt::UTC).addSecs(-qint64(offsetMinutes) * 60);
    return true;
}

QString FormatImapInternalDate(const QDateTime &AValue)
{
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate d = AValue.date();
    const QTime t = AValue.time();
    // An invalid date reports month 0. qBound keeps the table index in range, so such a value
    // prints "Jan".
    const int m = qBound(1, d.month(), 12);
    // The fields are printed as they stand with "+0000", with no conversion. Day, hours, minutes
    // and seconds are zero-padded to two digits, and the year to four.
    return QString::asprintf("%.2d-%s-%.4d %.2d:%.2d:%.2d +0000", d.day(), months[m - 1], d.year(),
                             t.hour(), t.minute(), t.second());
}
