// The main window with the reply popup of the ribbon open under "Répondre",
// then with the message list's context menu and its reply and forward items;
// saved as two PNG files for a person to look at:
//   xvfb-run -a -s "-screen 0 1400x1000x24" compose_screenshot OUT-reply.png OUT-context.png

#include "TestEnv.h"
#include "uAppSettings.h"
#include "uComposeLaunch.h"
#include "uMain.h"
#include "uMessageListView.h"
#include "uMessageMarks.h"
#include "uProfiles.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <cstdio>

namespace {

// State() returns the window itself, seen as its TMainState base, so main can fill mailboxes, rows
// and folder flags directly.
class TShotMain : public TfrmMain
{
public:
    using TfrmMain::TfrmMain;
    TMainState &State() { return *this; }
};

bool Save(const char *APath)
{
    // Lets queued events run, so the popup or menu is painted before the grab.
    QTest::qWait(500);
    // The window sits at 0,0 with a size of 1280x800. The 1300x820 grab covers it plus a margin
    // for a popup that overflows it, which fits inside the 1400x1000 screen of the xvfb command.
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1300, 820);
    if (!shot.save(QString::fromLocal8Bit(APath))) {
        std::fprintf(stderr, "cannot write %s\n", APath);
        return false;
    }
    std::fprintf(stderr, "saved %s\n", APath);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // Exit code 2 reports wrong usage and 1 a failed save.
    if (argc < 3) {
        std::fprintf(stderr, "usage: compose_screenshot OUT-reply.png OUT-context.png\n");
        return 2;
    }
    QApplication app(argc, argv);
    testenv::ScopedDataHome home;
    SetCurrentProfileName(QStringLiteral("Capture"));
    AppSettings::ResetToDefaults();

    TMainServices services;
    services.IsSecurityCheckLockedOut = [] { return false; };
    TShotMain window(std::move(services));
    // The popup that btnReply shows is this object's pmReplyOptions, so the launch must exist
    // before the click.
    TComposeLaunch launch(window);
    window.resize(1280, 800);
    window.move(0, 0);
    window.show();

    auto entry = std::make_unique<TMailboxEntry>();
    entry->Email = QStringLiteral("anne.martin@corp.example");
    entry->TenantName = QStringLiteral("IMAP");
    TMailboxEntry *account = entry.get();
    window.State().FMailboxes.push_back(std::move(entry));
    // The tree widget owns the node, and FMailboxes owns the account. The node only carries its
    // address under kNodeEntryRole.
    auto *node = new QTreeWidgetItem(window.tvMailboxes, {QStringLiteral("Anne Martin")});
    node->setData(0, TfrmMain::kNodeEntryRole, QVariant::fromValue(quintptr(account)));
    window.tvMailboxes->setCurrentItem(node);
    window.State().FCurrentFolderIsImap = true;
    window.State().FCurrentFolderId = QStringLiteral("INBOX");
    const char *rows[][2] = {{"Bruno Leclerc <bruno@corp.example>", "Revue trimestrielle du projet Atlas"},
                             {"Claire Dubois <claire@corp.example>", "Planning des congés"},
                             {"Service paie <paie@corp.example>", "Bulletin de décembre"}};
    int n = 0;
    for (const auto &r : rows) {
        TMessageRow row;
        row.Mailbox = account;
        row.MsgId = QString::number(++n);
        row.ParentFolderId = QStringLiteral("INBOX");
        row.FromName = QString::fromUtf8(r[0]);
        row.Subject = QString::fromUtf8(r[1]);
        // With n = 1 this gives "01/12/2026 - 10:01:00". The single-digit padding only fits n up
        // to 9.
        row.Received = QStringLiteral("0%1/12/2026 - 10:0%1:00").arg(n);
        window.State().FCurrentPageRows.append(row);
    }
    window.ApplyMessageSort();
    TMessageListView *list = window.lvMessages;
    // Selects the first line after sorting, which need not be the first row appended.
    list->selectionModel()->select(list->Model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::qWait(300);

    window.btnReply->click();
    if (!Save(argv[1]))
        return 1;
    // The popup is closed first, so that only the context menu shows in the second shot.
    launch.pmReplyOptions->hide();

    // The menu opens at the centre of column 4 of the selected line, mapped from viewport to
    // screen coordinates.
    const QRect line = list->visualRect(list->Model()->index(0, 4));
    window.MessageMarks().PopupMessages(list->viewport()->mapToGlobal(line.center()));
    return Save(argv[2]) ? 0 : 1;
}
