#pragma once
// French texts for the standard dialogs of the toolkit (the buttons of
// message boxes and button boxes, and Qt's own dialogs), and the system
// message box that start-up and exit use while no window of the program
// exists.

#include "uCleanup.h"

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <memory>

// Installs, for the whole process, Qt's French translation and our texts of
// the standard buttons on top of it. Call once the application object
// exists and before any widget is made.
void ApplyFrenchDialogTexts();

// The system message box: titled "Tolvane", kept above other windows.
std::unique_ptr<QMessageBox> CreateSystemMessageBox(QMessageBox::Icon AIcon, const QString &AText,
                                                    QMessageBox::StandardButtons AButtons,
                                                    QMessageBox::StandardButton ADefault);

// The data wipe's reports.
void ShowWipeMessage(const QString &AText, TWipeIcon AIcon);

// The question at exit about attachments the user changed; true for "Oui".
bool ConfirmDeleteEditedAttachments(const QStringList &AFiles);
