/*
 * Wraps the two dialogs of PDF export: AskPdfFileName proposes a name built from the subject and
 * returns the chosen path, and OfferToOpenPdf reports the save and may open the file.
 */
#include "uPdfExport.h"

#include "uDialogService.h"
#include "uReadingLogic.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

QString AskPdfFileName(QWidget *AOwner, const QString &ASubject)
{
    QString path = DialogService().SaveFileName(AOwner, QStringLiteral("Enregistrer en PDF"),
                                                PdfFileNameForSubject(ASubject) + QStringLiteral(".pdf"),
                                                QStringLiteral("Document PDF (*.pdf)"));
    // The default extension of the dialog.
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".pdf");
    return path;
}

void OfferToOpenPdf(const QString &APath)
{
    if (DialogService().MessageDialog(QStringLiteral("PDF enregistré :\r\n") + APath
                                          + QStringLiteral("\r\n\r\nOuvrir le fichier ?"),
                                      mtInformation, {mbYes, mbNo}, mbYes)
        == mrYes)
        QDesktopServices::openUrl(QUrl::fromLocalFile(APath));
}
