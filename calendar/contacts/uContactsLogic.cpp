/*
 * Small text helpers shared by the backend and by the contact and group windows: they handle the
 * ";"-separated address and phone lists and build group member lists without duplicate addresses.
 */
#include "uContactsLogic.h"

QStringList ContactListItems(const QString &AText)
{
    QStringList out;
    for (const QString &piece : AText.split(QLatin1Char(';'))) {
        const QString item = piece.trimmed();
        if (!item.isEmpty())
            out << item;
    }
    return out;
}

QString FirstListItem(const QString &AText)
{
    // Returns the first piece even when the text has no ";" at all: "a@x" gives "a@x", and "; b@y"
    // gives an empty string.
    return AText.section(QLatin1Char(';'), 0, 0).trimmed();
}

QString JoinContactList(const QStringList &AItems)
{
    return AItems.join(QStringLiteral("; "));
}

QStringList AddressesWithFirst(const QString &ACachedEmails, const QString &AFirst)
{
    QStringList out{AFirst};
    const QStringList cached = ContactListItems(ACachedEmails);
    // Starting at 1 drops the old first cached address: cached "old@x; b@y; NEW@x" with AFirst
    // "new@x" gives ["new@x", "b@y"].
    for (qsizetype i = 1; i < cached.size(); ++i)
        if (!out.contains(cached[i], Qt::CaseInsensitive))
            out << cached[i];
    return out;
}

QString FindContactInRows(const QList<TContactRow> &ARows, const QString &AAddress, const QString &AExcludedId)
{
    for (const TContactRow &row : ARows) {
        if (!AExcludedId.isEmpty() && row.ContactId.compare(AExcludedId, Qt::CaseInsensitive) == 0)
            continue;
        for (const QString &address : row.Emails.split(QLatin1Char(';')))
            if (address.trimmed().compare(AAddress, Qt::CaseInsensitive) == 0)
                return row.DisplayName;
    }
    return QString();
}

QString ContactLine(const QString &AName, const QString &AAddress)
{
    return QStringLiteral("%1 <%2>").arg(AName, AAddress);
}

bool AddGroupMember(QList<TEwsContactRef> &AMembers, const QString &AName, const QString &AAddress)
{
    for (const TEwsContactRef &member : AMembers)
        if (member.EmailAddress.compare(AAddress, Qt::CaseInsensitive) == 0)
            return false;
    AMembers.append({AName.isEmpty() ? AAddress : AName, AAddress});
    return true;
}

QList<TContactRow> GroupCandidateRows(const QList<TContactRow> &ARows)
{
    QList<TContactRow> out;
    for (const TContactRow &row : ARows)
        if (!FirstListItem(row.Emails).isEmpty())
            out << row;
    return out;
}
