/*
 * Reads values out of parsed JSON through a small path language resolved by FindPath, converting
 * tolerantly between strings, numbers and booleans. JSON is written back as pure ASCII, using an
 * explicit stack instead of recursion. Display helpers turn ISO 8601 times into local text and
 * join names, addresses and recipient lists. File-name helpers strip or replace characters and cut
 * names to a UTF-8 byte limit, counting bytes from UTF-16 units. The folder helpers resolve a
 * subfolder of the current profile and try to create it on every call.
 */
#include "uJsonUtils.h"
#include "uTextDecode.h"

#include "uDataStore.h"
#include "uProfiles.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QTime>
#include <QTimeZone>

#include <limits>
#include <vector>

namespace {

// Follows a reader path ("a.b[2].c") from value; nullptr when it leads nowhere.
const TJson *FindPath(const TJson *value, const QString &path)
{
    if (!value)
        return nullptr;
    const TJson *cur = value;
    qsizetype i = 0;
    const qsizetype n = path.size();
    // After a name or an index, a further name needs a '.' first, so "a[0]b" fails at b. An empty
    // path never enters the loop and returns value itself.
    bool expectName = true;
    while (i < n) {
        if (path[i] == u'[') {
            const qsizetype close = path.indexOf(u']', i + 1);
            if (close < 0)
                return nullptr;
            bool ok = false;
            const qlonglong index = QStringView(path).mid(i + 1, close - i - 1).toLongLong(&ok);
            // The index must be decimal, non-negative and below the size: "[3]" on a three-element
            // array fails, as does any index on a non-array.
            if (!ok || index < 0 || !cur->is_array() || quint64(index) >= cur->size())
                return nullptr;
            cur = &(*cur)[size_t(index)];
            i = close + 1;
            expectName = false;
            continue;
        }
        if (path[i] == u'.') {
            ++i;
            expectName = true;
            continue;
        }
        if (!expectName)
            return nullptr;
        qsizetype end = i;
        while (end < n && path[end] != u'.' && path[end] != u'[')
            ++end;
        // Names are matched only in objects, exactly and as UTF-8. A name ends at the next '.' or
        // '[', so it can hold neither.
        if (!cur->is_object())
            return nullptr;
        const auto it = cur->find(path.mid(i, end - i).toStdString());
        if (it == cur->end())
            return nullptr;
        cur = &*it;
        i = end;
        expectName = false;
    }
    return cur;
}

// A whole 32-bit integer written as an optional sign and decimal digits.
bool ParseInt32Text(const QString &text, int &value)
{
    // Empty text, a lone sign and any other character, spaces included, are refused; leading zeros
    // are allowed, so "007" is 7.
    if (text.isEmpty())
        return false;
    qsizetype i = 0;
    bool negative = false;
    if (text[0] == u'-' || text[0] == u'+') {
        negative = text[0] == u'-';
        ++i;
    }
    if (i >= text.size())
        return false;
    qint64 v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return false;
        v = v * 10 + (text[i].unicode() - u'0');
        // Stopping at INT_MAX + 1 keeps v small and still lets "-2147483648" through. "2147483648"
        // also passes here and is refused by the range check below.
        if (v > qint64(std::numeric_limits<int>::max()) + 1)
            return false;
    }
    if (negative)
        v = -v;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    value = int(v);
    return true;
}

// A JSON number as a whole 32-bit integer (no fraction, no exponent, in range).
bool NumberToInt32(const TJson &v, int &value)
{
    // Only integer kinds are accepted. A number written with a fraction or an exponent is stored
    // as floating point and fails even when whole, so 3.0 and 1e3 are refused.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<int>::max()))
            return false;
        value = int(u);
        return true;
    }
    if (v.is_number_integer()) {
        const auto s = v.get<std::int64_t>();
        if (s < std::numeric_limits<int>::min() || s > std::numeric_limits<int>::max())
            return false;
        value = int(s);
        return true;
    }
    return false;
}

// Uses the library's own serialisation, so a floating-point number may read differently from the
// text it was parsed from.
QString NumberText(const TJson &v) { return QString::fromStdString(v.dump()); }

void AppendEscaped(QString &out, const QString &text, bool shortControls)
{
    static const char hex[] = "0123456789ABCDEF";
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == u'"') {
            out += u"\\\"";
        } else if (c == u'\\') {
            out += u"\\\\";
        } else if (shortControls && c == 8) {
            out += u"\\b";
        } else if (shortControls && c == 9) {
            out += u"\\t";
        } else if (shortControls && c == 10) {
            out += u"\\n";
        } else if (shortControls && c == 12) {
            out += u"\\f";
        } else if (shortControls && c == 13) {
            out += u"\\r";
        } else if (c < 32 || c > 127) {
            const char16_t esc[6] = {u'\\', u'u', char16_t(hex[(c >> 12) & 15]), char16_t(hex[(c >> 8) & 15]),
                                     char16_t(hex[(c >> 4) & 15]), char16_t(hex[c & 15])};
            out.append(QStringView(esc, 6));
        } else {
            out.append(ch);
        }
    }
}

// Writes value without recursion: a hostile answer may nest arrays or objects
// hundreds of thousands deep, which a recursive writer would overflow the
// stack with.
void WriteValue(QString &out, const TJson &value)
{
    // Each frame holds an open array or object and the iterator of its next child; pending is the
    // value still to be written.
    struct TFrame
    {
        const TJson *Container;
        TJson::const_iterator Next;
    };
    std::vector<TFrame> open;
    const TJson *pending = &value;
    for (;;) {
        if (pending) {
            const TJson &v = *pending;
            pending = nullptr;
            switch (v.type()) {
            case TJson::value_t::object:
                out += u'{';
                // Pushed after the bracket so that the loop below writes the children, then writes
                // the closing bracket once the iterator reaches the end.
                open.push_back({&v, v.cbegin()});
                break;
            case TJson::value_t::array:
                out += u'[';
                open.push_back({&v, v.cbegin()});
                break;
            case TJson::value_t::string:
                out += u'"';
                // Decoded to UTF-16 first so that every non-ASCII character is escaped rather than
                // copied as raw bytes.
                AppendEscaped(out, JsonText(v.get_ref<const std::string &>()), false);
                out += u'"';
                break;
            default:
                // null, true, false and numbers are ASCII already (NaN and infinities as null).
                out += QString::fromStdString(v.dump());
                break;
            }
        }
        if (open.empty())
            return;
        TFrame &top = open.back();
        const bool isObject = top.Container->is_object();
        if (top.Next == top.Container->cend()) {
            out += isObject ? u'}' : u']';
            open.pop_back();
            continue;
        }
        // A comma goes before every child but the first, which is recognised by the iterator still
        // pointing at the start.
        if (top.Next != top.Container->cbegin())
            out += u',';
        if (isObject) {
            out += u'"';
            AppendEscaped(out, JsonText(top.Next.key()), false);
            out += u"\":";
        }
        // The child is taken before the iterator advances, so once the child is finished this
        // frame resumes at the following sibling.
        pending = &*top.Next;
        ++top.Next;
    }
}


// Control characters, DEL and the bidirectional marks, embeddings, overrides and isolates are
// removed outright rather than replaced.
bool IsDroppedFileNameChar(char16_t c)
{
    return c < 0x20 || c == 0x7F || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E)
           || (c >= 0x2066 && c <= 0x2069);
}

bool IsReplacedFileNameChar(char16_t c)
{
    switch (c) {
    case u'"': case u'*': case u'/': case u':': case u'<': case u'>': case u'?': case u'\\': case u'|':
        return true;
    default:
        return false;
    }
}

void TrimTrailingDotsAndSpaces(QString &s)
{
    // No-break spaces are trimmed like ordinary spaces.
    while (!s.isEmpty() && (s.back() == u'.' || s.back() == u' ' || s.back() == QChar(0x00A0)))
        s.chop(1);
}

// Counts the bytes the text would take in UTF-8: a valid surrogate pair counts 4 and a lone
// surrogate 3, so "é€" gives 2 + 3 = 5.
qsizetype Utf8Length(QStringView s)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c < 0x80)
            n += 1;
        else if (c < 0x800)
            n += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode())) {
            n += 4;
            ++i;
        } else
            n += 3;
    }
    return n;
}

// The longest prefix of s within maxBytes of UTF-8, never splitting a surrogate pair.
QString Utf8Prefix(QStringView s, qsizetype maxBytes)
{
    qsizetype bytes = 0, i = 0;
    while (i < s.size()) {
        const char16_t c = s[i].unicode();
        qsizetype units = 1, len;
        if (c < 0x80)
            len = 1;
        else if (c < 0x800)
            len = 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode())) {
            len = 4;
            units = 2;
        } else
            len = 3;
        // Stops at the first character that would not fit: "aé" with maxBytes 2 gives "a", since 1
        // + 2 exceeds 2.
        if (bytes + len > maxBytes)
            break;
        bytes += len;
        i += units;
    }
    return s.left(i).toString();
}

} // namespace

TJson ParseJson(const QByteArray &utf8)
{
    // Exceptions are turned off, so text that is not JSON returns a discarded value instead of
    // raising.
    return TJson::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false);
}

QString JsonText(const std::string &utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }

QString JsonStr(const TJson *value, const QString &path, const QString &def)
{
    const TJson *v = FindPath(value, path);
    if (!v)
        return def;
    // With path "id", {"id":42} gives "42"; null gives the empty string rather than def, and
    // arrays and objects give def.
    switch (v->type()) {
    case TJson::value_t::string:
        return JsonText(v->get_ref<const std::string &>());
    case TJson::value_t::number_integer:
    case TJson::value_t::number_unsigned:
    case TJson::value_t::number_float:
        return NumberText(*v);
    case TJson::value_t::boolean:
        return v->get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case TJson::value_t::null:
        return QString();
    default:
        return def;
    }
}

int JsonInt(const TJson *value, const QString &path, int def)
{
    const TJson *v = FindPath(value, path);
    if (!v)
        return def;
    int result = def;
    // "12" gives 12, while "1.5", "12 " and the number 1.5 give def; true and false give 1 and 0.
    if (v->is_string())
        return ParseInt32Text(JsonText(v->get_ref<const std::string &>()), result) ? result : def;
    if (v->is_number())
        return NumberToInt32(*v, result) ? result : def;
    if (v->is_boolean())
        return v->get<bool>() ? 1 : 0;
    return def;
}

bool JsonBool(const TJson *value, const QString &path, bool def)
{
    const TJson *v = FindPath(value, path);
    if (!v)
        return def;
    if (v->is_boolean())
        return v->get<bool>();
    // Compared as a double, so 0, 0.0 and -0 are false and any other number is true.
    if (v->is_number())
        return v->get<double>() != 0;
    if (v->is_string()) {
        const QString s = JsonText(v->get_ref<const std::string &>());
        if (s.compare(u"true", Qt::CaseInsensitive) == 0)
            return true;
        if (s.compare(u"false", Qt::CaseInsensitive) == 0)
            return false;
        // A number in text: "0" is false, "1", "-2.5" and "1e3" are true.
        // One way only to read each text: a long run of digits is not tried at every split.
        static const QRegularExpression number(
            QStringLiteral("^[+-]?(?:\\d++(?:\\.\\d*+)?|\\.\\d++)(?:[eE][+-]?\\d++)?$"));
        if (number.match(s).hasMatch())
            return s.toDouble() != 0;
        // Any other text, such as "yes" or an empty string, gives def.
        return def;
    }
    return def;
}

const TJson *JsonMember(const TJson &object, const char *name)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

QString JsonPairStr(const TJson *object, const QString &name, const QString &def)
{
    if (!object || !object->is_object())
        return def;
    // No path parsing is done: the name is looked up whole, as UTF-8. Unlike JsonStr, a number or
    // null gives def.
    const auto it = object->find(name.toStdString());
    if (it == object->end() || !it->is_string())
        return def;
    return JsonText(it->get_ref<const std::string &>());
}

int JsonPairInt(const TJson *object, const QString &name, int def)
{
    if (!object || !object->is_object())
        return def;
    const auto it = object->find(name.toStdString());
    if (it == object->end() || !it->is_number())
        return def;
    int result = 0;
    // A non-number gives def, but a number that is not a whole 32-bit integer, such as 2.5, 2.0 or
    // 3000000000, raises with its text in the message.
    if (!NumberToInt32(*it, result))
        throw EConvertError(QStringLiteral("'%1' n'est pas une valeur entière correcte").arg(NumberText(*it)));
    return result;
}

QByteArray WriteJson(const TJson &value)
{
    QString out;
    WriteValue(out, value);
    // WriteValue escapes everything outside ASCII, so the Latin-1 conversion loses nothing.
    return out.toLatin1(); // pure ASCII by construction
}

QString JsonQuote(const QString &text, bool shortControls)
{
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    AppendEscaped(out, text, shortControls);
    out += u'"';
    return out;
}

QString FormatIsoDateTime(const QString &text)
{
    static const QRegularExpression iso(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})[Tt](\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d+))?)?"
        "(?:([Zz])|([+-])(\\d{2})(?::?(\\d{2}))?)?$"));
    // The match is made on the trimmed text, but unmatched or invalid input is returned as given,
    // untrimmed.
    const auto m = iso.match(text.trimmed());
    if (!m.hasMatch())
        return text;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    int ms = 0;
    if (m.hasCaptured(7)) {
        // Padded with zeros, then cut to three digits, so ".1" is 100 ms and ".1234567" is 123 ms;
        // finer digits are dropped.
        const QString frac = (m.captured(7) + QStringLiteral("00")).left(3);
        ms = frac.toInt();
    }
    const int hour = m.captured(4).toInt();
    const QTime time(hour, m.captured(5).toInt(), m.hasCaptured(6) ? m.captured(6).toInt() : 0, ms);
    // Month 13, hour 24 or second 60 makes the QDate or QTime invalid and leaves the text
    // unchanged.
    if (!date.isValid() || !time.isValid())
        return text;
    int offset = 0;
    if (m.hasCaptured(9)) {
        const int h = m.captured(10).toInt();
        const int mins = m.hasCaptured(11) ? m.captured(11).toInt() : 0;
        if (h > 23 || mins > 59)
            return text;
        // Gives the offset in signed seconds east of UTC: "+02:00" is 7200, so 13:07:09+02:00
        // becomes 11:07:09 UTC before conversion to local time.
        offset = (h * 3600 + mins * 60) * (m.captured(9) == u"-" ? -1 : 1);
    }
    // Without a zone designator the moment is UTC.
    const QDateTime utc = QDateTime(date, time, Qt::UTC).addSecs(-offset);
    return utc.toLocalTime().toString(QStringLiteral("dd/MM/yyyy - HH:mm:ss"));
}

QString FormatNameAndAddress(const QString &name, const QString &address)
{
    const QString n = TrimControls(name);
    const QString a = TrimControls(address);
    // Emptiness is judged on the trimmed copies, but the untrimmed originals are returned. A name
    // that matches the address under SameTextAscii shows only the address.
    if (!n.isEmpty() && !a.isEmpty() && !SameTextAscii(name, address))
        return name + QStringLiteral(" <") + address + u'>';
    if (!a.isEmpty())
        return address;
    if (!n.isEmpty())
        return name;
    return QStringLiteral("(inconnu)");
}

QString RecipientsToText(const TJson *recipients)
{
    if (!recipients || !recipients->is_array())
        return QString();
    QString out;
    for (const auto &e : *recipients) {
        if (!e.is_object())
            throw EInvalidCast(QStringLiteral("Transtypage incorrect"));
        const auto it = e.find("emailAddress");
        // Elements without an emailAddress object are skipped; one whose object has no address
        // adds an empty entry.
        if (it == e.end() || !it->is_object())
            continue;
        out += JsonStr(&*it, QStringLiteral("address"), QString()) + QStringLiteral("; ");
    }
    // Removes the final "; ", so two recipients give "a@x; b@y".
    while (out.endsWith(u' '))
        out.chop(1);
    while (out.endsWith(u';'))
        out.chop(1);
    return out;
}

QString SafeFileName(const QString &text)
{
    QString s;
    s.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (IsDroppedFileNameChar(c))
            continue;
        s.append(IsReplacedFileNameChar(c) ? QChar(u'_') : ch);
    }
    // Trimming comes after replacement, so "a.?" keeps its dot as "a._" while "a?." becomes "a_".
    TrimTrailingDotsAndSpaces(s);
    if (s.trimmed().isEmpty())
        return QStringLiteral("message");
    if (Utf8Length(s) <= kSafeFileNameMaxBytes)
        return s;

    // Too long for a Linux file name: shorten the stem and keep a short extension.
    QString ext;
    const qsizetype dot = s.lastIndexOf(u'.');
    // An extension is kept only when the last dot is not the first character and the dot and what
    // follows fit in 16 units and 16 UTF-8 bytes. A long name ending in ".pdf" keeps ".pdf", and
    // its stem is cut to 236 bytes.
    if (dot > 0 && s.size() - dot <= 16 && Utf8Length(QStringView(s).mid(dot)) <= 16)
        ext = s.mid(dot);
    QString stem = Utf8Prefix(QStringView(s).left(s.size() - ext.size()), kSafeFileNameMaxBytes - Utf8Length(ext));
    // Cutting may leave trailing dots or spaces, which are trimmed again; a stem left blank
    // becomes "message".
    TrimTrailingDotsAndSpaces(stem);
    if (stem.trimmed().isEmpty())
        stem = QStringLiteral("message");
    return stem + ext;
}

QString ImageExtensionForMime(const QString &mimeType)
{
    // Lower-casing makes the match case-insensitive. "image/jpg" is accepted alongside
    // "image/jpeg", and any other type, SVG included, gives ".bin".
    const QString t = mimeType.toLower();
    if (t == u"image/png")
        return QStringLiteral(".png");
    if (t == u"image/jpeg" || t == u"image/jpg")
        return QStringLiteral(".jpg");
    if (t == u"image/gif")
        return QStringLiteral(".gif");
    if (t == u"image/bmp")
        return QStringLiteral(".bmp");
    if (t == u"image/webp")
        return QStringLiteral(".webp");
    return QStringLiteral(".bin");
}

namespace {

QString EnsureProfileSubDir(const QString &name)
{
    const QString path = QDir(CurrentProfileDir()).filePath(name);
    // Failures show at the first write into the folder.
    QDir().mkpath(path);
    // The path is returned whether or not the folder could be created.
    return path;
}

} // namespace

QString EnsureProfileTempDir() { return EnsureProfileSubDir(QStringLiteral("Temp")); }

QString EnsureDraftsDir() { return EnsureProfileSubDir(QStringLiteral("Drafts")); }
