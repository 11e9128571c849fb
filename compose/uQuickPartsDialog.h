#pragma once
// "Modèles de texte réutilisable": the quick parts dialog. A list of the
// quick parts above the HTML editor that shows the chosen one. The dialog
// works on a copy of the stored list and stores and pushes it after each
// change; the block being edited is fetched from the editor and stored
// before another one is shown and before the window closes, whichever way
// it is closed ("Fermer", the close box, Escape).
//
// Questions and input boxes go through the dialog service.

#include "uQuickParts.h"

#include <QDialog>
#include <functional>

class QLabel;
class QListWidget;
class QPushButton;
class TEditorHost;

class TfrmQuickParts : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmQuickParts(QWidget *AOwner = nullptr);
    ~TfrmQuickParts() override;

    // Shows the dialog modally and frees it.
    static void Execute(QWidget *AOwner = nullptr);

    // For the dialog's tests.
    TEditorHost *EditorHost() const { return FEditorHost; }
    const QList<TQuickPart> &Parts() const { return FParts; }
    int CurrentIndex() const { return FCurrentIndex; }

    QWidget *pnlTop = nullptr;
    QLabel *lblHint = nullptr;
    QWidget *pnlListButtons = nullptr;
    QPushButton *btnNewTemplate = nullptr;
    QPushButton *btnRenameTemplate = nullptr;
    QPushButton *btnDuplicateTemplate = nullptr;
    QPushButton *btnDeleteTemplate = nullptr;
    QListWidget *lbTemplates = nullptr;
    QWidget *pnlEditor = nullptr;
    QWidget *pnlButtons = nullptr;
    QPushButton *btnClose = nullptr;

protected:
    // Every way of closing ends here: the first request stores the block
    // being edited, then closes again.
    void reject() override;

private:
    void RefreshList();
    void SelectRow(int AIndex);
    void SelectFirstTemplate();
    void LoadIndexAsync(int AIndex);
    void SaveCurrentEditAsync(std::function<void()> AOnDone);
    bool NameTaken(const QString &AName, int AExceptIndex) const;
    void WarnNameTaken();

    void lbTemplatesClick(int ARow);
    void btnNewTemplateClick();
    void btnRenameTemplateClick();
    void btnDuplicateTemplateClick();
    void btnDeleteTemplateClick();

    TEditorHost *FEditorHost = nullptr;
    QList<TQuickPart> FParts;
    int FCurrentIndex = -1;
    bool FCloseRequested = false;
    bool FClosing = false; // the store before closing is under way
    // Raised when entries are removed: an editor fetch started before then
    // no longer knows which entry it belongs to and is dropped.
    quint64 FListGeneration = 0;
};
