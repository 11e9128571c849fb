#pragma once
// The two questions around saving a message as PDF, shared by the reading
// pane and the message window.

#include <QString>

class QWidget;

// The PDF file the user chose (a save dialog proposing the subject as file
// name, with the overwrite question), or empty when cancelled.
QString AskPdfFileName(QWidget *AOwner, const QString &ASubject);
// "PDF enregistré : PATH - Ouvrir le fichier ?"; Yes opens it with the
// desktop's viewer.
void OfferToOpenPdf(const QString &APath);
