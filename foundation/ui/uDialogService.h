#pragma once
// Every question, notice, text input and file choice of the program goes
// through the active dialog service. The default one shows the program's own
// dialogs; tests install a scripted one, so windows build and act without a
// modal dialog waiting for a click.
#include "uMessageBox.h"

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

class TDialogService
{
public:
    virtual ~TDialogService() = default;

    // The program's message dialog; returns the modal result of the button.
    virtual int MessageDialog(const QString &message, TMsgDlgType kind, TMsgDlgButtons buttons,
                              TMsgDlgBtn defaultButton);
    // The message dialog with buttons of free captions; returns results[i] of the chosen one.
    virtual int ChoiceDialog(const QString &message, TMsgDlgType kind, const QStringList &captions,
                             const QList<int> &results, int defaultIndex, int cancelIndex);
    // The input box: true on "OK", the values then hold the typed texts.
    virtual bool InputQuery(const QString &caption, const QStringList &prompts, QStringList &values,
                            bool password);
    // File dialogs; an empty result means cancelled. A save dialog given a
    // bare name opens in the folder of the last file saved, else in the
    // user's documents folder.
    virtual QString SaveFileName(QWidget *parent, const QString &caption, const QString &fileName,
                                 const QString &filter);
    virtual QStringList OpenFileNames(QWidget *parent, const QString &caption, const QString &folder,
                                      const QString &filter, bool multiple);
    virtual QString FolderName(QWidget *parent, const QString &caption, const QString &folder);
};

// Where a save dialog opens for AFileName: a name with a folder of its own
// keeps it; a bare name goes into the folder of the last file saved
// (ALastFolder), else into ADocuments.
QString SaveDialogStartPath(const QString &AFileName, const QString &ALastFolder, const QString &ADocuments);

// The service in use (the real dialogs unless one was installed).
TDialogService &DialogService();

// Installs a service (not owned) and returns the one it replaces; nullptr
// restores the real dialogs. UI thread only.
TDialogService *SetDialogService(TDialogService *service);
