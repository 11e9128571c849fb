// The reading pane's attachments: the attachment button and its menu, open,
// save, save all and copy to the clipboard, the content of a Microsoft 365
// attachment fetched once, and the two image items of the browser's menu.

#include "uPaneAttachments.h"

#include "GraphClient.h"
#include "uAttachmentSafety.h"
#include "uCleanup.h"
#include "uDialogService.h"
#include "uException.h"
#include "uJsonUtils.h"
#include "uBackgroundTasks.h"
#include "uMain.h"
#include "uMessageBox.h"
#include "uMessageList.h"
#include "uMessageView.h"
#include "uReadingPane.h"
#include "uWholeFile.h"

#include <QApplication>
#include <QCollator>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSet>
#include <QToolButton>
#include <QWebEngineContextMenuRequest>
#include <utility>

// ---- Rules ----

QString AttachButtonCaption(qsizetype ACount)
{
    // Example: 3 gives "3 pièces\njointes", a caption that breaks over two lines.
    return ACount == 1 ? QStringLiteral("1 pièce\njointe") : QStringLiteral("%1 pièces\njointes").arg(ACount);
}

QString AttachmentMenuCaption(const QString &AName, qint64 ASize)
{
    // The size is rounded up to whole kilobytes: 0 gives 0 Ko, 1 and 1024 give 1 Ko, 1025 gives 2
    // Ko.
    return QStringLiteral("%1 (%2 Ko)").arg(AName).arg((ASize + 1023) / 1024);
}

QString OpenTempFileName(const QString &AName)
{
    const QString name = SafeFileName(AName);
    static const char *const kOwn[] = {"Tolv_restart_", "Tolv_update_", "Wendmoor_", "Transfert-"};
    // A name that starts with a dot or with one of the prefixes, in any case, gets a leading "_".
    // Example: "tolv_update_x.exe" becomes "_tolv_update_x.exe".
    bool own = name.startsWith(QLatin1Char('.'));
    for (const char *prefix : kOwn)
        own = own || name.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
    return own ? QLatin1Char('_') + name : name;
}

QString UniqueFileNameInFolder(const QString &AFolder, const QString &AName)
{
    // Every entry counts, hidden and system ones included. The new name goes last in the list
    // given to UniqueShellFileNames, and the name it gets back is the one used.
    const QStringList existing = QDir(AFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return UniqueShellFileNames(QStringList(existing) << AName).last();
}

QString SaveAllSummary(int ASaved, const QString &AFolder, int ASkipped)
{
    // Skipped attachments get their count and a pointer to the log; without any, only the saved
    // count and the folder are given.
    if (ASkipped > 0)
        return QStringLiteral("%1 piece(s) jointe(s) enregistree(s) dans %2 (%3 ignoree(s), contenu indisponible - "
                              "voir le journal ci-dessus).")
            .arg(ASaved)
            .arg(AFolder)
            .arg(ASkipped);
    return QStringLiteral("%1 piece(s) jointe(s) enregistree(s) dans %2.").arg(ASaved).arg(AFolder);
}

bool InlinePictureShownLive(const QString &AContentType)
{
    // The views serve an image file with the type its extension names; the
    // others go out as plain bytes, which a page does not show.
    return ImageExtensionForMime(AContentType.trimmed()) != QLatin1String(".bin");
}

// Only the values of AWritten (content ids) are used, trimmed and lower-cased. An inline part
// stays inline only if it is the first with its id, the id was written, and its type is shown.
// Every other part, including one with an empty id, becomes a listed attachment.
void ListPartsNotShown(QList<TAttachmentInfo> &AParts, const QHash<QString, QString> &AWritten)
{
    QSet<QString> written;
    for (const QString &id : AWritten)
        written.insert(id.trimmed().toLower());
    // A content id stands for the first inline part that carries it.
    QSet<QString> claimed;
    for (TAttachmentInfo &part : AParts) {
        if (!part.IsInline)
            continue;
        const QString id = part.ContentId.trimmed().toLower();
        const bool first = !id.isEmpty() && !claimed.contains(id);
        if (first)
            claimed.insert(id);
        part.IsInline = first && written.contains(id) && InlinePictureShownLive(part.ContentType);
    }
}

QString ServedInlineImageName(const TAttachmentInfo &AInfo)
{
    // InlineImageContentIdForUrl relies on this same name to map a page URL back to a part.
    return SafeFileName(AInfo.ContentId) + ImageExtensionForMime(AInfo.ContentType);
}

QString InlineImageContentIdForUrl(const QString &APrefix, const QString &AUrl, const QList<TAttachmentInfo> &AInline)
{
    // The prefix is matched case-insensitively and the rest is percent-decoded. It is then
    // compared, also ignoring case, with each part's served name; the first match gives its
    // content id. An empty prefix or a URL outside it gives an empty result.
    if (APrefix.isEmpty() || !AUrl.startsWith(APrefix, Qt::CaseInsensitive))
        return QString();
    const QString file = QUrl::fromPercentEncoding(AUrl.mid(APrefix.size()).toUtf8());
    for (const TAttachmentInfo &info : AInline)
        if (!info.ContentId.isEmpty() && ServedInlineImageName(info).compare(file, Qt::CaseInsensitive) == 0)
            return info.ContentId;
    return QString();
}

// Each chip is its text width plus 34, with a gap of 4. The first row starts at kChipsStartX;
// later rows start at 0 and are 26 apart. A chip that does not fit moves to a new row unless it is
// first in the first row. The panel height is the last row's y plus 24, so 25 for one row and 51
// for two.
QList<TChipPlace> LayoutCategoryChips(const QList<int> &ATextWidths, int AAvailableWidth, int &APanelHeight)
{
    QList<TChipPlace> places;
    int x = kChipsStartX, y = 1;
    for (int w : ATextWidths) {
        const int width = w + 34;
        if (x > kChipsStartX && AAvailableWidth < x + width) {
            x = 0;
            y += 26;
        }
        places.append({x, y, width});
        x += width + 4;
    }
    APanelHeight = y + 24;
    return places;
}

// Membership is checked case-insensitively, then the remaining names are sorted with a
// case-insensitive collator.
QStringList AddableCategories(const QStringList &AKnown, const QStringList &AOnMessage)
{
    QStringList names;
    for (const QString &n : AKnown) {
        bool present = false;
        for (const QString &m : AOnMessage)
            present = present || m.compare(n, Qt::CaseInsensitive) == 0;
        if (!present)
            names.append(n);
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(),
              [&collator](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    return names;
}

bool CategoriesWithAdded(const QStringList &ACurrent, const QString &AName, QStringList &AResult)
{
    // A name already present in any case gives false and leaves AResult untouched.
    for (const QString &c : ACurrent)
        if (c.compare(AName, Qt::CaseInsensitive) == 0)
            return false;
    AResult = ACurrent;
    AResult.append(AName);
    return true;
}

QStringList CategoriesWithout(const QStringList &ACurrent, const QString &AName)
{
    // Every entry equal to AName, in any case, is removed.
    QStringList result;
    for (const QString &c : ACurrent)
        if (c.compare(AName, Qt::CaseInsensitive) != 0)
            result.append(c);
    return result;
}

QString MeetingAnswerRefusal(bool ACalendarWritable, bool ACanSend)
{
    // The calendar is checked first. An empty result means answering is allowed.
    if (!ACalendarWritable)
        return QStringLiteral("Le calendrier de cette boîte est en lecture seule : impossible de répondre à "
                              "l'invitation.");
    if (!ACanSend)
        return QStringLiteral("L'envoi de messages est interdit depuis cette boîte : impossible de répondre à "
                              "l'invitation.");
    return QString();
}

// ---- The pane's commands ----

namespace {


// Downloads a Microsoft 365 attachment into AInfo.Base64; the error text on failure.
void FetchGraphAttachment(TMailboxEntry *AEntry, const QString &AMsgId, TAttachmentInfo &AInfo, QString &AError)
{
    // On failure the error text is set and Base64 keeps its previous value.
    try {
        const QByteArray bytes = AEntry->Client->GetAttachmentContentBytes(AEntry->Email, AMsgId, AInfo.GraphAttachmentId);
        AInfo.Base64 = QString::fromLatin1(bytes.toBase64());
    } catch (const std::exception &e) {
        AError = QStringLiteral("%1 (%2, id=%3) : %4")
                     .arg(AInfo.Name, AInfo.ContentType, AInfo.GraphAttachmentId, QString::fromUtf8(e.what()));
    }
}

// Writes a new file (an existing one is replaced) readable by its owner only.
} // namespace

void WritePrivateFile(const QString &APath, const QByteArray &ABytes)
{
    // The old file is removed first so that the NewOnly open can succeed. Permissions are set
    // before any byte is written.
    QFile::remove(APath);
    QFile out(APath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)
        || !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || out.write(ABytes) != ABytes.size()
        || !out.flush())
        throw Exception(out.errorString());
}

namespace {

void WriteNewFile(const QString &APath, const QByteArray &ABytes)
{
    QFile out(APath);
    // NewOnly never replaces a file: a name that became taken after it was chosen makes the open
    // fail and throw.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) || out.write(ABytes) != ABytes.size() || !out.flush())
        throw Exception(out.errorString());
}

} // namespace

void TReadingPane::UpdatePreviewAttachButton()
{
    // Nothing happens when the button does not exist.
    if (!btnPreviewAttach)
        return;
    const qsizetype n = FPreviewAttachments.size();
    btnPreviewAttach->setVisible(n > 0);
    btnPreviewAttach->setText(AttachButtonCaption(n));
    LayoutPreviewSubject();
}

void TReadingPane::ShowAttachments(QList<TAttachmentInfo> AParts,
                                   const std::function<bool(const TMessageRow &)> &AIsRow)
{
    ClearAttachments();
    // Parts are moved into the inline or the listed list according to IsInline.
    for (TAttachmentInfo &info : AParts)
        (info.IsInline ? FPreviewInlineAttachments : FPreviewAttachments).append(std::move(info));
    UpdatePreviewAttachButton();

    // The list's mark comes from what the server tells of the message's
    // structure; the pane, which has the message itself, has the last word.
    const bool listed = !FPreviewAttachments.isEmpty();
    const bool changed = Main.MessageList().EditRow(AIsRow, [listed](TMessageRow &ARow) {
        // std::exchange stores the new mark and returns the old one, so the lambda reports whether
        // the mark changed.
        return std::exchange(ARow.HasAttachment, listed) != listed;
    });
    // The list is remembered only when a mark actually changed.
    if (changed)
        Main.RememberCurrentList();
}

void TReadingPane::btnPreviewAttachClick()
{
    if (FPreviewAttachments.isEmpty())
        return;
    // The menu is created on first use, parented to the button, and rebuilt on every click.
    if (!pmPreviewAttachments)
        pmPreviewAttachments = new QMenu(btnPreviewAttach);
    pmPreviewAttachments->clear();
    // Tags: -1 saves all, -2 copies all to the clipboard, 0 and above are indices into
    // FPreviewAttachments.
    const auto item = [this](const QString &ACaption, int ATag) {
        pmPreviewAttachments->addAction(ACaption, this, [this, ATag] { PreviewAttachmentMenuClick(ATag); });
    };
    item(QStringLiteral("Télécharger toutes les pièces jointes"), -1);
    item(QStringLiteral("Copier toutes les pièces jointes (presse-papiers)"), -2);
    pmPreviewAttachments->addSeparator();
    for (qsizetype i = 0; i < FPreviewAttachments.size(); ++i)
        item(AttachmentMenuCaption(FPreviewAttachments[i].Name, FPreviewAttachments[i].Size), int(i));
    pmPreviewAttachments->popup(btnPreviewAttach->mapToGlobal(QPoint(0, btnPreviewAttach->height())));
}

void TReadingPane::PreviewAttachmentMenuClick(int ATag)
{
    if (ATag == -1) {
        SaveAllPreviewAttachments();
        return;
    }
    if (ATag == -2) {
        CopyPreviewAttachmentsToClipboard();
        return;
    }
    // A tag that no longer fits the list is ignored.
    if (ATag < 0 || ATag >= FPreviewAttachments.size())
        return;
    const QString name = FPreviewAttachments[ATag].Name;
    const int choice = ShowChoiceDialog(QStringLiteral("Ouvrir ou sauvegarder \"%1\" ?").arg(name), mtConfirmation,
                                        {QStringLiteral("Ouvrir"), QStringLiteral("Sauvegarder"), QStringLiteral("Annuler")},
                                        {mrYes, mrNo, mrCancel}, 0, 2);
    // The question lets the pane change: the attachment is found again.
    if (ATag >= FPreviewAttachments.size() || FPreviewAttachments[ATag].Name != name)
        return;
    // "Ouvrir" maps to mrYes and opens the attachment, "Sauvegarder" maps to mrNo and saves it;
    // any other answer does nothing.
    if (choice == mrYes)
        OpenPreviewAttachment(&FPreviewAttachments[ATag]);
    else if (choice == mrNo)
        SavePreviewAttachmentAs(&FPreviewAttachments[ATag]);
}

QString TReadingPane::GetPreviewAttachmentBase64(TAttachmentInfo &AInfo, QString &AError)
{
    AError.clear();
    // A cached content is returned without fetching. Without an id, an account, a client or a
    // shown message, the result is empty with an empty error, which callers treat as unavailable
    // content.
    if (!AInfo.Base64.isEmpty())
        return AInfo.Base64;
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    if (AInfo.GraphAttachmentId.isEmpty() || !entry || !entry->Client || FLastPreviewMsgId.isEmpty())
        return QString();
    // Kept with the attachment: fetched once while the message stays shown.
    FetchGraphAttachment(entry, FLastPreviewMsgId, AInfo, AError);
    // After a failed fetch, Base64 is still empty and AError holds the reason.
    return AInfo.Base64;
}

bool TReadingPane::PreviewAttachmentBytes(TAttachmentInfo *AInfo, QByteArray &ABytes)
{
    QString error, content;
    {
        // The wait cursor covers only the fetch, and is gone before any message box.
        TWaitCursor wait;
        content = GetPreviewAttachmentBase64(*AInfo, error);
    }
    if (content.isEmpty()) {
        ShowInfoMessage(error.isEmpty()
                            ? QStringLiteral("Contenu indisponible pour cette piece jointe (fichier trop volumineux ?).")
                            : QStringLiteral("Erreur téléchargement pièce jointe ") + error);
        return false;
    }
    ABytes = QByteArray::fromBase64(content.toLatin1());
    return true;
}

void TReadingPane::OpenPreviewAttachment(TAttachmentInfo *AInfo)
{
    if (!AInfo)
        return;
    QByteArray bytes;
    if (!PreviewAttachmentBytes(AInfo, bytes))
        return;
    // The question is modal: the pane may show another message meanwhile.
    const QString name = AInfo->Name;
    if (!ConfirmOpenAttachment(name, bytes))
        return;
    QString path;
    try {
        // The file goes into the profile's temp folder under OpenTempFileName's name.
        // WritePrivateFile replaces an earlier file of the same name.
        path = QDir(EnsureProfileTempDir()).filePath(OpenTempFileName(name));
        WritePrivateFile(path, bytes);
    } catch (const std::exception &e) {
        ShowInfoMessage(QStringLiteral("Impossible d'écrire la pièce jointe \"%1\" : %2").arg(name, QString::fromUtf8(e.what())));
        return;
    }
    MarkFileFromInternet(path);
    RegisterTempFile(path);
    // If the system cannot open the file, the user is told, and the written file stays.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        ShowInfoMessage(QStringLiteral("Impossible d'ouvrir la pièce jointe \"%1\".").arg(name));
}

void TReadingPane::SavePreviewAttachmentAs(TAttachmentInfo *AInfo)
{
    if (!AInfo)
        return;
    QByteArray bytes;
    if (!PreviewAttachmentBytes(AInfo, bytes))
        return;
    const QString name = AInfo->Name;
    if (!ConfirmSaveAttachment(name, bytes))
        return;
    // The dialog's proposed name and filter come from the sanitized attachment name.
    const TAttachmentSaveDialog setup = AttachmentSaveDialogSetup(SafeFileName(name));
    // The dialog asks before replacing an existing file.
    const QString fileName = DialogService().SaveFileName(&Main, QStringLiteral("Enregistrer la pièce jointe"),
                                                          setup.FileName, setup.Filter());
    if (fileName.isEmpty())
        return;
    QString error;
    // WriteFileWhole gives the error text used in the message.
    if (!WriteFileWhole(fileName, bytes, &error)) {
        ShowInfoMessage(QStringLiteral("Impossible d'écrire la pièce jointe \"%1\" : %2").arg(name, error));
        return;
    }
    MarkFileFromInternet(fileName);
    Main.Log(QStringLiteral("Piece jointe enregistree : ") + fileName);
}

void TReadingPane::SaveAllPreviewAttachments()
{
    if (FPreviewAttachments.isEmpty())
        return;
    const QString folder = DialogService().FolderName(&Main, QStringLiteral("Choisir le dossier de destination"), QString());
    if (folder.isEmpty())
        return;
    // The safety questions are modal: work on a copy of the list.
    QList<TAttachmentInfo> attachments = FPreviewAttachments;
    // The message id is kept so that fetched content is copied back only if the same message is
    // still shown.
    const QString msgId = FLastPreviewMsgId;
    int saved = 0, skipped = 0;
    // The override cursor is restored after the loop. Each failure inside the loop continues with
    // the next attachment rather than leaving the loop.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (TAttachmentInfo &info : attachments) {
        QString error;
        const QString content = GetPreviewAttachmentBase64(info, error);
        // An empty content is counted as skipped; it is logged only when there is an error text.
        if (content.isEmpty()) {
            if (!error.isEmpty())
                Main.Log(QStringLiteral("Piece jointe ignoree - ") + error);
            ++skipped;
            continue;
        }
        const QByteArray bytes = QByteArray::fromBase64(content.toLatin1());
        if (!ConfirmSaveAttachment(info.Name, bytes)) {
            Main.Log(QStringLiteral("Piece jointe ignoree - enregistrement refuse (") + info.Name + QStringLiteral(")."));
            ++skipped;
            continue;
        }
        // Never over an existing file: a second "a.pdf" becomes "a (2).pdf".
        const QString path = QDir(folder).filePath(UniqueFileNameInFolder(folder, SafeFileName(info.Name)));
        try {
            WriteNewFile(path, bytes);
        } catch (const std::exception &e) {
            Main.Log(QStringLiteral("Piece jointe ignoree - %1 : %2").arg(info.Name, QString::fromUtf8(e.what())));
            ++skipped;
            continue;
        }
        MarkFileFromInternet(path);
        ++saved;
    }
    QApplication::restoreOverrideCursor();
    // What was downloaded stays with the message on show.
    if (FLastPreviewMsgId == msgId)
        for (qsizetype i = 0; i < attachments.size() && i < FPreviewAttachments.size(); ++i)
            if (FPreviewAttachments[i].Base64.isEmpty()
                && FPreviewAttachments[i].GraphAttachmentId == attachments[i].GraphAttachmentId)
                FPreviewAttachments[i].Base64 = attachments[i].Base64;
    Main.Log(SaveAllSummary(saved, folder, skipped));
}

// The returned function runs later, when the files are pasted. It uses the copy's content, else
// the shown entry's content, else a fetch through the account found by id, which also fills the
// shown entry. It throws when the content is still empty or the user refuses the save.
TVirtualFileProvider TReadingPane::MakePreviewAttachmentProvider(const TAttachmentInfo &AInfo)
{
    // The provider keeps its own copy of the entry (the pane's goes when
    // another message is shown) and the account and message of now.
    auto copy = std::make_shared<TAttachmentInfo>(AInfo);
    const TMailboxEntry *entry = Main.SelectedMailboxEntry();
    // With no account selected, the id is 0 and is looked up like any other.
    const uint64_t accountId = entry ? entry->InstanceId : 0;
    const QString msgId = FLastPreviewMsgId;
    QPointer<TReadingPane> pane(this);
    return [copy, accountId, msgId, pane]() -> QByteArray {
        QString error;
        if (copy->Base64.isEmpty() && !copy->GraphAttachmentId.isEmpty() && pane) {
            // ShownAttachment gives null once the pane shows another message, and then only the
            // fetch remains.
            TAttachmentInfo *shown = pane->ShownAttachment(msgId, copy->GraphAttachmentId);
            if (shown && !shown->Base64.isEmpty()) {
                copy->Base64 = shown->Base64;
            } else if (TMailboxEntry *account = pane->AccountById(accountId); account && account->Client) {
                FetchGraphAttachment(account, msgId, *copy, error);
                if (shown && !copy->Base64.isEmpty())
                    shown->Base64 = copy->Base64;
            }
        }
        if (copy->Base64.isEmpty())
            throw Exception(error.isEmpty() ? QStringLiteral("contenu indisponible") : error);
        const QByteArray bytes = QByteArray::fromBase64(copy->Base64.toLatin1());
        if (!ConfirmSaveAttachment(copy->Name, bytes))
            throw Exception(QStringLiteral("refusé par l'utilisateur"));
        return bytes;
    };
}

TAttachmentInfo *TReadingPane::ShownAttachment(const QString &AMsgId, const QString &AGraphAttachmentId)
{
    // An empty id or a message other than the shown one gives null.
    if (AMsgId.isEmpty() || AMsgId != FLastPreviewMsgId)
        return nullptr;
    for (TAttachmentInfo &a : FPreviewAttachments)
        if (a.GraphAttachmentId == AGraphAttachmentId)
            return &a;
    return nullptr;
}

TMailboxEntry *TReadingPane::AccountById(uint64_t AInstanceId) const
{
    // This is a linear search of S.FMailboxes for the entry with this instance id.
    for (const auto &e : S.FMailboxes)
        if (e->InstanceId == AInstanceId)
            return e.get();
    return nullptr;
}

void TReadingPane::CopyPreviewAttachmentsToClipboard()
{
    if (FPreviewAttachments.isEmpty())
        return;
    TVirtualFiles files;
    // Each clipboard entry holds a sanitized name and a provider, so no content is fetched at this
    // point.
    for (const TAttachmentInfo &info : FPreviewAttachments)
        files.append({SanitizeShellFileName(info.Name, QString()), MakePreviewAttachmentProvider(info)});
    if (CopyVirtualFilesToClipboard(files))
        Main.Log(QStringLiteral("%1 pièce(s) jointe(s) copiée(s) dans le presse-papiers.").arg(files.size()));
    else
        Main.Log(QStringLiteral("Copie vers le presse-papiers impossible."));
}

// ---- Image items of the browser's menu ----

TAttachmentInfo *TReadingPane::FindPreviewInlineImageByContentId(const QString &AContentId)
{
    // An empty id never matches, even a part whose own id is empty.
    if (AContentId.isEmpty())
        return nullptr;
    for (TAttachmentInfo &info : FPreviewInlineAttachments)
        if (info.ContentId == AContentId)
            return &info;
    return nullptr;
}

void TReadingPane::AddPreviewImageMenuItems(QMenu &AMenu, const QUrl &AImageUrl)
{
    // Only the message's own inline pictures: a remote picture gets the browser's items alone.
    const QString cid = InlineImageContentIdForUrl(WVBrowser3 ? WVBrowser3->FilePrefix() : QString(),
                                                   AImageUrl.toString(), FPreviewInlineAttachments);
    if (cid.isEmpty())
        return;
    // The content id is stored in the pane and looked up again when an action fires. If the pane
    // shows another message by then, the lookup gives null and Open/Save do nothing.
    FPreviewContextImageCid = cid;
    // In an empty menu this is null, and insertAction with null appends the action at the end.
    QAction *first = AMenu.actions().value(0);
    auto *open = new QAction(QStringLiteral("Ouvrir l'image"), &AMenu);
    auto *save = new QAction(QStringLiteral("Enregistrer l'image sous..."), &AMenu);
    QObject::connect(open, &QAction::triggered, this,
                     [this] { OpenPreviewAttachment(FindPreviewInlineImageByContentId(FPreviewContextImageCid)); });
    QObject::connect(save, &QAction::triggered, this,
                     [this] { SavePreviewAttachmentAs(FindPreviewInlineImageByContentId(FPreviewContextImageCid)); });
    // Both items are inserted before the first existing item, so the menu starts with "Ouvrir
    // l'image" then "Enregistrer l'image sous...".
    AMenu.insertAction(first, open);
    AMenu.insertAction(first, save);
}

void TReadingPane::InstallBrowserContextMenu()
{
    WVBrowser3->OnContextMenu = [this](QMenu &AMenu, const QWebEngineContextMenuRequest &ARequest) {
        // Only image requests get the extra items.
        if (ARequest.mediaType() == QWebEngineContextMenuRequest::MediaTypeImage)
            AddPreviewImageMenuItems(AMenu, ARequest.mediaUrl());
    };
}

void TReadingPane::InstallAttachmentHandlers()
{
    QObject::connect(btnPreviewAttach, &QToolButton::clicked, this, [this] { btnPreviewAttachClick(); });
    // The save button is optional; it is connected only if it exists.
    if (Main.btnSave)
        QObject::connect(Main.btnSave, &QToolButton::clicked, &Main, [main = &Main] { main->miSaveMessageClick(); });
}
