// The main window with the reading pane showing a Microsoft 365 meeting
// invitation (recipients row, category chips, meeting bar, attachment
// button, an inline image) saved as a PNG for a person to look at:
//   xvfb-run -a pane_screenshot OUT.png

#include "TestEnv.h"
#include "uAppSettings.h"
#include "uMain.h"
#include "uMessageView.h"
#include "uProfiles.h"
#include "uReadingPane.h"

#include <QSignalBlocker>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QSplitter>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <cstdio>

namespace {

// Returns the window as its TMainState base, so main can fill the account list, category colours
// and page rows directly, without any server or folder load.
class TShotMain : public TfrmMain
{
public:
    using TfrmMain::TfrmMain;
    TMainState &State() { return *this; }
};

// Builds a solid 120 by 40 PNG in memory and returns it as base64, the form of a Graph
// attachment's contentBytes, so the body's cid:logo@atlas image has real bytes to show.
QString LogoBase64()
{
    QImage image(120, 40, QImage::Format_RGB32);
    image.fill(QColor(0x1f, 0x6f, 0xb2));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace

int main(int argc, char *argv[])
{
    // Without an output path nothing can be written: exit code 2 for wrong usage, while 1 below is
    // kept for a failed write.
    if (argc < 2) {
        std::fprintf(stderr, "usage: pane_screenshot OUT.png\n");
        return 2;
    }
    RegisterMailScheme();
    QApplication app(argc, argv);
    // The data home, profile name and default settings are all set before the window is built, so
    // the window starts from them and not from earlier state.
    testenv::ScopedDataHome home;
    SetCurrentProfileName(QStringLiteral("Capture"));
    AppSettings::ResetToDefaults();

    // Only the pane factory and the lockout check are supplied; the check always answers false, so
    // no lockout applies during the capture.
    TMainServices services;
    services.CreateReadingPane = CreateProgramReadingPane;
    services.IsSecurityCheckLockedOut = [] { return false; };
    TShotMain window(std::move(services));
    window.resize(1280, 900);
    window.show();
    auto &pane = static_cast<TReadingPane &>(window.ReadingPane());

    // The window's mailbox list takes ownership of the entry; the raw pointer kept in account
    // stays valid while the window lives and is also stored as an integer in the tree node's entry
    // role.
    auto entry = std::make_unique<TMailboxEntry>();
    entry->Email = QStringLiteral("anne.martin@corp.example");
    entry->Aliases = {QStringLiteral("compta@corp.example")};
    entry->DisplayName = QStringLiteral("Anne Martin");
    TMailboxEntry *account = entry.get();
    window.State().FMailboxes.push_back(std::move(entry));
    auto *node = new QTreeWidgetItem(window.tvMailboxes, {QStringLiteral("Anne Martin")});
    node->setData(0, TfrmMain::kNodeEntryRole, QVariant::fromValue(quintptr(account)));
    // The blocker lives to the end of main, so the tree's signals stay blocked for the whole
    // capture, not just for setCurrentItem.
    const QSignalBlocker quiet(window.tvMailboxes); // selected, not opened
    window.tvMailboxes->setCurrentItem(node);
    // One colour for each of the three names in the row's Categories string, so every chip of the
    // row finds its colour.
    window.State().FCategoryColors.insert(QStringLiteral("Projet Atlas"), 0xFF2E7D32u);
    window.State().FCategoryColors.insert(QStringLiteral("Urgent"), 0xFFC62828u);
    window.State().FCategoryColors.insert(QStringLiteral("À classer"), 0xFFFFC000u);

    TMessageRow row;
    row.MsgId = QStringLiteral("AAMk1");
    row.FromName = QStringLiteral("Bruno Leclerc");
    row.Subject = QStringLiteral("Revue trimestrielle du projet Atlas");
    row.Received = QStringLiteral("01/07/2025 - 10:02:11");
    row.Categories = QStringLiteral("Projet Atlas; Urgent; À classer");
    row.HasAttachment = true;
    window.State().FCurrentPageRows.append(row);
    // Called after the append, so the list is built from FCurrentPageRows with the new row in it.
    window.ApplyMessageSort();

    // A Graph-shaped message: an HTML body whose cid:logo@atlas image matches the inline
    // attachment below, a remote image, and a bare URL that the LinkifyPlainUrls setting set below
    // can turn into a link.
    const TJson message = TJson::parse(QStringLiteral(R"({
        "subject": "Revue trimestrielle du projet Atlas",
        "importance": "high",
        "from": {"emailAddress": {"name": "Bruno Leclerc", "address": "bruno.leclerc@partenaire.example"}},
        "toRecipients": [{"emailAddress": {"address": "compta@corp.example"}},
                         {"emailAddress": {"address": "claire.dubois@corp.example"}}],
        "ccRecipients": [{"emailAddress": {"address": "direction@corp.example"}}],
        "receivedDateTime": "2025-07-01T08:02:11Z",
        "categories": ["Projet Atlas", "Urgent", "À classer"],
        "body": {"contentType": "html", "content": "<p><img src=\"cid:logo@atlas\"></p><p>Bonjour à tous,</p><p>Je vous propose de faire le point sur le projet <b>Atlas</b> jeudi à 14 h. L'ordre du jour est en pièce jointe ; le suivi est sur https://intranet.example/atlas.</p><p><img src=\"https://tracker.example/pixel.gif\" alt=\"\"></p><p>Bien cordialement,<br>Bruno</p>"}
    })").toStdString());
    // Two attachments: a regular PDF with no content bytes, which the attachment button lists, and
    // an inline PNG whose contentId matches the body's cid reference, its bytes from LogoBase64.
    const TJson attachments = TJson::parse((QStringLiteral(R"({"value":[
        {"id":"a1","name":"ordre-du-jour.pdf","contentType":"application/pdf","size":48211,"isInline":false},
        {"id":"a2","name":"logo.png","contentType":"image/png","isInline":true,"contentId":"logo@atlas","contentBytes":")")
                                            + LogoBase64() + QStringLiteral(R"("}]})")).toStdString());
    AppSettings::LinkifyPlainUrls = true;
    // Shown through the Graph path with "evt-1" as the meeting's event id; the size label is then
    // set by hand, since no server supplies a size here.
    pane.ShowGraphPreview(message, &attachments, QStringLiteral("evt-1"), account);
    pane.lblPrevSize->setText(QStringLiteral("61,3 Ko"));
    // Room for the message, as a user drags the splitter.
    window.Splitter2->setSizes({160, 700});
    // On timeout it only warns and still grabs the window, so a picture is saved even if the page
    // never finished.
    if (!QTest::qWaitFor([&] { return pane.WVBrowser3->PageLoaded(); }, 30000))
        std::fprintf(stderr, "page not loaded\n");
    // Extra time after the load so the page's later work, such as images and layout, is done
    // before the grab.
    QTest::qWait(1500);
    const QString out = QString::fromLocal8Bit(argv[1]);
    if (!window.grab().save(out)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::fprintf(stderr, "saved %s\n", argv[1]);
    // The attachment button's menu, beside it.
    pane.btnPreviewAttachClick();
    QTest::qWait(300);
    // OUT.png becomes OUT-menu.png by cutting at the last dot; with no dot lastIndexOf gives -1,
    // left(-1) keeps the whole string, and OUT becomes OUT-menu.png.
    const QString menuOut = out.left(out.lastIndexOf(QLatin1Char('.'))) + QStringLiteral("-menu.png");
    // The menu picture is optional: with no menu made or a failed save nothing is printed, and
    // main still returns 0.
    if (pane.pmPreviewAttachments && pane.pmPreviewAttachments->grab().save(menuOut))
        std::fprintf(stderr, "saved %s\n", qPrintable(menuOut));
    return 0;
}
