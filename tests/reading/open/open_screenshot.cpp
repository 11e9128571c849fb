// A message of the main window's list opened in its own window, once with
// "Ouvrir" (the message) and once with "Voir les contacts du message..."
// (the contacts section), saved as pictures for a person to look at:
//   xvfb-run -a open_screenshot OUT-message.png OUT-contacts.png

#include "TestEnv.h"
#include "uAppSettings.h"
#include "uImapClient.h"
#include "uMain.h"
#include "uMessageList.h"
#include "uMessageListView.h"
#include "uMessageView.h"
#include "uProfiles.h"
#include "uReadingPane.h"
#include "uReadingWindow.h"

#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QPixmap>
#include <QScreen>
#include <QSignalBlocker>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <cstdio>

namespace {

// Gives main direct access to the main window's TMainState base, so mailboxes, folder and rows can
// be filled in by hand.
class TShotMain : public TfrmMain
{
public:
    using TfrmMain::TfrmMain;
    TMainState &State() { return *this; }
};

// An IMAP session that answers from memory.
class TMemoryImap : public TImapClient
{
public:
    // The server arguments are never used for a connection, because Connect is empty. The session
    // is marked active from the start, with no folder.
    TMemoryImap() : TImapClient(QStringLiteral("127.0.0.1"), 1, true, false, QStringLiteral("u"), QStringLiteral("p"))
    {
        SetSessionState(true, QString());
    }
    // Nothing is opened, so the capture needs no network.
    void Connect() override {}
    // Records the folder as the session's current one and reports a fixed UidValidity; every other
    // status field keeps its default.
    TImapFolderStatus SelectFolder(const QString &AFolder) override
    {
        SetSessionState(true, AFolder);
        TImapFolderStatus status;
        status.UidValidity = QStringLiteral("7");
        return status;
    }
    // Read marks are dropped, so opening the unread row changes nothing outside the window.
    void SetSeen(const QString &, bool) override {}
    // Whatever the folder, id or number asked for, the same HTML message is returned. Its sender
    // and subject match the row built in main.
    QByteArray FetchMessageMimeBytes(const QString &, const QString &, qint32) override
    {
        return "From: Bruno Leclerc <bruno.leclerc@partenaire.example>\r\n"
               "To: Anne Martin <anne.martin@corp.example>, claire.dubois@corp.example\r\n"
               "Cc: direction@corp.example\r\nSubject: Revue trimestrielle du projet Atlas\r\n"
               "Date: Tue, 1 Dec 2026 10:02:11 +0100\r\nMIME-Version: 1.0\r\n"
               "Content-Type: text/html; charset=utf-8\r\n\r\n"
               "<p>Bonjour à tous,</p><p>Je vous propose de faire le point sur le projet <b>Atlas</b> jeudi à "
               "14 h.</p><p>Bien cordialement,<br>Bruno</p>\r\n";
    }
};

// Returns the first visible message window among the top-level widgets, or nullptr when none is
// shown.
TfrmMailDetail *ShownWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *detail = qobject_cast<TfrmMailDetail *>(w); detail && detail->isVisible())
            return detail;
    return nullptr;
}

// Takes the framed area of the window from its screen, so the title bar and the browser's own
// drawing are included.
bool Save(QWidget &AWindow, const char *APath)
{
    // What the screen shows (the browser draws outside the widget tree).
    const QPixmap shot = AWindow.screen()->grabWindow(0, AWindow.x(), AWindow.y(), AWindow.frameGeometry().width(),
                                                      AWindow.frameGeometry().height());
    // When the screen cannot be grabbed, the window renders itself instead; the result is whether
    // the file could be written.
    return (shot.isNull() ? AWindow.grab() : shot).save(QString::fromLocal8Bit(APath));
}

// Sizes, waits for, saves and then deletes the open message window. The deletion makes the next
// call find the window opened after it.
bool CaptureOpened(const char *APath)
{
    TfrmMailDetail *detail = ShownWindow();
    if (!detail) {
        std::fprintf(stderr, "no window opened\n");
        return false;
    }
    detail->resize(980, 700);
    // Waits up to 30 s for the page. On timeout it only warns and still captures whatever is
    // shown.
    if (!QTest::qWaitFor([&] { return detail->WVBrowser1->PageLoaded(); }, 30000))
        std::fprintf(stderr, "page not loaded\n");
    // Extra time after loading so the page has finished drawing before the grab.
    QTest::qWait(1200);
    const bool saved = Save(*detail, APath);
    std::fprintf(stderr, saved ? "saved %s\n" : "cannot write %s\n", APath);
    // Deleted even when saving failed, so the second capture never picks up the first window.
    delete detail;
    return saved;
}

} // namespace

// Builds a main window with one in-memory IMAP account and one unread row. It opens the row twice,
// once as a message and once on its contacts, and saves a picture of each.
int main(int argc, char *argv[])
{
    // Both output paths are required; a missing one exits with 2 before any window exists.
    if (argc < 3) {
        std::fprintf(stderr, "usage: open_screenshot OUT-message.png OUT-contacts.png\n");
        return 2;
    }
    // Called before the QApplication is constructed.
    RegisterMailScheme();
    QApplication app(argc, argv);
    testenv::ScopedDataHome home;
    SetCurrentProfileName(QStringLiteral("Capture"));
    AppSettings::ResetToDefaults();

    // Only the reading pane factory and the lockout check are supplied; the check always answers
    // false, so nothing is held back.
    TMainServices services;
    services.CreateReadingPane = CreateProgramReadingPane;
    services.IsSecurityCheckLockedOut = [] { return false; };
    TShotMain window(std::move(services));
    window.resize(1100, 700);
    window.show();

    // The vector takes ownership of the entry; account keeps a raw pointer for the tree node and
    // the row.
    auto entry = std::make_unique<TMailboxEntry>();
    entry->Email = QStringLiteral("anne.martin@corp.example");
    entry->DisplayName = QStringLiteral("Anne Martin");
    entry->ImapClient = std::make_unique<TMemoryImap>();
    TMailboxEntry *account = entry.get();
    window.State().FMailboxes.push_back(std::move(entry));
    // The node carries the account's address under kNodeEntryRole, which is how the window links
    // the tree item to its entry.
    auto *node = new QTreeWidgetItem(window.tvMailboxes, {QStringLiteral("Anne Martin")});
    node->setData(0, TfrmMain::kNodeEntryRole, QVariant::fromValue(quintptr(account)));
    {
        const QSignalBlocker quiet(window.tvMailboxes); // selected, not opened
        window.tvMailboxes->setCurrentItem(node);
    }
    // The folder state is set by hand, as no folder was opened through the tree.
    window.State().FCurrentFolderIsImap = true;
    window.State().FCurrentFolderId = QStringLiteral("INBOX");

    // Fields are chosen to match the headers FetchMessageMimeBytes returns.
    TMessageRow row;
    row.MsgId = QStringLiteral("42");
    row.Mailbox = account;
    row.FromName = QStringLiteral("Bruno Leclerc <bruno.leclerc@partenaire.example>");
    row.Subject = QStringLiteral("Revue trimestrielle du projet Atlas");
    row.Received = QStringLiteral("01/12/2026 - 10:02:11");
    row.ParentFolderId = QStringLiteral("INBOX");
    row.Unread = true;
    window.State().FCurrentPageRows.append(row);
    // Sorting brings the appended row into the list, which is why index 0 below is this row.
    window.ApplyMessageSort();
    // Selected without blocking signals, so the main window sees a selection before Open is
    // clicked.
    window.lvMessages->selectionModel()->select(window.lvMessages->Model()->index(0, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Lets queued selection handling run before the click.
    QTest::qWait(300);

    // The button captures the message view; the context item then reopens the same row on its
    // contacts section.
    window.btnOpen->click();
    const bool message = CaptureOpened(argv[1]);
    window.miViewContactsCtx->trigger();
    const bool contacts = CaptureOpened(argv[2]);
    // Exit 0 only when both pictures were written, 1 otherwise.
    return message && contacts ? 0 : 1;
}
