/*
 * Reads and writes the quick parts list as a JSON array held in one setting, and exchanges it with
 * the organisation server. Local edits go through SaveQuickParts, which stores the text and can
 * push that same text. Lists from the server come in through ApplyServerQuickParts, which stores
 * them with APush false, so a received list is never pushed back. Parsing clears the output first,
 * so a failed parse leaves an empty list.
 */
#include "uQuickParts.h"

#include "uAppDatabase.h"
#include "uOrgProtocol.h"

namespace {

const QString kSection = QStringLiteral("App");
const QString kKey = QStringLiteral("QuickParts");

} // namespace

bool QuickPartsFromJson(const QString &AJson, QList<TQuickPart> &AParts)
{
    AParts.clear();
    if (AJson.isEmpty())
        return false;
    const TJson list = ParseJson(AJson.toUtf8());
    if (!list.is_array())
        return false;
    for (const TJson &element : list) {
        // The program never writes anything but objects here.
        if (!element.is_object())
            continue;
        AParts.append({JsonStr(element, QStringLiteral("name"), QString()),
                       JsonStr(element, QStringLiteral("html"), QString())});
    }
    return true;
}

QString QuickPartsToJson(const QList<TQuickPart> &AParts)
{
    TJson list = TJson::array();
    for (const TQuickPart &part : AParts) {
        TJson entry = TJson::object();
        entry["name"] = part.Name.toStdString();
        entry["html"] = part.Html.toStdString();
        list.push_back(std::move(entry));
    }
    return QString::fromLatin1(WriteJson(list));
}

QList<TQuickPart> LoadQuickParts()
{
    QList<TQuickPart> parts;
    // The return value is ignored: a missing or invalid setting just leaves the cleared, empty
    // list.
    QuickPartsFromJson(ReadSetting(kSection, kKey, QString()), parts);
    return parts;
}

void SaveQuickParts(const QList<TQuickPart> &AParts, bool APush)
{
    const QString json = QuickPartsToJson(AParts);
    WriteSetting(kSection, kKey, json);
    // The pushed text is exactly the text that was stored.
    if (APush)
        PushQuickPartsAsync(json);
}

void PushQuickPartsAsync(const QString &AJson)
{
    TJson content = TJson::object();
    content["json"] = AJson.toStdString();
    StartOrgPush(QStringLiteral("blocs rapides"), "pushQuickParts", content);
}

void ApplyServerQuickParts(const QString &AJson)
{
    QList<TQuickPart> parts;
    // Only a parsed array replaces the list, so empty or non-array text keeps the current list,
    // while "[]" empties it.
    if (QuickPartsFromJson(AJson, parts))
        SaveQuickParts(parts, false);
}

void ApplyQuickPartsFromResponse(const TJson &AResponse)
{
    if (!AResponse.is_object())
        return;
    const auto it = AResponse.find("quickParts");
    if (it == AResponse.end())
        return;
    // The member is serialised again and then parsed, so a value that is not an array is ignored
    // like any other text.
    ApplyServerQuickParts(QString::fromUtf8(WriteJson(*it)));
}
