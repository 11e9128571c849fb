#pragma once
// Rules of the file opening that are data in, data out: the size cap of mail
// files, the rows and summaries of the calendar and contact import dialogs,
// and the import of contact cards against the contacts cache.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Largest mail file opened: 200 x 1024 x 1024 bytes; one byte more is refused.
constexpr qint64 kMaxMailFileSize = 209715200;
// The failure text of a mail file above the cap.
QString MailFileTooLargeText();

// The line that follows an accepted hand-over on the program's output: the
// argument's kind and length, never its text (a "mailto:" URL carries a
// whole message, a path names the user's files).
QString HandOverReceivedLine(const QString &AArgument);

// An event of a calendar file, as the import dialog lists it.
struct TFileEvent
{
    QString Subject;
    QString Location;
    QDateTime StartLocal;
    QDateTime EndLocal;
    bool IsAllDay = false;
    bool HasRecurrence = false;
    // The calendar reader's own record of the event, handed back to the import.
    std::shared_ptr<const void> Source;
};

// A card of a contact file.
struct TFileContact
{
    QString DisplayName;
    QStringList Emails;
    QStringList Phones;
    QString Organization;
    QString Title;
};

// The columns "Sujet", "Début", "Fin", "Lieu" of one event.
QStringList IcsEventColumns(const TFileEvent &AEvent);
// The columns "Nom", "Email", "Téléphone", "Société" of one card.
QStringList VCardContactColumns(const TFileContact &AContact);
// A calendar-tree caption without the four-character check mark that begins it.
QString CalendarChoiceCaption(const QString &ANodeCaption);

QString IcsImportSummary(int ACreated, int AFailed);

struct TVCardImportCounts
{
    int Imported = 0;
    int Present = 0;
    int NoAddress = 0;
    int Failed = 0;
};
QString VCardImportSummary(const TVCardImportCounts &ACounts);

struct TVCardImportHooks
{
    // True when the account's cached contacts already hold this address.
    std::function<bool(const QString &AEmail)> IsPresent;
    // Creates the contact (name, address, phone) and caches it; raises on failure.
    std::function<void(const TFileContact &AContact, const QString &AName, const QString &AEmail,
                       const QString &APhone)>
        Create;
    std::function<void(const QString &ALine)> Log;
};
// Handles the cards in order: without address, already present, created or
// failed (each failure logged).
TVCardImportCounts ImportVCardContacts(const QList<TFileContact> &AContacts, const TVCardImportHooks &AHooks);
