#pragma once
// The contacts tab's list rules, data in, data out (QtCore only): the group
// rows and their ids, the search filter and its count text, the sort by a
// column, and the columns shown with their widths.

#include "EwsClient.h"
#include "uContactsStore.h"

#include <QList>
#include <QString>

// Column keys in column order ("Nom", "Email", "Telephone").
QStringList ContactColumnKeys();

// A group's row: id "EWSGROUP:<id>|<change key>", name "[GROUPE] <name>",
// addresses "<n> membre(s)", no phone.
TContactRow ContactGroupRow(const TEwsDistList &AGroup);
// True for a group row's id, split into the group's id and change key (the
// text after the first "|").
bool ParseContactGroupId(const QString &AContactId, QString &AItemId, QString &AChangeKey);
inline bool IsContactGroupId(const QString &AContactId)
{
    QString id, key;
    return ParseContactGroupId(AContactId, id, key);
}

// The rows, in order, whose lower-cased name or addresses hold the search
// text trimmed and lower-cased (every row for an empty text).
QList<TContactRow> FilterContactRows(const QList<TContactRow> &ARows, const QString &ASearch);
// "n contact(s)", or "shown/all contact(s)" while a search text is typed.
QString ContactsCountText(const QString &ASearch, int AShown, int AAll);

// Sorts by column 0 (name), 1 (addresses) or 2 (phone), comparing with ASCII
// letters folded; another column leaves the order as it is.
void SortContactRows(QList<TContactRow> &ARows, int AColumn, bool AAscending);

// Whether one of the ";"-separated keys of the option, trimmed, is AKey
// ignoring case.
bool IsContactColumnVisible(const QString &AOption, const QString &AKey);
// The widths of the four columns (the last, the id, always 0) for a list
// AWidth pixels wide; empty below 100 pixels (nothing to lay out).
QList<int> ContactColumnWidths(const QString &AOption, int AWidth);
// Shows or hides column AColumn: false (and ANewOption untouched) when it is
// the only one visible; otherwise the new option value, the visible keys in
// column order.
bool ToggleContactColumn(const QString &AOption, int AColumn, QString &ANewOption);
