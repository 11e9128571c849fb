// The main window after a delete to the trash: the undo bar in the status
// bar, categories and follow-up flags on the list's lines, and the list's
// context menu open on a selection with its category menu; saved as a PNG
// for a person to look at:
//   xvfb-run -a -s "-screen 0 1400x1000x24" marks_screenshot OUT.png

#include "TestEnv.h"
#include "uAppSettings.h"
#include "uMain.h"
#include "uMessageListView.h"
#include "uMessageMarks.h"
#include "uProfiles.h"
#include "uUndoMoveItem.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <cstdio>

namespace {

class TShotMain : public TfrmMain
{
public:
    using TfrmMain::TfrmMain;
    TMainState &State() { return *this; }
};

} // namespace

int main(int argc, char *argv[])
{
    // The usage check runs before any Qt object exists, so a missing output path exits with status
    // 2 without opening a display.
    if (argc < 2) {
        std::fprintf(stderr, "usage: marks_screenshot OUT.png\n");
        return 2;
    }
    QApplication app(argc, argv);
    testenv::ScopedDataHome home;
    SetCurrentProfileName(QStringLiteral("Capture"));
    AppSettings::ResetToDefaults();

    TMainServices services;
    // The lockout check is replaced by one that always answers false, so the window is built
    // without a lockout in force.
    services.IsSecurityCheckLockedOut = [] { return false; };
    TShotMain window(std::move(services));
    window.resize(1280, 800);
    window.move(0, 0);
    window.show();

    auto entry = std::make_unique<TMailboxEntry>();
    entry->Email = QStringLiteral("anne.martin@corp.example");
    entry->TenantName = QStringLiteral("IMAP");
    // The raw pointer is taken before ownership moves into FMailboxes. The tree node and every
    // page row refer to the account through this pointer, so the entry must stay in that list for
    // as long as the window runs.
    TMailboxEntry *account = entry.get();
    window.State().FMailboxes.push_back(std::move(entry));
    auto *node = new QTreeWidgetItem(window.tvMailboxes, {QStringLiteral("Anne Martin")});
    // The node stores the entry's address as a quintptr under kNodeEntryRole. Making the node
    // current is how the window finds the selected account.
    node->setData(0, TfrmMain::kNodeEntryRole, QVariant::fromValue(quintptr(account)));
    window.tvMailboxes->setCurrentItem(node);
    window.State().FCurrentFolderIsImap = true;
    window.State().FCurrentFolderId = QStringLiteral("INBOX");
    // The three category names used by the rows below are given colours in the window's category
    // map.
    window.State().FCategoryColors.insert(QStringLiteral("Projet Atlas"), 0xFF2E7D32u);
    window.State().FCategoryColors.insert(QStringLiteral("Urgent"), 0xFFC62828u);
    window.State().FCategoryColors.insert(QStringLiteral("À classer"), 0xFFFFC000u);

    const struct
    {
        // All fields are UTF-8 C strings, converted with fromUtf8. Categories is a "; "-separated
        // list and is empty when a message has none. Flag holds the follow-up status strings
        // stored on a message row.
        const char *From, *Subject, *Categories, *Flag;
        bool Unread;
    } rows[] = {
        {"Bruno Leclerc", "Revue trimestrielle du projet Atlas", "Projet Atlas; Urgent", "flagged", true},
        {"Claire Dubois", "Planning des congés", "Projet Atlas", "complete", false},
        {"Service paie", "Bulletin de décembre", "", "notFlagged", false},
        {"David Roux", "Compte rendu de la réunion", "Projet Atlas", "notFlagged", true},
    };
    int n = 0;
    for (const auto &r : rows) {
        TMessageRow row;
        row.Mailbox = account;
        // The pre-increment numbers the messages 1 to 4, and the same n feeds the received date.
        row.MsgId = QString::number(++n);
        row.ParentFolderId = QStringLiteral("INBOX");
        row.FromName = QString::fromUtf8(r.From);
        row.Subject = QString::fromUtf8(r.Subject);
        row.Categories = QString::fromUtf8(r.Categories);
        row.FlagStatus = QString::fromUtf8(r.Flag);
        row.Unread = r.Unread;
        // Both %1 take n, so row 1 gets day 01 and minute 01, and row 4 gets day 04 and minute 04.
        // The fixed leading zero only works while n is a single digit.
        row.Received = QStringLiteral("0%1/12/2026 - 10:0%1:00").arg(n);
        window.State().FCurrentPageRows.append(row);
    }
    // Sorting fills the list model from FCurrentPageRows. The line numbers used below refer to
    // sorted lines, not to the order of the rows array.
    window.ApplyMessageSort();
    TMessageListView *list = window.lvMessages;
    for (int line : {0, 3})
        list->selectionModel()->select(list->Model()->index(line, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The two undo items use ids 41 and 42, which are not on the page. The bar therefore shows a
    // delete of two messages while the list keeps its four lines.
    window.ShowUndoBar({MakeUndoMoveItem(account, QStringLiteral("41"), QStringLiteral("INBOX"),
                                         QStringLiteral("Trash")),
                        MakeUndoMoveItem(account, QStringLiteral("42"), QStringLiteral("INBOX"),
                                         QStringLiteral("Trash"))},
                       QStringLiteral("2 message(s) supprimé(s)."));
    // The wait lets queued layout and paint events run before the menus open on top.
    QTest::qWait(300);

    const QRect line = list->visualRect(list->Model()->index(3, 4));
    window.MessageMarks().PopupMessages(list->viewport()->mapToGlobal(line.center()));
    QTest::qWait(300);
    // The category submenu is popped at the top-right corner of its own action in the already open
    // context menu, so it sits where hovering would place it and both menus show at once.
    window.miCategoriesCtx->popup(window.pmMessages->mapToGlobal(
        window.pmMessages->actionGeometry(window.miCategoriesCtx->menuAction()).topRight()));
    QTest::qWait(500);

    const QString out = QString::fromLocal8Bit(argv[1]);
    // Window id 0 grabs from the screen origin. The 1300x820 area covers the 1280x800 window
    // placed at 0,0, plus a margin for menus that extend past its edge.
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1300, 820);
    if (!shot.save(out)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::fprintf(stderr, "saved %s\n", argv[1]);
    return 0;
}
