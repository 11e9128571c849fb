// The list's columns, widths, columns menu, cell texts, chips and colours,
// without widgets.
#include "uMailboxTypes.h"
#include "uMessageListLogic.h"

#include <gtest/gtest.h>

namespace {

constexpr int kFixed = 4 * 26; // the four mark columns

TEST(ListColumns, WidthsShareTheRoomByWeight)
{
    // The room is what remains after the mark columns. Shown columns share it by the weights 220 :
    // 330 : 165 : 390 (sender, subject, date, categories), which sum to 1105, as in the first
    // case. Keys ignore case and surrounding spaces.
    struct Case {
        const char *option;
        int available;
        int from, subject, date, categories; // -1: nothing computed
    } cases[] = {
        {"Expediteur;Sujet;Date;Categories", 1105, 220, 330, 165, 390},
        {"Expediteur;Date;Categories", 1105, 314, 0, 235, 556}, // "Sujet" hidden: 220 : 165 : 390
        {" sujet ; CATEGORIES ", 156, 0, 72, 0, 84},            // 71.5 and 84.5: halves go to the even side
        {"Expediteur;Sujet;Date;Categories", 150, 60, 60, 60, 60},
        {"Expediteur;Sujet;Date;Categories", 149, -1, -1, -1, -1},
        {"", 500, 500, 0, 0, 0}, // nothing shown counts as the sender shown
    };
    // Without the subject, the weights sum to 775: 1105 × 220 / 775 = 313.7 gives 314, × 165 / 775
    // = 235.3 gives 235, and × 390 / 775 = 556.1 gives 556. The cut for computing anything lies
    // between 149 and 150 of room.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.option);
        // Every width starts at 77, so a column the function leaves untouched would show up.
        QList<int> widths(kMessageColumnCount, 77);
        const bool computed = ComputeMessageColumnWidths(c.available + kFixed, QString::fromLatin1(c.option), widths);
        // The mark columns are 26 wide even when nothing is computed.
        for (int mark : {kColImportance, kColAttachment, kColReplied, kColFlag})
            EXPECT_EQ(widths[mark], 26);
        ASSERT_EQ(computed, c.from >= 0);
        if (!computed)
            continue;
        EXPECT_EQ(widths[kColFrom], c.from);
        EXPECT_EQ(widths[kColSubject], c.subject);
        EXPECT_EQ(widths[kColReceived], c.date);
        EXPECT_EQ(widths[kColCategories], c.categories);
        // Columns that are never shown get width 0.
        for (int hidden : {kColFolder, kColMsgId, kColParentFolderId, kColReceivedRaw, kColConversationId,
                           kColGroupCount, kColMailboxEmail, kColBodyPreview})
            EXPECT_EQ(widths[hidden], 0) << hidden;
    }
}

TEST(ListColumns, MenuTogglesKeysInTheirOrderAndKeepsOneShown)
{
    // Tags 0, 1 and 2 name Expediteur, Sujet and Date. A toggle writes the keys back in their
    // canonical order and spelling, whatever the input. Hiding the last shown key is refused, and
    // the output is left untouched.
    struct Case {
        const char *option;
        int tag;
        const char *result; // nullptr: refused
    } cases[] = {
        {"Expediteur;Sujet;Date;Categories", 1, "Expediteur;Date;Categories"},
        {"Date", 0, "Expediteur;Date"},
        {"categories ; sujet", 2, "Sujet;Date;Categories"},
        {"Sujet", 1, nullptr},
        {" SUJET ", 1, nullptr},
    };
    for (const Case &c : cases) {
        // The output is preset, so a refused toggle can be seen to leave it alone.
        QString next = QStringLiteral("unchanged");
        const bool done = ToggleMessageColumn(QString::fromLatin1(c.option), c.tag, next);
        EXPECT_EQ(done, c.result != nullptr) << c.option;
        EXPECT_EQ(next, c.result ? QString::fromLatin1(c.result) : QStringLiteral("unchanged")) << c.option;
    }
    // The display order puts column 14 between columns 2 and 3.
    EXPECT_EQ(MessageColumnDisplayOrder().mid(0, 5), QList<int>({0, 1, 2, 14, 3}));
}

TEST(ListCells, TextsOfHeaderMemberAndMarkColumns)
{
    TMailboxEntry box;
    box.Email = QStringLiteral("moi@example.org");
    TMessageRow r;
    r.Subject = QStringLiteral("Budget");
    r.Mailbox = &box;
    r.FlagStatus = QStringLiteral("flagged");
    r.HighImportance = true;
    r.HasAttachment = true;
    // TListEntry reads here as: row, group count, expanded, indented. A collapsed head shows ▶ and
    // its count, an expanded one ▼, and a member five spaces. The group-count cell is empty at 0,
    // and the replied mark is empty since r is not replied.
    struct Case {
        TListEntry entry;
        int column;
        const char *text;
    } cases[] = {
        {{0, 3, false, false}, kColSubject, "▶ Budget (3)"},
        {{0, 3, true, false}, kColSubject, "▼ Budget (3)"},
        {{0, 0, false, true}, kColSubject, "     Budget"},
        {{0, 3, false, false}, kColGroupCount, "3"},
        {{0, 0, false, false}, kColGroupCount, ""},
        {{0, 0, false, false}, kColMailboxEmail, "moi@example.org"},
        {{0, 0, false, false}, kColFlag, "🚩"},
        {{0, 0, false, false}, kColImportance, "!"},
        {{0, 0, false, false}, kColAttachment, "🗎"},
        {{0, 0, false, false}, kColReplied, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MessageCellText(r, c.entry, c.column), QString::fromUtf8(c.text)) << c.text;
    r.FlagStatus = QStringLiteral("complete");
    // A completed flag shows a check mark.
    EXPECT_EQ(MessageCellText(r, {}, kColFlag), QStringLiteral("✓"));
    r.Mailbox = nullptr;
    // Without an account, the address cell is empty.
    EXPECT_EQ(MessageCellText(r, {}, kColMailboxEmail), QString());
}

TEST(ListDrawing, ContrastColourOfBackgrounds)
{
    // Luminance 140 still gets white text and 141 gets black, so the cut lies between them.
    struct Case {
        uint32_t back, text;
    } cases[] = {
        {0xC00000, 0xFFFFFFFF}, // luminance 57
        {0xFFC000, 0xFF000000}, // 188
        {0x808080, 0xFFFFFFFF}, // 128
        {0x8C8C8C, 0xFFFFFFFF}, // exactly 140
        {0x8D8D8D, 0xFF000000}, // 141
    };
    for (const Case &c : cases)
        EXPECT_EQ(ContrastTextColor(c.back), c.text) << std::hex << c.back;
}

TEST(ListDrawing, PreviewWhitespace)
{
    // Leading and trailing blanks go, each run of spaces, tabs and line breaks becomes one space,
    // and control characters are dropped.
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"  Bonjour,\r\n\r\n\tvoici  le\tplan  ", "Bonjour, voici le plan"},
        {"fin\x01\x02", "fin"},
        {"\r\n", ""},
        {"a\u00A0b", "a\u00A0b"}, // only blanks, tabs and line breaks collapse
    };
    for (const Case &c : cases)
        EXPECT_EQ(CollapseWhitespace(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(ListDrawing, CategoryChipsAndTheirOverflow)
{
    // Each character measures 10 wide.
    const auto width = [](const QString &s) { return int(s.size()) * 10; };
    const QString five = QStringLiteral("aa; bb; cc; dd; ee");

    TChipLayout all = LayoutCategoryChips(five, 200, width);
    ASSERT_EQ(all.Chips.size(), 5);
    EXPECT_EQ(all.Chips[0].Left, 4);
    // A chip is its text width plus 14 ("aa" gives 20 + 14) and starts 4 in.
    EXPECT_EQ(all.Chips[0].Width, 34);
    // Chips step by 38, which is their width plus a gap of 4. The fifth chip starts at 4 + 4 × 38
    // = 156 and ends at 190, inside 200.
    EXPECT_EQ(all.Chips[4].Left, 156);
    EXPECT_TRUE(all.MoreText.isEmpty());

    TChipLayout some = LayoutCategoryChips(five, 120, width);
    // At 120, a second chip would end at 76 and leave no room for "+3 ..." (60 wide). With one
    // chip ending at 38, "+4 ..." starts at 42 and ends at 102.
    ASSERT_EQ(some.Chips.size(), 1);
    EXPECT_EQ(some.Chips[0].Name, QStringLiteral("aa"));
    EXPECT_EQ(some.MoreText, QStringLiteral("+4 ..."));
    EXPECT_EQ(some.MoreLeft, 42);
    EXPECT_FALSE(some.MoreOnly);

    TChipLayout none = LayoutCategoryChips(five, 100, width);
    EXPECT_TRUE(none.Chips.isEmpty());
    // At 100, even "+4 ..." after one chip would end at 102, so only the overflow text is shown.
    EXPECT_TRUE(none.MoreOnly);
    EXPECT_EQ(none.MoreText, QStringLiteral("+5 ..."));

    // Empty parts make no chips.
    EXPECT_TRUE(LayoutCategoryChips(QStringLiteral("; "), 200, width).Chips.isEmpty());
}

} // namespace

namespace {

TEST(ListDrawing, RowColoursPerState)
{
    // The palette colours all differ, the near-whites included, so each expected field can be told
    // apart.
    const TRowPalette sys{0xFF3399FFu, 0xFFFFFFFEu, 0xFFF0F0F0u, 0xFF101010u, 0xFFFFFFFDu};
    constexpr uint32_t hover = 0xFFE9F0F5u, blue = 0xFF0000FFu, darkRed = 0xFFC02020u;
    // TRowState reads here as: selected, focused, hovered, unread, flagged. Selected and focused
    // takes the highlight colours even when flagged. Selected without focus takes the button face,
    // with dark red text only when flagged. Unselected, flagged beats unread blue, and hovering
    // changes only the background.
    struct Case {
        const char *what;
        TRowState state;
        uint32_t back, text;
    } cases[] = {
        {"plain", {}, sys.Window, sys.WindowText},
        {"unread", {false, true, false, true, false}, sys.Window, blue},
        {"hovered unread", {false, false, true, true, false}, hover, blue},
        {"selected, focused", {true, true, false, true, false}, sys.Highlight, sys.HighlightText},
        {"selected, not focused", {true, false, false, true, false}, sys.ButtonFace, sys.WindowText},
        {"flagged unread", {false, true, false, true, true}, sys.Window, darkRed},
        {"flagged, selected elsewhere", {true, false, false, false, true}, sys.ButtonFace, darkRed},
        {"flagged, selected, focused", {true, true, false, false, true}, sys.Highlight, sys.HighlightText},
    };
    for (const Case &c : cases) {
        const TRowColours got = MessageRowColours(sys, c.state);
        EXPECT_EQ(got.Back, c.back) << c.what;
        EXPECT_EQ(got.Text, c.text) << c.what;
    }
}

} // namespace
