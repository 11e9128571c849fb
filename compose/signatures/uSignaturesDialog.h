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

#include "uEditorDialog.h"
#include "uSignatures.h"

#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class TMailboxEntry;

// The signature last copied with "Copier": empty at program start, kept
// until the program ends, shared by every opening of the dialog.
extern TSignatureItem GSignatureClipboard;

class TfrmSignatures : public TEditorDialog
{
    Q_OBJECT
public:
    using TMailboxList = std::vector<std::unique_ptr<TMailboxEntry>>;

    explicit TfrmSignatures(QWidget *AOwner = nullptr);

    // Creates the dialog on AMailboxes, shows it modally and frees it.
    static void Execute(QWidget *AOwner, const TMailboxList &AMailboxes);

    // One line per mailbox whose address may send, followed by one line per
    // alias; the first line is chosen (once the editor is ready).
    void LoadAddresses(const TMailboxList &AMailboxes);

    // For the dialog's tests.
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

protected:
    // The editor's signature is fetched and the set stored.
    void StoreBeforeClose(std::function<void()> AOnDone) override;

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
    // The name a line of a default list stands for; "(Aucune)" is empty.
    QString DefaultLineName(int ALine) const;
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

    QString FCurrentAddressKey;
    TSignatureSet FCurrentSigSet;
    int FCurrentSigIndex = -1;
    bool FBusy = false;
    int FPendingLoadAddressIndex = -2;
    int FCurrentAddressLine = -1;
    // Raised when the set is replaced or loses items: an editor fetch started
    // before then no longer knows which signature it belongs to and is dropped.
    quint64 FSetGeneration = 0;
};
