/*
 * Runs a modal first-run wizard whose four pages live in a QStackedWidget, shown in the order that
 * WizardSequence returns for whether any mailbox was given. Next and Previous move FSeqIndex
 * through that sequence, and ShowCurrentPage maps the current page to its stack index and swaps
 * Suivant for Terminer on the last step. The lists are filled on the first show only. Calendar
 * check changes are written at once, while the start-up mailbox and the two options are saved only
 * by Terminer, which also records App/WizardDone. Until then, Escape, the close request and reject
 * are all refused.
 */
#include "uFirstRunWizard.h"

#include "uAppDatabase.h"
#include "uAppSettings.h"
#include "uCalendarList.h"
#include "uDialogStyle.h"
#include "uIdentification.h"
#include "uMailboxTypes.h"
#include "uSettingsWriteGuard.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The placeholder item gets no flags, so it can be neither selected nor checked, and
// CalendarItemChanged ignores it.
const QString kNoCalendar = QStringLiteral("(Aucun calendrier disponible pour ce compte)");
// Marks the list's entries that stand for a calendar (their data is the id).
constexpr int kCalendarIdRole = Qt::UserRole;

} // namespace

// The sign-in button and the account list call through the members ShowSignIn and LoadCalendars,
// so both actions can be replaced after construction.
TfrmFirstRunWizard::TfrmFirstRunWizard(const TMailboxList &AMailboxes, QWidget *AParent)
    : QDialog(AParent), FMailboxes(AMailboxes)
{
    setWindowTitle(QStringLiteral("1er lancement"));
    // No button in the title bar where the window manager allows it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    resize(920, 616);
    // Above the wizard, which may stay on top of every window.
    ShowSignIn = [this] { TfrmIdentification::Execute(this); };
    LoadCalendars = [](TMailboxEntry *AEntry) { EnsureMailboxCalendarsLoaded(AEntry); };

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Pages = new QStackedWidget(this);
    layout->addWidget(Pages, 1);

    // 1: sign-in
    btnSignIn = new QPushButton(QStringLiteral("S'identifier..."));
    auto *signInRow = new QWidget;
    auto *signInLayout = new QHBoxLayout(signInRow);
    signInLayout->setContentsMargins(0, 0, 0, 0);
    signInLayout->addWidget(btnSignIn);
    signInLayout->addStretch(1);
    // The pages are added in the order 1 to 4, and ShowCurrentPage relies on this order when it
    // subtracts one from the page number.
    Pages->addWidget(CreatePage(
        QStringLiteral("Avant de continuer, identifiez-vous auprès du serveur pour récupérer vos comptes et vos "
                       "réglages. Vous pouvez aussi passer cette étape et le faire plus tard depuis Application > "
                       "Identification..."),
        signInRow));
    connect(btnSignIn, &QPushButton::clicked, this, [this] { ShowSignIn(); });

    // 2: start-up mailbox
    lbStartupMailbox = new QListWidget;
    Pages->addWidget(CreatePage(QStringLiteral("Compte à ouvrir automatiquement au lancement (ou \"Aucune\") :"),
                                lbStartupMailbox));

    // 3: calendars
    auto *calendars = new QWidget;
    auto *calLayout = new QHBoxLayout(calendars);
    calLayout->setContentsMargins(0, 0, 0, 0);
    auto *accountsBox = new QVBoxLayout;
    accountsBox->addWidget(new QLabel(QStringLiteral("Comptes")));
    lbCalendarAccounts = new QListWidget;
    accountsBox->addWidget(lbCalendarAccounts, 1);
    auto *calendarsBox = new QVBoxLayout;
    calendarsBox->addWidget(new QLabel(QStringLiteral("Calendriers du compte")));
    clbCalendars = new QListWidget;
    calendarsBox->addWidget(clbCalendars, 1);
    calLayout->addLayout(accountsBox, 1);
    calLayout->addLayout(calendarsBox, 1);
    Pages->addWidget(CreatePage(QStringLiteral("Indiquez les calendriers à activer dans le planning (choisir un "
                                               "compte puis un calendrier) :"),
                                calendars));
    // Choosing an account reloads the calendar list; checking a calendar is saved immediately in
    // CalendarItemChanged.
    connect(lbCalendarAccounts, &QListWidget::currentRowChanged, this, &TfrmFirstRunWizard::LoadAccountCalendars);
    connect(clbCalendars, &QListWidget::itemChanged, this, &TfrmFirstRunWizard::CalendarItemChanged);

    // 4: basic settings
    auto *basics = new QWidget;
    auto *basicsLayout = new QVBoxLayout(basics);
    basicsLayout->setContentsMargins(0, 0, 0, 0);
    chkAllowExternal = new QCheckBox(QStringLiteral("Autoriser le contenu externe (images distantes)"));
    // External content starts checked and the separator unchecked; neither is saved until
    // Terminer.
    chkAllowExternal->setChecked(true);
    chkSignatureSeparator = new QCheckBox(QStringLiteral("Séparer la signature du message par \"--\""));
    basicsLayout->addWidget(chkAllowExternal);
    basicsLayout->addWidget(chkSignatureSeparator);
    basicsLayout->addStretch(1);
    Pages->addWidget(CreatePage(QStringLiteral("Configuration de base :"), basics));

    auto *band = new QWidget(this);
    auto *bandLayout = new QHBoxLayout(band);
    bandLayout->addStretch(1);
    btnPrevious = new QPushButton(QStringLiteral("< Précédent"), band);
    btnNext = new QPushButton(QStringLiteral("Suivant >"), band);
    btnFinish = new QPushButton(QStringLiteral("Terminer"), band);
    bandLayout->addWidget(btnPrevious);
    bandLayout->addWidget(btnNext);
    bandLayout->addWidget(btnFinish);
    layout->addWidget(band);
    connect(btnPrevious, &QPushButton::clicked, this, &TfrmFirstRunWizard::btnPreviousClick);
    connect(btnNext, &QPushButton::clicked, this, &TfrmFirstRunWizard::btnNextClick);
    connect(btnFinish, &QPushButton::clicked, this, &TfrmFirstRunWizard::btnFinishClick);
    ApplyDialogStyle(this, band);
}

QWidget *TfrmFirstRunWizard::CreatePage(const QString &AText, QWidget *AContent)
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(24, 20, 24, 12);
    auto *label = new QLabel(AText, page);
    label->setWordWrap(true);
    v->addWidget(label);
    // A page with lists gives them the height; a button stays under the text.
    const bool fill = !AContent->findChildren<QListWidget *>().isEmpty() || qobject_cast<QListWidget *>(AContent);
    v->addWidget(AContent, fill ? 1 : 0);
    if (!fill)
        v->addStretch(1);
    return page;
}

// Qt sends a show event on every show, and FShown makes the filling and sequence setup run only
// once.
void TfrmFirstRunWizard::showEvent(QShowEvent *AEvent)
{
    QDialog::showEvent(AEvent);
    if (FShown)
        return;
    FShown = true;
    FillLists();
    // The sequence depends only on whether any mailbox exists, and navigation restarts at its
    // first step.
    FSequence = WizardSequence(!FMailboxes.empty());
    FSeqIndex = 0;
    ShowCurrentPage();
}

void TfrmFirstRunWizard::FillLists()
{
    // Row 0 is the "none" entry, so row n stands for FMailboxes[n-1], as btnFinishClick expects.
    lbStartupMailbox->clear();
    lbStartupMailbox->addItem(QStringLiteral("(Aucune - sélection manuelle)"));
    for (const auto &entry : FMailboxes)
        lbStartupMailbox->addItem(entry->DisplayLabel);
    lbStartupMailbox->setCurrentRow(0);

    lbCalendarAccounts->clear();
    clbCalendars->clear();
    for (const auto &entry : FMailboxes)
        lbCalendarAccounts->addItem(entry->DisplayLabel);
    // Setting row 0 emits currentRowChanged, which loads the first account's calendars through the
    // connection made in the constructor.
    if (lbCalendarAccounts->count() > 0)
        lbCalendarAccounts->setCurrentRow(0);
}

void TfrmFirstRunWizard::ShowCurrentPage()
{
    // Page numbers 1 to 4 become stack indexes 0 to 3.
    Pages->setCurrentIndex(int(CurrentPage()) - 1);
    // On the last step Terminer replaces Suivant and becomes the default button, so Enter finishes
    // the wizard.
    const bool last = FSeqIndex == FSequence.size() - 1;
    btnPrevious->setEnabled(FSeqIndex > 0);
    btnNext->setVisible(!last);
    btnFinish->setVisible(last);
    (last ? btnFinish : btnNext)->setDefault(true);
}

void TfrmFirstRunWizard::btnNextClick()
{
    if (FSeqIndex < FSequence.size() - 1) {
        ++FSeqIndex;
        ShowCurrentPage();
    }
}

void TfrmFirstRunWizard::btnPreviousClick()
{
    if (FSeqIndex > 0) {
        --FSeqIndex;
        ShowCurrentPage();
    }
}

void TfrmFirstRunWizard::LoadAccountCalendars(int AAccountRow)
{
    // The flag is raised before the list is cleared and refilled, so the itemChanged signals
    // caused by setCheckState are not taken as user choices.
    FLoadingCalendars = true;
    clbCalendars->clear();
    if (AAccountRow < 0 || AAccountRow >= int(FMailboxes.size())) {
        FLoadingCalendars = false;
        return;
    }
    TMailboxEntry *entry = FMailboxes[size_t(AAccountRow)].get();
    // Exceptions from the load are caught, so the override cursor is always restored below.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        LoadCalendars(entry);
    } catch (...) {
        // A failed load leaves the account without calendars.
    }
    const QList<TCalendarInfo> calendars = entry->Calendars.Get();
    for (const TCalendarInfo &cal : calendars) {
        auto *item = new QListWidgetItem(cal.Name, clbCalendars);
        item->setData(kCalendarIdRole, cal.Id);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // Each box starts from the activation already stored for this account and calendar.
        item->setCheckState(IsCalendarActivated(entry->Email, cal.Id) ? Qt::Checked : Qt::Unchecked);
    }
    if (calendars.isEmpty()) {
        auto *item = new QListWidgetItem(kNoCalendar, clbCalendars);
        item->setFlags(Qt::NoItemFlags);
    }
    QApplication::restoreOverrideCursor();
    FLoadingCalendars = false;
}

void TfrmFirstRunWizard::CalendarItemChanged(QListWidgetItem *AItem)
{
    // Changes made during loading are ignored, as are items that are not checkable, such as the
    // placeholder.
    if (FLoadingCalendars || !AItem || !(AItem->flags() & Qt::ItemIsUserCheckable))
        return;
    // The calendar list always belongs to the current account row, which indexes FMailboxes in the
    // same order FillLists used.
    const int row = lbCalendarAccounts->currentRow();
    if (row < 0 || row >= int(FMailboxes.size()))
        return;
    RunSettingsWriteOrTell([&] {
        SetCalendarActivated(FMailboxes[size_t(row)]->Email, AItem->data(kCalendarIdRole).toString(),
                             AItem->checkState() == Qt::Checked);
    });
}

void TfrmFirstRunWizard::btnFinishClick()
{
    // Row 0 or no selection stores an empty default mailbox; row 2, for example, stores the
    // address of FMailboxes[1].
    const int row = lbStartupMailbox->currentRow();
    AppSettings::DefaultMailbox.Set(row >= 1 && row <= int(FMailboxes.size()) ? FMailboxes[size_t(row - 1)]->Email
                                                                               : QString());
    AppSettings::AllowExternalContent = chkAllowExternal->isChecked();
    AppSettings::SignatureSeparatorEnabled = chkSignatureSeparator->isChecked();
    // A failed save is told and the wizard closes all the same: it has no
    // other way out.
    SaveAppSettingsOrTell();
    WriteSettingOrTell(QStringLiteral("App"), QStringLiteral("WizardDone"), QStringLiteral("1"));
    // FAllowClose lifts the blocks in closeEvent, keyPressEvent and reject.
    FAllowClose = true;
    accept();
}

void TfrmFirstRunWizard::closeEvent(QCloseEvent *AEvent)
{
    if (!FAllowClose) {
        AEvent->ignore();
        return;
    }
    QDialog::closeEvent(AEvent);
}

void TfrmFirstRunWizard::keyPressEvent(QKeyEvent *AEvent)
{
    // Escape is consumed here so that QDialog does not turn it into a reject.
    if (AEvent->key() == Qt::Key_Escape && !FAllowClose) {
        AEvent->accept();
        return;
    }
    QDialog::keyPressEvent(AEvent);
}

void TfrmFirstRunWizard::reject()
{
    // Every reject path does nothing until Terminer has set FAllowClose.
    if (FAllowClose)
        QDialog::reject();
}

// The result of exec is not used: the dialog ends only through Terminer, which saves its own
// choices.
void TfrmFirstRunWizard::Execute(const TMailboxList &AMailboxes)
{
    TfrmFirstRunWizard wizard(AMailboxes);
    PlaceDialogOnScreen(&wizard);
    wizard.exec();
}
