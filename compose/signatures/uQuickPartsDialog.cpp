/*
 * A dialog that lists the quick parts and edits the selected one in an embedded editor driven by
 * script calls. Reads from and writes to the editor are asynchronous. So before switching blocks,
 * creating one, duplicating one or closing, the dialog first saves the current block through
 * SaveCurrentEditAsync. During a switch, create or duplicate, the list is also disabled until the
 * next block has loaded. FCurrentIndex is the block the editor holds. FListGeneration goes up on
 * each delete, so a pending save or duplicate that began earlier is dropped instead of writing to
 * an index that now names another block. Every change is stored and pushed at once.
 */
#include "uQuickPartsDialog.h"

#include "uDialogStyle.h"
#include "uEditorHost.h"
#include "uEditorScript.h"
#include "uInputBox.h"
#include "uMessageBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

const QString kNameTaken = QStringLiteral("Un modèle porte déjà ce nom.");

} // namespace

TfrmQuickParts::TfrmQuickParts(QWidget *AOwner) : TEditorDialog(AOwner)
{
    setObjectName(QStringLiteral("frmQuickParts"));
    setWindowTitle(QStringLiteral("Modèles de texte réutilisable"));

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    pnlTop = new QWidget(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    pnlTop->setFixedHeight(190);
    auto *top = new QVBoxLayout(pnlTop);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    lblHint = new QLabel(
        QStringLiteral("  Choisissez un modèle (ou créez-en un), puis composez son contenu ci-dessous."), pnlTop);
    lblHint->setFixedHeight(25);
    top->addWidget(lblHint);

    pnlListButtons = new QWidget(pnlTop);
    pnlListButtons->setObjectName(QStringLiteral("pnlListButtons"));
    pnlListButtons->setFixedHeight(35);
    auto *buttons = new QHBoxLayout(pnlListButtons);
    buttons->setContentsMargins(8, 4, 8, 4);
    btnNewTemplate = new QPushButton(QStringLiteral("Nouveau..."), pnlListButtons);
    btnRenameTemplate = new QPushButton(QStringLiteral("Renommer..."), pnlListButtons);
    btnDuplicateTemplate = new QPushButton(QStringLiteral("Dupliquer..."), pnlListButtons);
    btnDeleteTemplate = new QPushButton(QStringLiteral("Supprimer"), pnlListButtons);
    for (QPushButton *b : {btnNewTemplate, btnRenameTemplate, btnDuplicateTemplate, btnDeleteTemplate}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    top->addWidget(pnlListButtons);

    lbTemplates = new QListWidget(pnlTop);
    lbTemplates->setObjectName(QStringLiteral("lbTemplates"));
    auto *listRow = new QHBoxLayout;
    listRow->setContentsMargins(8, 0, 8, 6);
    listRow->addWidget(lbTemplates);
    top->addLayout(listRow, 1);
    root->addWidget(pnlTop);
    AddEditorAndButtons(root, kEditorHostQuickParts, QSize(900, 560));

    // No block is loaded yet. The editor's Initialize callback loads the first one once the editor
    // is ready.
    FCurrentIndex = -1;
    FParts = LoadQuickParts();
    RefreshList();

    connect(lbTemplates, &QListWidget::currentRowChanged, this, &TfrmQuickParts::lbTemplatesClick);
    connect(btnNewTemplate, &QPushButton::clicked, this, &TfrmQuickParts::btnNewTemplateClick);
    connect(btnRenameTemplate, &QPushButton::clicked, this, &TfrmQuickParts::btnRenameTemplateClick);
    connect(btnDuplicateTemplate, &QPushButton::clicked, this, &TfrmQuickParts::btnDuplicateTemplateClick);
    connect(btnDeleteTemplate, &QPushButton::clicked, this, &TfrmQuickParts::btnDeleteTemplateClick);
    FEditorHost->Initialize([this] { SelectFirstTemplate(); });
}

void TfrmQuickParts::Execute(QWidget *AOwner)
{
    TfrmQuickParts dialog(AOwner);
    PlaceDialogOnScreen(&dialog);
    dialog.exec();
}

void TfrmQuickParts::RefreshList()
{
    // Signals are blocked so that clearing and refilling the list does not fire lbTemplatesClick
    // and start a save.
    const QSignalBlocker block(lbTemplates);
    lbTemplates->clear();
    for (const TQuickPart &part : FParts)
        lbTemplates->addItem(part.Name);
}

void TfrmQuickParts::SelectRow(int AIndex)
{
    // A selection made by code must not re-enter lbTemplatesClick, which would save and reload.
    const QSignalBlocker block(lbTemplates);
    lbTemplates->setCurrentRow(AIndex);
}

void TfrmQuickParts::SelectFirstTemplate()
{
    if (!FParts.isEmpty())
        LoadIndexAsync(0);
}

void TfrmQuickParts::LoadIndexAsync(int AIndex)
{
    if (!FEditorHost->Ready())
        return;
    QString html;
    // Any index out of range, including -1, clears both the editor and the selection.
    if (AIndex < 0 || AIndex >= FParts.size()) {
        FCurrentIndex = -1;
    } else {
        FCurrentIndex = AIndex;
        html = FParts[AIndex].Html;
    }
    SelectRow(FCurrentIndex);
    // The QPointer guards the callback: if the list is gone by the time the script answers, it is
    // not touched.
    const QPointer<QListWidget> list(lbTemplates);
    FEditorHost->ExecJS(JsCall(QStringLiteral("SetEditorHtml"), {JsonQuote(html)}), [list](const QString &, bool) {
        // The list is re-enabled only once the editor holds the new content, which ends the lock
        // its caller set.
        if (list)
            list->setEnabled(true);
    });
}

void TfrmQuickParts::SaveCurrentEditAsync(std::function<void()> AOnDone)
{
    // When there is nothing to save, the continuation runs at once and synchronously.
    if (FCurrentIndex < 0 || FCurrentIndex >= FParts.size() || !FEditorHost->Ready()) {
        AOnDone();
        return;
    }
    const int index = FCurrentIndex;
    // The index and generation are captured now. A delete that happens before the editor answers
    // raises FListGeneration, and the HTML is then dropped instead of overwriting the block that
    // moved into that row.
    const quint64 generation = FListGeneration;
    FEditorHost->ExecJS(QStringLiteral("GetEditorHtml()"),
                        [this, index, generation, AOnDone = std::move(AOnDone)](const QString &AResult, bool AOk) {
                            // A failed script call also discards the HTML, but AOnDone still runs,
                            // so the caller's chain always continues.
                            if (AOk && generation == FListGeneration && index < FParts.size()) {
                                FParts[index].Html = JsonUnquote(AResult);
                                SaveQuickParts(FParts, true);
                            }
                            AOnDone();
                        });
}

bool TfrmQuickParts::AskFreeName(const QString &ACaption, const QString &APrompt, QString &AName,
                                 int AExceptIndex)
{
    // Cancelling, or entering a name that is blank after trimming, returns false without any
    // message.
    if (!InputQueryText(ACaption, APrompt, AName))
        return false;
    AName = AName.trimmed();
    if (AName.isEmpty())
        return false;
    for (int i = 0; i < FParts.size(); ++i) {
        // The name is compared, ignoring case, with every block except AExceptIndex. This lets a
        // rename change only the letter case of its own name, for example "Merci" to "merci".
        if (i != AExceptIndex && FParts[i].Name.compare(AName, Qt::CaseInsensitive) == 0) {
            ShowMessageDialog(kNameTaken, mtWarning, {mbOK}, 0, mbOK);
            return false;
        }
    }
    return true;
}

void TfrmQuickParts::AppendAndShow(const TQuickPart &APart)
{
    FParts.append(APart);
    SaveQuickParts(FParts, true);
    RefreshList();
    // The new block is last, at index size - 1.
    LoadIndexAsync(int(FParts.size()) - 1);
}

void TfrmQuickParts::lbTemplatesClick(int ARow)
{
    // A disabled list means a switch is already in progress, and a row of -1 means no row is
    // selected.
    if (!lbTemplates->isEnabled() || ARow < 0)
        return;
    // The list stays locked until the new block's content is set, so a second click cannot start
    // an overlapping save.
    lbTemplates->setEnabled(false);
    SaveCurrentEditAsync([this, ARow] { LoadIndexAsync(ARow); });
}

void TfrmQuickParts::btnNewTemplateClick()
{
    if (!lbTemplates->isEnabled())
        return;
    QString name;
    if (!AskFreeName(QStringLiteral("Nouveau modèle"), QStringLiteral("Nom du modèle :"), name, -1))
        return;
    lbTemplates->setEnabled(false);
    // The block being edited is saved first, then the new empty block is appended and loaded.
    SaveCurrentEditAsync([this, name] { AppendAndShow({name, QString()}); });
}

void TfrmQuickParts::btnRenameTemplateClick()
{
    // Renaming changes only the name, so it needs no round trip to the editor and does not take
    // the lock.
    const int row = lbTemplates->currentRow();
    if (row < 0 || row >= FParts.size())
        return;
    QString name = FParts[row].Name;
    // Its own name in another letter case is not taken.
    if (!AskFreeName(QStringLiteral("Renommer le modèle"), QStringLiteral("Nouveau nom :"), name, row)
        || row >= FParts.size())
        return;
    FParts[row].Name = name;
    SaveQuickParts(FParts, true);
    RefreshList();
    SelectRow(row);
}

void TfrmQuickParts::btnDuplicateTemplateClick()
{
    if (!lbTemplates->isEnabled())
        return;
    const int row = lbTemplates->currentRow();
    if (row < 0 || row >= FParts.size())
        return;
    // The suggested name is, for example, "Merci (copie)". Whatever the user enters must still be
    // free.
    QString name = FParts[row].Name + QStringLiteral(" (copie)");
    if (!AskFreeName(QStringLiteral("Dupliquer le modèle"), QStringLiteral("Nom de la copie :"), name, -1))
        return;
    lbTemplates->setEnabled(false);
    // Captured so the continuation can tell whether a delete happened while the save was pending.
    const quint64 generation = FListGeneration;
    SaveCurrentEditAsync([this, row, name, generation] {
        // The source was removed meanwhile: nothing left to copy.
        if (generation != FListGeneration || row >= FParts.size()) {
            lbTemplates->setEnabled(true);
            return;
        }
        // The source's HTML as just stored (it may be the block being edited).
        AppendAndShow({name, FParts[row].Html});
    });
}

void TfrmQuickParts::btnDeleteTemplateClick()
{
    const int row = lbTemplates->currentRow();
    if (row < 0 || row >= FParts.size())
        return;
    const QString question =
        QStringLiteral("Supprimer définitivement le modèle \"%1\" ?").arg(FParts[row].Name);
    // Any answer other than Yes cancels. The size is checked again after the modal box.
    if (ShowMessageDialog(question, mtWarning, {mbYes, mbNo}, 0, mbHelp) != mrYes || row >= FParts.size())
        return;
    // What the editor holds of the removed entry goes with it.
    FParts.removeAt(row);
    // Invalidates any save or duplicate still waiting on the editor, whose captured index may now
    // name another block.
    ++FListGeneration;
    SaveQuickParts(FParts, true);
    RefreshList();
    // Reset before loading, so the removed slot is no longer the current block.
    FCurrentIndex = -1;
    if (FParts.isEmpty()) {
        LoadIndexAsync(-1);
        return;
    }
    // The same row stays selected, or the new last row when the last one was removed. Deleting row
    // 4 of 5 rows shows row 3.
    LoadIndexAsync(std::min(row, int(FParts.size()) - 1));
}

void TfrmQuickParts::StoreBeforeClose(std::function<void()> AOnDone)
{
    // The edit in progress is saved before the dialog closes. AOnDone runs even when there is
    // nothing to save.
    SaveCurrentEditAsync(std::move(AOnDone));
}
