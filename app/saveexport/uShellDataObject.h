#pragma once
// Files that do not exist on disk, handed to the desktop by drag and drop
// and by the clipboard: messages as ".eml" files, attachments under their own
// names, events as ".ics" and contacts as ".vcf". Each file is a name and a
// provider that makes its bytes only when a file manager asks for them, so a
// drag of fifty messages downloads nothing until the drop.
//
// The data offers "text/uri-list" and "x-special/gnome-copied-files". At the
// first request the files are written into a folder of their own in the
// profile's Temp folder (the Temp clean-up removes it later); each provider
// is called once, and one that fails leaves out only its own file (the
// failure goes to ShellTransferLog).
//
// User-interface thread only: providers run there, during the drop or the
// paste, and may block it (a provider that downloads a message keeps the
// window busy until the bytes are there).

#include <QByteArray>
#include <QList>
#include <QMimeData>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <vector>

// Makes the bytes of one file; raises to refuse or to report a failure.
using TVirtualFileProvider = std::function<QByteArray()>;

struct TVirtualFile
{
    QString Name;                  // with extension; callers use SanitizeShellFileName
    TVirtualFileProvider Provider; // empty: the file is empty
};
using TVirtualFiles = QList<TVirtualFile>;

// Where transfer failures are reported (the main window's log); unset: nowhere.
extern std::function<void(const QString &)> ShellTransferLog;

// A safe file name: control characters, double quotes and * / : < > ? \ |
// become "_", blanks trimmed, trailing blanks and dots removed, "fichier" when
// nothing is left, cut to 150 characters; then AExt is appended unless the
// name already ends with it (in any letter case).
QString SanitizeShellFileName(const QString &AName, const QString &AExt);

// The names as files of one folder: a name that an earlier one already took
// (letter case ignored) gets " (2)", " (3)"... before its extension; every
// name fits 255 UTF-8 bytes with its extension kept, a leading "." becomes
// "_", and "/" (which no file name may hold) becomes "_".
QStringList UniqueShellFileNames(const QStringList &ANames);

class TShellFilesDataObject : public QMimeData
{
    Q_OBJECT
public:
    // ATempRoot: where the transfer's folder is made; empty: the profile's Temp folder.
    explicit TShellFilesDataObject(TVirtualFiles AFiles, QString ATempRoot = QString());
    ~TShellFilesDataObject() override;

    QStringList formats() const override;
    bool hasFormat(const QString &AType) const override;

    // The files as offered (unique names).
    const TVirtualFiles &Files() const { return FFiles; }
    // Writes the files not asked for yet and gives the addresses of those
    // that exist, in list order.
    QList<QUrl> FileUrls() const;
    // True once somebody asked for the files.
    bool FilesRequested() const { return FRequested; }
    // The transfer's folder ('' until the first request).
    QString FolderPath() const { return FFolder; }

protected:
    QVariant retrieveData(const QString &AType, QMetaType APreferred) const override;

private:
    void WriteFiles() const;

    TVirtualFiles FFiles;
    QString FTempRoot;
    mutable QString FFolder;
    mutable bool FRequested = false;
    mutable std::vector<bool> FLoaded;
    mutable QList<QUrl> FWritten; // one per file; empty for a failed one
};

// Puts the files on the clipboard; their bytes are made when somebody pastes.
// False for an empty list or when the clipboard did not take them.
bool CopyVirtualFilesToClipboard(const TVirtualFiles &AFiles);

// Drags the files out of the program (copy only), ASource being the widget
// the drag starts from. True when a target took them; otherwise the end is
// reported through ShellTransferLog. An empty list starts nothing.
bool DragVirtualFilesToShell(const TVirtualFiles &AFiles, QObject *ASource);
