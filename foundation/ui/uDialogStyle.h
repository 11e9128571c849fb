#pragma once
// The common look of the program's dialogs: white body, light grey button
// band and the coloured accent strip along the top.

#include <QColor>

class QBoxLayout;
class QPushButton;
class QWidget;

inline const QColor kDialogAccentColour(184, 146, 8);
inline const QColor kDialogButtonBandColour(244, 244, 244);

// Adds the accent strip at the very top and grows the window by its height.
QWidget *AddAccentStrip(QWidget *form);
// Restyles a dialog once, while it is created (a second call adds a second strip).
void ApplyDialogStyle(QWidget *form, QWidget *buttonPanel);

// Centres a dialog on the active window (else on the primary work area), keeps
// it fully on its monitor, and keeps it above everything when no main window
// is visible.
void PlaceDialogOnScreen(QWidget *dialog);

// The band at the foot of a dialog with "OK" (the default button) and
// "Annuler" on its right, added to ALayout; the band is the button panel to
// hand to ApplyDialogStyle. The buttons' clicks are the caller's to connect.
QWidget *AddOkCancelBand(QWidget *AForm, QBoxLayout *ALayout, QPushButton *&AOk, QPushButton *&ACancel);
