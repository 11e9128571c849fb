/*
 * Text and counting rules behind the file opening, none of them touching a window or a file. They
 * cover the dates of the event rows, the hand-over log line, and the dialogs' columns and
 * summaries. They also hold a contact import loop that creates, tests and logs only through the
 * hooks it is given.
 */
#include "uHandOverLogic.h"

#include "uException.h"
#include "uOpenArgument.h"

namespace {

// Day first with a four-digit year, used for all-day events.
QString Day(const QDateTime &ATime)
{
    return ATime.toString(QStringLiteral("dd/MM/yyyy"));
}

// Day first with a 24-hour time to the minute.
QString DayAndTime(const QDateTime &ATime)
{
    return ATime.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

} // namespace

QString MailFileTooLargeText()
{
    return QStringLiteral("fichier trop volumineux (plus de 200 Mo)");
}

// A kind label for each kind ClassifyOpenArgument returns, with plain "fichier" for an unknown
// one, followed by the argument's size in UTF-16 units.
QString HandOverReceivedLine(const QString &AArgument)
{
    QString kind;
    switch (ClassifyOpenArgument(AArgument)) {
    case OpenKindMailto:
        kind = QStringLiteral("lien mailto");
        break;
    case OpenKindEml:
        kind = QStringLiteral("message (.eml)");
        break;
    case OpenKindMsg:
        kind = QStringLiteral("message (.msg)");
        break;
    case OpenKindVCard:
        kind = QStringLiteral("fichier de contacts");
        break;
    case OpenKindICalendar:
        kind = QStringLiteral("fichier de calendrier");
        break;
    case OpenKindMapiRequest:
        kind = QStringLiteral("demande d'envoi");
        break;
    case OpenKindNone:
        kind = QStringLiteral("fichier");
        break;
    }
    return QStringLiteral("Transmission reçue : %1, %2 caractère(s)").arg(kind).arg(AArgument.size());
}

QStringList IcsEventColumns(const TFileEvent &AEvent)
{
    // A recurring event gets a prefix and an empty subject a placeholder, so no row starts blank.
    QString subject = AEvent.HasRecurrence ? QStringLiteral("[répétition] ") : QString();
    subject += AEvent.Subject.isEmpty() ? QStringLiteral("(sans objet)") : AEvent.Subject;
    // All-day events show dates only, the start marked "(journée)"; others show date and time.
    if (AEvent.IsAllDay)
        return {subject, Day(AEvent.StartLocal) + QStringLiteral(" (journée)"), Day(AEvent.EndLocal),
                AEvent.Location};
    return {subject, DayAndTime(AEvent.StartLocal), DayAndTime(AEvent.EndLocal), AEvent.Location};
}

QStringList VCardContactColumns(const TFileContact &AContact)
{
    // Every address and every phone of the card, each list joined by "; ".
    const QString sep = QStringLiteral("; ");
    return {AContact.DisplayName, AContact.Emails.join(sep), AContact.Phones.join(sep), AContact.Organization};
}

QString CalendarChoiceCaption(const QString &ANodeCaption)
{
    // A caption shorter than four characters gives an empty string.
    return ANodeCaption.mid(4);
}

QString IcsImportSummary(int ACreated, int AFailed)
{
    if (AFailed > 0)
        return QStringLiteral("%1 évènement(s) importéé(s), %2 échec(s).").arg(ACreated).arg(AFailed);
    return QStringLiteral("%1 évènement(s) importéé(s).").arg(ACreated);
}

QString VCardImportSummary(const TVCardImportCounts &ACounts)
{
    // Imported is always given, and each other count only when above zero: {3, 1, 0, 2} gives "3
    // contact(s) importé(s), 1 déjà présent(s) (ignoré(s)), 2 échec(s).".
    QString text = QStringLiteral("%1 contact(s) importé(s)").arg(ACounts.Imported);
    if (ACounts.Present > 0)
        text += QStringLiteral(", %1 déjà présent(s) (ignoré(s))").arg(ACounts.Present);
    if (ACounts.NoAddress > 0)
        text += QStringLiteral(", %1 sans adresse e-mail (ignoré(s))").arg(ACounts.NoAddress);
    if (ACounts.Failed > 0)
        text += QStringLiteral(", %1 échec(s)").arg(ACounts.Failed);
    return text + QLatin1Char('.');
}

TVCardImportCounts ImportVCardContacts(const QList<TFileContact> &AContacts, const TVCardImportHooks &AHooks)
{
    TVCardImportCounts counts;
    for (const TFileContact &card : AContacts) {
        QString email;
        // Takes the first address that is not blank once trimmed: {"  ", " a@b "} gives "a@b";
        // later addresses are not used.
        for (const QString &address : card.Emails)
            if (email.isEmpty())
                email = address.trimmed();
        if (email.isEmpty()) {
            ++counts.NoAddress;
            continue;
        }
        // Only the first phone is kept, untrimmed.
        const QString phone = card.Phones.isEmpty() ? QString() : card.Phones.first();
        // The presence test comes before any creation, so a card already in the cache costs no
        // create call.
        if (AHooks.IsPresent(email)) {
            ++counts.Present;
            continue;
        }
        // A card without a name is created under its address.
        const QString name = card.DisplayName.isEmpty() ? email : card.DisplayName;
        try {
            AHooks.Create(card, name, email, phone);
            ++counts.Imported;
        } catch (const Exception &e) {
            ++counts.Failed;
            AHooks.Log(QStringLiteral("Erreur import contact \"%1\" : %2").arg(card.DisplayName, e.Message()));
        } catch (const std::exception &e) {
            ++counts.Failed;
            AHooks.Log(QStringLiteral("Erreur import contact \"%1\" : %2")
                           .arg(card.DisplayName, QString::fromUtf8(e.what())));
        }
    }
    return counts;
}
