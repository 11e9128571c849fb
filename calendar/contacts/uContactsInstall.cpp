/*
 * Fills the main window's service slots with lambdas that forward to the contacts layer; the vCard
 * reader maps each parsed card to a TFileContact of name, addresses, phones, organisation and
 * title.
 */
#include "uContactsInstall.h"

#include "uContactsBackend.h"
#include "uMainServices.h"
#include "uVCard.h"

void InstallContacts(TMainServices &AServices)
{
    AServices.ParseVCardBytes = [](const QByteArray &ABytes, QList<TFileContact> &AContacts, QString &ANotice) {
        QList<TVCardContact> cards;
        const bool read = ParseVCardBytes(ABytes, cards, ANotice);
        // Cleared even when reading fails, so the list holds only the cards from this parse.
        AContacts.clear();
        for (const TVCardContact &card : cards)
            AContacts.append({card.DisplayName, card.Emails, card.Phones, card.Organization, card.Title});
        return read;
    };
    AServices.CreateAccountContact = [](TMailboxEntry *AEntry, const QString &AName, const QString &AEmails,
                                        const QString &APhones) {
        return CreateAccountContact(AEntry, AName, AEmails, APhones);
    };
    AServices.SyncAccountContacts = [](TMailboxEntry *AEntry) { SyncAccountContacts(AEntry); };
}
