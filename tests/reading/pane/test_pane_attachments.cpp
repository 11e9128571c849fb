// The reading pane's attachments and categories on a message from Dovecot,
// with a real clamd that knows the EICAR test file: opening asks and writes
// nothing on No, a private marked file handed to the opener on Yes; saving
// all never replaces a file and counts what it wrote; the clipboard leaves
// out only the refused file; the image items of the browser's menu; a
// category change sets one keyword on the message's own folder.

#include "ClamdServer.h"
#include "DovecotServer.h"
#include "PaneFixture.h"
#include "TestPki.h"
#include "uAttachmentSafety.h"
#include "uCleanup.h"
#include "uImapClient.h"
#include "uJsonUtils.h"
#include "uListCacheLogic.h"
#include "uMessageBox.h"
#include "uPaneAttachments.h"

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <sys/xattr.h>

using namespace panetest;

namespace {

// The IMAP user whose mailbox Reset empties before each test and Seed fills.
const QString kUser = QStringLiteral("alice");

// A 4x4 blue PNG, used as the inline picture and compared byte for byte with the file the opener
// receives.
QByteArray Png()
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// One part of boundary b1 with a base64 body; AExtra goes in as extra header lines and must end
// with CRLF itself, as the Content-ID line below does.
QByteArray Part(const QByteArray &AType, const QByteArray &ADisposition, const QByteArray &AData,
                const QByteArray &AExtra = {})
{
    return "--b1\r\nContent-Type: " + AType + "\r\nContent-Disposition: " + ADisposition + "\r\n" + AExtra
           + "Content-Transfer-Encoding: base64\r\n\r\n" + AData.toBase64() + "\r\n";
}

// Five attachments (the EICAR file, a text, two files named alike) and an inline picture.
QByteArray MessageWithAttachments()
{
    // Parts in order: an HTML body showing cid:logo@x, eicar.com, notes.txt, two rapport.pdf parts
    // told apart only by content, then the inline PNG with that Content-ID.
    return "From: Bob <bob@example.org>\r\nTo: alice@example.org\r\nSubject: Pieces\r\n"
           "Date: Tue, 1 Jul 2025 10:00:00 +0200\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
           "--b1\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>Voir <img src=\"cid:logo@x\"></p>\r\n"
           + Part("application/octet-stream; name=\"eicar.com\"", "attachment; filename=\"eicar.com\"",
                  ClamdServer::EicarTestFile())
           + Part("text/plain; name=\"notes.txt\"", "attachment; filename=\"notes.txt\"", "des notes")
           + Part("application/pdf; name=\"rapport.pdf\"", "attachment; filename=\"rapport.pdf\"", "%PDF-1 premier")
           + Part("application/pdf; name=\"rapport.pdf\"", "attachment; filename=\"rapport.pdf\"", "%PDF-1 second")
           + Part("image/png", "inline", Png(), "Content-ID: <logo@x>\r\n") + "--b1--\r\n";
}

// A missing or unreadable file gives the text "<missing>", so it can never equal the expected
// bytes, even empty ones.
QByteArray ReadAll(const QString &APath)
{
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Reads the user.xdg.origin.url extended attribute, at most 256 bytes; a missing attribute, an
// error or an empty value all give an empty string, so isEmpty means the file carries no origin
// mark.
QString OriginMark(const QString &APath)
{
    char value[256] = {};
    const ssize_t n = ::getxattr(APath.toLocal8Bit().constData(), "user.xdg.origin.url", value, sizeof(value));
    return n > 0 ? QString::fromLatin1(value, int(n)) : QString();
}

// The desktop's opener of files, replaced by a recorder.
class TFileOpener : public QObject
{
    Q_OBJECT
public:
    // While the recorder exists, file URLs that QDesktopServices opens reach Open instead of the
    // desktop; the destructor removes the handler.
    TFileOpener() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
    ~TFileOpener() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> Opened;
public Q_SLOTS:
    void Open(const QUrl &AUrl) { Opened.append(AUrl); }
};

class PaneAttachmentsTest : public PaneTest
{
protected:
    // Trust, Dovecot and clamd start once for the whole suite; clamd is given eicar.com with the
    // EICAR test file as the sample it detects.
    static void SetUpTestSuite()
    {
        FTrust = new TestPki::ScopedTrust();
        FImap = new DovecotServer();
        FClamd = new ClamdServer({{{QStringLiteral("eicar.com"), ClamdServer::EicarTestFile()}}});
    }
    static void TearDownTestSuite()
    {
        // Deleted in the reverse order of creation, the servers before the trust they were started
        // under.
        delete FClamd;
        delete FImap;
        delete FTrust;
    }
    void SetUp() override
    {
        // Each test empties the user's mailbox and points scanning at clamd's socket; TearDown
        // unloads the scanner after the pane test's own teardown.
        PaneTest::SetUp();
        FImap->Reset(kUser);
        LoadAmsi(FClamd->SocketPath());
    }
    void TearDown() override
    {
        // Cleared before PaneTest::TearDown, so files a test copied are not left on the clipboard
        // for the next test.
        QGuiApplication::clipboard()->clear();
        PaneTest::TearDown();
        UnloadAmsi();
    }

    // An implicit-TLS account on Dovecot with INBOX as the current folder, marked as an IMAP
    // folder.
    TMailboxEntry &ImapAccount()
    {
        TMailboxEntry &entry = AddTlsImapAccount(QStringLiteral("alice@example.org"), FImap->Host(), FImap->ImapsPort(),
                                                 kUser, QStringLiteral("secret"));
        State().FCurrentFolderIsImap = true;
        State().FCurrentFolderId = QStringLiteral("INBOX");
        return entry;
    }
    QString SeedRow(const QByteArray &AEml, const QString &AFolder = QStringLiteral("INBOX"),
                    const QString &ACategories = QString())
    {
        // Seeded with \Seen; the row's MsgId is the UID as decimal text and ParentFolderId the
        // folder, both needed to find the message again on the server.
        const quint32 uid = FImap->Seed(kUser, AFolder, AEml, {QStringLiteral("\\Seen")});
        TMessageRow row;
        row.MsgId = QString::number(uid);
        row.FromName = QStringLiteral("Bob <bob@example.org>");
        row.Subject = QStringLiteral("Pieces");
        row.ParentFolderId = AFolder;
        row.Categories = ACategories;
        return AddRow(row);
    }
    void Show(const QString &AMsgId)
    {
        SelectRow(AMsgId);
        ASSERT_TRUE(WaitForPage()) << LogLines().join(QLatin1Char('\n')).toStdString();
    }
    // ANth counts matches from 0: Attachment("rapport.pdf", 1) is the second rapport.pdf, the one
    // holding "%PDF-1 second"; fewer matches give null.
    TAttachmentInfo *Attachment(const QString &AName, int ANth = 0)
    {
        for (TAttachmentInfo &a : Pane().FPreviewAttachments)
            if (a.Name == AName && ANth-- == 0)
                return &a;
        return nullptr;
    }
    // Only the questions asked since index AFrom, so a check sees the dialogs of one action and
    // not those of earlier steps.
    QStringList DialogTexts(qsizetype AFrom) const
    {
        QStringList texts;
        for (size_t i = size_t(AFrom); i < Dialogs.Asked().size(); ++i)
            texts << Dialogs.Asked()[i].Text;
        return texts;
    }

    static TestPki::ScopedTrust *FTrust;
    static DovecotServer *FImap;
    static ClamdServer *FClamd;
    TFileOpener Opener;
};

TestPki::ScopedTrust *PaneAttachmentsTest::FTrust = nullptr;
DovecotServer *PaneAttachmentsTest::FImap = nullptr;
ClamdServer *PaneAttachmentsTest::FClamd = nullptr;

TEST_F(PaneAttachmentsTest, ButtonAndMenuListTheAttachmentsButNotTheInlinePicture)
{
    CreatePane();
    ImapAccount();
    Show(SeedRow(MessageWithAttachments()));
    // Four attachments are listed; the PNG the HTML shows through cid:logo@x is kept inline, not
    // listed.
    ASSERT_EQ(Pane().FPreviewAttachments.size(), 4);
    EXPECT_EQ(Pane().FPreviewInlineAttachments.size(), 1);
    EXPECT_TRUE(Pane().btnPreviewAttach->isVisible());
    EXPECT_EQ(Pane().btnPreviewAttach->text(), QStringLiteral("4 pièces\njointes"));
    Pane().btnPreviewAttachClick();
    ASSERT_NE(Pane().pmPreviewAttachments, nullptr);
    QStringList items;
    for (QAction *a : Pane().pmPreviewAttachments->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    // Two bulk actions, a separator, then each attachment with its size, each of these small files
    // shown as 1 Ko.
    EXPECT_EQ(items, QStringList({"Télécharger toutes les pièces jointes", "Copier toutes les pièces jointes (presse-papiers)",
                                  "-", "eicar.com (1 Ko)", "notes.txt (1 Ko)", "rapport.pdf (1 Ko)", "rapport.pdf (1 Ko)"}));
    // The popup is hidden so it does not stay open after the test.
    Pane().pmPreviewAttachments->hide();
}

TEST_F(PaneAttachmentsTest, OpeningAsksFirstAndHandsAPrivateMarkedFileToTheOpener)
{
    CreatePane();
    ImapAccount();
    Show(SeedRow(MessageWithAttachments()));
    const QString temp = EnsureProfileTempDir();

    // Dangerous type accepted, detection declined: nothing written, nothing opened.
    Dialogs.AnswerResult(mrYes);
    Dialogs.AnswerResult(mrNo);
    const qsizetype asked = qsizetype(Dialogs.Asked().size());
    Pane().OpenPreviewAttachment(Attachment(QStringLiteral("eicar.com")));
    const QStringList questions = DialogTexts(asked);
    ASSERT_EQ(questions.size(), 2);
    EXPECT_TRUE(questions[0].startsWith(QStringLiteral("Ce type de pièce jointe (.com) est dangereux")));
    EXPECT_TRUE(questions[1].contains(QStringLiteral("POTENTIELLEMENT DANGEREUSE")));
    EXPECT_FALSE(QFile::exists(QDir(temp).filePath(QStringLiteral("eicar.com"))));
    EXPECT_TRUE(Opener.Opened.isEmpty());

    // Both accepted: the file, for its owner only, marked, registered, opened.
    Dialogs.AnswerResult(mrYes);
    Dialogs.AnswerResult(mrYes);
    Pane().OpenPreviewAttachment(Attachment(QStringLiteral("eicar.com")));
    const QString path = QDir(temp).filePath(QStringLiteral("eicar.com"));
    ASSERT_EQ(Opener.Opened, QList<QUrl>({QUrl::fromLocalFile(path)}));
    EXPECT_EQ(ReadAll(path), ClamdServer::EicarTestFile());
    const QFileDevice::Permissions perms = QFile::permissions(path);
    // The file must have no owner execute bit and no group or other read or write bit.
    EXPECT_FALSE(perms & (QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther
                          | QFileDevice::WriteGroup | QFileDevice::WriteOther));
    EXPECT_FALSE(OriginMark(path).isEmpty());
    // Opening also lists the file in the temp folder's manifest, alongside the origin mark.
    EXPECT_TRUE(LoadTempManifest(temp).contains(QStringLiteral("eicar.com")));

    // From the menu: the open-or-save question, then a clean text opens without more.
    Dialogs.AnswerResult(mrYes); // "Ouvrir"
    const qsizetype before = qsizetype(Dialogs.Asked().size());
    // Index 1 is notes.txt, in the order of FPreviewAttachments where eicar.com is 0.
    Pane().PreviewAttachmentMenuClick(1);
    EXPECT_EQ(DialogTexts(before), QStringList({QStringLiteral("Ouvrir ou sauvegarder \"notes.txt\" ?")}));
    EXPECT_EQ(Dialogs.Asked().back().Extra, QStringList({"Ouvrir", "Sauvegarder", "Annuler"}));
    // A clean text brings no scan question: after the single "Ouvrir" answer the opener gets the
    // file.
    ASSERT_EQ(Opener.Opened.size(), 2);
    EXPECT_EQ(ReadAll(Opener.Opened[1].toLocalFile()), QByteArray("des notes"));
}

TEST_F(PaneAttachmentsTest, SaveAllReplacesNothingAndCountsWhatItWrote)
{
    CreatePane();
    ImapAccount();
    Show(SeedRow(MessageWithAttachments()));
    QTemporaryDir out;
    // An existing file whose name differs from the attachments' rapport.pdf only by letter case.
    QFile old(QDir(out.path()).filePath(QStringLiteral("Rapport.PDF")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("ancien");
    old.close();

    // Answers used in order: the chosen folder, then No to the detection question about eicar.com.
    Dialogs.AnswerPath(out.path());
    Dialogs.AnswerResult(mrNo); // the detection question of eicar.com
    Pane().SaveAllPreviewAttachments();
    QDir dir(out.path());
    // eicar.com is refused and skipped, notes.txt is written, and the two rapport.pdf become
    // "rapport (2).pdf" and "rapport (3).pdf" beside Rapport.PDF, which keeps its old bytes; 3
    // written and 1 ignored, as the log line says.
    EXPECT_EQ(dir.entryList(QDir::Files, QDir::Name),
              QStringList({"Rapport.PDF", "notes.txt", "rapport (2).pdf", "rapport (3).pdf"}));
    EXPECT_EQ(ReadAll(dir.filePath(QStringLiteral("Rapport.PDF"))), QByteArray("ancien"));
    EXPECT_EQ(ReadAll(dir.filePath(QStringLiteral("rapport (2).pdf"))), QByteArray("%PDF-1 premier"));
    EXPECT_EQ(ReadAll(dir.filePath(QStringLiteral("rapport (3).pdf"))), QByteArray("%PDF-1 second"));
    EXPECT_FALSE(OriginMark(dir.filePath(QStringLiteral("notes.txt"))).isEmpty());
    EXPECT_EQ(LogCount(QStringLiteral("Piece jointe ignoree - enregistrement refuse (eicar.com).")), 1);
    EXPECT_EQ(LogCount(QStringLiteral("3 piece(s) jointe(s) enregistree(s) dans %1 (1 ignoree(s), contenu "
                                      "indisponible - voir le journal ci-dessus).")
                           .arg(out.path())),
              1);

    // Cancelled folder choice: nothing more.
    Dialogs.AnswerPath(QString());
    // An empty path counts as a cancelled folder choice: the folder still holds only the four
    // files of the first save.
    Pane().SaveAllPreviewAttachments();
    EXPECT_EQ(dir.entryList(QDir::Files).size(), 4);
}

TEST_F(PaneAttachmentsTest, SaveAsAsksTheScannerThenTheFileAndMarksIt)
{
    CreatePane();
    ImapAccount();
    Show(SeedRow(MessageWithAttachments()));
    QTemporaryDir out;
    const QString path = QDir(out.path()).filePath(QStringLiteral("copie.pdf"));
    Dialogs.AnswerPath(path);
    // The second rapport.pdf; the save dialog must offer its plain name "rapport.pdf" as the
    // suggestion.
    Pane().SavePreviewAttachmentAs(Attachment(QStringLiteral("rapport.pdf"), 1));
    ASSERT_EQ(Dialogs.Asked().back().Kind, QStringLiteral("save"));
    EXPECT_EQ(Dialogs.Asked().back().Extra, QStringList({QStringLiteral("rapport.pdf")}));
    EXPECT_EQ(ReadAll(path), QByteArray("%PDF-1 second"));
    EXPECT_FALSE(OriginMark(path).isEmpty());
    EXPECT_EQ(LogCount(QStringLiteral("Piece jointe enregistree : ") + path), 1);

    // Detected and declined: no save dialog at all.
    const size_t asked = Dialogs.Asked().size();
    // No to the detection question: the only new dialog is a message, so the save dialog never
    // opens.
    Dialogs.AnswerResult(mrNo);
    Pane().SavePreviewAttachmentAs(Attachment(QStringLiteral("eicar.com")));
    ASSERT_EQ(Dialogs.Asked().size(), asked + 1);
    EXPECT_EQ(Dialogs.Asked().back().Kind, QStringLiteral("message"));
}

TEST_F(PaneAttachmentsTest, TheClipboardLeavesOutOnlyTheRefusedFile)
{
    CreatePane();
    ImapAccount();
    Show(SeedRow(MessageWithAttachments()));
    // All four files are copied, eicar.com included; its refusal is asked only when the clipboard
    // data is read.
    Pane().CopyPreviewAttachmentsToClipboard();
    EXPECT_EQ(LogCount(QStringLiteral("4 pièce(s) jointe(s) copiée(s) dans le presse-papiers.")), 1);
    // Another message on show before the paste: the copies still hold their bytes.
    Window->lvMessages->clearSelection();
    Dialogs.AnswerResult(mrNo); // eicar.com, at the paste
    // Reading the clipboard's URLs is the paste; the No queued above answers the question about
    // eicar.com.
    const QList<QUrl> urls = QGuiApplication::clipboard()->mimeData()->urls();
    QStringList names;
    for (const QUrl &u : urls)
        names << u.fileName();
    // The second rapport.pdf is copied as "rapport (2).pdf" and holds the second part's bytes, so
    // each copy keeps its own content.
    EXPECT_EQ(names, QStringList({"notes.txt", "rapport.pdf", "rapport (2).pdf"}));
    EXPECT_EQ(ReadAll(urls[2].toLocalFile()), QByteArray("%PDF-1 second"));
    EXPECT_EQ(LogCount(QStringLiteral("contenu de \"eicar.com\" indisponible (refusé par l'utilisateur).")), 1);
}

TEST_F(PaneAttachmentsTest, OnlyTheMessagesOwnPicturesGetTheImageItems)
{
    CreatePane();
    ImapAccount();
    Show(SeedRow(MessageWithAttachments()));
    ASSERT_EQ(Pane().FPreviewInlineAttachments.size(), 1);
    // The address the view serves the inline picture under: its file prefix plus the
    // percent-encoded served name.
    const QString served = View().FilePrefix() + QString::fromLatin1(QUrl::toPercentEncoding(
                                                     ServedInlineImageName(Pane().FPreviewInlineAttachments[0])));
    const struct
    {
        QString Url;
        bool Items;
    } cases[] = {
        {served, true},
        {served.toUpper().replace(QStringLiteral("TOLV-MAIL"), QStringLiteral("tolv-mail")), true},
        {QStringLiteral("https://example.org/logo.png"), false},
        {View().FilePrefix() + QStringLiteral("autre.png"), false},
    };
    for (const auto &c : cases) {
        QMenu menu;
        QAction *own = menu.addAction(QStringLiteral("Copier l'image"));
        // The pane's own pictures get Open and Save as inserted before the existing Copy item; any
        // other URL leaves the menu as it was.
        Pane().AddPreviewImageMenuItems(menu, QUrl(c.Url));
        QStringList texts;
        for (QAction *a : menu.actions())
            texts << a->text();
        EXPECT_EQ(texts, c.Items ? QStringList({"Ouvrir l'image", "Enregistrer l'image sous...", "Copier l'image"})
                                 : QStringList({"Copier l'image"}))
            << c.Url.toStdString();
        // Open is triggered on the first matching case only, and the opened file must hold exactly
        // the PNG bytes.
        if (c.Items && Opener.Opened.isEmpty()) {
            menu.actions()[0]->trigger();
            ASSERT_EQ(Opener.Opened.size(), 1);
            EXPECT_EQ(ReadAll(Opener.Opened[0].toLocalFile()), Png());
        }
        Q_UNUSED(own);
    }
}

// A part the page does not show is listed, and the message's line in the
// list, whose mark the server's structure gave, then says the same as the pane.
TEST_F(PaneAttachmentsTest, APartThePageDoesNotShowIsListedAndTheLineAgrees)
{
    // A two-part multipart message of subtype AType: the body part ABody, then the part AOther.
    const auto message = [](const QByteArray &AType, const QByteArray &ABody, const QByteArray &AOther) {
        return "From: Bob <bob@example.org>\r\nTo: alice@example.org\r\nSubject: Parties\r\n"
               "Date: Tue, 1 Jul 2025 10:00:00 +0200\r\nMIME-Version: 1.0\r\n"
               "Content-Type: multipart/" + AType + "; boundary=\"b1\"\r\n\r\n--b1\r\n" + ABody + "\r\n--b1\r\n"
               + AOther + "\r\n--b1--\r\n";
    };
    const QByteArray plain = "Content-Type: text/plain; charset=utf-8\r\n\r\nLe graphique est joint.";
    const QByteArray html = "Content-Type: text/html; charset=utf-8\r\n\r\n<p>Logo <img src=\"cid:logo@x\"></p>";
    const QByteArray svg = "Content-Type: image/svg+xml\r\nContent-Disposition: inline; filename=\"graphique.svg\"\r\n\r\n"
                           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>";
    const QByteArray png = "Content-Type: image/png; name=\"logo.png\"\r\nContent-ID: <logo@x>\r\n"
                           "Content-Disposition: inline\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Png().toBase64();
    const struct
    {
        const char *Name;
        QByteArray Eml;
        // Taken from ImapHeaderToRow on the header the server returns, before the pane has shown
        // the message.
        bool ServerMark; // what the list learns from the server's structure
        QStringList Listed;
        int Inline;
    } cases[] = {
        {"an inline SVG beside a text body", message("mixed", plain, svg), true, {"graphique.svg"}, 0},
        {"a picture beside a text body", message("related", plain, png), false, {"logo.png"}, 0},
        {"a picture the HTML shows", message("related", html, png), false, {}, 1},
        {"a picture the HTML shows, in a mixed message", message("mixed", html, png), true, {}, 1},
    };
    CreatePane();
    TMailboxEntry &entry = ImapAccount();
    // A separate session fetches each header the way the list would, beside the pane's own
    // session.
    TImapClient probe(FImap->Host(), FImap->ImapsPort(), true, false, kUser, QStringLiteral("secret"));
    probe.Connect();
    probe.SelectFolder(QStringLiteral("INBOX"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const quint32 uid = FImap->Seed(kUser, QStringLiteral("INBOX"), c.Eml, {QStringLiteral("\\Seen")});
        // A NOOP first, so the probe session sees the message seeded after it selected INBOX.
        probe.Noop();
        const QList<TImapMessageHeader> headers = probe.FetchMessagesByUidSet(QString::number(uid), false);
        ASSERT_EQ(headers.size(), 1);
        const QString id = AddRow(ImapHeaderToRow(&entry, QStringLiteral("INBOX"), QString(), headers[0]));
        EXPECT_EQ(Window->lvMessages->Model()->RowAt(LineOf(id)).HasAttachment, c.ServerMark);
        Show(id);

        QStringList listed;
        for (const TAttachmentInfo &a : Pane().FPreviewAttachments)
            listed << a.Name;
        EXPECT_EQ(listed, c.Listed);
        EXPECT_EQ(Pane().FPreviewInlineAttachments.size(), c.Inline);
        EXPECT_EQ(Pane().btnPreviewAttach->isVisible(), !c.Listed.isEmpty());
        if (!c.Listed.isEmpty()) {
            EXPECT_EQ(Pane().btnPreviewAttach->text(), AttachButtonCaption(c.Listed.size()));
        }
        // The line, the page's row and the remembered first page agree with the pane.
        EXPECT_EQ(Window->lvMessages->Model()->RowAt(LineOf(id)).HasAttachment, !c.Listed.isEmpty());
        const auto markOf = [&id](const TMessageRows &ARows) {
            for (const TMessageRow &row : ARows)
                if (row.MsgId == id)
                    return QString::fromUtf8(row.HasAttachment ? "marquée" : "sans marque");
            return QStringLiteral("absente");
        };
        const QString expected = c.Listed.isEmpty() ? QStringLiteral("sans marque") : QStringLiteral("marquée");
        EXPECT_EQ(markOf(State().FCurrentPageRows), expected);
        // Exactly one page is cached, and its copy of the row must carry the same mark.
        ASSERT_EQ(State().FListCache.size(), 1);
        EXPECT_EQ(markOf(State().FListCache.begin()->Rows), expected);
    }
    // TOLV_SCREENSHOT_DIR=folder keeps a picture of the pane on the first
    // message (run under Xvfb to see it).
    const QString dir = qEnvironmentVariable("TOLV_SCREENSHOT_DIR");
    // Pictures are taken only when the variable names a folder, after the four cases.
    if (!dir.isEmpty()) {
        Window->resize(1280, 820);
        Window->show();
        Show(State().FCurrentPageRows.first().MsgId);
        Settle(1500);
        EXPECT_TRUE(Window->grab().save(QDir(dir).filePath(QStringLiteral("pane_svg_listed.png"))));
        Pane().btnPreviewAttachClick();
        ASSERT_NE(Pane().pmPreviewAttachments, nullptr);
        EXPECT_TRUE(Pane().pmPreviewAttachments->grab().save(QDir(dir).filePath(QStringLiteral("pane_svg_menu.png"))));
        Pane().pmPreviewAttachments->hide();
    }
}

TEST_F(PaneAttachmentsTest, CategoryChangeSetsOneKeywordOnTheMessagesOwnFolder)
{
    CreatePane();
    TMailboxEntry &entry = ImapAccount();
    // Colours for two categories; the combo then offers only those not already on the message.
    State().FCategoryColors.insert(QStringLiteral("Projet"), 0xFF2060C0u);
    State().FCategoryColors.insert(QStringLiteral("Urgent"), 0xFFFFE060u);
    // Two folders differing only by letter case, each with UID 1.
    const QByteArray eml = "From: bob@example.org\r\nSubject: Cat\r\n\r\n";
    // Two folders named alike but for case, each holding its first message, so both have UID 1, as
    // checked below.
    const quint32 upper = FImap->Seed(kUser, QStringLiteral("Projets"), eml + "mauvais dossier\r\n", {QStringLiteral("\\Seen")});
    const QString uid = SeedRow(eml + "bon dossier\r\n", QStringLiteral("projets"), QStringLiteral("Urgent"));
    ASSERT_EQ(QString::number(upper), uid);
    // The session has the other folder selected.
    entry.ImapClient->Connect();
    entry.ImapClient->SelectFolder(QStringLiteral("Projets"));
    Show(uid);
    EXPECT_TRUE(PageText().contains(QStringLiteral("bon dossier"))) << PageText().toStdString();
    // The placeholder item plus Projet; Urgent is already on the message and not offered.
    EXPECT_EQ(Pane().cboAddCategory->count(), 2); // "+ Ajouter..." and "Projet"
    EXPECT_EQ(Pane().cboAddCategory->itemText(1), QStringLiteral("Projet"));

    Pane().cboAddCategoryChange(1);
    // The new category is appended after the existing one with "; " between them, and the page row
    // and list line follow.
    EXPECT_EQ(Pane().FPreviewCategories, QStringLiteral("Urgent; Projet"));
    EXPECT_EQ(State().FCurrentPageRows[0].Categories, QStringLiteral("Urgent; Projet"));
    EXPECT_EQ(Window->lvMessages->Model()->RowAt(LineOf(uid)).Categories, QStringLiteral("Urgent; Projet"));
    // Already there in other letters: nothing at all.
    Pane().AddPreviewCategory(QStringLiteral("projet"));
    EXPECT_EQ(Pane().FPreviewCategories, QStringLiteral("Urgent; Projet"));

    // On the server, only the message of "projets" carries the keyword.
    TImapClient probe(FImap->Host(), FImap->ImapsPort(), true, false, kUser, QStringLiteral("secret"));
    probe.Connect();
    const auto keywords = [&probe, &uid](const QString &AFolder) {
        probe.SelectFolder(AFolder);
        const QList<TImapMessageHeader> headers = probe.FetchMessagesByUidSet(uid, false);
        return headers.isEmpty() ? QStringLiteral("<none>") : headers[0].Categories;
    };
    EXPECT_TRUE(keywords(QStringLiteral("projets")).contains(QStringLiteral("Projet")));
    EXPECT_FALSE(keywords(QStringLiteral("Projets")).contains(QStringLiteral("Projet")));

    // The chip's cross removes it, the others stay in their order.
    const QList<QPushButton *> crosses = Pane().pnlPrevCategories->findChildren<QPushButton *>(QStringLiteral("chipDelete"));
    ASSERT_EQ(crosses.size(), 2);
    EXPECT_EQ(crosses[1]->toolTip(), QStringLiteral("Projet"));
    crosses[1]->click();
    EXPECT_EQ(Pane().FPreviewCategories, QStringLiteral("Urgent"));
    EXPECT_FALSE(keywords(QStringLiteral("projets")).contains(QStringLiteral("Projet")));

    // Refused while a move holds the session.
    entry.ImapOpBusy = true;
    Pane().AddPreviewCategory(QStringLiteral("Projet"));
    entry.ImapOpBusy = false;
    EXPECT_EQ(Pane().FPreviewCategories, QStringLiteral("Urgent"));
    EXPECT_EQ(LogCount(QStringLiteral("Compte IMAP occupé par une autre opération en cours")), 1);
}

} // namespace

#include "test_pane_attachments.moc"
