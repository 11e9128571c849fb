#pragma once
// The message list's rules that need no widgets: its columns and what each
// cell shows, which columns are shown and how wide they are, the columns
// menu's toggle, the layout of the category chips, the contrast colour of a
// text on a coloured background and the whitespace of the preview lines.

#include "uListFilters.h"
#include "uMessageRow.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

// Column indexes (the item's caption is column 0, column k >= 1 is the
// sub-item k - 1 that the reading and command code look up).
enum TMessageColumn : int {
    kColImportance = 0,
    kColAttachment = 1,
    kColReplied = 2,
    kColFrom = 3,
    kColSubject = 4,
    kColReceived = 5,
    kColFolder = 6,
    kColMsgId = 7,
    kColParentFolderId = 8,
    kColReceivedRaw = 9,
    kColCategories = 10,
    kColConversationId = 11,
    kColGroupCount = 12,
    kColMailboxEmail = 13,
    kColFlag = 14,
    kColBodyPreview = 15,
    kMessageColumnCount = 16,
};
// Sub-item positions of the same values.
constexpr int kSubItemMsgId = kColMsgId - 1;
constexpr int kSubItemConversationId = kColConversationId - 1;
constexpr int kSubItemGroupCount = kColGroupCount - 1;
constexpr int kSubItemMailboxEmail = kColMailboxEmail - 1;

// Caption of a column.
QString MessageColumnCaption(int AColumn);
// The on-screen order of the columns (the follow-up flag is fourth).
QList<int> MessageColumnDisplayOrder();
// What a cell shows for the line AEntry of the row.
QString MessageCellText(const TMessageRow &ARow, const TListEntry &AEntry, int AColumn);

// ---- Shown columns and their widths ----

// The four keys of the option "MessagesVisibleColumns" in their order, with
// their column, width weight and menu caption.
struct TColumnKey
{
    const char *Key;
    int Column;
    int Weight;
    const char *MenuCaption;
};
const QList<TColumnKey> &MessageColumnKeys();
// True when the option lists AKey (";"-separated, blanks ignored, any case).
bool IsMessageColumnVisible(const QString &AOption, const QString &AKey);

// Widths of the 16 columns for a list AClientWidth wide; false (nothing to
// change beyond the fixed mark columns) when fewer than 150 pixels remain.
bool ComputeMessageColumnWidths(int AClientWidth, const QString &AOption, QList<int> &AWidths);
// The option after the columns menu's item ATag was clicked: false (and the
// option unchanged) when it would hide the last shown column.
bool ToggleMessageColumn(const QString &AOption, int ATag, QString &ANewOption);

// ---- Drawing rules ----

// Black or white, whichever reads on the colour (0xRRGGBB in the low bits).
uint32_t ContrastTextColor(uint32_t AColor);
// The system colours a row is drawn with (0xAARRGGBB).
struct TRowPalette
{
    uint32_t Highlight = 0, HighlightText = 0, ButtonFace = 0, WindowText = 0, Window = 0;
};
struct TRowState
{
    bool Selected = false, ListFocused = false, Hovered = false, Unread = false, Flagged = false;
};
struct TRowColours
{
    uint32_t Back = 0, Text = 0;
};
// Background and text colour of a row: highlight when selected in the
// focused list, button face when selected elsewhere, a light blue under the
// pointer; unread text blue, flagged text dark red.
TRowColours MessageRowColours(const TRowPalette &APalette, const TRowState &AState);

// Runs of blanks, tabs and line breaks become one blank; leading whitespace
// goes, and trailing characters below "!" are cut.
QString CollapseWhitespace(const QString &AText);

// Where the category chips of a cell go, for a cell AWidth wide; the text
// widths are measured by the caller's font.
struct TChipLayout
{
    struct TChip
    {
        QString Name;
        int Left = 0;   // from the cell's left edge
        int Width = 0;
    };
    QList<TChip> Chips;
    QString MoreText;   // "+n ..." after the chips, or alone
    int MoreLeft = 0;   // from the cell's left edge
    bool MoreOnly = false; // not even one chip fits: the count alone
};
TChipLayout LayoutCategoryChips(const QString &ACategories, int AWidth,
                                const std::function<int(const QString &)> &ATextWidth);
