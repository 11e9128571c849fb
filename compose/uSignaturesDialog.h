#pragma once
// "Signatures par compte": the signatures dialog. The addresses the user may
// send from (each mailbox, then its aliases) on one side; the chosen
// address's named signatures, its two defaults and the copy and paste of a
// signature between addresses on the other; the HTML editor below shows the
// chosen signature. Every step (another signature, another address, a
// change, closing) stores the address's set and pushes it to the
// organisation server. The signature being edited is fetched from the editor
// first, whichever way the window is closed ("Fermer", the close box,
// Escape).
//
// Questions, notices and input boxes go through the dialog service.

#include "uSignatures.h"

#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class TEditorHost;
class TMailboxEntry;

// The signature last copied with "Copier": empty at program start, kept
// until the program ends, shared by every opening of the dialog.
extern TSignatureItem GSignatureClipboard;

class TfrmSignatures : public QDialog
{
    Q_OBJECT
public:
    using TMailboxList = std::vector<std::unique_ptr<TMailboxEntry>>;

    explicit TfrmSignatures(QWidget *AOwner = nullptr);
    ~TfrmSignatures() override;

    // Creates the dialog on AMailboxes, shows it modally and frees it.
    static void Execute(QWidget *AOwner, const TMailboxList &AMailboxes);

    // One line per mailbox whose address may send, followed by one line per
    // alias; the first line is chosen (once the editor is ready).
    void LoadAddresses(const TMailboxList &AMailboxes);

    // For the dialog's tests.
    TEditorHost *EditorHost() const { return FEditorHost; }
    QString CurrentAddressKey() const { return FCurrentAddressKey; }
    const TSignatureSet &CurrentSigSet() const { return FCurrentSigSet; }
    int CurrentSigIndex() const { return FCurrentSigIndex; }
    bool Busy() const { return FBusy; }
    QString AddressKeyOfLine(int ALine) const;

    QLabel *lblHint = nullptr;
    QListWidget *lbAddresses = nullptr;
    QLabel *lblSigNamesCaption = nullptr;
    QPushButton *btnNewSig = nullptr;
    QPushButton *btnRenameSig = nullptr;
    QPushButton *btnDeleteSig = nullptr;
    QPushButton *btnCopySig = nullptr;
    QPushButton *btnPasteSig = nullptr;
    QListWidget *lbSigNames = nullptr;
    QLabel *lblDefaultNew = nullptr;
    QComboBox *cboDefaultNew = nullptr;
    QLabel *lblDefaultReplyFwd = nullptr;
    QComboBox *cboDefaultReplyFwd = nullptr;
    QWidget *pnlEditor = nullptr;
    QWidget *pnlButtons = nullptr;
    QPushButton *btnClose = nullptr;

protected:
    // Every way of closing ends here: the first request fetches the editor's
    // signature and stores the set, then closes again.
    void reject() override;

private:
    void LoadPendingAddress();
    void SaveCurrentSigHtmlAsync(std::function<void()> AOnDone);
    void LoadSigIntoEditorAsync(int AIndex);
    void SaveCurrentSignatureSet();
    void SwitchToAddressAsync(int AIndex);
    void RefreshSignatureNames();
    void UpdatePasteState();
    void SelectAddressLine(int ALine);
    void SelectSignatureLine(int ALine);
    int SelectedSignature() const;
    void WarnNameTaken();

    void lbAddressesClick(int ARow);
    void lbSigNamesClick(int ARow);
    void btnNewSigClick();
    void btnRenameSigClick();
    void btnDeleteSigClick();
    void btnCopySigClick();
    void btnPasteSigClick();
    void cboDefaultNewChange(int AIndex);
    void cboDefaultReplyFwdChange(int AIndex);

    TEditorHost *FEditorHost = nullptr;
    QString FCurrentAddressKey;
    TSignatureSet FCurrentSigSet;
    int FCurrentSigIndex = -1;
    bool FBusy = false;
    bool FCloseRequested = false;
    bool FClosing = false; // the store before closing is under way
    int FPendingLoadAddressIndex = -2;
    int FCurrentAddressLine = -1;
    // Raised when the set is replaced or loses items: an editor fetch started
    // before then no longer knows which signature it belongs to and is dropped.
    quint64 FSetGeneration = 0;
};
