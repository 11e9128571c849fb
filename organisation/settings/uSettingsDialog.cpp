/*
 * Builds the five-tab settings dialog and binds each control straight to an application option:
 * every toggle, spin, edit or list click writes the option and saves all settings at once, so
 * closing only accepts. Shortcut editing works as a small state machine: "Modifier..." stores the
 * selected row in FCapturingAction and shows a prompt, the application-wide event filter sends the
 * next key press aimed at this dialog to CaptureKey, and CaptureKey stores and saves the shortcut
 * and redraws the list. Clicks on the start-up tab index FMailboxAddresses, so LoadMailboxList
 * must run first, as Execute does before showing.
 */
#include "uSettingsDialog.h"

#include "uAppSettings.h"
#include "uDialogStyle.h"
#include "uFileOpen.h"
#include "uFileTypes.h"
#include "uMailboxTypes.h"
#include "uSettingsLogic.h"
#include "uShortcutTable.h"
#include "uSettingsWriteGuard.h"
#include "uAppDatabase.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <atomic>

namespace {

// Shown in the key column of the row whose key is awaited; FillShortcutList replaces it once a key
// is stored or the capture is cancelled.
const QString kCapturePrompt = QStringLiteral("Appuyez sur une touche... (Échap pour annuler)");

// Wraps a UTF-8 text in straight double quotes, e.g. Favoris becomes "Favoris", for captions that
// name a group or a literal text.
QString Quoted(const char *AText)
{
    return QLatin1Char('"') + QString::fromUtf8(AText) + QLatin1Char('"');
}

// A check box that edits a flag option and saves every option when changed.
QCheckBox *AddFlag(QWidget *AParent, QBoxLayout *ALayout, const QString &ACaption, std::atomic<bool> &AOption)
{
    auto *box = new QCheckBox(ACaption, AParent);
    box->setChecked(AOption.load());
    // The lambda keeps a reference to the option, so AOption must outlive the box. The check state
    // is set before this connection, so loading the stored value does not trigger a save.
    QObject::connect(box, &QCheckBox::toggled, box, [&AOption](bool AOn) {
        AOption = AOn;
        SaveAppSettingsOrTell();
    });
    ALayout->addWidget(box);
    return box;
}

// A label and a spin box that edit a number option within the dialog's bounds.
QSpinBox *AddNumber(QWidget *AParent, QBoxLayout *ALayout, const QString &ACaption, std::atomic<int> &AOption,
                    int AMin, int AMax, QBoxLayout *ARow = nullptr)
{
    // With ARow given, label and spin go into that shared row and the caller adds the row to a
    // layout itself; otherwise a new row is made and added to ALayout here.
    auto *row = ARow ? ARow : new QHBoxLayout;
    auto *label = new QLabel(ACaption, AParent);
    auto *spin = new QSpinBox(AParent);
    // The range is set before the value, so a stored value outside it is clamped on screen, e.g. a
    // stored page size of 0 shows as 1. The option keeps 0 until the user changes the spin,
    // because the save is connected only afterwards.
    spin->setRange(AMin, AMax);
    spin->setValue(AOption.load());
    label->setBuddy(spin);
    QObject::connect(spin, &QSpinBox::valueChanged, spin, [&AOption](int AValue) {
        AOption = AValue;
        SaveAppSettingsOrTell();
    });
    row->addWidget(label);
    row->addWidget(spin);
    row->addStretch(1);
    if (!ARow)
        ALayout->addLayout(row);
    return spin;
}

// Turns a stored shortcut number into the platform's native text for its key; a number that names
// no known key gives an empty cell.
QString ShortcutText(int AShortcut)
{
    const QKeyCombination key = KeyOfShortcut(AShortcut);
    if (key == QKeyCombination())
        return QString();
    return QKeySequence(key).toString(QKeySequence::NativeText);
}

} // namespace

TfrmSettings::TfrmSettings(QWidget *AParent) : QDialog(AParent)
{
    setWindowTitle(QStringLiteral("Configuration"));
    // With CustomizeWindowHint, only the listed hints apply: title, system menu and close box,
    // with no minimise or maximise buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    resize(800, 520);
    // Both hooks default to the real desktop actions; a test can overwrite them after
    // construction, before the Files tab's button is clicked.
    RegisterFiles = [](QString &AError) { return RegisterFileAssociations(AError); };
    OpenDefaultApps = [] { OpenDefaultAppsSettings(); };

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    pcPages = new QTabWidget(this);
    auto *pagesBox = new QVBoxLayout;
    pagesBox->setContentsMargins(10, 10, 10, 10);
    pagesBox->addWidget(pcPages);
    layout->addLayout(pagesBox, 1);
    pcPages->addTab(CreateSecurityPage(), QStringLiteral("Sécurité"));
    pcPages->addTab(CreateStartupPage(), QStringLiteral("Démarrage"));
    pcPages->addTab(CreateInterfacePage(), QStringLiteral("Interface"));
    pcPages->addTab(CreateShortcutsPage(), QStringLiteral("Raccourcis clavier"));
    pcPages->addTab(CreateFilesPage(), QStringLiteral("Fichiers"));

    auto *band = new QWidget(this);
    auto *bandLayout = new QHBoxLayout(band);
    bandLayout->addStretch(1);
    btnClose = new QPushButton(QStringLiteral("Fermer"), band);
    btnClose->setDefault(true);
    bandLayout->addWidget(btnClose);
    layout->addWidget(band);
    // Fermer only accepts, because each control has already saved its own option.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    ApplyDialogStyle(this, band);

    // Filled from the process-wide shortcut table at construction, so the list shows the last
    // loaded or set values.
    FillShortcutList();
    // Keys reach the dialog first while one is being captured, whichever
    // control has the focus.
    qApp->installEventFilter(this);
}

QWidget *TfrmSettings::CreateSecurityPage()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    chkAllowExternal = AddFlag(page, v, QStringLiteral("Autoriser le contenu externe"),
                               AppSettings::AllowExternalContent);
    chkConfirmBulk = AddFlag(page, v, QStringLiteral("Exiger une confirmation (actions > 10 messages)"),
                             AppSettings::ConfirmBulkActions);
    seDeleteThreshold = AddNumber(page, v, QStringLiteral("Confirmer l'effacement à partir de (1-10 courriels)"),
                                  AppSettings::DeleteConfirmThreshold, 1, 10);
    chkLinkSafety = AddFlag(page, v, QStringLiteral("Activer la protection avec Google Safe Browsing"),
                            AppSettings::CheckLinkSafetyEnabled);
    lblApiKey = new QLabel(QStringLiteral("Indiquez votre clé d'API Google"), page);
    edtApiKey = new QLineEdit(page);
    // The key shows only while it is being typed.
    edtApiKey->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    // The stored key is filled in before the textChanged connection below, so loading it does not
    // save it again.
    edtApiKey->setText(AppSettings::SafeBrowsingApiKey.Get());
    lblApiKey->setBuddy(edtApiKey);
    v->addWidget(lblApiKey);
    v->addWidget(edtApiKey);
    v->addStretch(1);
    connect(edtApiKey, &QLineEdit::textChanged, this, [](const QString &AText) {
        // The key is stored trimmed, so spaces around a pasted key never reach the option; the
        // field itself keeps what was typed.
        AppSettings::SafeBrowsingApiKey.Set(AText.trimmed());
        SaveAppSettingsOrTell();
    });
    connect(chkLinkSafety, &QCheckBox::toggled, this, [this] { UpdateApiKeyVisibility(); });
    // Called once here so the key field starts hidden when the check box is off; after that, each
    // toggle updates it.
    UpdateApiKeyVisibility();
    return page;
}

void TfrmSettings::UpdateApiKeyVisibility()
{
    const bool on = chkLinkSafety->isChecked();
    lblApiKey->setVisible(on);
    edtApiKey->setVisible(on);
}

QWidget *TfrmSettings::CreateStartupPage()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    auto *label = new QLabel(QStringLiteral("Compte à afficher au lancement"), page);
    lbDefaultMailbox = new QListWidget(page);
    label->setBuddy(lbDefaultMailbox);
    v->addWidget(label);
    v->addWidget(lbDefaultMailbox, 1);
    // Uses itemClicked, not a current-row signal: the setCurrentRow in LoadMailboxList is not a
    // click, so it saves nothing. Row 0 maps to an empty address through StartupMailboxAt, which
    // clears the default.
    connect(lbDefaultMailbox, &QListWidget::itemClicked, this, [this](QListWidgetItem *AItem) {
        AppSettings::DefaultMailbox.Set(StartupMailboxAt(FMailboxAddresses, lbDefaultMailbox->row(AItem)));
        SaveAppSettingsOrTell();
    });
    return page;
}

void TfrmSettings::LoadMailboxList(const std::vector<std::unique_ptr<TMailboxEntry>> &AMailboxes)
{
    lbDefaultMailbox->clear();
    // FMailboxAddresses stays one entry shorter than the list: row i + 1 stands for address i, the
    // layout that StartupMailboxRow and StartupMailboxAt expect.
    FMailboxAddresses.clear();
    lbDefaultMailbox->addItem(QStringLiteral("(Aucune - selection manuelle au demarrage)"));
    for (const auto &entry : AMailboxes) {
        FMailboxAddresses << entry->Email;
        lbDefaultMailbox->addItem(entry->DisplayLabel);
    }
    // A stored default that matches no address, or an empty one, selects row 0.
    lbDefaultMailbox->setCurrentRow(StartupMailboxRow(FMailboxAddresses, AppSettings::DefaultMailbox.Get()));
}

QWidget *TfrmSettings::CreateInterfacePage()
{
    // The page sits in a scroll area, so the long column of check boxes can scroll when the dialog
    // is shorter than the page.
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    v->setSpacing(2);
    chkReplyAtTop = AddFlag(page, v, QStringLiteral("Répondre au-dessus de la conversation"),
                            AppSettings::ReplyCursorAtTop);
    // The number settings two by two.
    auto *numbers1 = new QHBoxLayout;
    auto *numbers2 = new QHBoxLayout;
    // sePageSize and seUnreadInterval share numbers1, which is added right after them and so sits
    // above the check boxes. numbers2 is filled and added after the checks.
    sePageSize = AddNumber(page, v, QStringLiteral("Nombre de messages par page (1-100)"),
                           AppSettings::MessagesPageSize, 1, 100, numbers1);
    // The option itself accepts 20 to 300 seconds: a smaller value would not
    // survive the next start.
    seUnreadInterval = AddNumber(page, v, QStringLiteral("Intervalle de contrôle des non-lus (20-300 s)"),
                                 AppSettings::UnreadCheckIntervalSec, 20, 300, numbers1);
    v->addLayout(numbers1);
    // The remaining flags, each turned into a check box in this order after chkReplyAtTop;
    // InterfaceChecks records the boxes in the same order.
    const struct {
        QString Caption;
        std::atomic<bool> *Option;
    } flags[] = {
        {QStringLiteral("Afficher le groupe ") + Quoted("Favoris"), &AppSettings::FavoritesEnabled},
        {QStringLiteral("Afficher les journaux"), &AppSettings::ShowLogs},
        {QStringLiteral("Activer les notifications de nouveaux messages"), &AppSettings::NewMailNotificationsEnabled},
        {QStringLiteral("Afficher la liste et l'aperçu côte à côte"), &AppSettings::InboxLayout3Column},
        {QStringLiteral("Séparer la signature du message par ") + Quoted("-- "), &AppSettings::SignatureSeparatorEnabled},
        {QStringLiteral("Rendre cliquables les liens non balisés des messages"), &AppSettings::LinkifyPlainUrls},
        {QStringLiteral("Afficher par conversation"), &AppSettings::ShowByConversation},
        {QStringLiteral("Afficher le nombre de courriers indésirables"), &AppSettings::ShowJunkUnreadCount},
        {QStringLiteral("Ouvrir le message suivant directement après une suppression"),
         &AppSettings::OpenNextMessageAfterDelete},
        {QStringLiteral("Aperçu du message (2 lignes) sous chaque courriel - comptes Graph/EWS"),
         &AppSettings::ShowMessagePreviewLines},
        {QStringLiteral("Aperçu du message (2 lignes) sous chaque courriel - comptes IMAP (requêtes supplémentaires)"),
         &AppSettings::ShowMessagePreviewLinesImap},
        {QStringLiteral("Réduire dans la zone de notification au lieu de fermer"), &AppSettings::MinimizeToTrayOnClose},
        {QStringLiteral("Permettre de replier la liste des comptes (utile si vous en avez beaucoup)"),
         &AppSettings::CollapsibleAccountsPanel},
    };
    InterfaceChecks << chkReplyAtTop;
    for (const auto &f : flags) {
        QCheckBox *box = AddFlag(page, v, f.Caption, *f.Option);
        // The box is found by option address rather than by position, so reordering the table
        // keeps the tooltip on the right box.
        if (f.Option == &AppSettings::LinkifyPlainUrls)
            box->setToolTip(QStringLiteral(
                "Adresses web (https://..., www....) écrites en texte simple, sans lien, dans le corps des messages"));
        InterfaceChecks << box;
    }
    seUpcomingDays = AddNumber(page, v, QStringLiteral("Nombre de jours pour le volet du calendrier"),
                               AppSettings::MailUpcomingDaysCount, 1, 30, numbers2);
    seReminderLookback = AddNumber(page, v, QStringLiteral("Afficher les évènements non vus durant (en jours)"),
                                   AppSettings::CalReminderLookbackDays, 0, 30, numbers2);
    v->addLayout(numbers2);
    v->addStretch(1);
    scroll->setWidget(page);
    return scroll;
}

QWidget *TfrmSettings::CreateShortcutsPage()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    lvShortcuts = new QTreeWidget(page);
    lvShortcuts->setRootIsDecorated(false);
    lvShortcuts->setHeaderLabels({QStringLiteral("Action"), QStringLiteral("Touche")});
    lvShortcuts->header()->resizeSection(0, 320);
    v->addWidget(lvShortcuts, 1);
    auto *buttons = new QHBoxLayout;
    btnChangeShortcut = new QPushButton(QStringLiteral("Modifier..."), page);
    btnResetShortcut = new QPushButton(QStringLiteral("Réinitialiser"), page);
    buttons->addWidget(btnChangeShortcut);
    buttons->addWidget(btnResetShortcut);
    buttons->addStretch(1);
    v->addLayout(buttons);
    connect(btnChangeShortcut, &QPushButton::clicked, this, &TfrmSettings::btnChangeShortcutClick);
    connect(btnResetShortcut, &QPushButton::clicked, this, &TfrmSettings::btnResetShortcutClick);
    // A double-click starts a capture on the current row, just as the button does.
    connect(lvShortcuts, &QTreeWidget::itemDoubleClicked, this, [this] { btnChangeShortcutClick(); });
    return page;
}

void TfrmSettings::FillShortcutList()
{
    // The list is rebuilt from ShortcutActions, so row i always stands for action i, the index
    // that btnChangeShortcutClick and CaptureKey rely on. The selected row number is kept across
    // the clear, so the same action stays selected.
    const int current = lvShortcuts->currentItem() ? lvShortcuts->indexOfTopLevelItem(lvShortcuts->currentItem()) : -1;
    lvShortcuts->clear();
    for (const QString &action : ShortcutActions())
        new QTreeWidgetItem(lvShortcuts, {ShortcutActionCaption(action), ShortcutText(CurrentShortcut(action))});
    if (current >= 0)
        lvShortcuts->setCurrentItem(lvShortcuts->topLevelItem(current));
}

void TfrmSettings::btnChangeShortcutClick()
{
    QTreeWidgetItem *item = lvShortcuts->currentItem();
    if (!item)
        return;
    // Only the row number is kept. The next key press inside the dialog reaches CaptureKey through
    // the event filter.
    FCapturingAction = lvShortcuts->indexOfTopLevelItem(item);
    item->setText(1, kCapturePrompt);
}

void TfrmSettings::btnResetShortcutClick()
{
    QTreeWidgetItem *item = lvShortcuts->currentItem();
    if (!item)
        return;
    const QString action = ShortcutActions().value(lvShortcuts->indexOfTopLevelItem(item));
    SetCurrentShortcut(action, DefaultShortcut(action));
    // SaveShortcuts writes every action in the table, not only the one that was reset.
    RunSettingsWriteOrTell([] { SaveShortcuts(WriteSetting); });
    FillShortcutList();
}

void TfrmSettings::CaptureKey(int AKey, Qt::KeyboardModifiers AModifiers)
{
    // A lone Shift, Ctrl, Alt, Meta or AltGr press is ignored and the capture goes on, so the user
    // can hold a modifier before pressing the key.
    if (IsModifierOnlyKey(AKey))
        return;
    const QString action = ShortcutActions().value(FCapturingAction);
    // Cleared before the checks, so Escape or a stored key ends the capture; the unusable-key
    // branch below sets it back.
    FCapturingAction = -1;
    // Escape cancels: nothing is set, but the table is still saved and the list refilled, which
    // puts the row's key text back in place of the prompt.
    if (AKey != Qt::Key_Escape) {
        // For example, Ctrl+R gives 'R' plus kShortcutCtrl, while a key outside the known set,
        // such as F25, gives 0.
        const int shortcut = ShortcutFromKey(AKey, AModifiers);
        if (shortcut == 0) {
            // A key no shortcut may use: keep waiting for another.
            FCapturingAction = ShortcutActions().indexOf(action);
            return;
        }
        SetCurrentShortcut(action, shortcut);
    }
    RunSettingsWriteOrTell([] { SaveShortcuts(WriteSetting); });
    FillShortcutList();
}

bool TfrmSettings::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // With no capture running, or for any event other than a key press or shortcut override, the
    // filter does nothing.
    if (FCapturingAction < 0
        || (AEvent->type() != QEvent::KeyPress && AEvent->type() != QEvent::ShortcutOverride))
        return QDialog::eventFilter(AWatched, AEvent);
    auto *widget = qobject_cast<QWidget *>(AWatched);
    // Keys bound for other windows pass through; only keys aimed at the dialog or one of its child
    // widgets are captured.
    if (!widget || (widget != this && !isAncestorOf(widget)))
        return QDialog::eventFilter(AWatched, AEvent);
    if (AEvent->type() == QEvent::ShortcutOverride) {
        // No shortcut or default button takes the key: it comes as a key press.
        AEvent->accept();
        return true;
    }
    auto *key = static_cast<QKeyEvent *>(AEvent);
    // Returning true keeps the key from the focused control, so Enter, for example, does not press
    // Fermer during a capture.
    CaptureKey(key->key(), key->modifiers());
    return true;
}

QWidget *TfrmSettings::CreateFilesPage()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    auto *text = new QLabel(
        QStringLiteral("Pour ouvrir les fichiers .eml, .msg, .vcf et .ics par double-clic, et les liens mailto:, dans "
                       "Tolvane : enregistrez l'application, puis choisissez-la comme programme par défaut dans les "
                       "réglages d'applications par défaut de votre bureau (votre bureau demande cette confirmation, "
                       "l'application ne peut pas la faire seule)."),
        page);
    text->setWordWrap(true);
    v->addWidget(text);
    btnRegisterFiles = new QPushButton(QStringLiteral("Associer les fichiers et les liens mailto:..."), page);
    auto *row = new QHBoxLayout;
    row->addWidget(btnRegisterFiles);
    row->addStretch(1);
    v->addLayout(row);
    lblFilesStatus = new QLabel(page);
    lblFilesStatus->setWordWrap(true);
    v->addWidget(lblFilesStatus);
    v->addStretch(1);
    connect(btnRegisterFiles, &QPushButton::clicked, this, &TfrmSettings::btnRegisterFilesClick);
    return page;
}

void TfrmSettings::btnRegisterFilesClick()
{
    QString error;
    // On failure the hook's error text is shown and the desktop settings are not opened.
    if (!RegisterFiles(error)) {
        lblFilesStatus->setText(QStringLiteral("Enregistrement impossible : ") + error);
        return;
    }
    lblFilesStatus->setText(QStringLiteral(
        "Application enregistrée. Dans les réglages d'applications par défaut de votre bureau, choisissez Tolvane pour "
        "chaque type (.eml, .msg, .vcf, .ics) et pour le lien MAILTO (adresses e-mail cliquables), ou utilisez le "
        "clic droit sur un fichier > Ouvrir avec."));
    // Opened only after a successful registration, so the user can confirm the default application
    // there, as the status text asks.
    OpenDefaultApps();
}

void TfrmSettings::Execute(QWidget *AOwner, const std::vector<std::unique_ptr<TMailboxEntry>> &AMailboxes)
{
    // The dialog lives on the stack for the modal exec. The mailbox list is loaded before showing,
    // so the start-up tab has its rows and FMailboxAddresses.
    TfrmSettings dialog(AOwner);
    dialog.LoadMailboxList(AMailboxes);
    PlaceDialogOnScreen(&dialog);
    dialog.exec();
}
