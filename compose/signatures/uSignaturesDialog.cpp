/*
 * The signatures dialog: a list of sending addresses and their aliases, the named signatures of
 * the chosen address, two default choosers, and the HTML editor below. The in-memory set
 * FCurrentSigSet belongs to FCurrentAddressKey. Every change is stored and pushed through
 * SaveCurrentSignatureSet. Editor access is asynchronous. Before another signature or address is
 * shown, or the window closes, SaveCurrentSigHtmlAsync first fetches the editor's HTML into the
 * current item. FBusy blocks new actions while such a chain runs, and it is cleared when
 * LoadSigIntoEditorAsync's editor call returns. FSetGeneration is raised whenever items are
 * replaced or removed, so a fetch started before then is dropped instead of landing in the wrong
 * item.
 */
#include "uSignaturesDialog.h"

#include "uDialogStyle.h"
#include "uEditorHost.h"
#include "uEditorScript.h"
#include "uInputBox.h"
#include "uMailboxTypes.h"
#include "uMessageBox.h"
#include "uPermissions.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

// A global, so a copied signature outlives this dialog and can be pasted under another address,
// even after reopening. An empty Name means nothing is copied.
TSignatureItem GSignatureClipboard;

namespace {

// Holds each address line's signature key, which is the account address or address|alias.
constexpr int kKeyRole = Qt::UserRole + 1;
const QString kNoSignature = QStringLiteral("(Aucune)");
const QString kChooseAddress = QStringLiteral("Choisis d'abord une adresse.");

bool SameName(const QString &A, const QString &B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

// Plain text format keeps signature names containing '<' from being read as rich text.
QLabel *PlainLabel(const QString &AText, QWidget *AParent)
{
    auto *label = new QLabel(AText, AParent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

TfrmSignatures::TfrmSignatures(QWidget *AOwner) : TEditorDialog(AOwner)
{
    setObjectName(QStringLiteral("frmSignatures"));
    setWindowTitle(QStringLiteral("Signatures par compte"));

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    lblHint = PlainLabel(QStringLiteral("  Choisissez une adresse (compte ou alias), puis gérez ses signatures "
                                        "nommées ci-dessous."),
                         this);
    lblHint->setFixedHeight(25);
    root->addWidget(lblHint);

    auto *pnlTop = new QWidget(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    pnlTop->setFixedHeight(230);
    auto *top = new QHBoxLayout(pnlTop);
    top->setContentsMargins(8, 0, 8, 6);
    lbAddresses = new QListWidget(pnlTop);
    lbAddresses->setObjectName(QStringLiteral("lbAddresses"));
    lbAddresses->setMinimumWidth(260);
    top->addWidget(lbAddresses, 2);

    auto *right = new QVBoxLayout;
    right->setSpacing(4);
    lblSigNamesCaption = PlainLabel(QString(), pnlTop);
    // The caption grows with the name of a copied signature: it wraps on
    // room kept for two lines rather than widening the column or moving
    // the buttons.
    lblSigNamesCaption->setWordWrap(true);
    lblSigNamesCaption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // A fixed height of two text lines lets a long copied name wrap without pushing the list and
    // buttons down.
    lblSigNamesCaption->setFixedHeight(2 * lblSigNamesCaption->fontMetrics().lineSpacing() + 2);
    lblSigNamesCaption->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    right->addWidget(lblSigNamesCaption);
    auto *buttons = new QHBoxLayout;
    btnNewSig = new QPushButton(QStringLiteral("Nouvelle..."), pnlTop);
    btnRenameSig = new QPushButton(QStringLiteral("Renommer..."), pnlTop);
    btnDeleteSig = new QPushButton(QStringLiteral("Supprimer"), pnlTop);
    btnCopySig = new QPushButton(QStringLiteral("Copier"), pnlTop);
    btnPasteSig = new QPushButton(QStringLiteral("Coller"), pnlTop);
    for (QPushButton *b : {btnNewSig, btnRenameSig, btnDeleteSig, btnCopySig, btnPasteSig}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    right->addLayout(buttons);
    lbSigNames = new QListWidget(pnlTop);
    lbSigNames->setObjectName(QStringLiteral("lbSigNames"));
    right->addWidget(lbSigNames, 1);
    auto *defaults = new QGridLayout;
    lblDefaultNew = PlainLabel(QStringLiteral("Signature par défaut - Nouveau message :"), pnlTop);
    cboDefaultNew = new QComboBox(pnlTop);
    lblDefaultReplyFwd = PlainLabel(QStringLiteral("Signature par défaut - Réponse/Transfert :"), pnlTop);
    cboDefaultReplyFwd = new QComboBox(pnlTop);
    defaults->addWidget(lblDefaultNew, 0, 0);
    defaults->addWidget(cboDefaultNew, 0, 1);
    defaults->addWidget(lblDefaultReplyFwd, 1, 0);
    defaults->addWidget(cboDefaultReplyFwd, 1, 1);
    defaults->setColumnStretch(1, 1);
    right->addLayout(defaults);
    top->addLayout(right, 3);
    root->addWidget(pnlTop);
    AddEditorAndButtons(root, kEditorHostSignatures, QSize(960, 680));

    // currentRowChanged fires for mouse and keyboard alike. Code that selects rows blocks these
    // signals so that it does not re-enter the handlers.
    connect(lbAddresses, &QListWidget::currentRowChanged, this, &TfrmSignatures::lbAddressesClick);
    connect(lbSigNames, &QListWidget::currentRowChanged, this, &TfrmSignatures::lbSigNamesClick);
    connect(btnNewSig, &QPushButton::clicked, this, &TfrmSignatures::btnNewSigClick);
    connect(btnRenameSig, &QPushButton::clicked, this, &TfrmSignatures::btnRenameSigClick);
    connect(btnDeleteSig, &QPushButton::clicked, this, &TfrmSignatures::btnDeleteSigClick);
    connect(btnCopySig, &QPushButton::clicked, this, &TfrmSignatures::btnCopySigClick);
    connect(btnPasteSig, &QPushButton::clicked, this, &TfrmSignatures::btnPasteSigClick);
    // activated fires only for a choice the user makes, so rebuilding the combos never stores a
    // default.
    connect(cboDefaultNew, &QComboBox::activated, this, &TfrmSignatures::cboDefaultNewChange);
    connect(cboDefaultReplyFwd, &QComboBox::activated, this, &TfrmSignatures::cboDefaultReplyFwdChange);
    // Runs once the editor can take HTML, and shows the address line chosen while it was loading.
    FEditorHost->Initialize([this] { LoadPendingAddress(); });
    // The caption and Coller reflect a signature copied in an earlier opening of the dialog.
    UpdatePasteState();
}

void TfrmSignatures::Execute(QWidget *AOwner, const TMailboxList &AMailboxes)
{
    // Lives on the stack, so it is destroyed when exec returns. The addresses are loaded before it
    // is shown.
    TfrmSignatures dialog(AOwner);
    dialog.LoadAddresses(AMailboxes);
    PlaceDialogOnScreen(&dialog);
    dialog.exec();
}

QString TfrmSignatures::AddressKeyOfLine(int ALine) const
{
    // An out-of-range line has no item and gives an empty key.
    const QListWidgetItem *item = lbAddresses->item(ALine);
    return item ? item->data(kKeyRole).toString() : QString();
}

void TfrmSignatures::LoadAddresses(const TMailboxList &AMailboxes)
{
    {
        // Signals are blocked only while clearing, so removing the lines does not run
        // lbAddressesClick.
        const QSignalBlocker block(lbAddresses);
        lbAddresses->clear();
    }
    for (const auto &entry : AMailboxes) {
        // Null entries and addresses that CanSendFrom refuses are left out together with their
        // aliases.
        if (!entry || !CanSendFrom(entry->Email))
            continue;
        auto *line = new QListWidgetItem(entry->DisplayLabel, lbAddresses);
        line->setData(kKeyRole, SignatureKey(entry->Email));
        for (const QString &alias : entry->Aliases) {
            auto *aliasLine =
                new QListWidgetItem(QStringLiteral("    %1 (alias de %2)").arg(alias, entry->Email), lbAddresses);
            aliasLine->setData(kKeyRole, SignatureKey(entry->Email, alias));
            // Alias lines in blue (the selection's colours win when selected).
            aliasLine->setForeground(QColor(Qt::blue));
        }
    }
    // With no lines, no address is ever chosen; FCurrentAddressKey stays empty, and Nouvelle and
    // Coller ask for an address.
    if (lbAddresses->count() == 0)
        return;
    SelectAddressLine(0);
    if (FEditorHost->Ready())
        SwitchToAddressAsync(0);
    else
        FPendingLoadAddressIndex = 0;
}

void TfrmSignatures::LoadPendingAddress()
{
    // -2 means nothing is waiting. Any other value, even one out of range, is passed on, and
    // SwitchToAddressAsync treats it as no address.
    if (FPendingLoadAddressIndex == -2)
        return;
    const int line = FPendingLoadAddressIndex;
    // Cleared before switching so that a second ready notice loads nothing again.
    FPendingLoadAddressIndex = -2;
    SwitchToAddressAsync(line);
}

void TfrmSignatures::SelectAddressLine(int ALine)
{
    const QSignalBlocker block(lbAddresses);
    lbAddresses->setCurrentRow(ALine);
}

void TfrmSignatures::SelectSignatureLine(int ALine)
{
    const QSignalBlocker block(lbSigNames);
    lbSigNames->setCurrentRow(ALine);
}

int TfrmSignatures::SelectedSignature() const
{
    const int row = lbSigNames->currentRow();
    // -1 when nothing is selected or the row lies beyond the set's items.
    return row >= 0 && row < FCurrentSigSet.Items.size() ? row : -1;
}

void TfrmSignatures::WarnNameTaken()
{
    ShowMessageDialog(QStringLiteral("Une signature porte déjà ce nom pour cette adresse."), mtWarning, {mbOK}, 0,
                      mbOK);
}

void TfrmSignatures::SaveCurrentSigHtmlAsync(std::function<void()> AOnDone)
{
    // With no item shown or no editor yet, there is nothing to fetch, so AOnDone runs at once,
    // before this returns.
    if (FCurrentSigIndex < 0 || !FEditorHost->Ready()) {
        AOnDone();
        return;
    }
    const int index = FCurrentSigIndex;
    // The index and generation are captured so the answer is dropped if the set was replaced or an
    // item removed meanwhile. Example: if item 2 is deleted during the fetch, its HTML does not
    // land in the item that moved to index 2.
    const quint64 generation = FSetGeneration;
    FEditorHost->ExecJS(QStringLiteral("GetEditorHtml()"),
                        [this, index, generation, AOnDone = std::move(AOnDone)](const QString &AResult, bool AOk) {
                            if (AOk && generation == FSetGeneration && index < FCurrentSigSet.Items.size())
                                FCurrentSigSet.Items[index].Html = JsonUnquote(AResult);
                            // AOnDone runs even when the script failed or the answer was dropped,
                            // so the chain that set FBusy always goes on.
                            AOnDone();
                        });
}

void TfrmSignatures::LoadSigIntoEditorAsync(int AIndex)
{
    // -1 empties the editor. This editor call's answer is what clears FBusy at the end of most
    // chains.
    FCurrentSigIndex = AIndex;
    SelectSignatureLine(AIndex);
    const QString html =
        AIndex >= 0 && AIndex < FCurrentSigSet.Items.size() ? FCurrentSigSet.Items[AIndex].Html : QString();
    FEditorHost->ExecJS(JsCall(QStringLiteral("SetEditorHtml"), {JsonQuote(html)}),
                        [this](const QString &, bool) { FBusy = false; });
}

void TfrmSignatures::SaveCurrentSignatureSet()
{
    // With no address chosen, nothing is stored or pushed.
    if (FCurrentAddressKey.isEmpty())
        return;
    const QString json = SignatureSetToJson(FCurrentSigSet);
    SaveSignatureSetText(FCurrentAddressKey, json);
    PushSignatureAsync(FCurrentAddressKey, json);
}

void TfrmSignatures::SwitchToAddressAsync(int AIndex)
{
    // Cleared by LoadSigIntoEditorAsync at the end of the chain.
    FBusy = true;
    SaveCurrentSigHtmlAsync([this, AIndex] {
        // The old set is stored while FCurrentAddressKey still names its address. Doing it after
        // the switch would write the old items under the new key.
        SaveCurrentSignatureSet();
        // Raised so that a fetch still pending for the old set cannot write into the new one.
        ++FSetGeneration;
        if (AIndex < 0 || AIndex >= lbAddresses->count()) {
            FCurrentAddressKey.clear();
            FCurrentSigSet = TSignatureSet();
            FCurrentAddressLine = -1;
        } else {
            FCurrentAddressKey = AddressKeyOfLine(AIndex);
            FCurrentSigSet = LoadSignatureSet(FCurrentAddressKey);
            FCurrentAddressLine = AIndex;
        }
        // Reselects without signals; an out-of-range request leaves no line selected.
        SelectAddressLine(FCurrentAddressLine);
        // Reset before the refresh, so the names list starts with no row selected until the first
        // signature is loaded.
        FCurrentSigIndex = -1;
        RefreshSignatureNames();
        // Shows the first signature, or an empty editor for an address without any.
        LoadSigIntoEditorAsync(FCurrentSigSet.Items.isEmpty() ? -1 : 0);
    });
}

void TfrmSignatures::RefreshSignatureNames()
{
    const QSignalBlocker blockNames(lbSigNames);
    const QSignalBlocker blockNew(cboDefaultNew);
    const QSignalBlocker blockReply(cboDefaultReplyFwd);
    lbSigNames->clear();
    cboDefaultNew->clear();
    cboDefaultReplyFwd->clear();
    cboDefaultNew->addItem(kNoSignature);
    cboDefaultReplyFwd->addItem(kNoSignature);
    for (const TSignatureItem &item : FCurrentSigSet.Items) {
        lbSigNames->addItem(item.Name);
        cboDefaultNew->addItem(item.Name);
        cboDefaultReplyFwd->addItem(item.Name);
    }
    cboDefaultNew->setCurrentIndex(IndexOfSignature(FCurrentSigSet.Items, FCurrentSigSet.DefaultNewName) + 1);
    cboDefaultReplyFwd->setCurrentIndex(IndexOfSignature(FCurrentSigSet.Items, FCurrentSigSet.DefaultReplyFwdName)
                                        + 1);
    // -1 also passes here and clears the selection; an index past the items leaves the list as
    // rebuilt.
    if (FCurrentSigIndex < FCurrentSigSet.Items.size())
        lbSigNames->setCurrentRow(FCurrentSigIndex);
}

void TfrmSignatures::UpdatePasteState()
{
    const QString copied = GSignatureClipboard.Name;
    // Coller stays disabled until a signature has been copied.
    btnPasteSig->setEnabled(!copied.isEmpty());
    QString caption = QStringLiteral("  Signatures nommées de cette adresse :");
    // The label shows text as it is: the name needs no escaping of "&".
    if (!copied.isEmpty())
        caption += QStringLiteral("   (copiée : \"%1\" - choisissez une adresse puis \"Coller\")").arg(copied);
    lblSigNamesCaption->setText(caption);
}

void TfrmSignatures::lbAddressesClick(int ARow)
{
    // -1 comes when the list loses its current row; there is nothing to load.
    if (ARow < 0)
        return;
    // Until the editor can show a signature, the chosen line waits for it.
    if (!FEditorHost->Ready()) {
        FPendingLoadAddressIndex = ARow;
        return;
    }
    // While a chain runs, the click is refused and the selection goes back to the address being
    // shown.
    if (FBusy) {
        SelectAddressLine(FCurrentAddressLine);
        return;
    }
    SwitchToAddressAsync(ARow);
}

void TfrmSignatures::lbSigNamesClick(int ARow)
{
    if (ARow < 0)
        return;
    // Same refusal as for addresses: the row of the signature being shown is reselected.
    if (FBusy) {
        SelectSignatureLine(FCurrentSigIndex);
        return;
    }
    if (ARow == FCurrentSigIndex)
        return;
    FBusy = true;
    SaveCurrentSigHtmlAsync([this, ARow] {
        SaveCurrentSignatureSet();
        // Clamped because the set may have shrunk while the editor was read; with no items left
        // this gives -1, an empty editor. Example: row 3 with 2 items left loads row 1.
        LoadSigIntoEditorAsync(std::min(ARow, int(FCurrentSigSet.Items.size()) - 1));
    });
}

void TfrmSignatures::btnNewSigClick()
{
    if (FBusy)
        return;
    if (FCurrentAddressKey.isEmpty()) {
        ShowInfoMessage(kChooseAddress);
        return;
    }
    // The name is asked before FBusy is set; the modal input box is not part of any editor chain.
    QString name;
    if (!InputQueryText(QStringLiteral("Nouvelle signature"), QStringLiteral("Nom de la signature :"), name))
        return;
    name = name.trimmed();
    if (name.isEmpty())
        return;
    // Checked ignoring case, so "pro" is refused when "Pro" exists.
    if (IndexOfSignature(FCurrentSigSet.Items, name) >= 0) {
        WarnNameTaken();
        return;
    }
    FBusy = true;
    SaveCurrentSigHtmlAsync([this, name] {
        // Appended only after the editor's HTML has gone into the signature being left; the new
        // one starts empty and is then shown.
        FCurrentSigSet.Items.append({name, QString()});
        RefreshSignatureNames();
        SaveCurrentSignatureSet();
        LoadSigIntoEditorAsync(int(FCurrentSigSet.Items.size()) - 1);
    });
}

void TfrmSignatures::btnRenameSigClick()
{
    const int row = SelectedSignature();
    if (row < 0)
        return;
    const QString oldName = FCurrentSigSet.Items[row].Name;
    QString name = oldName;
    if (!InputQueryText(QStringLiteral("Renommer la signature"), QStringLiteral("Nouveau nom :"), name))
        return;
    name = name.trimmed();
    // A rename that only changes letter case is ignored, because the names compare equal.
    if (name.isEmpty() || SameName(name, oldName))
        return;
    if (row >= FCurrentSigSet.Items.size() || FCurrentSigSet.Items[row].Name != oldName)
        return; // the set changed meanwhile
    if (IndexOfSignature(FCurrentSigSet.Items, name) >= 0) {
        WarnNameTaken();
        return;
    }
    FCurrentSigSet.Items[row].Name = name;
    // Defaults follow the rename so they keep pointing at the same item.
    if (SameName(FCurrentSigSet.DefaultNewName, oldName))
        FCurrentSigSet.DefaultNewName = name;
    if (SameName(FCurrentSigSet.DefaultReplyFwdName, oldName))
        FCurrentSigSet.DefaultReplyFwdName = name;
    RefreshSignatureNames();
    // The refresh selects FCurrentSigIndex, so the renamed row is selected again. The editor's
    // content is not touched.
    SelectSignatureLine(row);
    SaveCurrentSignatureSet();
}

void TfrmSignatures::btnDeleteSigClick()
{
    const int row = SelectedSignature();
    if (row < 0)
        return;
    const QString name = FCurrentSigSet.Items[row].Name;
    if (ShowMessageDialog(QStringLiteral("Supprimer la signature \"%1\" ?").arg(name), mtWarning, {mbYes, mbNo}, 0,
                          mbHelp)
        != mrYes)
        return;
    if (row >= FCurrentSigSet.Items.size() || FCurrentSigSet.Items[row].Name != name)
        return; // the set changed meanwhile
    // What the editor holds of the removed signature goes with it.
    FCurrentSigSet.Items.removeAt(row);
    // Raised so that a pending fetch for the removed item cannot write into the item that now
    // holds its index.
    ++FSetGeneration;
    if (SameName(FCurrentSigSet.DefaultNewName, name))
        FCurrentSigSet.DefaultNewName.clear();
    if (SameName(FCurrentSigSet.DefaultReplyFwdName, name))
        FCurrentSigSet.DefaultReplyFwdName.clear();
    // The editor's content is not fetched back: -1 makes the next save skip it, and the refresh
    // selects nothing.
    FCurrentSigIndex = -1;
    RefreshSignatureNames();
    SaveCurrentSignatureSet();
    // The item that took the row is shown, or the last one. Example: deleting row 2 of 3 leaves 2
    // items and shows row 1.
    LoadSigIntoEditorAsync(FCurrentSigSet.Items.isEmpty() ? -1 : std::min(row, int(FCurrentSigSet.Items.size()) - 1));
}

void TfrmSignatures::btnCopySigClick()
{
    if (FBusy)
        return;
    const int row = SelectedSignature();
    if (row < 0) {
        ShowInfoMessage(QStringLiteral("Choisis d'abord une signature à copier."));
        return;
    }
    // The editor's HTML is saved first, so the copy holds the latest text of the signature being
    // shown.
    FBusy = true;
    const quint64 generation = FSetGeneration;
    SaveCurrentSigHtmlAsync([this, row, generation] {
        SaveCurrentSignatureSet();
        // A generation change means items were replaced or removed meanwhile, and the row may
        // point elsewhere, so nothing is copied.
        if (generation == FSetGeneration && row < FCurrentSigSet.Items.size())
            GSignatureClipboard = FCurrentSigSet.Items[row];
        UpdatePasteState();
        // No signature is loaded afterwards, so FBusy is cleared here instead of by
        // LoadSigIntoEditorAsync.
        FBusy = false;
    });
}

void TfrmSignatures::btnPasteSigClick()
{
    if (FBusy || GSignatureClipboard.Name.isEmpty())
        return;
    if (FCurrentAddressKey.isEmpty()) {
        ShowInfoMessage(kChooseAddress);
        return;
    }
    FBusy = true;
    SaveCurrentSigHtmlAsync([this] {
        TSignatureItem copy = GSignatureClipboard;
        // Example: pasting "Pro" where "Pro" exists adds "Pro (copie)". The clipboard keeps its
        // own name for later pastes.
        copy.Name = FreeSignatureName(FCurrentSigSet.Items, copy.Name);
        FCurrentSigSet.Items.append(copy);
        RefreshSignatureNames();
        SaveCurrentSignatureSet();
        LoadSigIntoEditorAsync(int(FCurrentSigSet.Items.size()) - 1);
    });
}

QString TfrmSignatures::DefaultLineName(int ALine) const
{
    const int item = ALine - 1; // line 0 is "(Aucune)"
    return item >= 0 && item < FCurrentSigSet.Items.size() ? FCurrentSigSet.Items[item].Name : QString();
}

void TfrmSignatures::cboDefaultNewChange(int AIndex)
{
    FCurrentSigSet.DefaultNewName = DefaultLineName(AIndex);
    SaveCurrentSignatureSet();
}

void TfrmSignatures::cboDefaultReplyFwdChange(int AIndex)
{
    FCurrentSigSet.DefaultReplyFwdName = DefaultLineName(AIndex);
    SaveCurrentSignatureSet();
}

void TfrmSignatures::StoreBeforeClose(std::function<void()> AOnDone)
{
    // Whichever way the window closes, the editor's HTML is taken into the set and stored before
    // AOnDone lets the base dialog finish closing.
    SaveCurrentSigHtmlAsync([this, AOnDone = std::move(AOnDone)] {
        SaveCurrentSignatureSet();
        AOnDone();
    });
}
