#pragma once
// The rules of the message list that are data in, data out: what the four
// filters keep for each kind of view, the IMAP search criteria they make, the
// column sort, the grouping of conversations, and the category names with
// their colours. No widgets: the list controller reads the combo boxes into a
// TListFilters and hands the rows here.

#include "uMessageRow.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

struct TEwsMessageHeader;

// The choices of the four filter combo boxes.
struct TListFilters
{
    int CategoryIndex = 0;   // 0: every category
    QString CategoryName;    // the chosen category's text when CategoryIndex > 0
    int ReadIndex = 0;       // 1: unread only, 2: read only
    int AttachIndex = 0;     // 1: with attachments, 2: without
    int FlagChoice = 0;      // 1: flagged, 2: complete, 3: not flagged

    // A category, read, attachment or follow-up choice other than "all".
    bool IsActive() const;
    // A filter the Graph server cannot apply, so pages are filled and counted
    // on the client: category, attachment or follow-up.
    bool NeedsClientFill() const;
};

// The follow-up choice from the chosen item's text: "À suivre" 1,
// "Terminé" 2, "Sans suivi" 3, anything else 0.
int FlagFilterChoice(const QString &AItemText);
// The "$filter" text of the read choice for Graph, empty without one.
QString GraphReadFilter(const TListFilters &AFilters);

bool ReadFilterPasses(const TListFilters &AFilters, bool AUnread);
bool AttachmentFilterPasses(const TListFilters &AFilters, bool AHasAttachment);
bool FlagFilterPasses(const TListFilters &AFilters, const QString &AFlagStatus);
bool CategoryFilterPasses(const TListFilters &AFilters, const QString &ACategories);
bool RowPassesFilters(const TListFilters &AFilters, const TMessageRow &ARow);
// Category, attachment and follow-up together (Graph pages: the server
// applied the read choice already).
bool RowPassesClientFilters(const TListFilters &AFilters, const TMessageRow &ARow);
// Read and attachment choices on an archive header (the others do not apply there).
bool EwsHeaderPassesFilters(const TListFilters &AFilters, const TEwsMessageHeader &AHeader);

// The IMAP search criteria of the choices (trimmed; empty without a filter the
// server can express). The attachment criteria only for JMAP accounts.
QString ImapSearchCriteria(const TListFilters &AFilters, bool AIsJmap);
// UIDs newest first: JMAP answers oldest first and are reversed; IMAP UIDs
// sort by value, largest first (a UID that is not a number counts as 0).
QStringList UidsNewestFirst(QStringList AUids, bool AIsJmap);

// ---- Sorting and conversations ----

// Columns 0, 1, 2 and 14 (the marks) are not sortable.
bool IsSortableColumn(int AColumn);
// The positions of the rows that pass the choices, in their order.
QList<int> RowsPassingFilters(const TMessageRows &ARows, const TListFilters &AFilters);
// The positions of every row, in their order.
QList<int> AllRows(const TMessageRows &ARows);
// Sorts the positions AOrder of ARows by the column's key, case-insensitively,
// reversed when descending; a column without a key leaves the order as it
// is. The sort is not stable: rows with equal keys have no defined order.
void SortRowOrder(const TMessageRows &ARows, QList<int> &AOrder, int AColumn, bool AAscending);
// The rows themselves in that order.
void SortMessageRows(TMessageRows &ARows, int AColumn, bool AAscending);

// The account's address, U+0001 and the conversation id; the conversation id
// alone for a row without an account.
QString ConversationKey(const TMessageRow &ARow);

// One line of the list: the row it shows and how.
struct TListEntry
{
    int Row = 0;            // position in the page's rows
    int GroupCount = 0;     // above 0: the header of a collapsed or expanded conversation
    bool Expanded = false;  // header of an expanded conversation
    bool Indented = false;  // member shown below its expanded header
};
// The lines of the list for the rows in sorted order AOrder: every row when
// not grouping; with grouping, one header per conversation of several rows
// (per account) at the place of its first row, followed by the other rows of
// an expanded conversation in their order; the other rows of a collapsed one
// are not shown.
QList<TListEntry> BuildListEntries(const TMessageRows &ARows, const QList<int> &AOrder, bool AByConversation,
                                   const QHash<QString, bool> &AExpanded);

// ---- Categories ----

// Names split at "; "; empty parts kept or dropped.
QStringList SplitCategories(const QString &ACategories, bool AKeepEmpty);
// The colour of a Graph preset ("preset0".."preset24", any case) as 0xFFRRGGBB;
// AOther for any other name ("none").
uint32_t CategoryPresetColor(const QString &APreset, uint32_t AOther);
// The preset a category name suggests ("Rouge foncé" -> preset15), or the one
// its hash picks.
QString GuessCategoryPreset(const QString &AName);
uint32_t GuessCategoryColor(const QString &AName);
// Category names in the French, case-insensitive order.
void SortCategoryNames(QStringList &ANames);
