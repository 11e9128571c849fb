/*
 * Implements the profile chooser. It lists the profiles from ListProfiles, marks those that
 * another process has open, and returns the chosen or new name through Execute. Open and Create
 * only record FChosenProfile and accept; neither one touches a profile folder here. Rename,
 * delete, default, export and import act at once through the profile functions and update the list
 * in place. FRunningProfiles is filled once, in the constructor; the folder operations call
 * IsProfileRunning again just before they act. The profile this process has open is never counted
 * as running elsewhere, but it cannot be renamed or deleted.
 */
#include "uProfileSelect.h"

#include "uDialogService.h"
#include "uDialogStyle.h"
#include "uException.h"
#include "uInputBox.h"
#include "uMessageBox.h"
#include "uProfileTransfer.h"
#include "uProfiles.h"
#include "uSingleInstance.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

// Item role that holds whether the profile is open in another process; it is set in the
// constructor and on import and read by the delegate.
constexpr int kRunningRole = Qt::UserRole + 1;

// Appended to every rename or delete failure message.
const QString kFolderHint = QStringLiteral("(le profil est peut-être actuellement ouvert dans une autre fenêtre)");

QString Quoted(const QString &AName)
{
    return QLatin1Char('"') + AName + QLatin1Char('"');
}

// Entries of profiles open in another process are grey and marked.
class TProfileItemDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Paints its own background and a single line of text, nothing else. The selection colours
    // take priority over the grey. " (déjà ouvert)" is added only when painting, so the item's
    // text stays the bare name that SelectedName and ListedProfiles read.
    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override
    {
        const bool selected = AOption.state & QStyle::State_Selected;
        const bool running = AIndex.data(kRunningRole).toBool();
        const QPalette &pal = AOption.palette;
        APainter->save();
        APainter->fillRect(AOption.rect, selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
        QColor text = pal.color(QPalette::Text);
        if (selected)
            text = pal.color(QPalette::HighlightedText);
        else if (running)
            text = QColor(Qt::gray);
        APainter->setPen(text);
        QString caption = AIndex.data(Qt::DisplayRole).toString();
        if (running)
            caption += QStringLiteral(" (déjà ouvert)");
        // The text is inset by 2 pixels from the left edge of the row.
        const QRect r = AOption.rect.adjusted(2, 0, 0, 0);
        APainter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption);
        APainter->restore();
    }
};

// A refusal of the folder operations while the profile runs elsewhere.
void RefuseIfRunning(const QString &AName)
{
    // Throws an Exception; the rename and delete handlers catch it and show its message followed
    // by kFolderHint.
    if (IsProfileRunning(AName))
        throw Exception(QStringLiteral("le profil %1 est ouvert dans une autre fenêtre.").arg(Quoted(AName)));
}

} // namespace

TfrmProfileSelect::TfrmProfileSelect(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Tolvane - Choix du profil"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setObjectName(QStringLiteral("TfrmProfileSelect"));

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto *body = new QWidget(this);
    auto *form = new QVBoxLayout(body);
    form->setContentsMargins(12, 10, 12, 10);
    form->setSpacing(6);

    form->addWidget(new QLabel(QStringLiteral("Choisis un profil existant, ou crée en un nouveau :"), body));
    lbProfiles = new QListWidget(body);
    lbProfiles->setItemDelegate(new TProfileItemDelegate(lbProfiles));
    lbProfiles->setSelectionMode(QAbstractItemView::SingleSelection);
    form->addWidget(lbProfiles, 1);

    auto *createRow = new QHBoxLayout;
    edtNewProfile = new QLineEdit(body);
    edtNewProfile->setPlaceholderText(QStringLiteral("Nom du nouveau profil"));
    btnCreate = new QPushButton(QStringLiteral("Créer"), body);
    createRow->addWidget(edtNewProfile, 1);
    createRow->addWidget(btnCreate);
    form->addLayout(createRow);

    auto *editRow = new QHBoxLayout;
    btnRename = new QPushButton(QStringLiteral("Renommer profil"), body);
    btnDelete = new QPushButton(QStringLiteral("Supprimer profil"), body);
    editRow->addWidget(btnRename);
    editRow->addWidget(btnDelete);
    form->addLayout(editRow);

    lblDefaultStatus = new QLabel(body);
    QPalette grey = lblDefaultStatus->palette();
    grey.setColor(QPalette::WindowText, Qt::gray);
    lblDefaultStatus->setPalette(grey);
    lblDefaultStatus->setTextFormat(Qt::PlainText);
    lblDefaultStatus->setWordWrap(true);
    form->addWidget(lblDefaultStatus);
    btnSetDefault = new QPushButton(body);
    form->addWidget(btnSetDefault);

    auto *transferRow = new QHBoxLayout;
    btnExport = new QPushButton(QStringLiteral("Exporter profil"), body);
    btnImport = new QPushButton(QStringLiteral("Importer profil"), body);
    transferRow->addWidget(btnExport);
    transferRow->addWidget(btnImport);
    form->addLayout(transferRow);
    root->addWidget(body, 1);

    auto *pnlBottom = new QWidget(this);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    auto *bottom = new QHBoxLayout(pnlBottom);
    bottom->setContentsMargins(12, 10, 12, 10);
    bottom->addStretch(1);
    btnOpen = new QPushButton(QStringLiteral("Ouvrir"), pnlBottom);
    btnQuit = new QPushButton(QStringLiteral("Quitter"), pnlBottom);
    btnOpen->setDefault(true);
    btnOpen->setAutoDefault(true);
    bottom->addWidget(btnOpen);
    bottom->addWidget(btnQuit);
    root->addWidget(pnlBottom);

    resize(360, 454);
    ApplyDialogStyle(this, pnlBottom);

    // Whether a profile is running is taken once, here; the profile this process uses is excluded
    // because this process itself holds it.
    for (const QString &name : ListProfiles()) {
        const bool running = !IsCurrentProfile(name) && IsProfileRunning(name);
        if (running)
            FRunningProfiles << name;
        auto *item = new QListWidgetItem(name, lbProfiles);
        item->setData(kRunningRole, running);
    }
    // The first profile is preselected, so Ouvrir, the default button, is usable at once.
    if (lbProfiles->count() > 0)
        lbProfiles->setCurrentRow(0);

    connect(lbProfiles, &QListWidget::itemSelectionChanged, this, [this] {
        UpdateButtons();
        RefreshDefaultStatus();
    });
    connect(lbProfiles, &QListWidget::itemDoubleClicked, this, [this] { OpenClick(); });
    connect(btnOpen, &QPushButton::clicked, this, &TfrmProfileSelect::OpenClick);
    connect(btnCreate, &QPushButton::clicked, this, &TfrmProfileSelect::CreateClick);
    connect(btnRename, &QPushButton::clicked, this, &TfrmProfileSelect::RenameClick);
    connect(btnDelete, &QPushButton::clicked, this, &TfrmProfileSelect::DeleteClick);
    connect(btnSetDefault, &QPushButton::clicked, this, &TfrmProfileSelect::SetDefaultClick);
    connect(btnExport, &QPushButton::clicked, this, &TfrmProfileSelect::ExportClick);
    connect(btnImport, &QPushButton::clicked, this, &TfrmProfileSelect::ImportClick);
    connect(btnQuit, &QPushButton::clicked, this, &QDialog::reject);
    UpdateButtons();
    RefreshDefaultStatus();
}

// The shown handlers set FChosenProfile only just before accept, so after Quitter or closing the
// window the name written back is not one the user chose; the caller should go by the result.
bool TfrmProfileSelect::Execute(QString &AProfileName)
{
    TfrmProfileSelect dlg;
    PlaceDialogOnScreen(&dlg);
    const bool ok = dlg.exec() == QDialog::Accepted;
    AProfileName = dlg.FChosenProfile;
    return ok;
}

QStringList TfrmProfileSelect::ListedProfiles() const
{
    QStringList names;
    for (int i = 0; i < lbProfiles->count(); ++i)
        names << lbProfiles->item(i)->text();
    return names;
}

// Checks the snapshot taken at construction, ignoring case; it is not updated afterwards.
bool TfrmProfileSelect::IsRunningElsewhere(const QString &AName) const
{
    return FRunningProfiles.contains(AName, Qt::CaseInsensitive);
}

// A current item can exist without being selected (after clearSelection), so the item must also be
// selected; an empty string means no choice.
QString TfrmProfileSelect::SelectedName() const
{
    const QListWidgetItem *item = lbProfiles->currentItem();
    return item && item->isSelected() ? item->text() : QString();
}

bool TfrmProfileSelect::IsListed(const QString &AName) const
{
    return ListedProfiles().contains(AName, Qt::CaseInsensitive);
}

// An empty current name means this process has no profile open, so no name matches.
bool TfrmProfileSelect::IsCurrentProfile(const QString &AName) const
{
    const QString current = CurrentProfileName();
    return !current.isEmpty() && current.compare(AName, Qt::CaseInsensitive) == 0;
}

void TfrmProfileSelect::UpdateButtons()
{
    const bool selected = !SelectedName().isEmpty();
    btnOpen->setEnabled(selected);
    btnRename->setEnabled(selected);
    btnDelete->setEnabled(selected);
}

// Example: with default "Work" selected, the button reads Retirer "Work"; with another profile it
// reads Définir. An '&' in the name is doubled so the button shows it literally instead of
// treating it as a mnemonic. With no default set, the label is empty.
void TfrmProfileSelect::RefreshDefaultStatus()
{
    const QString def = GetDefaultProfile();
    lblDefaultStatus->setText(def.isEmpty() ? QString()
                                            : QStringLiteral("Profil par défaut actuel : ") + Quoted(def) + QLatin1Char('.'));
    const QString name = SelectedName();
    btnSetDefault->setEnabled(!name.isEmpty());
    if (name.isEmpty()) {
        btnSetDefault->setText(QStringLiteral("Définir comme profil par défaut"));
        return;
    }
    QString shown = name;
    shown.replace(QLatin1Char('&'), QLatin1String("&&"));
    if (name.compare(def, Qt::CaseInsensitive) == 0)
        btnSetDefault->setText(QStringLiteral("Retirer ") + Quoted(shown) + QStringLiteral(" comme profil par défaut"));
    else
        btnSetDefault->setText(QStringLiteral("Définir ") + Quoted(shown) + QStringLiteral(" comme profil par défaut"));
}

void TfrmProfileSelect::OpenClick()
{
    const QString name = SelectedName();
    if (name.isEmpty())
        return;
    // Both the snapshot and the live state are checked, so a profile opened elsewhere after the
    // dialog appeared is refused too, while this process's own profile is not.
    if (IsRunningElsewhere(name) || (!IsCurrentProfile(name) && IsProfileRunning(name))) {
        ShowInfoMessage(QStringLiteral("Le profil ") + Quoted(name) + QStringLiteral(" est déjà ouvert dans une autre fenêtre - ")
                        + QStringLiteral("ferme-la avant de le rouvrir ici, ou choisis un autre profil."));
        return;
    }
    FChosenProfile = name;
    accept();
}

void TfrmProfileSelect::CreateClick()
{
    // Blankness is checked on the raw text; the duplicate check runs on the sanitized name and
    // ignores case.
    if (edtNewProfile->text().trimmed().isEmpty()) {
        ShowInfoMessage(QStringLiteral("Indique un nom de profil."));
        return;
    }
    const QString name = SanitizeProfileName(edtNewProfile->text());
    if (IsListed(name)) {
        ShowInfoMessage(QStringLiteral("Un profil porte déjà ce nom."));
        return;
    }
    FChosenProfile = name;
    accept();
}

void TfrmProfileSelect::RenameClick()
{
    const QString oldName = SelectedName();
    if (oldName.isEmpty())
        return;
    if (IsCurrentProfile(oldName)) {
        ShowInfoMessage(QStringLiteral("Ce profil est actuellement ouvert dans cette fenêtre : ferme l'application avant de le renommer."));
        return;
    }
    try {
        // Checked before the prompt and again just before the rename, since another window may
        // open the profile while the input box is up.
        RefuseIfRunning(oldName);
        QString value = oldName;
        if (!InputQueryText(QStringLiteral("Renommer le profil"),
                            QStringLiteral("Nouveau nom du profil ") + Quoted(oldName) + QStringLiteral(" :"), value))
            return;
        const QString newName = SanitizeProfileName(value);
        // An unchanged name means nothing to do. A change of case only goes on, because == is
        // case-sensitive, and removeAll drops the old name so it is not taken for a clash.
        // Example: "work" to "Work" is renamed.
        if (newName == oldName)
            return;
        QStringList others = ListedProfiles();
        others.removeAll(oldName);
        if (others.contains(newName, Qt::CaseInsensitive)) {
            ShowInfoMessage(QStringLiteral("Un profil porte déjà ce nom."));
            return;
        }
        RefuseIfRunning(oldName);
        // Whether it was the default is read before the rename, so the default can follow the new
        // name.
        const bool wasDefault = GetDefaultProfile().compare(oldName, Qt::CaseInsensitive) == 0;
        RenameProfileFolder(oldName, newName);
        lbProfiles->currentItem()->setText(newName);
        if (wasDefault)
            SetDefaultProfile(newName);
        RefreshDefaultStatus();
    } catch (const Exception &e) {
        ShowInfoMessage(QStringLiteral("Échec du renommage : ") + e.Message() + QStringLiteral("\r\n\r\n") + kFolderHint);
    }
}

void TfrmProfileSelect::DeleteClick()
{
    const QString name = SelectedName();
    if (name.isEmpty())
        return;
    if (IsCurrentProfile(name)) {
        ShowInfoMessage(QStringLiteral("Ce profil est actuellement ouvert dans cette fenêtre : ferme l'application avant de le supprimer."));
        return;
    }
    try {
        RefuseIfRunning(name);
        const QString question = QStringLiteral("Supprimer définitivement le profil ") + Quoted(name)
                                 + QStringLiteral(" et toutes ses données ")
                                 + QStringLiteral("(comptes, messages en cache, brouillons, réglages) ?")
                                 + QStringLiteral("\r\n\r\nCette action est irréversible.");
        // No is the default button of the confirmation.
        if (ShowMessageDialog(question, mtWarning, {mbYes, mbNo}, 0, mbNo) != mrYes)
            return;
        RefuseIfRunning(name);
        DeleteProfileFolder(name);
        // The default is cleared when it named the deleted profile.
        if (GetDefaultProfile().compare(name, Qt::CaseInsensitive) == 0)
            SetDefaultProfile(QString());
        // The same index then points to the next profile, or to the new last one. Example: with 3
        // rows, deleting row 2 selects row min(2, 1) = 1.
        const int row = lbProfiles->currentRow();
        delete lbProfiles->takeItem(row);
        if (lbProfiles->count() > 0)
            lbProfiles->setCurrentRow(qMin(row, lbProfiles->count() - 1));
        else
            lbProfiles->clearSelection();
        UpdateButtons();
        RefreshDefaultStatus();
    } catch (const Exception &e) {
        ShowInfoMessage(QStringLiteral("Échec de la suppression : ") + e.Message() + QStringLiteral("\r\n\r\n") + kFolderHint);
    }
}

void TfrmProfileSelect::SetDefaultClick()
{
    const QString name = SelectedName();
    if (name.isEmpty())
        return;
    // The button toggles: it removes the default when the selection is already the default, and
    // otherwise sets the selection as default.
    if (GetDefaultProfile().compare(name, Qt::CaseInsensitive) == 0)
        SetDefaultProfile(QString());
    else
        SetDefaultProfile(name);
    RefreshDefaultStatus();
}

void TfrmProfileSelect::ExportClick()
{
    const QString name = SelectedName();
    if (name.isEmpty()) {
        ShowInfoMessage(QStringLiteral("Sélectionne d'abord un profil à exporter."));
        return;
    }
    const QString caption = QStringLiteral("Exporter le profil");
    QString password;
    if (!InputQueryPassword(caption, QStringLiteral("Mot de passe de protection du fichier exporté :"), password))
        return;
    // Export requires a non-empty password, typed twice identically.
    if (password.isEmpty()) {
        ShowInfoMessage(QStringLiteral("Un mot de passe est obligatoire (il protège le fichier exporté)."));
        return;
    }
    QString confirm;
    if (!InputQueryPassword(caption, QStringLiteral("Confirme le mot de passe :"), confirm))
        return;
    if (confirm != password) {
        ShowInfoMessage(QStringLiteral("Les 2 mots de passe ne correspondent pas."));
        return;
    }
    QString file = DialogService().SaveFileName(this, caption + QLatin1Char(' ') + Quoted(name),
                                                QDir::home().filePath(name + QStringLiteral(".tvprofile")),
                                                QStringLiteral("Profil Tolvmel (*.tvprofile)"));
    if (file.isEmpty())
        return;
    // A suffix is added only when the name has none. Example: "backup" becomes "backup.tvprofile",
    // while "backup.zip" is kept as it is.
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".tvprofile");
    try {
        ExportProfileFile(name, file, password);
        ShowInfoMessage(QStringLiteral("Profil exporté avec succès."));
    } catch (const Exception &e) {
        ShowInfoMessage(QStringLiteral("Échec de l'export : ") + e.Message());
    }
}

void TfrmProfileSelect::ImportClick()
{
    const QStringList files = DialogService().OpenFileNames(
        this, QStringLiteral("Importer un profil"), QDir::homePath(),
        QStringLiteral("Profil Tolvmel (*.tvprofile);;Tous les fichiers (*)"), false);
    // Only the first file name is used, and it must be an existing file.
    if (files.isEmpty() || !QFileInfo(files.first()).isFile())
        return;
    const QString caption = QStringLiteral("Importer le profil");
    QString password;
    // No check that the password is non-empty here; it is passed to ImportProfileFile as typed.
    if (!InputQueryPassword(caption, QStringLiteral("Mot de passe du fichier exporté :"), password))
        return;
    QString typed;
    if (!InputQueryText(caption, QStringLiteral("Nom du nouveau profil :"), typed))
        return;
    if (typed.trimmed().isEmpty()) {
        ShowInfoMessage(QStringLiteral("Indique un nom de profil."));
        return;
    }
    // The name is sanitized and checked for duplicates, ignoring case, the same way as on
    // creation.
    const QString name = SanitizeProfileName(typed);
    if (IsListed(name)) {
        ShowInfoMessage(QStringLiteral("Un profil porte déjà ce nom."));
        return;
    }
    try {
        ImportProfileFile(files.first(), name, password);
        // The item is added only after a successful import. It is marked as not running and
        // selected, so the new profile can be opened at once.
        auto *item = new QListWidgetItem(name, lbProfiles);
        item->setData(kRunningRole, false);
        lbProfiles->setCurrentItem(item);
        UpdateButtons();
        RefreshDefaultStatus();
        ShowInfoMessage(QStringLiteral("Profil importé avec succès."));
    } catch (const Exception &e) {
        ShowInfoMessage(QStringLiteral("Échec de l'import : ") + e.Message());
    }
}
