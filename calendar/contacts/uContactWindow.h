#pragma once
// What the contact and contact-group windows share: a non-modal window of
// its own (no owner, in the taskbar), Segoe UI 9 pt, the dialog look with
// its button band, centred on the screen, freed when closed and listed in
// the open-window registry while it exists.

#include <QDialog>

#include <functional>

class QHBoxLayout;
class QPushButton;

// Called after a contact or a group was written (the contacts list reloads).
using TContactSavedEvent = std::function<void()>;

class TContactWindow : public QDialog
{
public:
    ~TContactWindow() override;

protected:
    explicit TContactWindow(const QString &AObjectName);
    // The band at the bottom; its buttons are added with AddButton.
    QWidget *MakeButtonPanel();
    QPushButton *AddButton(const QString &ACaption, const QString &AName);
    // Applies the dialog look, sizes the client area, shows the window in
    // the middle of the screen and registers it.
    void ShowCentred(int AClientWidth, int AClientHeight);
    // Runs AOnSaved (when set), then closes the window.
    void SavedAndClose(const TContactSavedEvent &AOnSaved);

    QWidget *pnlButtons = nullptr;

private:
    QHBoxLayout *FButtonRow = nullptr;
};
