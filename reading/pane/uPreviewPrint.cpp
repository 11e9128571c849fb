// Printing the reading pane's message and saving it as PDF: a header with
// the message's fields is put at the top of the page (a script of our own,
// in a world the page cannot reach), the page is printed or written as A4
// PDF, and the header goes again.

#include "uReadingPane.h"

#include "uJsonUtils.h"
#include "uMain.h"
#include "uDialogService.h"
#include "uMessageView.h"
#include "uPdfExport.h"
#include "uReadingLogic.h"

#include <QLabel>
#include <QMenu>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QToolButton>
#include <QWebEngineScript>

namespace {

constexpr int kInsertPrintHeader = 90001;
constexpr int kRemovePrintHeader = 90002;

} // namespace

QString TReadingPane::PreviewRecipientsForPrint() const
{
    return ::PreviewRecipientsForPrint(FPreviewToText, lblPrevReceivedOn ? lblPrevReceivedOn->text() : QString());
}

void TReadingPane::RunPreviewScript(const QString &AScript, int AExecutionId)
{
    QPointer<TReadingPane> self(this);
    // A browser relaunched meanwhile takes no step of the old one's print.
    QPointer<TMessageView> browser(WVBrowser3);
    WVBrowser3->page()->runJavaScript(AScript, QWebEngineScript::ApplicationWorld,
                                      [self, browser, AExecutionId](const QVariant &) {
                                          if (self && browser && self->WVBrowser3 == browser
                                              && AExecutionId == kInsertPrintHeader)
                                              self->PrintHeaderInserted();
                                      });
}

void TReadingPane::PrintPreview()
{
    if (!FPreviewBrowserReady || !WVBrowser3) {
        Main.Log(QStringLiteral("Aucun aperçu chargé à imprimer."));
        return;
    }
    RunPreviewScript(PrintHeaderScript(lblPrevFrom->text(), PreviewRecipientsForPrint(), FPreviewCcText,
                                       lblPrevSubject->text(), lblPrevDate->text()),
                     kInsertPrintHeader);
}

void TReadingPane::PrintPreviewToPdf()
{
    if (!FPreviewBrowserReady || !WVBrowser3) {
        Main.Log(QStringLiteral("Aucun aperçu chargé à enregistrer en PDF."));
        return;
    }
    FPrintToPdfPath = AskPdfFileName(&Main, lblPrevSubject->text());
    if (FPrintToPdfPath.isEmpty())
        return;
    RunPreviewScript(PrintHeaderScript(lblPrevFrom->text(), PreviewRecipientsForPrint(), FPreviewCcText,
                                       lblPrevSubject->text(), lblPrevDate->text()),
                     kInsertPrintHeader);
}

void TReadingPane::btnPrintDropDownClick()
{
    if (Main.btnPrint && FPrintMenu)
        FPrintMenu->popup(Main.btnPrint->mapToGlobal(QPoint(0, Main.btnPrint->height())));
}

void TReadingPane::PrintHeaderInserted()
{
    if (!FPrintToPdfPath.isEmpty()) {
        const QPageLayout a4(QPageSize(QSizeF(8.27, 11.69), QPageSize::Inch), QPageLayout::Portrait,
                             QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
        WVBrowser3->printToPdf(FPrintToPdfPath, a4);
        return;
    }
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    const bool chosen = AskPrinter ? AskPrinter(*printer) : [&] {
        QPrintDialog dialog(printer.get(), &Main);
        return dialog.exec() == QDialog::Accepted;
    }();
    if (!chosen) {
        PrintFinished();
        return;
    }
    // The printer must outlive the asynchronous print; printFinished ends it.
    FActivePrinter = printer;
    WVBrowser3->print(printer.get());
}

void TReadingPane::PdfFinished(const QString &APath, bool ASuccess)
{
    Q_UNUSED(APath);
    const QString path = std::exchange(FPrintToPdfPath, QString());
    RunPreviewScript(RemovePrintHeaderScript(), kRemovePrintHeader);
    if (ASuccess && !path.isEmpty())
        OfferToOpenPdf(path);
    else
        DialogService().MessageDialog(QStringLiteral("Impossible d'enregistrer le PDF."), mtError, {mbOK}, mbHelp);
}

void TReadingPane::PrintFinished()
{
    FActivePrinter.reset();
    RunPreviewScript(RemovePrintHeaderScript(), kRemovePrintHeader);
}
