#pragma once
// The frame shared by the dialogs built round the HTML editor (signatures,
// quick parts): the editor filling the space under the dialog's own
// controls, the button band with the default button "Fermer", and a close
// that first stores what is being edited. Every way of closing ("Fermer",
// the close box, Escape) goes through reject(): the first request runs
// StoreBeforeClose and the dialog closes once it has finished.

#include <QDialog>
#include <QSize>
#include <functional>

class QPushButton;
class QVBoxLayout;
class TEditorHost;

class TEditorDialog : public QDialog
{
    Q_OBJECT
public:
    ~TEditorDialog() override;

    TEditorHost *EditorHost() const { return FEditorHost; }

    QWidget *pnlEditor = nullptr;
    QWidget *pnlButtons = nullptr;
    QPushButton *btnClose = nullptr;

protected:
    explicit TEditorDialog(QWidget *AOwner);

    // Adds the editor's area and the button band under what ARoot holds,
    // sizes the window (never below 560 x 420), applies the dialog look and
    // creates the editor host under AHostName (not yet initialised).
    void AddEditorAndButtons(QVBoxLayout *ARoot, const QString &AHostName, QSize ASize);
    // Stores what the window holds, then calls AOnDone (at once or later).
    virtual void StoreBeforeClose(std::function<void()> AOnDone) = 0;
    void reject() override;

    TEditorHost *FEditorHost = nullptr;

private:
    bool FCloseRequested = false;
    bool FClosing = false; // the store before closing is under way
};
