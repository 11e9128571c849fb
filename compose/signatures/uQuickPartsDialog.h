#pragma once
// "Modèles de texte réutilisable": the quick parts dialog. A list of the
// quick parts above the HTML editor that shows the chosen one. The dialog
// works on a copy of the stored list and stores and pushes it after each
// change; the block being edited is fetched from the editor and stored
// before another one is shown and before the window closes, whichever way
// it is closed ("Fermer", the close box, Escape).
//
// Questions and input boxes go through the dialog service.

#include "uEditorDialog.h"
#include "uQuickParts.h"

#include <functional>

class QLabel;
class QListWidget;
class QPushButton;

class TfrmQuickParts : public TEditorDialog
{
    Q_OBJECT
public:
    explicit TfrmQuickParts(QWidget *AOwner = nullptr);

    // Shows the dialog modally and frees it.
    static void Execute(QWidget *AOwner = nullptr);

    // For the dialog's tests.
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

protected:
    // The block being edited.
    void StoreBeforeClose(std::function<void()> AOnDone) override;

private:
    void RefreshList();
    void SelectRow(int AIndex);
    void SelectFirstTemplate();
    void LoadIndexAsync(int AIndex);
    void SaveCurrentEditAsync(std::function<void()> AOnDone);
    // Asks for a name (AName holds the proposal); true with the trimmed name
    // when it is not empty and no other entry than AExceptIndex has it.
    bool AskFreeName(const QString &ACaption, const QString &APrompt, QString &AName, int AExceptIndex);
    // Appends the entry, stores and pushes the list, and shows the entry.
    void AppendAndShow(const TQuickPart &APart);

    void lbTemplatesClick(int ARow);
    void btnNewTemplateClick();
    void btnRenameTemplateClick();
    void btnDuplicateTemplateClick();
    void btnDeleteTemplateClick();

    QList<TQuickPart> FParts;
    int FCurrentIndex = -1;
    // Raised when entries are removed: an editor fetch started before then
    // no longer knows which entry it belongs to and is dropped.
    quint64 FListGeneration = 0;
};
