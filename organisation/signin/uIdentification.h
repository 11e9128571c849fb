#pragma once
// The organisation sign-in dialog "Identification": organisation code (when
// a directory is configured), login and password. "S'identifier" resolves
// the code to the organisation's server, signs in, writes what the signed
// answer grants (uIdentificationLogic) and, on success, restarts the
// program. Each exchange runs on a worker thread while the dialog, disabled,
// waits. The dialog never keeps the password: the field is emptied after
// every attempt.

#include "uIdentificationLogic.h"

#include <QDialog>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;

class TfrmIdentification : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmIdentification(QWidget *AParent = nullptr);

    // Creates the dialog, shows it modally, frees it. Opened from a window
    // (AOwner), it shows above that window, also one that stays on top.
    static void Execute(QWidget *AOwner = nullptr);

    // The status hint's lines (details of the last attempt).
    QStringList StatusDetails() const { return FDetails; }
    TSignInColour StatusColour() const { return FColour; }

    void btnLoginClick();

    QLabel *lblOrgCode = nullptr;
    QLineEdit *edtOrgCode = nullptr;
    QLabel *lblLogin = nullptr;
    QLineEdit *edtLogin = nullptr;
    QLabel *lblPassword = nullptr;
    QLineEdit *edtPassword = nullptr;
    QLabel *lblStatus = nullptr;
    QPushButton *btnLogin = nullptr;
    QPushButton *btnClose = nullptr;

protected:
    void showEvent(QShowEvent *AEvent) override;

private:
    void FormShow();
    void SetStatus(const QString &AText);
    void SetStatusColour(TSignInColour AColour);
    void AddStatusDetail(const QString &AText);
    void ClearStatusDetails();
    // Steps of a click; false stops it.
    bool ResolveOrganisation();

    QStringList FDetails;
    TSignInColour FColour = TSignInColour::Normal;
};
