/*
 * Holds the widget-free rules of the message list: each cell's text comes from a message row and
 * its list entry, and the column-keys table drives both the split of widths and the columns menu's
 * toggle. ComputeMessageColumnWidths and ToggleMessageColumn both read the semicolon-separated
 * visibility option through IsMessageColumnVisible, so they share its format. The colour and
 * chip-layout helpers return plain numbers and offsets and leave the painting to the caller, which
 * passes in its own text-width measure.
 */
#include "uMessageListLogic.h"

#include "uMailboxTypes.h"

#include <cmath>

namespace {

// Indexed by column number, so the order must follow TMessageColumn; MessageColumnCaption
// range-checks before reading it.
const char *const kCaptions[kMessageColumnCount] = {
    "!", "🗎", "↩", "Expéditeur", "Sujet", "Date de réception", "Dossier", "Id", "ParentFolderId",
    "ReceivedRaw", "Catégorie(s)", "ConversationId", "GroupCount", "MailboxEmail", "🚩", "BodyPreview",
};

// Width of each of the four mark columns (importance, attachment, replied, flag); the weighted
// columns share what remains.
constexpr int kMarkColumnWidth = 26;

// Nearest integer of ANum / ADen (both >= 0, ADen > 0), halves to the even one.
int RoundHalfEven(qint64 ANum, qint64 ADen)
{
    // Example: 7/2 gives q 3 and r2 2, equal to ADen with q odd, so 4; 5/2 gives q 2, which is
    // even, so it stays 2; 8/3 gives q 2 and r2 4 > 3, so 3.
    qint64 q = ANum / ADen;
    const qint64 r2 = 2 * (ANum % ADen);
    if (r2 > ADen || (r2 == ADen && (q % 2) != 0))
        ++q;
    return int(q);
}

} // namespace

QString MessageColumnCaption(int AColumn)
{
    if (AColumn < 0 || AColumn >= kMessageColumnCount)
        return QString();
    return QString::fromUtf8(kCaptions[AColumn]);
}

QList<int> MessageColumnDisplayOrder()
{
    // The enum's columns in their own order, except that the flag column (14) moves in after
    // replied (2), before the sender.
    return {0, 1, 2, 14, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15};
}

QString MessageCellText(const TMessageRow &ARow, const TListEntry &AEntry, int AColumn)
{
    switch (AColumn) {
    case kColImportance:
        return ARow.HighImportance ? QStringLiteral("!") : QString();
    case kColAttachment:
        return ARow.HasAttachment ? QStringLiteral("🗎") : QString();
    case kColReplied:
        return ARow.Replied ? QStringLiteral("↩") : QString();
    case kColFrom:
        return ARow.FromName;
    case kColSubject:
        // A conversation header (GroupCount > 0) shows an arrow for its expanded state and its
        // count, as in "▶ Hello (3)"; an indented member gets five leading blanks instead.
        if (AEntry.GroupCount > 0)
            return (AEntry.Expanded ? QStringLiteral("▼ ") : QStringLiteral("▶ ")) + ARow.Subject
                   + QStringLiteral(" (%1)").arg(AEntry.GroupCount);
        if (AEntry.Indented)
            return QStringLiteral("     ") + ARow.Subject;
        return ARow.Subject;
    case kColReceived:
        return ARow.Received;
    case kColFolder:
        return ARow.FolderName;
    case kColMsgId:
        return ARow.MsgId;
    case kColParentFolderId:
        return ARow.ParentFolderId;
    case kColReceivedRaw:
        return ARow.ReceivedRaw;
    case kColCategories:
        return ARow.Categories;
    case kColConversationId:
        return ARow.ConversationId;
    case kColGroupCount:
        return AEntry.GroupCount > 0 ? QString::number(AEntry.GroupCount) : QString();
    case kColMailboxEmail:
        // A row without a mailbox gives an empty cell.
        return ARow.Mailbox ? ARow.Mailbox->Email : QString();
    case kColFlag:
        // Only these two FlagStatus values get a mark; any other value leaves the cell empty.
        if (ARow.FlagStatus == QLatin1String("flagged"))
            return QStringLiteral("🚩");
        if (ARow.FlagStatus == QLatin1String("complete"))
            return QStringLiteral("✓");
        return QString();
    case kColBodyPreview:
        return ARow.BodyPreview;
    default:
        return QString();
    }
}

const QList<TColumnKey> &MessageColumnKeys()
{
    // Order matters: the columns menu's tag is an index into this list, and the first entry is the
    // fallback when the option shows none.
    static const QList<TColumnKey> keys = {
        {"Expediteur", kColFrom, 220, "Expéditeur"},
        {"Sujet", kColSubject, 330, "Sujet"},
        {"Date", kColReceived, 165, "Date de réception"},
        {"Categories", kColCategories, 390, "Catégorie(s)"},
    };
    return keys;
}

bool IsMessageColumnVisible(const QString &AOption, const QString &AKey)
{
    // Example: the option " sujet ; Date" matches the keys Sujet and Date but not Expediteur.
    for (const QString &part : AOption.split(QLatin1Char(';'))) {
        if (part.trimmed().compare(AKey, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool ComputeMessageColumnWidths(int AClientWidth, const QString &AOption, QList<int> &AWidths)
{
    if (AWidths.size() < kMessageColumnCount)
        AWidths.resize(kMessageColumnCount);
    // The mark columns are set before the early return, so they get their width even on a narrow
    // list.
    for (int c : {kColImportance, kColAttachment, kColReplied, kColFlag})
        AWidths[c] = kMarkColumnWidth;
    // Example: a 1000-pixel list leaves 1000 - 104 = 896 pixels for the weighted columns.
    const int available = AClientWidth - 4 * kMarkColumnWidth;
    if (available < 150)
        return false;
    qint64 sum = 0;
    QList<bool> shown;
    for (const TColumnKey &k : MessageColumnKeys()) {
        shown.append(IsMessageColumnVisible(AOption, QString::fromLatin1(k.Key)));
        if (shown.back())
            sum += k.Weight;
    }
    // An option that names none of the keys still shows the sender column, so some text column
    // always gets a width.
    if (sum == 0) {
        shown[0] = true;
        sum = MessageColumnKeys()[0].Weight;
    }
    for (int i = 0; i < MessageColumnKeys().size(); ++i) {
        const TColumnKey &k = MessageColumnKeys()[i];
        // Each shown column gets its weighted share of available, but never less than 60 pixels,
        // so on a narrow list the sum can exceed the width. Example: all four shown, sum 1105, the
        // sender gets 896 * 220 / 1105 = 178.4, rounded to 178.
        AWidths[k.Column] = shown[i] ? std::max(60, RoundHalfEven(qint64(available) * k.Weight, sum)) : 0;
    }
    // Columns that only carry data always get zero width.
    for (int c : {kColFolder, kColMsgId, kColParentFolderId, kColReceivedRaw, kColConversationId, kColGroupCount,
                  kColMailboxEmail, kColBodyPreview})
        AWidths[c] = 0;
    return true;
}

bool ToggleMessageColumn(const QString &AOption, int ATag, QString &ANewOption)
{
    const QList<TColumnKey> &keys = MessageColumnKeys();
    // The tag indexes MessageColumnKeys; out of range, ANewOption is left untouched.
    if (ATag < 0 || ATag >= keys.size())
        return false;
    const QString clicked = QString::fromLatin1(keys[ATag].Key);
    const bool clickedShown = IsMessageColumnVisible(AOption, clicked);
    QStringList kept;
    for (int i = 0; i < keys.size(); ++i) {
        const QString key = QString::fromLatin1(keys[i].Key);
        const bool shown = IsMessageColumnVisible(AOption, key);
        // The clicked key flips and every other key keeps its state. The rebuilt option lists the
        // keys in table order with their own spelling, so unknown words in the old option are
        // dropped.
        if (i == ATag ? !clickedShown : shown)
            kept.append(key);
    }
    // Refuses the click that would hide the last shown column; ANewOption stays untouched.
    if (kept.isEmpty())
        return false;
    ANewOption = kept.join(QLatin1Char(';'));
    return true;
}

uint32_t ContrastTextColor(uint32_t AColor)
{
    const int r = int((AColor >> 16) & 0xFF), g = int((AColor >> 8) & 0xFF), b = int(AColor & 0xFF);
    // Integer weighted luminance. Example: pure red 0xFF0000 gives 299 * 255 / 1000 = 76, which is
    // at most 140, so the text is white.
    const int luminance = (299 * r + 587 * g + 114 * b) / 1000;
    return luminance <= 140 ? 0xFFFFFFFFu : 0xFF000000u;
}

TRowColours MessageRowColours(const TRowPalette &APalette, const TRowState &AState)
{
    constexpr uint32_t kHoverBack = 0xFFE9F0F5u, kUnreadText = 0xFF0000FFu, kFlaggedText = 0xFFC02020u;
    TRowColours c;
    // Selection wins over hover and unread. The focused selection keeps the highlight text even on
    // a flagged row, while an unfocused selection still shows flagged text in dark red.
    if (AState.Selected && AState.ListFocused) {
        c = {APalette.Highlight, APalette.HighlightText};
    } else if (AState.Selected) {
        c = {APalette.ButtonFace, APalette.WindowText};
    } else {
        c.Back = AState.Hovered ? kHoverBack : APalette.Window;
        c.Text = AState.Unread ? kUnreadText : APalette.WindowText;
    }
    if (AState.Flagged && !(AState.Selected && AState.ListFocused))
        c.Text = kFlaggedText;
    return c;
}

QString CollapseWhitespace(const QString &AText)
{
    QString out;
    out.reserve(AText.size());
    bool pendingBlank = false;
    for (const QChar c : AText) {
        const char16_t u = c.unicode();
        if (u == u' ' || u == u'\t' || u == u'\r' || u == u'\n') {
            // A run becomes a blank only when text already precedes it, so leading whitespace is
            // dropped.
            pendingBlank = !out.isEmpty();
            continue;
        }
        if (pendingBlank)
            out.append(QLatin1Char(' '));
        pendingBlank = false;
        out.append(c);
    }
    // A pending blank is only written before a following character, so the output never ends in
    // one of the four blanks above; this loop cuts other trailing characters below 0x21.
    while (!out.isEmpty() && out.back().unicode() < 0x21)
        out.chop(1);
    return out;
}

TChipLayout LayoutCategoryChips(const QString &ACategories, int AWidth,
                                const std::function<int(const QString &)> &ATextWidth)
{
    TChipLayout out;
    const QStringList names = SplitCategories(ACategories, false);
    if (names.isEmpty())
        return out;
    QList<int> widths;
    // Four pixels of margin on each side of the cell. Each chip needs its text width plus 14 of
    // padding and 4 of gap, hence 18 per name in need.
    const int room = AWidth - 8;
    int need = 0;
    for (const QString &n : names) {
        widths.append(ATextWidth(n));
        need += widths.back() + 18;
    }
    int x = 4;
    // All chips fit when room covers need minus the last gap. Example: width 200 gives room 192;
    // two names 50 and 60 wide need 146, so the chips go at 4 (64 wide) and 72 (74 wide).
    if (room >= need - 4) {
        for (int i = 0; i < names.size(); ++i) {
            out.Chips.append({names[i], x, widths[i] + 14});
            x += widths[i] + 14 + 4;
        }
        return out;
    }
    const int first = widths[0] + 14;
    const QString more = QStringLiteral("+%1 ...").arg(names.size() - 1);
    // Otherwise it tries the first chip plus "+n ..." for the rest; when even that does not fit,
    // only the count of all names is shown, at the cell's left edge.
    if (room < first + ATextWidth(more) + 10) {
        out.MoreOnly = true;
        out.MoreText = QStringLiteral("+%1 ...").arg(names.size());
        out.MoreLeft = 0;
        return out;
    }
    out.Chips.append({names[0], x, first});
    out.MoreText = more;
    out.MoreLeft = x + first + 4;
    return out;
}
