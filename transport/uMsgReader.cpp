/*
 * Turns an Outlook .msg compound file into the bytes of an Internet message. LoadMsgFileAsMime
 * checks the file's signature and structure, opens it with libgsf and hands the root storage to
 * ConvertMsgToMime. That function reads the fixed-property table, the string and binary property
 * streams, and the recipient and attachment sub-storages, then writes headers and a multipart
 * body. An attachment that is itself a message goes through the same function one level deeper and
 * is carried as a message/rfc822 part. A stream that the directory lists but that cannot be read
 * throws EMsgFileDamaged, which LoadMsgFileAsMime turns into an error text.
 */
#include "uMsgReader.h"

#include "uCompoundFileCheck.h"
#include "uException.h"
#include "uMimeBuilder.h"
#include "uTextDecode.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <memory>
#include <mutex>

// A stream the directory lists but whose sectors cannot be read: the file is
// damaged (cut short, a sector chain that loops or leaves the file).
TOLV_DECLARE_EXCEPTION(EMsgFileDamaged, Exception);

namespace {

// ReadStreamBytes returns false for a stream that announces more than this, without reading any of
// it.
constexpr qint64 kMaxStreamSize = 314572800; // 300 MiB
// Read size per step; the buffer grows one chunk at a time rather than to the announced size at
// once.
constexpr qint64 kReadChunk = 1048576;
// ReadAttachments converts an embedded message only while the depth is at most 3. The top message
// has depth 0, so embedded messages reach four levels deep and any below that are dropped.
constexpr int kMaxEmbeddedDepth = 3;
// Status texts of a compound file that does not open.
constexpr quint32 kStatusAccessDenied = 0x80030005;
// Used both when the structure check fails and when libgsf cannot parse the file, printed as eight
// hex digits in the error text.
constexpr quint32 kStatusFileCorrupt = 0x800300FB;

// Every header and body line that ConvertMsgToMime builds ends with this pair.
const char kCrLf[] = "\r\n";

// Owns one reference of a GObject.
template <typename T> class TGsfRef
{
public:
    // Takes over one reference the caller already holds; a null object is allowed and releases
    // nothing.
    explicit TGsfRef(T *AObject = nullptr) : FObject(AObject) {}
    ~TGsfRef()
    {
        if (FObject)
            g_object_unref(FObject);
    }
    // Copying is deleted so that the one reference is released exactly once.
    TGsfRef(const TGsfRef &) = delete;
    TGsfRef &operator=(const TGsfRef &) = delete;
    T *get() const { return FObject; }
    explicit operator bool() const { return FObject != nullptr; }

private:
    T *FObject;
};

// gsf_init runs once per process, even when several threads load files at the same moment.
void EnsureGsf()
{
    static std::once_flag once;
    std::call_once(once, [] { gsf_init(); });
}

bool IsStorage(GsfInput *AInput)
{
    // Both tests must pass: the object is an infile and it reports zero or more children.
    return AInput && GSF_IS_INFILE(AInput) && gsf_infile_num_children(GSF_INFILE(AInput)) >= 0;
}

// The names of AStorage's children are listed once per storage object and
// kept with it: a child is reached by its position from the start of the
// list, so listing them again for every absent property took time in the
// square of their number (minutes for a file with many recipients).
bool HasChildNamed(GsfInfile *AStorage, const QByteArray &AName)
{
    // The set hangs on the GObject under this key, so each storage keeps its own list, and the
    // destroy function passed below frees it with the storage.
    static const char kKey[] = "tolvane-child-names";
    auto *names = static_cast<QSet<QByteArray> *>(g_object_get_data(G_OBJECT(AStorage), kKey));
    if (!names) {
        names = new QSet<QByteArray>;
        const int n = gsf_infile_num_children(AStorage);
        for (int i = 0; i < n; ++i) {
            if (const char *name = gsf_infile_name_by_index(AStorage, i))
                names->insert(QByteArray(name));
        }
        g_object_set_data_full(G_OBJECT(AStorage), kKey, names,
                               [](gpointer ANames) { delete static_cast<QSet<QByteArray> *>(ANames); });
    }
    // Consulted only after a lookup by name has failed, to tell an absent stream from one that is
    // listed but unreadable.
    return names->contains(AName);
}

// The sub-storage AName of AStorage, or null when absent or not a storage.
GsfInfile *OpenSubStorage(GsfInfile *AStorage, const QString &AName)
{
    // The returned storage carries the lookup's reference and the caller must release it;
    // ReadAttachments wraps it in TGsfRef.
    GsfInput *child = gsf_infile_child_by_name(AStorage, AName.toUtf8().constData());
    if (!child)
        return nullptr;
    // A plain stream with that name is released here and reported as absent.
    if (!IsStorage(child)) {
        g_object_unref(child);
        return nullptr;
    }
    return GSF_INFILE(child);
}

quint32 ReadLe32(const char *AData)
{
    const auto *b = reinterpret_cast<const unsigned char *>(AData);
    // Little-endian: the bytes 01 02 03 04 give 0x04030201.
    return quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
}

quint64 ReadLe64(const char *AData)
{
    // Low word first: the eight bytes are read as two little-endian 32-bit halves.
    return quint64(ReadLe32(AData)) | quint64(ReadLe32(AData + 4)) << 32;
}

// A value from the file put on one header line.
QString OneLine(const QString &AText)
{
    // Line breaks become spaces before trimming, so a value that ends in CR LF leaves no trailing
    // blank.
    QString out = AText;
    out.replace(QLatin1Char('\r'), QLatin1Char(' '));
    out.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return out.trimmed();
}

QString QuotedString(const QString &AText)
{
    QString out = AText;
    // Backslashes are doubled before quotes are escaped, so the backslash added for a quote is not
    // doubled again: a"b becomes "a\"b".
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    out.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

bool HasAt(const QString &AText)
{
    // This is the only test of whether an address is usable; a value without '@' is dropped.
    return AText.contains(QLatin1Char('@'));
}

QString StringOrEmpty(GsfInfile *AStorage, quint16 AId)
{
    // Empty both when the property is absent and when it is stored empty.
    QString value;
    ReadStringProperty(AStorage, AId, value);
    return value;
}

} // namespace

bool ReadStreamBytes(GsfInfile *AStorage, const QString &AName, QByteArray &AData)
{
    // AData is cleared first, so every false return leaves it empty; a zero-length stream returns
    // true with empty data.
    AData.clear();
    if (!AStorage)
        return false;
    const QByteArray name = AName.toUtf8();
    TGsfRef<GsfInput> stream(gsf_infile_child_by_name(AStorage, name.constData()));
    // A failed lookup for a name that the directory lists means its sectors cannot be read. That
    // counts as damage rather than absence, so it throws.
    if (!stream) {
        if (HasChildNamed(AStorage, name))
            throw EMsgFileDamaged(QStringLiteral("le fichier .msg est endommagé (flux « %1 » illisible)").arg(AName));
        return false;
    }
    // A sub-storage that carries the stream's name is not a stream and counts as absent for the
    // caller.
    if (IsStorage(stream.get()))
        return false;
    const gsf_off_t size = gsf_input_size(stream.get());
    // A negative size, or one over kMaxStreamSize, is refused without reading.
    if (size < 0 || size > kMaxStreamSize)
        return false;
    // The buffer grows with what was actually read, never to a size the file
    // merely announces.
    QByteArray data;
    while (data.size() < size) {
        // Example: a 2.5 MiB stream is read as 1 MiB, 1 MiB, then 0.5 MiB. A failed read at any
        // step throws instead of returning partial data.
        const qint64 chunk = std::min<qint64>(kReadChunk, size - data.size());
        const qsizetype at = data.size();
        data.resize(at + chunk);
        if (!gsf_input_read(stream.get(), size_t(chunk), reinterpret_cast<guint8 *>(data.data() + at)))
            throw EMsgFileDamaged(QStringLiteral("le fichier .msg est endommagé (flux « %1 » illisible)").arg(AName));
    }
    // AData is set only after the whole stream has been read.
    AData = data;
    return true;
}

QString PropertyStreamName(quint16 AId, quint16 AType)
{
    // Example: id 0x0037 with type 0x001F gives __substg1.0_0037001F.
    return QString::asprintf("__substg1.0_%.4X%.4X", unsigned(AId), unsigned(AType));
}

bool ReadStringProperty(GsfInfile *AStorage, quint16 AId, QString &AValue)
{
    QByteArray data;
    if (ReadStreamBytes(AStorage, PropertyStreamName(AId, 0x001F), data)) {
        // Two bytes per character; an odd last byte is ignored.
        AValue = QString::fromUtf16(reinterpret_cast<const char16_t *>(data.constData()), data.size() / 2);
        return true;
    }
    // The 8-bit form is tried only when no UTF-16 stream can be read.
    if (ReadStreamBytes(AStorage, PropertyStreamName(AId, 0x001E), data)) {
        AValue = DecodeCp1252(data);
        return true;
    }
    AValue.clear();
    return false;
}

bool ReadBinaryProperty(GsfInfile *AStorage, quint16 AId, QByteArray &AData)
{
    return ReadStreamBytes(AStorage, PropertyStreamName(AId, 0x0102), AData);
}

void ReadFixedProperties(GsfInfile *AStorage, int AHeaderSize, TMsgPropertyMap &ADict)
{
    QByteArray data;
    if (!ReadStreamBytes(AStorage, QStringLiteral("__properties_version1.0"), data))
        return;
    // Each entry is 16 bytes: the tag in the first four and the value in the last eight. Example:
    // with a header of 8 and a 40-byte stream, entries sit at 8 and 24, and an incomplete tail is
    // ignored. A repeated tag keeps the later value.
    for (qsizetype pos = AHeaderSize; pos + 16 <= data.size(); pos += 16)
        ADict.insert(ReadLe32(data.constData() + pos), ReadLe64(data.constData() + pos + 8));
}

int GetIntProperty(const TMsgPropertyMap &ADict, quint16 AId, int ADefault)
{
    // The tag puts the id in the high 16 bits and the type in the low 16, so id 0x0C15 looks up
    // 0x0C150003. Only the value's low 32 bits are returned.
    const auto it = ADict.constFind(quint32(AId) << 16 | 0x0003);
    return it == ADict.constEnd() ? ADefault : int(quint32(*it));
}

bool GetTimeProperty(const TMsgPropertyMap &ADict, quint16 AId, QDateTime &ATime)
{
    const auto it = ADict.constFind(quint32(AId) << 16 | 0x0040);
    // Zero counts as absent, and so does any value whose top bit is set (negative when signed).
    if (it == ADict.constEnd() || qint64(*it) <= 0)
        return false;
    static const QDateTime epoch(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC);
    // The value counts 100-nanosecond steps. Dividing by 10000 gives milliseconds after the fixed
    // epoch, so a value of 10000 is one millisecond after it.
    ATime = epoch.addMSecs(qint64(*it / 10000));
    return true;
}

namespace {

// A sub-storage's name together with the shared reference that keeps the storage open while any
// copy of the entry lives.
struct TSubStorage
{
    QString Name;
    std::shared_ptr<GsfInfile> Storage;
};

// The sub-storages of AStorage whose names begin with APrefix (ignoring
// case), opened, sorted by name. Each is opened where it is listed: opening
// it again by name would search through every name, and a file with many
// thousands of recipients or attachments would take minutes.
QList<TSubStorage> OpenSubStorages(GsfInfile *AStorage, const QString &APrefix)
{
    QList<TSubStorage> out;
    const int n = gsf_infile_num_children(AStorage);
    for (int i = 0; i < n; ++i) {
        const char *raw = gsf_infile_name_by_index(AStorage, i);
        if (!raw)
            continue;
        const QString name = QString::fromUtf8(raw);
        // The prefix test ignores case, but the sort below compares names case-sensitively.
        if (!name.startsWith(APrefix, Qt::CaseInsensitive))
            continue;
        GsfInput *child = gsf_infile_child_by_index(AStorage, i);
        if (!child)
            continue;
        if (!IsStorage(child)) {
            g_object_unref(child);
            continue;
        }
        // The deleter releases the reference from child_by_index when the last copy of the entry
        // is destroyed.
        out.append(TSubStorage{name, std::shared_ptr<GsfInfile>(GSF_INFILE(child), [](GsfInfile *AObject) {
                                   g_object_unref(AObject);
                               })});
    }
    // The sort is stable, so equal names keep directory order; recipients and attachments come out
    // in name order.
    std::stable_sort(out.begin(), out.end(),
                     [](const TSubStorage &A, const TSubStorage &B) { return A.Name < B.Name; });
    return out;
}

} // namespace

QStringList ListSubStorages(GsfInfile *AStorage, const QString &APrefix)
{
    QStringList out;
    // Each matching storage is opened only to collect its name, and all are released when the
    // temporary list is destroyed.
    for (const TSubStorage &sub : OpenSubStorages(AStorage, APrefix))
        out << sub.Name;
    return out;
}

void ReadRecipients(GsfInfile *AStorage, QList<TMsgAddress> &AList)
{
    for (const TSubStorage &sub : OpenSubStorages(AStorage, QStringLiteral("__recip_version1.0_#"))) {
        GsfInfile *const recip = sub.Storage.get();
        TMsgPropertyMap props;
        // Each recipient's fixed properties follow an 8-byte header.
        ReadFixedProperties(recip, 8, props);
        TMsgAddress a;
        // Kind is 1 when the property is absent. JoinMsgAddresses emits only kinds 1, 2 and 3, so
        // any other value keeps the recipient out of every header.
        a.Kind = GetIntProperty(props, 0x0C15, 1);
        a.Name = StringOrEmpty(recip, 0x3001);
        const QString smtp = StringOrEmpty(recip, 0x39FE);
        // Property 0x39FE is preferred and 0x3003 is used only when the first lacks '@'. When
        // neither has one, the address stays empty.
        if (HasAt(smtp)) {
            a.Address = smtp;
        } else {
            const QString email = StringOrEmpty(recip, 0x3003);
            if (HasAt(email))
                a.Address = email;
        }
        // A recipient with no name shows its address as the name.
        if (a.Name.isEmpty() && !a.Address.isEmpty())
            a.Name = a.Address;
        AList.append(a);
    }
}

void ReadAttachments(GsfInfile *AStorage, int ADepth, QList<TMsgAttachment> &AList)
{
    for (const TSubStorage &sub : OpenSubStorages(AStorage, QStringLiteral("__attach_version1.0_#"))) {
        GsfInfile *const attach = sub.Storage.get();
        TMsgPropertyMap props;
        ReadFixedProperties(attach, 8, props);
        // An absent method reads as 1, which takes the binary-data path below.
        const int method = GetIntProperty(props, 0x3705, 1);
        TMsgAttachment a;
        a.FileName = StringOrEmpty(attach, 0x3707);
        // The file name comes from 0x3707, then 0x3704, then for embedded messages 0x0037, then a
        // fixed default.
        if (a.FileName.isEmpty())
            a.FileName = StringOrEmpty(attach, 0x3704);
        a.ContentType = StringOrEmpty(attach, 0x370E);
        a.ContentId = StringOrEmpty(attach, 0x3712);
        // Method 5 is converted as a nested message instead of being read as bytes.
        if (method == 5) {
            // Past the depth limit the attachment is dropped entirely, not kept as raw bytes.
            if (ADepth > kMaxEmbeddedDepth)
                continue;
            TGsfRef<GsfInfile> embedded(OpenSubStorage(attach, QStringLiteral("__substg1.0_3701000D")));
            if (!embedded)
                continue;
            // This recurses with depth + 1 and ATopLevel false, so the nested properties stream is
            // read with a 24-byte header. A damage exception inside propagates out of the whole
            // conversion.
            a.Data = ConvertMsgToMime(embedded.get(), ADepth + 1, false);
            a.ContentType = QStringLiteral("message/rfc822");
            a.IsEmbeddedMsg = true;
            if (a.FileName.isEmpty())
                a.FileName = StringOrEmpty(attach, 0x0037);
            if (a.FileName.isEmpty())
                a.FileName = QStringLiteral("message");
            // Example: "Report" becomes "Report.eml", while "x.EML" is kept as it is.
            if (!a.FileName.endsWith(QLatin1String(".eml"), Qt::CaseInsensitive))
                a.FileName += QLatin1String(".eml");
            AList.append(a);
            continue;
        }
        // An attachment with no readable data stream is left out.
        if (!ReadBinaryProperty(attach, 0x3701, a.Data))
            continue;
        if (a.FileName.isEmpty())
            a.FileName = QLatin1String("piece_jointe") + StringOrEmpty(attach, 0x3703);
        if (a.ContentType.isEmpty())
            a.ContentType = GuessMimeTypeFromExtension(a.FileName);
        AList.append(a);
    }
}

QString DecodeUtf8Or1252(const QByteArray &AData)
{
    // The decoder is stateless, so it holds no partial sequence. Any invalid or incomplete byte
    // sequence sets hasError, and the whole array is then decoded as Windows-1252.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(AData);
    return decoder.hasError() ? DecodeCp1252(AData) : text;
}

bool IsPrintableAscii(const QString &AText)
{
    // Tab and every non-ASCII character fail this test.
    for (QChar c : AText)
        if (c.unicode() < 32 || c.unicode() > 126)
            return false;
    return true;
}

QString EncodeHeaderText(const QString &AText)
{
    QString text = AText;
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // TrimControls runs after the line breaks have become spaces.
    text = TrimControls(text);
    if (IsPrintableAscii(text))
        return text;
    // The whole text becomes one base64 encoded word, with no splitting: "é" (UTF-8 C3 A9) gives
    // =?UTF-8?B?w6k=?=.
    return QLatin1String("=?UTF-8?B?") + QString::fromLatin1(text.toUtf8().toBase64()) + QLatin1String("?=");
}

QString FormatMsgAddress(const TMsgAddress &AAddress)
{
    // The name on one line before choosing its form, so that a name with a
    // line break is still quoted or encoded.
    QString name = AAddress.Name;
    // Double quotes are dropped rather than escaped.
    name.remove(QLatin1Char('"'));
    name.replace(QLatin1Char('\r'), QLatin1Char(' '));
    name.replace(QLatin1Char('\n'), QLatin1Char(' '));
    name = TrimControls(name);
    // The address goes inside angle brackets on one line.
    QString address = OneLine(AAddress.Address);
    address.remove(QLatin1Char('<'));
    address.remove(QLatin1Char('>'));
    // Three forms: the name alone when there is no address, <address> when there is no name, and
    // name <address> otherwise.
    if (address.isEmpty())
        return EncodeHeaderText(name);
    if (name.isEmpty())
        return QLatin1Char('<') + address + QLatin1Char('>');
    // Printable ASCII names are always quoted, so a name such as A, B stays one address: "A, B"
    // <a@b>.
    if (IsPrintableAscii(name))
        return QuotedString(name) + QLatin1String(" <") + address + QLatin1Char('>');
    return EncodeHeaderText(name) + QLatin1String(" <") + address + QLatin1Char('>');
}

QString JoinMsgAddresses(const QList<TMsgAddress> &AList, int AKind)
{
    QString out;
    // Addresses of other kinds are skipped, and the result is empty when none match.
    for (const TMsgAddress &a : AList) {
        if (a.Kind != AKind)
            continue;
        if (!out.isEmpty())
            out += QLatin1String(", ");
        out += FormatMsgAddress(a);
    }
    return out;
}

QString GuessMimeTypeFromExtension(const QString &AFileName)
{
    const QString ext = QFileInfo(AFileName).suffix().toLower();
    static const struct
    {
        const char *Ext, *Type;
    } table[] = {{"jpg", "image/jpeg"},     {"jpeg", "image/jpeg"}, {"png", "image/png"},
                 {"gif", "image/gif"},      {"pdf", "application/pdf"}, {"txt", "text/plain"},
                 {"htm", "text/html"},      {"html", "text/html"}};
    // The suffix counts only when the name has a dot. QFileInfo takes what follows the last dot,
    // lower-cased, so a.PDF gives application/pdf; any name without a match gets
    // application/octet-stream.
    if (AFileName.contains(QLatin1Char('.')))
        for (const auto &row : table)
            if (ext == QLatin1String(row.Ext))
                return QString::fromLatin1(row.Type);
    return QStringLiteral("application/octet-stream");
}

QByteArray ConvertMsgToMime(GsfInfile *AStorage, int ADepth, bool ATopLevel)
{
    TMsgPropertyMap props;
    // The top-level properties stream has a 32-byte header and an embedded message's has 24.
    ReadFixedProperties(AStorage, ATopLevel ? 32 : 24, props);

    const QString subject = StringOrEmpty(AStorage, 0x0037);
    TMsgAddress sender;
    // The sender name comes from 0x0C1A, else 0x0042. As for recipients, the address is taken only
    // from a value that holds '@'.
    sender.Name = StringOrEmpty(AStorage, 0x0C1A);
    if (sender.Name.isEmpty())
        sender.Name = StringOrEmpty(AStorage, 0x0042);
    const QString smtp = StringOrEmpty(AStorage, 0x5D01);
    if (HasAt(smtp)) {
        sender.Address = smtp;
    } else {
        const QString email = StringOrEmpty(AStorage, 0x0C1F);
        if (HasAt(email))
            sender.Address = email;
    }
    QDateTime time;
    // Property 0x0039 is preferred, and 0x0E06 is used only when the first is absent or not
    // positive. When both fail there is no Date header.
    const bool hasTime = GetTimeProperty(props, 0x0039, time) || GetTimeProperty(props, 0x0E06, time);
    const QString plainBody = StringOrEmpty(AStorage, 0x1000);
    QString htmlBody;
    QByteArray htmlBytes;
    // A binary HTML stream is decoded as UTF-8 or Windows-1252; the string property with the same
    // id is the fallback.
    if (ReadBinaryProperty(AStorage, 0x1013, htmlBytes))
        htmlBody = DecodeUtf8Or1252(htmlBytes);
    else
        htmlBody = StringOrEmpty(AStorage, 0x1013);

    QList<TMsgAddress> recipients;
    ReadRecipients(AStorage, recipients);
    QList<TMsgAttachment> attachments;
    ReadAttachments(AStorage, ADepth, attachments);

    QString to = JoinMsgAddresses(recipients, 1);
    QString cc = JoinMsgAddresses(recipients, 2);
    const QString bcc = JoinMsgAddresses(recipients, 3);
    // To and Cc fall back to the message's own display strings when no recipient of that kind was
    // read. Bcc has no fallback.
    if (to.isEmpty())
        to = EncodeHeaderText(StringOrEmpty(AStorage, 0x0E04));
    if (cc.isEmpty())
        cc = EncodeHeaderText(StringOrEmpty(AStorage, 0x0E03));

    // HTML wins whenever it is non-empty, and the plain text is then left out entirely.
    const bool isHtml = !htmlBody.isEmpty();
    QString body = isHtml ? htmlBody : plainBody;
    if (body.isEmpty())
        body = QStringLiteral("(Le corps de ce message n'est disponible qu'au format RTF, non pris en charge par "
                              "cette version - les pièces jointes et les en-têtes restent consultables.)");

    QList<const TMsgAttachment *> inlineParts, regularParts;
    for (const TMsgAttachment &a : attachments) {
        // This applies only with an HTML body: an attachment with a Content-ID that is not an
        // embedded message goes inline, and every other one is a regular attachment.
        if (isHtml && !a.ContentId.isEmpty() && !a.IsEmbeddedMsg)
            inlineParts << &a;
        else
            regularParts << &a;
    }
    const bool hasInline = !inlineParts.isEmpty();
    const bool hasRegular = !regularParts.isEmpty();

    QString s;
    // Appends one CRLF-terminated line to s, which is turned into bytes at the end.
    auto line = [&s](const QString &AText) {
        s += AText;
        s += QLatin1String(kCrLf);
    };
    line(QLatin1String("From: ") + FormatMsgAddress(sender));
    if (!to.isEmpty())
        line(QLatin1String("To: ") + to);
    if (!cc.isEmpty())
        line(QLatin1String("Cc: ") + cc);
    if (!bcc.isEmpty())
        line(QLatin1String("Bcc: ") + bcc);
    line(QLatin1String("Subject: ") + EncodeHeaderText(subject));
    if (hasTime)
        line(QLatin1String("Date: ") + FormatRfc5322Date(time));
    line(QStringLiteral("MIME-Version: 1.0"));

    const QString mixed = NewMimeBoundary(QStringLiteral("mixed"));
    const QString related = NewMimeBoundary(QStringLiteral("related"));
    const QString relatedType = QLatin1String("Content-Type: multipart/related; type=\"text/html\"; boundary=\"") +
                                related + QLatin1Char('"');
    const QString bodyType = isHtml ? QStringLiteral("Content-Type: text/html; charset=utf-8")
                                    : QStringLiteral("Content-Type: text/plain; charset=utf-8");
    // Nesting: multipart/mixed is outermost when there are regular attachments, multipart/related
    // sits inside it when there are inline parts, and the body comes last. With neither, the
    // body's headers are the top-level headers. Example with both: mixed header, blank line,
    // --mixed, related header, blank line, --related, then the body headers.
    if (hasRegular) {
        line(QLatin1String("Content-Type: multipart/mixed; boundary=\"") + mixed + QLatin1Char('"'));
        line(QString());
        line(QLatin1String("--") + mixed);
        if (hasInline) {
            line(relatedType);
            line(QString());
        }
    } else if (hasInline) {
        line(relatedType);
        line(QString());
    }
    if (hasInline)
        line(QLatin1String("--") + related);
    line(bodyType);
    line(QStringLiteral("Content-Transfer-Encoding: base64"));
    line(QString());
    // The body is always the base64 of its UTF-8 bytes.
    line(EncodeBase64Lines(body.toUtf8()));

    auto part = [&](const TMsgAttachment &AAttachment, const char *ADisposition, bool AWithId) {
        // The file name is encoded as header text, then quoted for the name parameter.
        const QString name = EncodeHeaderText(AAttachment.FileName);
        line(QLatin1String("Content-Type: ") + OneLine(AAttachment.ContentType) + QLatin1String("; name=") +
             QuotedString(name));
        line(QStringLiteral("Content-Transfer-Encoding: base64"));
        if (AWithId) {
            QString cid = OneLine(AAttachment.ContentId);
            // All leading and trailing angle brackets are stripped before one pair is added, so
            // <<id>> becomes <id>.
            while (cid.startsWith(QLatin1Char('<')) || cid.startsWith(QLatin1Char('>')))
                cid.remove(0, 1);
            while (cid.endsWith(QLatin1Char('<')) || cid.endsWith(QLatin1Char('>')))
                cid.chop(1);
            line(QLatin1String("Content-ID: <") + cid + QLatin1Char('>'));
        }
        line(QLatin1String("Content-Disposition: ") + QLatin1String(ADisposition) + QLatin1String("; ") +
             EncodeFileNameParameter(QStringLiteral("filename"), OneLine(AAttachment.FileName)));
        line(QString());
        line(EncodeBase64Lines(AAttachment.Data));
    };
    // The related part is closed before the regular attachments begin, so it stays the first part
    // of the mixed body.
    if (hasInline) {
        for (const TMsgAttachment *a : inlineParts) {
            line(QLatin1String("--") + related);
            part(*a, "inline", true);
        }
        line(QLatin1String("--") + related + QLatin1String("--"));
    }
    if (hasRegular) {
        for (const TMsgAttachment *a : regularParts) {
            line(QLatin1String("--") + mixed);
            part(*a, "attachment", false);
        }
        line(QLatin1String("--") + mixed + QLatin1String("--"));
    }

    // Each UTF-16 unit becomes one byte. Anything above 127 still left in the headers, such as a
    // non-ASCII address, becomes '?', and a surrogate pair becomes two of them.
    QByteArray out(s.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < s.size(); ++i) {
        const ushort c = s[i].unicode();
        out[i] = c < 128 ? char(c) : '?';
    }
    return out;
}

bool LoadMsgFileAsMime(const QString &AFileName, QByteArray &AMimeBytes, QString &AError)
{
    AMimeBytes.clear();
    AError.clear();
    {
        // The first eight bytes must equal this signature; a file that cannot be opened gets the
        // same message.
        static const QByteArray signature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
        QFile f(AFileName);
        if (!f.open(QIODevice::ReadOnly) || f.read(8) != signature) {
            AError = QStringLiteral("ce fichier n'est pas un message Outlook (.msg) valide");
            return false;
        }
    }
    // Sector chains and the directory are checked before libgsf reads
    // anything: a damaged or hostile file is refused here rather than read
    // in part.
    QString problem;
    // The problem text is not passed on; the caller gets only the status code.
    if (!CheckCompoundFile(AFileName, problem)) {
        AError = QString::asprintf("ouverture impossible (0x%.8X)", kStatusFileCorrupt);
        return false;
    }
    // libgsf is initialised only once the file has passed both checks.
    EnsureGsf();
    GError *err = nullptr;
    TGsfRef<GsfInput> input(gsf_input_stdio_new(QFile::encodeName(AFileName).constData(), &err));
    if (!input) {
        // The GError is freed and its text dropped; only the status code reaches AError.
        if (err)
            g_error_free(err);
        AError = QString::asprintf("ouverture impossible (0x%.8X)", kStatusAccessDenied);
        return false;
    }
    TGsfRef<GsfInfile> root(gsf_infile_msole_new(input.get(), &err));
    if (!root) {
        if (err)
            g_error_free(err);
        AError = QString::asprintf("ouverture impossible (0x%.8X)", kStatusFileCorrupt);
        return false;
    }
    try {
        // Depth 0 and top level, so the root's properties use the 32-byte header.
        AMimeBytes = ConvertMsgToMime(root.get(), 0, true);
        return true;
    } catch (const Exception &e) {
        // Damage and other Exception types give their own message, and out-of-memory gives a fixed
        // text; any other exception leaves this function.
        AError = e.Message();
    } catch (const std::bad_alloc &) {
        AError = QStringLiteral("mémoire insuffisante pour lire ce message");
    }
    // On failure AMimeBytes is empty, whatever the conversion had produced.
    AMimeBytes.clear();
    return false;
}
