/*
 * Keeps a custom name per mailbox in one settings section, keyed by mailbox. A local change is
 * written first, then pushed to the server; names from the server arrive as a JSON object of
 * mailbox to name, as text or as a response's "mailboxNames" member, and overwrite the stored
 * ones.
 */
#include "uMailboxNames.h"

#include "uAppDatabase.h"
#include "uOrgProtocol.h"

namespace {

const QString KSection = QStringLiteral("MailboxCustomNames");

} // namespace

QString GetMailboxCustomName(const QString &AMailbox)
{
    return ReadSetting(KSection, AMailbox, QString());
}

void SetMailboxCustomName(const QString &AMailbox, const QString &AName)
{
    WriteSetting(KSection, AMailbox, AName);
    PushMailboxNameAsync(AMailbox, AName);
}

void PushMailboxNameAsync(const QString &AEmail, const QString &ACustomName)
{
    TJson content = TJson::object();
    content["mailbox"] = AEmail.toStdString();
    content["customName"] = ACustomName.toStdString();
    StartOrgPush(QStringLiteral("noms des boites"), "pushMailboxName", content);
}

void ApplyServerMailboxNames(const QString &AJson)
{
    if (AJson.isEmpty())
        return;
    const TJson names = ParseJson(AJson.toUtf8());
    // Unparsable text or a non-object is ignored silently.
    if (names.is_discarded() || !names.is_object())
        return;
    for (auto it = names.begin(); it != names.end(); ++it) {
        if (it.key().empty() || !it.value().is_string())
            continue;
        // Uses WriteSetting, not SetMailboxCustomName, so names from the server are not pushed
        // back.
        WriteSetting(KSection, JsonText(it.key()), JsonText(it.value().get<std::string>()));
    }
}

void ApplyMailboxNamesFromResponse(const TJson &AResponse)
{
    if (!AResponse.is_object())
        return;
    const auto it = AResponse.find("mailboxNames");
    if (it == AResponse.end() || it->is_null())
        return;
    ApplyServerMailboxNames(QString::fromUtf8(WriteJson(*it)));
}
