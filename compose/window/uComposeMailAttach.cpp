// The compose window's attachments: files chosen or dropped on the
// attachment panel, the tiles (open with a double click, remove with " x "),
// and the attachments a window opens with.

#include "uAppInfo.h"
#include "uAttachmentSafety.h"
#include "uBackgroundTasks.h"
#include "uCleanup.h"
#include "uComposeMail.h"
#include "uJsonUtils.h"
#include "uMessageBox.h"
#include "uPaneAttachments.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QScrollArea>
#include <QStyle>
#include <QUrl>

namespace {

// A tile's parts all open the attachment on a double click.
class TAttachTile : public QLabel
{
public:
    TAttachTile(const QString &AText, QWidget *AParent, std::function<void()> AOpen)
        : QLabel(AText, AParent), FOpen(std::move(AOpen))
    {
    }

protected:
    void mouseDoubleClickEvent(QMouseEvent *) override
    {
        if (FOpen)
            FOpen();
    }

private:
    std::function<void()> FOpen;
};

// The " x " of a tile.
class TRemoveLabel : public QLabel
{
public:
    TRemoveLabel(QWidget *AParent, std::function<void()> AClick) : QLabel(QStringLiteral(" x "), AParent), FClick(std::move(AClick))
    {
    }

protected:
    void mouseReleaseEvent(QMouseEvent *) override
    {
        if (FClick)
            QMetaObject::invokeMethod(this, FClick, Qt::QueuedConnection); // the tile goes with the list
    }

private:
    std::function<void()> FClick;
};

} // namespace

// Each chosen file is attached in turn, and a failing file shows its own message without stopping
// the rest; a cancelled dialog returns no names and attaches nothing.
void TfrmCompose::btnAttachClick()
{
    const QStringList files = QFileDialog::getOpenFileNames(this, QStringLiteral("Joindre un fichier"), QString(),
                                                            QStringLiteral("Tous les fichiers (*)"));
    for (const QString &file : files)
        AttachFile(file);
}

// The whole file is read into memory, and both a failed open and a failed read end here with the
// file's error string, so a partly read file is never attached.
void TfrmCompose::AttachFile(const QString &APath)
{
    QFile file(APath);
    QByteArray data;
    if (!file.open(QIODevice::ReadOnly)) {
        ShowInfoMessage(QStringLiteral("Erreur lors de la jonction du fichier : ") + file.errorString());
        return;
    }
    data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        ShowInfoMessage(QStringLiteral("Erreur lors de la jonction du fichier : ") + file.errorString());
        return;
    }
    const QString name = QFileInfo(APath).fileName();
    AddAttachmentBytes(name, ContentTypeForFileName(name), data);
}

void TfrmCompose::AddAttachmentBytes(const QString &AName, const QString &AContentType, const QByteArray &AData)
{
    // Microsoft 365 windows hand the bytes to AddGraphAttachment and do not add them to
    // FAttachments here.
    if (FKind == TComposeKind::Graph) {
        AddGraphAttachment(AName, AContentType, AData);
        return;
    }
    // The type is derived from the name again when the message is built.
    TComposeAttachment a;
    a.DisplayName = AName;
    a.SizeBytes = AData.size();
    a.RawBytes = AData;
    FAttachments.append(a);
    RebuildAttachmentList();
}

void TfrmCompose::RemoveAttachment(int AIndex)
{
    if (AIndex < 0 || AIndex >= FAttachments.size())
        return;
    // When RemoveAttachmentFromServer returns false, the entry, its local copy and its tile all
    // stay as they were.
    if (!RemoveAttachmentFromServer(FAttachments[AIndex]))
        return;
    // The copy kept beside the local draft file is deleted while its path is still known, before
    // the entry is dropped.
    if (!FAttachments[AIndex].LocalCopyPath.isEmpty())
        QFile::remove(FAttachments[AIndex].LocalCopyPath);
    FAttachments.removeAt(AIndex);
    // The tiles capture their index, so after a removal every later tile would point one place too
    // far; the rebuild gives each tile its new index.
    RebuildAttachmentList();
}

void TfrmCompose::RebuildAttachmentList()
{
    // The caption shows only while there are no attachments, and the scroll area only while there
    // are some.
    lblAttachListCaption->setVisible(FAttachments.isEmpty());
    sbAttachments->setVisible(!FAttachments.isEmpty());
    // The old host is deleted later rather than at once, which also removes every tile, icon and "
    // x " it holds.
    QWidget *old = sbAttachments->takeWidget();
    if (old)
        old->deleteLater();
    auto *host = new QWidget;
    // The layout width is at least 150 pixels, even when the viewport is narrower or not yet
    // sized.
    const int width = qMax(150, sbAttachments->viewport()->width());
    const QFontMetrics fm(sbAttachments->font());
    int x = 0, y = 2;
    for (int i = 0; i < FAttachments.size(); ++i) {
        const TComposeAttachment &a = FAttachments[i];
        const QString text = QStringLiteral("%1  (%2)").arg(a.DisplayName, FormatAttachmentSize(a.SizeBytes));
        // The extra 46 pixels make room for the icon and margin before the text (24) and for the "
        // x " near the right edge. For example, text 200 pixels wide gives a tile of 246, with the
        // label 204 wide at 24 and the " x " at 228.
        const int cw = fm.horizontalAdvance(text) + 46;
        // A tile that would pass the width starts a new row 32 pixels lower (a 26-pixel tile plus
        // a 6-pixel gap). The first tile of a row always stays, even when it is wider than the
        // width. For example, with a width of 300 and tiles of 246, the second tile would start at
        // 252; 252 + 246 > 300, so it moves to x 0, y 34.
        if (x > 0 && x + cw > width) {
            x = 0;
            y += 32;
        }
        auto *tile = new TAttachTile(QString(), host, [this, i] { OpenComposeAttachment(i); });
        tile->setObjectName(QStringLiteral("attachTile%1").arg(i));
        tile->setGeometry(x, y, cw, 26);
        tile->setAutoFillBackground(true);
        tile->setStyleSheet(QStringLiteral("background-color: rgb(230, 239, 244);"));
        tile->setCursor(Qt::PointingHandCursor);
        auto *icon = new QLabel(tile);
        icon->setPixmap(style()->standardIcon(QStyle::SP_FileIcon).pixmap(16, 16));
        icon->setGeometry(4, 5, 16, 16);
        // Mouse events pass through the icon and the text, so a double click on them reaches the
        // tile and opens the attachment.
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *label = new QLabel(text, tile);
        label->setGeometry(24, 0, cw - 42, 26);
        label->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
        label->setToolTip(a.DisplayName);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *remove = new TRemoveLabel(tile, [this, i] { RemoveAttachment(i); });
        remove->setObjectName(QStringLiteral("attachRemove%1").arg(i));
        QFont bold = remove->font();
        bold.setBold(true);
        remove->setFont(bold);
        remove->setGeometry(cw - 18, 0, 16, 26);
        remove->setToolTip(QStringLiteral("Retirer ") + a.DisplayName);
        x += cw + 6;
    }
    // The height covers the last row: its top y plus the 26-pixel tile and a 2-pixel margin.
    host->setMinimumSize(width, y + 28);
    sbAttachments->setWidget(host);
}

void TfrmCompose::OpenComposeAttachment(int AIndex)
{
    if (AIndex < 0 || AIndex >= FAttachments.size())
        return;
    const TComposeAttachment a = FAttachments[AIndex];
    // A web-space attachment opens its download link in the browser, with no local file written.
    if (a.IsWebLink) {
        QDesktopServices::openUrl(QUrl(WebSpaceDownloadLink(GAuthUploadServerUrl(), a.WebLinkFile, a.WebLinkKey)));
        return;
    }
    const QByteArray bytes = ComposeAttachmentBytes(a);
    // Empty bytes count as unavailable content, so nothing is written or opened.
    if (bytes.isEmpty()) {
        ShowInfoMessage(QStringLiteral("Contenu indisponible pour cette piece jointe."));
        return;
    }
    if (!ConfirmOpenAttachment(a.DisplayName, bytes))
        return;
    QString name = a.DisplayName;
    // A name without an extension gets ".bin", for example "rapport" becomes "rapport.bin".
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".bin");
    QString path;
    // A failure to find the temporary folder or to write the file is shown with the exception's
    // text, and nothing is opened.
    try {
        path = QDir(EnsureProfileTempDir()).filePath(OpenTempFileName(name));
        WritePrivateFile(path, bytes);
    } catch (const std::exception &e) {
        ShowInfoMessage(QStringLiteral("Impossible d'écrire la pièce jointe \"%1\" : %2")
                            .arg(a.DisplayName, QString::fromUtf8(e.what())));
        return;
    }
    MarkFileFromInternet(path);
    RegisterTempFile(path);
    // When the system cannot open the file, a notice is shown; the written file is left in place.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        ShowInfoMessage(QStringLiteral("Impossible d'ouvrir la pièce jointe \"%1\".").arg(a.DisplayName));
}
