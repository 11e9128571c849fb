/*
 * The real dialog service builds the program's message and input boxes and Qt's file dialogs.
 * DialogService returns an installed replacement if there is one, else a function-local static
 * real instance. Save dialogs remember the folder of the last chosen file in a file-scope variable
 * for the rest of the run. SaveDialogStartPath combines that folder, the documents folder and the
 * given name into the starting path.
 */
#include "uDialogService.h"

#include "uInputBox.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// The folder of the last file a save dialog gave, for this run.
QString LastSaveFolder;

QString DocumentsFolder()
{
    // Falls back to the home folder when the documents location is empty or does not exist.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QDir(documents).exists())
        return documents;
    return QDir::homePath();
}

TDialogService &RealDialogs()
{
    // Built on first use and lives until program exit.
    static TDialogService service;
    return service;
}

TDialogService *CurrentService = nullptr;

} // namespace

int TDialogService::MessageDialog(const QString &message, TMsgDlgType kind, TMsgDlgButtons buttons,
                                  TMsgDlgBtn defaultButton)
{
    TfrmMessageBox dlg;
    dlg.Setup(message, kind, buttons, defaultButton);
    return dlg.ShowCentered();
}

int TDialogService::ChoiceDialog(const QString &message, TMsgDlgType kind, const QStringList &captions,
                                 const QList<int> &results, int defaultIndex, int cancelIndex)
{
    TfrmMessageBox dlg;
    dlg.SetupChoices(message, kind, captions, results, defaultIndex, cancelIndex);
    return dlg.ShowCentered();
}

bool TDialogService::InputQuery(const QString &caption, const QStringList &prompts, QStringList &values,
                                bool password)
{
    TfrmInputBox dlg;
    // In password mode the dialog gets no initial values, so stored texts are never shown.
    dlg.Setup(caption, prompts, password ? QStringList() : values, password);
    dlg.PlaceOnScreen();
    // Only a result of 1 counts as OK; any other result leaves values untouched.
    if (dlg.exec() != 1)
        return false;
    // values is padded so every prompt has an entry; entries beyond the prompts are kept
    // unchanged.
    while (values.size() < prompts.size())
        values.append(QString());
    for (int i = 0; i < prompts.size(); ++i)
        values[i] = dlg.Value(i);
    return true;
}

QString TDialogService::SaveFileName(QWidget *parent, const QString &caption, const QString &fileName,
                                     const QString &filter)
{
    const QString chosen = QFileDialog::getSaveFileName(
        parent, caption, SaveDialogStartPath(fileName, LastSaveFolder, DocumentsFolder()), filter);
    // A cancelled dialog returns empty and keeps the previously remembered folder.
    if (!chosen.isEmpty())
        LastSaveFolder = QFileInfo(chosen).absolutePath();
    return chosen;
}

QStringList TDialogService::OpenFileNames(QWidget *parent, const QString &caption, const QString &folder,
                                          const QString &filter, bool multiple)
{
    if (multiple)
        return QFileDialog::getOpenFileNames(parent, caption, folder, filter);
    const QString one = QFileDialog::getOpenFileName(parent, caption, folder, filter);
    // In single-file mode a cancel gives an empty list rather than a list holding one empty name.
    return one.isEmpty() ? QStringList() : QStringList{one};
}

QString TDialogService::FolderName(QWidget *parent, const QString &caption, const QString &folder)
{
    return QFileDialog::getExistingDirectory(parent, caption, folder);
}

QString SaveDialogStartPath(const QString &AFileName, const QString &ALastFolder, const QString &ADocuments)
{
    // Only an absolute name is kept as is; a relative name, even one with a folder part, is joined
    // to the start folder.
    if (!AFileName.isEmpty() && QFileInfo(AFileName).isAbsolute())
        return AFileName;
    // Examples: ("r.pdf", "", "/home/u/Documents") gives "/home/u/Documents/r.pdf"; ("", "/tmp/x",
    // d) gives "/tmp/x"; ("a.txt", "", "") gives "a.txt".
    const QString folder = ALastFolder.isEmpty() ? ADocuments : ALastFolder;
    if (folder.isEmpty() || AFileName.isEmpty())
        return folder.isEmpty() ? AFileName : folder;
    return QDir(folder).filePath(AFileName);
}

TDialogService &DialogService()
{
    return CurrentService ? *CurrentService : RealDialogs();
}

TDialogService *SetDialogService(TDialogService *service)
{
    // Returning the previous service lets a caller restore it after a scripted section.
    TDialogService *previous = CurrentService;
    CurrentService = service;
    return previous;
}
