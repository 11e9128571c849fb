#pragma once
// The profile dialog: pick the profile to open, create, rename or delete one,
// choose the default profile, export or import a profile file.

#include <QDialog>
#include <QStringList>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class TfrmProfileSelect : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmProfileSelect(QWidget *parent = nullptr);

    // Shows the dialog modally; true on "Ouvrir" (or "Créer") with the chosen
    // name in AProfileName. Creating a profile only names it: its folder is
    // made when the program first opens it.
    static bool Execute(QString &AProfileName);

    QString ChosenProfile() const { return FChosenProfile; }
    QStringList ListedProfiles() const;
    bool IsRunningElsewhere(const QString &AName) const;

    // The controls, for the dialog's tests.
    QListWidget *lbProfiles = nullptr;
    QLineEdit *edtNewProfile = nullptr;
    QPushButton *btnCreate = nullptr;
    QPushButton *btnRename = nullptr;
    QPushButton *btnDelete = nullptr;
    QLabel *lblDefaultStatus = nullptr;
    QPushButton *btnSetDefault = nullptr;
    QPushButton *btnExport = nullptr;
    QPushButton *btnImport = nullptr;
    QPushButton *btnOpen = nullptr;
    QPushButton *btnQuit = nullptr;

private:
    void OpenClick();
    void CreateClick();
    void RenameClick();
    void DeleteClick();
    void SetDefaultClick();
    void ExportClick();
    void ImportClick();
    void UpdateButtons();
    void RefreshDefaultStatus();
    QString SelectedName() const;
    bool IsListed(const QString &AName) const;
    bool IsCurrentProfile(const QString &AName) const;

    QString FChosenProfile;
    QStringList FRunningProfiles;
};
