/*
 * Maps its arguments to a string, a JSON object or a boolean for the junk commands and keeps no
 * state. It covers the sender's domain form, the name and body of a server inbox rule, the
 * notice-bar texts and the automatic-reply test.
 */
#include "uJunkLogic.h"

#include "uMessageTransferLogic.h"

QString SenderDomainForm(const QString &AAddress)
{
    const qsizetype at = AAddress.indexOf(QLatin1Char('@'));
    return at < 0 ? QString() : AAddress.mid(at);
}

QString SenderRuleName(bool ABlock, const QString &ATarget)
{
    return (ABlock ? QStringLiteral("Tolvane - Bloquer : ") : QStringLiteral("Tolvane - Ne jamais bloquer : ")) +
           ATarget;
}

TJson SenderRuleBody(bool ABlock, const QString &ATarget, int AHighestSequence)
{
    // The target goes into the JSON as a std::string, converted once for either branch.
    const std::string target = ATarget.toStdString();
    TJson conditions = TJson::object();
    // The leading at sign is what tells a domain form from SenderDomainForm apart from a full
    // address.
    if (ATarget.startsWith(QLatin1Char('@'))) {
        conditions["senderContains"] = TJson::array({target});
    } else {
        // A part of an address would also match longer addresses
        // ("boss@corp.example" inside "boss@corp.example.evil.net").
        TJson address = TJson::object();
        address["emailAddress"] = TJson::object({{"address", target}});
        conditions["fromAddresses"] = TJson::array({address});
    }
    TJson actions = TJson::object();
    actions["stopProcessingRules"] = true;
    // The action names the folder by its well-known name, not by a folder id.
    actions["moveToFolder"] = ABlock ? "junkemail" : "inbox";
    TJson rule = TJson::object();
    rule["conditions"] = std::move(conditions);
    rule["actions"] = std::move(actions);
    rule["isEnabled"] = true;
    // Example: with existing rules up to sequence 7, a block rule gets 8, while a never-block rule
    // takes 1 whatever the others hold.
    rule["sequence"] = ABlock ? AHighestSequence + 1 : 1;
    rule["displayName"] = SenderRuleName(ABlock, ATarget).toStdString();
    return rule;
}

QString JunkNoticeText(int ATotal)
{
    // Only exactly 1 takes the singular; 0 and negative counts use the plural text.
    if (ATotal == 1)
        return QStringLiteral("Votre dossier \"Courrier indésirable\" comporte 1 message.");
    return QStringLiteral("Votre dossier \"Courrier indésirable\" comporte %1 messages.").arg(ATotal);
}

QString ImapJunkNoticeText(int AUnread)
{
    if (AUnread == 1)
        return QStringLiteral("Votre dossier \"Courrier indésirable\" comporte 1 message non lu.");
    return QStringLiteral("Votre dossier \"Courrier indésirable\" comporte %1 messages non lus.").arg(AUnread);
}

bool AutoRepliesActive(const TJson *AAnswer, const QDateTime &ANowUtc)
{
    if (!AAnswer || !AAnswer->is_object())
        return false;
    const auto setting = AAnswer->find("automaticRepliesSetting");
    if (setting == AAnswer->end() || !setting->is_object())
        return false;
    // A setting without "status" reads as disabled and so ends in false below.
    const QString status = JsonStr(*setting, QStringLiteral("status"), QStringLiteral("disabled"));
    if (status.compare(QLatin1String("alwaysEnabled"), Qt::CaseInsensitive) == 0)
        return true;
    if (status.compare(QLatin1String("scheduled"), Qt::CaseInsensitive) != 0)
        return false;
    // Reads one scheduled instant; a missing or non-object field gives a null QDateTime, which
    // fails the isValid test at the end.
    const auto instant = [&](const char *AName) {
        const auto it = setting->find(AName);
        if (it == setting->end() || !it->is_object())
            return QDateTime();
        return IsoTextToUtc(JsonStr(*it, QStringLiteral("dateTime"), QString()),
                            JsonStr(*it, QStringLiteral("timeZone"), QString()));
    };
    const QDateTime start = instant("scheduledStartDateTime");
    const QDateTime end = instant("scheduledEndDateTime");
    // Example: start 09:00 and end 17:00 UTC with now at 17:00 still counts as on; an unreadable
    // bound on either side makes it off.
    return start.isValid() && end.isValid() && start <= ANowUtc && ANowUtc <= end;
}

QString JunkToggleCaption(bool AJunkFolderView)
{
    return AJunkFolderView ? QStringLiteral("Déplacer vers la Boîte de réception")
                           : QStringLiteral("Déplacer vers Courrier indésirable");
}
