/*
 * Reads, writes and exchanges per-address signature sets. A set is turned into JSON text, stored
 * as Base64 in lines, and pushed to the organisation server. Reading undoes the Base64 when it can
 * and falls back to the raw text. Values that are not JSON become one legacy "Signature" item.
 * Server answers are written key by key through the same save path as local changes. Names are
 * compared ignoring case everywhere, which is what keeps names unique within a set.
 */
#include "uSignatures.h"

#include "uAppDatabase.h"
#include "uOrgProtocol.h"

#include <QStringDecoder>

const QString kSignaturesSection = QStringLiteral("Signatures");

namespace {

constexpr int kBase64LineLength = 76;
const QString kLegacyItemName = QStringLiteral("Signature");

// The text a stored value holds: Base64 of UTF-8 (line breaks ignored), or,
// for a value that is not, the value itself.
QString DecodeStoredText(const QString &AText)
{
    // Line breaks are dropped first, since the stored Base64 is split by CR LF every 76
    // characters.
    QString compact = AText;
    compact.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    // Base64 is pure ASCII, so any other character means a plain value. This also keeps toLatin1
    // below from losing characters.
    bool ascii = true;
    for (const QChar c : compact)
        ascii = ascii && c.unicode() < 0x80;
    if (!ascii)
        return AText;
    // With AbortOnBase64DecodingErrors, any character outside the alphabet (such as '<' in plain
    // HTML) fails the decode, and the value is kept as it is.
    const auto decoded =
        QByteArray::fromBase64Encoding(compact.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return AText;
    // Bytes that decode from Base64 but are not valid UTF-8 are also treated as a plain value.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(*decoded);
    if (utf8.hasError())
        return AText;
    return text;
}

QString EncodeStoredText(const QString &AJson)
{
    const QByteArray base64 = AJson.toUtf8().toBase64();
    QByteArray lines;
    // One CR LF per full 76-character line is an upper bound on the separators. Example: 200
    // Base64 characters give lines of 76, 76 and 48, with 2 separators, and 200 / 76 * 2 = 4 extra
    // bytes reserved.
    lines.reserve(base64.size() + base64.size() / kBase64LineLength * 2);
    for (qsizetype i = 0; i < base64.size(); i += kBase64LineLength) {
        if (i > 0)
            lines += "\r\n";
        lines += base64.mid(i, kBase64LineLength);
    }
    return QString::fromLatin1(lines);
}

bool SameName(const QString &A, const QString &B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

} // namespace

QString SignatureKey(const QString &AAddress, const QString &AAlias)
{
    return AAlias.isEmpty() ? AAddress : AAddress + QLatin1Char('|') + AAlias;
}

TSignatureSet LoadSignatureSet(const QString &AKey)
{
    return ParseSignatureSet(ReadSetting(kSignaturesSection, AKey, QString()));
}

void SaveSignatureSetText(const QString &AKey, const QString &AJson)
{
    // An empty JSON text is stored as an empty value, not as the Base64 of nothing.
    WriteSetting(kSignaturesSection, AKey, AJson.isEmpty() ? QString() : EncodeStoredText(AJson));
}

QString SignatureSetToJson(const TSignatureSet &ASet)
{
    // A set without items yields empty text even if defaults are set, so its stored value becomes
    // empty.
    if (ASet.Items.isEmpty())
        return QString();
    TJson items = TJson::array();
    for (const TSignatureItem &item : ASet.Items) {
        TJson entry = TJson::object();
        entry["name"] = item.Name.toStdString();
        entry["html"] = item.Html.toStdString();
        items.push_back(std::move(entry));
    }
    TJson set = TJson::object();
    set["items"] = std::move(items);
    set["defaultNew"] = ASet.DefaultNewName.toStdString();
    set["defaultReplyFwd"] = ASet.DefaultReplyFwdName.toStdString();
    // The bytes are taken one for one as Latin-1; the stored format keeps the JSON text pure
    // ASCII.
    return QString::fromLatin1(WriteJson(set));
}

TSignatureSet ParseSignatureSet(const QString &AText)
{
    TSignatureSet set;
    if (AText.isEmpty())
        return set;
    // The decoded text serves both paths: it is parsed as JSON, and on the legacy path it becomes
    // the HTML of the single item.
    const QString text = DecodeStoredText(AText);
    const TJson json = ParseJson(text.toUtf8());
    if (json.is_object()) {
        const auto items = json.find("items");
        if (items != json.end() && items->is_array()) {
            for (const TJson &element : *items) {
                // The program never writes anything but objects here; anything
                // else cannot be a signature and is passed over.
                if (!element.is_object())
                    continue;
                set.Items.append({JsonStr(element, QStringLiteral("name"), QString()),
                                  JsonStr(element, QStringLiteral("html"), QString())});
            }
            // Defaults are read only on the object path. Names that match no item stay as they
            // are, and IndexOfSignature then finds nothing for them.
            set.DefaultNewName = JsonStr(json, QStringLiteral("defaultNew"), QString());
            set.DefaultReplyFwdName = JsonStr(json, QStringLiteral("defaultReplyFwd"), QString());
            return set;
        }
    }
    // An older value: plain HTML, one signature used for everything.
    set.Items.append({kLegacyItemName, text});
    set.DefaultNewName = kLegacyItemName;
    set.DefaultReplyFwdName = kLegacyItemName;
    return set;
}

int IndexOfSignature(const QList<TSignatureItem> &AItems, const QString &AName)
{
    // An empty name means "no default", so it must match no item, not even one whose name is
    // empty.
    if (AName.isEmpty())
        return -1;
    for (int i = 0; i < AItems.size(); ++i)
        if (SameName(AItems[i].Name, AName))
            return i;
    return -1;
}

QString SignatureHtmlByName(const TSignatureSet &ASet, const QString &AName)
{
    const int i = IndexOfSignature(ASet.Items, AName);
    return i >= 0 ? ASet.Items[i].Html : QString();
}

QString FreeSignatureName(const QList<TSignatureItem> &AItems, const QString &AName)
{
    if (IndexOfSignature(AItems, AName) < 0)
        return AName;
    const QString copy = AName + QStringLiteral(" (copie)");
    if (IndexOfSignature(AItems, copy) < 0)
        return copy;
    // Ends because the items are finite. Example: with "Pro" and "Pro (copie)" taken, the result
    // is "Pro (copie 2)"; "pro (COPIE)" counts as taken too.
    for (int n = 2;; ++n) {
        const QString numbered = QStringLiteral("%1 (copie %2)").arg(AName).arg(n);
        if (IndexOfSignature(AItems, numbered) < 0)
            return numbered;
    }
}

void PushSignatureAsync(const QString &AAddressKey, const QString &AJson)
{
    TJson content = TJson::object();
    content["address"] = AAddressKey.toStdString();
    // The key travels as "address", and the whole set's JSON text travels as "html".
    content["html"] = AJson.toStdString();
    StartOrgPush(QStringLiteral("signatures"), "pushSignature", content);
}

void ApplyServerSignatures(const QString &AJson)
{
    if (AJson.isEmpty())
        return;
    const TJson sets = ParseJson(AJson.toUtf8());
    if (!sets.is_object())
        return;
    for (auto it = sets.begin(); it != sets.end(); ++it) {
        // Members with an empty name or a non-string value are skipped one by one; the others are
        // still stored.
        if (it.key().empty() || !it.value().is_string())
            continue;
        // Each value goes through SaveSignatureSetText like a local save, so it is stored as
        // Base64 lines, and an empty string empties that key.
        SaveSignatureSetText(JsonText(it.key()), JsonText(it.value().get<std::string>()));
    }
}

void ApplySignaturesFromResponse(const TJson &AResponse)
{
    if (!AResponse.is_object())
        return;
    const auto it = AResponse.find("signatures");
    // No "signatures" member, or a null one, leaves every stored set untouched.
    if (it == AResponse.end() || it->is_null())
        return;
    // The member is turned back into text so it takes the same path as ApplyServerSignatures,
    // which ignores it unless it is an object.
    ApplyServerSignatures(QString::fromUtf8(WriteJson(*it)));
}
