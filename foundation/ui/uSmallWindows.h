#pragma once
// Small windows shared by the main window and the dialogs: the about box, the
// folder path window, and the application icon with the new-mail badge.

#include <QDialog>
#include <QIcon>
#include <QImage>
#include <QString>

class QLineEdit;
class QLabel;

// The about box, modal: logo, name, tagline, version and the maker's address.
class TfrmAbout : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget *AParent = nullptr);
    QLabel *lblVersion = nullptr;
    QLabel *lblLink = nullptr;
};

void ShowAboutBox();

// A small modal window that shows a folder's path and copies it.
class TfrmFolderPathPopup : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmFolderPathPopup(QWidget *AParent = nullptr);
    // Puts APath on the clipboard, then shows it modally.
    static void ShowPath(const QString &APath);

    QLineEdit *edtPath = nullptr;

protected:
    void showEvent(QShowEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void CopyPath();
};

// The named icon at ACx x ACy with a red dot in a white ring touching its
// bottom-right corner; a null image when the icon does not exist or a size
// is not above 0.
QImage MakeBadgeImage(const QString &AIconResourceName, int ACx, int ACy);
QIcon MakeBadgeIcon(const QString &AIconResourceName, int ACx, int ACy);
