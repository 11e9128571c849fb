/*
 * Splits, joins and edits "; "-separated category lists, finding names case-insensitively through
 * SameTextAscii. ChangeCategoryList builds on the other helpers: it splits the current list, looks
 * the name up, and fills a new list only when the command would change something.
 */
#include "uMessageMarksLogic.h"

#include "uDataStore.h"

QStringList SplitCategoryNames(const QString &ACategories)
{
    QStringList names;
    // Splitting is at the exact two-character separator, so "Red; ; Blue" gives ["Red", "Blue"],
    // while "Red;Blue" stays one name.
    for (const QString &part : ACategories.split(QStringLiteral("; ")))
        if (!part.isEmpty())
            names.append(part);
    return names;
}

QString JoinCategoryNames(const QStringList &ANames)
{
    return ANames.join(QStringLiteral("; "));
}

int IndexOfCategoryName(const QStringList &ANames, const QString &AName)
{
    for (qsizetype i = 0; i < ANames.size(); ++i)
        if (SameTextAscii(ANames[i], AName))
            return int(i);
    return -1;
}

bool ChangeCategoryList(const QString &ACategories, const QString &AName, bool AAdd, QStringList &ANewList)
{
    const QStringList current = SplitCategoryNames(ACategories);
    const bool has = IndexOfCategoryName(current, AName) >= 0;
    // Adding a name already present, or removing an absent one, leaves ANewList untouched and
    // returns false.
    if (AAdd == has)
        return false;
    ANewList.clear();
    if (AAdd) {
        ANewList = current;
        ANewList.append(AName);
        return true;
    }
    // Removal drops every case-insensitive match: removing "RED" from "Red; red; Blue" leaves
    // ["Blue"].
    for (const QString &name : current)
        if (!SameTextAscii(name, AName))
            ANewList.append(name);
    return true;
}

bool ImapFlaggedFor(const QString &AFlagStatus)
{
    return AFlagStatus == QLatin1String("flagged");
}

QStringList CategoryMenuNames(QStringList ANames)
{
    ANames.sort(Qt::CaseSensitive);
    return ANames;
}

QString SenderDomainOf(const QString &AAddress)
{
    const qsizetype at = AAddress.indexOf(QLatin1Char('@'));
    return at < 0 ? QString() : AAddress.mid(at);
}
