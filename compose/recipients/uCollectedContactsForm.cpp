/*
 * Builds the collected-addresses window in code and keeps its tree in step with the store. The
 * constructor lays out a fixed-height top panel, the tree and a button bar, connects the signals,
 * then fills the tree once. Every action follows the same path: it asks the user through the
 * dialog service, calls one store operation, which saves the change, then calls
 * ReloadCollectedList. That method rereads the whole list into FItems and shows only the rows that
 * match the search text. UpdateCollectedButtons then enables the buttons from the selection and
 * from FItems.
 */
#include "uCollectedContactsForm.h"

#include "uCollectedContacts.h"
#include "uInputBox.h"
#include "uMessageBox.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace
{
// Rows are identified by the address text in this column, which is the store's lower-case key, so
// the store can find the entry again.
const int KEmailColumn = 1;

// Shows a warning with a single OK button, which is also the default.
void Warn(const QString &AText)
{
    ShowMessageDialog(AText, mtWarning, {mbOK}, 0, mbOK);
}
} // namespace

TfrmCollectedContacts::TfrmCollectedContacts(QWidget *AOwner)
    : QDialog(AOwner)
{
    // The top panel has no layout: its label, field and checkbox sit at fixed positions inside its
    // 96-pixel height.
    setObjectName(QStringLiteral("frmCollectedContacts"));
    setWindowTitle(QStringLiteral("Gestion des adresses collectées"));
    setSizeGripEnabled(true);
    resize(760, 480);
    QFont f(QStringLiteral("Segoe UI"));
    f.setPointSize(9);
    setFont(f);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *top = new QWidget(this);
    top->setFixedHeight(96);
    FInfo = new QLabel(
        QStringLiteral("Adresses auxquelles vous avez écrit : elles sont proposées automatiquement quand vous tapez "
                       "un nom ou une adresse dans A / Cc / Cci. Liste commune à tous les comptes de ce profil "
                       "(aucun contact n'est créé chez Microsoft ou Google)."),
        top);
    FInfo->setWordWrap(true);
    FInfo->setGeometry(12, 8, 736, 32);
    auto *searchLabel = new QLabel(QStringLiteral("Rechercher"), top);
    searchLabel->setGeometry(12, 46, 66, 15);
    FSearch = new QLineEdit(top);
    FSearch->setObjectName(QStringLiteral("FSearch"));
    FSearch->setGeometry(80, 42, 320, 23);
    FChkSync = new QCheckBox(
        QStringLiteral("Synchroniser cette liste avec mon compte (restauration sur un autre poste)"), top);
    FChkSync->setObjectName(QStringLiteral("FChkSync"));
    FChkSync->setGeometry(12, 72, 736, 19);
    // The box is read from the settings only here. Later clicks write through
    // SetCollectedSyncEnabled, which schedules a push when synchronisation is turned on.
    FChkSync->setChecked(IsCollectedSyncEnabled());
    column->addWidget(top);

    FList = new QTreeWidget(this);
    FList->setObjectName(QStringLiteral("FList"));
    FList->setRootIsDecorated(false);
    FList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FList->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Rows cannot be edited in place, so every change passes through EditCollectedContact and its
    // checks.
    FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FList->setHeaderLabels({QStringLiteral("Nom"), QStringLiteral("Adresse courriel"), QStringLiteral("Envois"),
                            QStringLiteral("Dernier envoi")});
    // The four columns keep fixed widths (230 + 270 + 60 + 150 = 710 pixels) instead of stretching
    // the last one.
    FList->header()->setStretchLastSection(false);
    const int widths[] = {230, 270, 60, 150};
    for (int i = 0; i < 4; ++i)
        FList->setColumnWidth(i, widths[i]);
    column->addWidget(FList, 1);

    auto *bottom = new QWidget(this);
    bottom->setFixedHeight(48);
    auto *buttons = new QHBoxLayout(bottom);
    buttons->setContentsMargins(12, 9, 12, 9);
    auto button = [&](const char *AName, const QString &ACaption, int AWidth) {
        auto *b = new QPushButton(ACaption, bottom);
        b->setObjectName(QString::fromLatin1(AName));
        b->setFixedSize(AWidth, 30);
        // With auto-default off, no button becomes the default, so Enter in the search field
        // presses none of them.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    FBtnAdd = button("FBtnAdd", QStringLiteral("Ajouter..."), 90);
    FBtnEdit = button("FBtnEdit", QStringLiteral("Modifier..."), 90);
    FBtnDelete = button("FBtnDelete", QStringLiteral("Supprimer"), 100);
    FBtnDeleteAll = button("FBtnDeleteAll", QStringLiteral("Tout supprimer"), 120);
    buttons->addStretch(1);
    FBtnClose = button("FBtnClose", QStringLiteral("Fermer"), 90);
    column->addWidget(bottom);

    // Each keystroke rereads the list from the store and rebuilds the rows.
    connect(FSearch, &QLineEdit::textChanged, this, [this] { ReloadCollectedList(); });
    // clicked fires only on a user's click, never on a call to setChecked, so the settings are
    // written only when the user changes the box.
    connect(FChkSync, &QCheckBox::clicked, this, [](bool AOn) { SetCollectedSyncEnabled(AOn); });
    connect(FList, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateCollectedButtons(); });
    connect(FList, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (FList->selectedItems().size() == 1)
            EditClick();
    });
    connect(FBtnAdd, &QPushButton::clicked, this, [this] { AddClick(); });
    connect(FBtnEdit, &QPushButton::clicked, this, [this] { EditClick(); });
    connect(FBtnDelete, &QPushButton::clicked, this, [this] { DeleteClick(); });
    connect(FBtnDeleteAll, &QPushButton::clicked, this, [this] { DeleteAllClick(); });
    // Escape rejects the dialog, as "Fermer" does.
    connect(FBtnClose, &QPushButton::clicked, this, [this] { done(mrClose); });

    // The first fill also sets the buttons' initial state.
    ReloadCollectedList();
}

void TfrmCollectedContacts::Execute()
{
    // The dialog lives on the stack, so it is destroyed when exec returns.
    TfrmCollectedContacts dialog(nullptr);
    dialog.exec();
}

void TfrmCollectedContacts::ReloadCollectedList()
{
    // FItems keeps the full unfiltered live list. The delete-all button and its count read FItems,
    // never the visible rows.
    FItems = ListCollectedContacts();
    const QString filter = FSearch->text().trimmed().toLower();
    // Repainting is held back while the rows are rebuilt, so the tree is drawn once and not after
    // every row.
    FList->setUpdatesEnabled(false);
    FList->clear();
    for (const TCollectedContactInfo &info : FItems) {
        // The name is lowered to compare. The address is compared as stored, already lower case.
        // Example: "Dup" becomes "dup" and matches the name "Dupont".
        if (!filter.isEmpty() && !info.Name.toLower().contains(filter) && !info.Email.contains(filter))
            continue;
        auto *item = new QTreeWidgetItem(FList);
        item->setText(0, info.Name);
        item->setText(1, info.Email);
        item->setText(2, QString::number(info.Count));
        item->setText(3, info.LastUsed.toLocalTime().toString(QStringLiteral("dd/MM/yyyy hh:mm")));
    }
    FList->setUpdatesEnabled(true);
    // Clearing the tree dropped the selection, so the buttons are set again.
    UpdateCollectedButtons();
}

void TfrmCollectedContacts::UpdateCollectedButtons()
{
    const qsizetype selected = FList->selectedItems().size();
    FBtnEdit->setEnabled(selected == 1);
    FBtnDelete->setEnabled(selected >= 1);
    // Delete-all stays enabled while the store holds any live entry, even when the filter hides
    // every row.
    FBtnDeleteAll->setEnabled(!FItems.isEmpty());
}

QString TfrmCollectedContacts::SelectedCollectedEmail() const
{
    const QList<QTreeWidgetItem *> selected = FList->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text(KEmailColumn);
}

void TfrmCollectedContacts::AddClick()
{
    // The two fields start empty. When the box is cancelled, the list stays as it is.
    QStringList values{QString(), QString()};
    if (!InputQueryMulti(QStringLiteral("Ajouter une adresse"),
                         {QStringLiteral("Nom (facultatif)"), QStringLiteral("Adresse courriel")}, values))
        return;
    // The store cleans and lowers the address, so the only refusal is an invalid address.
    if (!AddCollectedContact(values.value(0), values.value(1))) {
        Warn(QStringLiteral("Adresse courriel invalide."));
        return;
    }
    ReloadCollectedList();
}

void TfrmCollectedContacts::EditClick()
{
    const QList<QTreeWidgetItem *> selected = FList->selectedItems();
    if (selected.size() != 1)
        return;
    // The old address is read from the row before the box is shown, so the store looks up the
    // entry as it was.
    const QString oldEmail = selected.first()->text(KEmailColumn);
    QStringList values{selected.first()->text(0), oldEmail};
    if (!InputQueryMulti(QStringLiteral("Modifier l'adresse"),
                         {QStringLiteral("Nom (facultatif)"), QStringLiteral("Adresse courriel")}, values))
        return;
    QString error;
    // The store supplies the message: invalid address, entry deleted in the meantime, or address
    // already listed.
    if (!EditCollectedContact(oldEmail, values.value(0), values.value(1), error)) {
        Warn(error);
        return;
    }
    ReloadCollectedList();
}

void TfrmCollectedContacts::DeleteClick()
{
    QStringList emails;
    // The rows are walked in display order, so the question and the deletions follow the order
    // shown.
    for (int i = 0; i < FList->topLevelItemCount(); ++i)
        if (FList->topLevelItem(i)->isSelected())
            emails.append(FList->topLevelItem(i)->text(KEmailColumn));
    if (emails.isEmpty())
        return;
    // Example: one row asks about its address by name. Three rows give "Supprimer ces 3 adresses
    // de la liste ?".
    const QString question =
        emails.size() == 1 ? QStringLiteral("Supprimer l'adresse \"%1\" de la liste ?").arg(emails.first())
                           : QStringLiteral("Supprimer ces %1 adresses de la liste ?").arg(emails.size());
    // No is the default answer, so pressing Enter deletes nothing.
    if (ShowMessageDialog(question, mtConfirmation, {mbYes, mbNo}, 0, mbNo) != mrYes)
        return;
    // Each deletion saves on its own. The change reaches the server through the store's push.
    for (const QString &email : emails)
        DeleteCollectedContact(email);
    ReloadCollectedList();
}

void TfrmCollectedContacts::DeleteAllClick()
{
    const QString question =
        QStringLiteral("Supprimer les %1 adresses collectées ? Elles seront de nouveau mémorisées au fil de vos "
                       "envois.")
            .arg(FItems.size());
    if (ShowMessageDialog(question, mtConfirmation, {mbYes, mbNo}, 0, mbNo) != mrYes)
        return;
    ClearCollectedContacts();
    ReloadCollectedList();
}
