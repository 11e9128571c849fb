/*
 * Asks the user to choose one account from a list, leaving out one excluded entry, in a fixed-size
 * modal window built on the stack. Candidates are collected first; when there are none, a notice
 * is shown instead of the window. The combo lists the candidates in the same order as targets, so
 * the chosen row indexes targets directly. The returned pointer still belongs to the list's
 * unique_ptr, not to the caller.
 */
#include "uPickMailbox.h"

#include "uDialogService.h"
#include "uMailboxTypes.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

bool PickMailbox(QWidget *AOwner, const TAccountList &AMailboxes, const TMailboxEntry *AExclude,
                 TMailboxEntry *&ADestEntry)
{
    // Cleared first so every false return leaves ADestEntry null.
    ADestEntry = nullptr;
    QList<TMailboxEntry *> targets;
    // Null entries and the excluded entry are skipped; the comparison is by address.
    for (const auto &entry : AMailboxes)
        if (entry && entry.get() != AExclude)
            targets << entry.get();
    if (targets.isEmpty()) {
        DialogService().MessageDialog(QStringLiteral("Aucun autre compte disponible."), mtInformation, {mbOK}, mbOK);
        return false;
    }

    // Parented to the owner's top-level window, whose font it also takes.
    QWidget *ownerForm = AOwner ? AOwner->window() : nullptr;
    QDialog dialog(ownerForm, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    dialog.setObjectName(QStringLiteral("frmPickMailbox"));
    dialog.setWindowTitle(QStringLiteral("Déplacer vers..."));
    if (ownerForm)
        dialog.setFont(ownerForm->font());
    dialog.setFixedSize(360, 110);
    auto *label = new QLabel(QStringLiteral("Compte destination :"), &dialog);
    label->setGeometry(12, 12, 200, 15);
    auto *combo = new QComboBox(&dialog);
    combo->setObjectName(QStringLiteral("cboMailbox"));
    combo->setGeometry(12, 32, 336, 23);
    for (const TMailboxEntry *entry : targets)
        combo->addItem(entry->DisplayLabel);
    combo->setCurrentIndex(0);
    auto *ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setGeometry(190, 68, 75, 28);
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Annuler"), &dialog);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    cancel->setGeometry(273, 68, 75, 28);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);

    // A negative index is refused before it can index targets.
    if (dialog.exec() != QDialog::Accepted || combo->currentIndex() < 0)
        return false;
    ADestEntry = targets[combo->currentIndex()];
    return true;
}
