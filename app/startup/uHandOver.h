#pragma once
// Opening of what another start of the program handed over, and of the
// program's own start-up argument: mail files in a reading window, calendar
// and contact files in an import dialog, "mailto:" URLs and send-to request
// files in the compose window. The hand-over itself is validated and answered
// by the single-instance listener, which then queues OpenFileByKind.

#include "uMainController.h"

#include <QByteArray>
#include <QString>

class QDialog;

class TMainHandOver : public TMainController
{
public:
    TMainHandOver(TfrmMain &AMain, TMainState &AState);

    // Restores the window and opens the argument by its kind.
    void OpenFileByKind(const QString &AFileName);
    void OpenEmlFile(const QString &AFileName);
    void OpenMsgFile(const QString &AFileName);
    // Makes, shows and registers a reading window; raises when it cannot.
    void ShowMimeFileWindow(const QByteArray &AMimeBytes, const QString &AFileName);
    void OpenIcsFile(const QString &AFileName);
    void OpenVCardFile(const QString &AFileName);

private:
    // Reads a mail file within the size cap; raises with the failure text.
    QByteArray ReadMailFile(const QString &AFileName);
    void OpenMailFile(const QString &AFileName, bool AConvertMsg);
};
