/*
 * Dialog for a mailbox's automatic replies. Execute builds it, and LoadFromServer fills it
 * synchronously from Graph before it is shown; UpdateAutoReplyControls keeps the enabled states in
 * line with the chosen status. On OK, SaveSettingsAsync checks the form and asks the embedded
 * editor for its HTML. The editor's callback then calls WriteAutoReplySettings, which writes
 * through the shared logic and closes the dialog. The server's message reaches the editor only
 * once the setting is loaded and the editor is ready, whichever comes last.
 */
#include "uAutoReplyEdit.h"

#include "GraphClient.h"
#include "uBackgroundTasks.h"
#include "uDialogStyle.h"
#include "uEditorHost.h"
#include "uEditorScript.h"
#include "uMailboxTypes.h"
#include "uMessageBox.h"
#include "uPermissions.h"
#include "uRulesLogic.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

QDateTime LocalDateTime(const QDateEdit *ADate, const QTimeEdit *ATime)
{
    // Builds the date-time in local time, which is what BuildAutoReplySetting expects of the
    // form's Start and End.
    return QDateTime(ADate->date(), ATime->time());
}

} // namespace

void TfrmAutoReplyEdit::Execute(TMailboxEntry *AEntry)
{
    if (!AEntry || !AEntry->Client)
        return;
    // On the stack: the dialog and its editor host are destroyed when exec returns.
    TfrmAutoReplyEdit dialog(AEntry);
    dialog.setWindowTitle(QStringLiteral("Message d'absence - ") + AEntry->DisplayLabel);
    // Loads before exec, so the dialog first appears with the server's values or, after an error,
    // with the defaults.
    dialog.LoadFromServer();
    dialog.exec();
}

TfrmAutoReplyEdit::TfrmAutoReplyEdit(TMailboxEntry *AEntry, QWidget *AParent) : QDialog(AParent), FEntry(AEntry)
{
    setObjectName(QStringLiteral("frmAutoReplyEdit"));
    setWindowTitle(QStringLiteral("Message d'absence"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto *body = new QVBoxLayout;
    body->setContentsMargins(16, 10, 16, 10);
    body->setSpacing(8);
    root->addLayout(body, 1);

    auto *statusBox = new QGroupBox(QStringLiteral("Statut"), this);
    statusBox->setObjectName(QStringLiteral("rgStatus"));
    auto *statusLayout = new QHBoxLayout(statusBox);
    rgStatus = new QButtonGroup(this);
    const QStringList statuses = {QStringLiteral("Désactivé"), QStringLiteral("Toujours actif"),
                                  QStringLiteral("Planifié (dates ci-dessous)")};
    for (int i = 0; i < statuses.size(); ++i) {
        auto *radio = new QRadioButton(statuses[i], statusBox);
        // Ids 0, 1 and 2 follow the button order and match arDisabled, arAlwaysEnabled and
        // arScheduled, which Form and LoadAutoReplySettings rely on.
        rgStatus->addButton(radio, i);
        statusLayout->addWidget(radio);
    }
    statusLayout->addStretch(1);
    rgStatus->button(arDisabled)->setChecked(true);
    body->addWidget(statusBox);

    pnlSchedule = new QWidget(this);
    pnlSchedule->setObjectName(QStringLiteral("pnlSchedule"));
    auto *schedule = new QHBoxLayout(pnlSchedule);
    schedule->setContentsMargins(0, 0, 0, 0);
    auto dateEdit = [this](const char *AName) {
        auto *edit = new QDateEdit(pnlSchedule);
        edit->setObjectName(QString::fromLatin1(AName));
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        return edit;
    };
    auto timeEdit = [this](const char *AName) {
        auto *edit = new QTimeEdit(pnlSchedule);
        edit->setObjectName(QString::fromLatin1(AName));
        edit->setDisplayFormat(QStringLiteral("HH:mm"));
        return edit;
    };
    dtStartDate = dateEdit("dtStartDate");
    dtStartTime = timeEdit("dtStartTime");
    dtEndDate = dateEdit("dtEndDate");
    dtEndTime = timeEdit("dtEndTime");
    schedule->addWidget(new QLabel(QStringLiteral("Du :"), pnlSchedule));
    schedule->addWidget(dtStartDate);
    schedule->addWidget(dtStartTime);
    schedule->addSpacing(24);
    schedule->addWidget(new QLabel(QStringLiteral("Au :"), pnlSchedule));
    schedule->addWidget(dtEndDate);
    schedule->addWidget(dtEndTime);
    schedule->addStretch(1);
    body->addWidget(pnlSchedule);

    body->addWidget(new QLabel(QStringLiteral("Message :"), this));
    pnlEditor = new QWidget(this);
    pnlEditor->setObjectName(QStringLiteral("pnlEditor"));
    pnlEditor->setFixedSize(828, 420);
    body->addWidget(pnlEditor);

    chkExternalEnabled = new QCheckBox(QStringLiteral("Envoyer aussi ce message aux expéditeurs externes"), this);
    chkExternalEnabled->setObjectName(QStringLiteral("chkExternalEnabled"));
    body->addWidget(chkExternalEnabled);
    rgExternalAudienceBox = new QGroupBox(QStringLiteral("Destinataires externes"), this);
    rgExternalAudienceBox->setObjectName(QStringLiteral("rgExternalAudience"));
    auto *audience = new QHBoxLayout(rgExternalAudienceBox);
    rgExternalAudience = new QButtonGroup(this);
    const QStringList audiences = {QStringLiteral("Mes contacts connus uniquement"), QStringLiteral("Tout le monde")};
    for (int i = 0; i < audiences.size(); ++i) {
        auto *radio = new QRadioButton(audiences[i], rgExternalAudienceBox);
        rgExternalAudience->addButton(radio, i);
        audience->addWidget(radio, 1);
    }
    rgExternalAudience->button(aaAll)->setChecked(true);
    body->addWidget(rgExternalAudienceBox);
    body->addStretch(1);

    QWidget *pnlButtons = AddOkCancelBand(this, root, btnOK, btnCancel);

    connect(rgStatus, &QButtonGroup::idClicked, this, [this] { UpdateAutoReplyControls(); });
    connect(chkExternalEnabled, &QCheckBox::clicked, this, [this] { UpdateAutoReplyControls(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { SaveSettingsAsync(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    setFixedSize(860, 724);
    ApplyDialogStyle(this, pnlButtons);
    PlaceDialogOnScreen(this);

    // Created inside the fixed-size editor panel; the callback covers an editor that becomes ready
    // after the settings have been loaded.
    FEditorHost = new TEditorHost(pnlEditor, kEditorHostAutoReply);
    FEditorHost->Initialize([this] { ApplyPendingReplyHtml(); });
    // The default schedule until the server gives one: today at midnight to the same time seven
    // days later.
    const QDateTime today(QDate::currentDate(), QTime(0, 0));
    SetSchedule(today, today.addDays(7));
    UpdateAutoReplyControls();
}

TfrmAutoReplyEdit::~TfrmAutoReplyEdit()
{
    delete FEditorHost;
}

void TfrmAutoReplyEdit::SetSchedule(const QDateTime &AStart, const QDateTime &AEnd)
{
    dtStartDate->setDate(AStart.date());
    dtStartTime->setTime(AStart.time());
    dtEndDate->setDate(AEnd.date());
    dtEndTime->setTime(AEnd.time());
}

void TfrmAutoReplyEdit::LoadFromServer()
{
    {
        TWaitCursor wait;
        try {
            // An answer without an object "automaticRepliesSetting" is ignored silently, and the
            // defaults stay.
            const TGraphJsonPtr answer = FEntry->Client->GetAutomaticReplies(FEntry->Email);
            if (answer && answer->is_object() && answer->contains("automaticRepliesSetting")
                && (*answer)["automaticRepliesSetting"].is_object())
                LoadAutoReplySettings((*answer)["automaticRepliesSetting"]);
        } catch (...) {
            // Ends the wait before the error box opens.
            wait.Release();
            ShowMessageDialog(QStringLiteral("Erreur de chargement du message d'absence : ")
                                  + DescribeException(std::current_exception()),
                              mtError, {mbOK});
        }
    }
    // Outside the wait's scope and run after both success and failure, so the enabled states
    // follow whatever status is now checked.
    UpdateAutoReplyControls();
}

void TfrmAutoReplyEdit::LoadAutoReplySettings(const TJson &ASetting)
{
    // Starts from the current controls so that a setting without readable dates keeps the default
    // schedule, because ReadAutoReplySetting overwrites only what it can read.
    TAutoReplyForm form = Form();
    ReadAutoReplySetting(ASetting, form);
    // Kept as received, for WriteAutoReplySetting to put back if an enabling write fails.
    FLoadedSetting = ASetting;
    // The status and audience come from the enum readers, which return only 0..2 and 0..1, so the
    // buttons always exist.
    rgStatus->button(form.Status)->setChecked(true);
    SetSchedule(form.Start, form.End);
    FPendingHtml = form.Html;
    chkExternalEnabled->setChecked(form.ExternalEnabled);
    rgExternalAudience->button(form.ExternalAudience)->setChecked(true);
    FSettingsLoaded = true;
    // If the editor is not ready yet, its Initialize callback applies the HTML later.
    if (FEditorHost->Ready())
        ApplyPendingReplyHtml();
}

TAutoReplyForm TfrmAutoReplyEdit::Form() const
{
    TAutoReplyForm form;
    form.Status = rgStatus->checkedId();
    form.Start = LocalDateTime(dtStartDate, dtStartTime);
    form.End = LocalDateTime(dtEndDate, dtEndTime);
    form.ExternalEnabled = chkExternalEnabled->isChecked();
    form.ExternalAudience = rgExternalAudience->checkedId();
    return form;
}

void TfrmAutoReplyEdit::ApplyPendingReplyHtml()
{
    // Does nothing until the settings are loaded; an empty message leaves the editor's content as
    // it is.
    if (!FSettingsLoaded || FPendingHtml.isEmpty())
        return;
    // JsonQuote turns the HTML into a script string literal, so quotes and line breaks in it
    // cannot break the call.
    FEditorHost->ExecJS(JsCall(QStringLiteral("SetEditorHtml"), {JsonQuote(FPendingHtml)}));
}

void TfrmAutoReplyEdit::UpdateAutoReplyControls()
{
    const int status = rgStatus->checkedId();
    // Example: "Toujours actif" with the external box unticked enables the editor and the box, but
    // leaves the four date fields and the audience disabled.
    for (QWidget *w : {static_cast<QWidget *>(dtStartDate), static_cast<QWidget *>(dtStartTime),
                       static_cast<QWidget *>(dtEndDate), static_cast<QWidget *>(dtEndTime)})
        w->setEnabled(status == arScheduled);
    pnlEditor->setEnabled(status != arDisabled);
    chkExternalEnabled->setEnabled(status != arDisabled);
    rgExternalAudienceBox->setEnabled(status != arDisabled && chkExternalEnabled->isChecked());
}

void TfrmAutoReplyEdit::SetButtonsEnabled(bool AEnabled)
{
    btnOK->setEnabled(AEnabled);
    btnCancel->setEnabled(AEnabled);
}

void TfrmAutoReplyEdit::SaveSettingsAsync()
{
    // The checks run before anything is disabled. Only an enabling status needs the right to send,
    // and only a scheduled one has its dates checked, so saving "disabled" passes both.
    const TAutoReplyForm form = Form();
    // Automatic replies are mail sent from the mailbox.
    if (form.Status != arDisabled && !CanSendFrom(FEntry->Email)) {
        ShowMessageDialog(kMailboxMayNotSend, mtWarning, {mbOK});
        return;
    }
    // Equal start and end times are refused as well.
    if (form.Status == arScheduled && form.Start >= form.End) {
        ShowMessageDialog(QStringLiteral("La date de début doit être antérieure à la date de fin."), mtWarning,
                          {mbOK});
        return;
    }
    // The buttons stay disabled while the editor answers, so OK cannot start a second save; each
    // failure path below turns them back on.
    SetButtonsEnabled(false);
    // The callback may run after the dialog is gone; the guarded pointer makes that case do
    // nothing.
    const QPointer<TfrmAutoReplyEdit> self(this);
    FEditorHost->ExecJS(QStringLiteral("GetEditorHtml()"), [self](const QString &AResult, bool ASuccess) {
        if (!self)
            return;
        if (!ASuccess) {
            // Writing an empty message in place of the one on the server would lose it.
            self->SetButtonsEnabled(true);
            ShowMessageDialog(QStringLiteral("Erreur d'enregistrement : l'éditeur n'a pas rendu le message."),
                              mtError, {mbOK});
            return;
        }
        // The result comes back as a quoted script value and is unquoted before use.
        self->WriteAutoReplySettings(JsonUnquote(AResult));
    });
}

void TfrmAutoReplyEdit::WriteAutoReplySettings(const QString &AHtml)
{
    // Reads the controls again at write time and pairs them with the editor's HTML.
    const TJson setting = BuildAutoReplySetting(Form(), AHtml);
    try {
        // The wait cursor lives inside the try block, so it is gone before the handler's error box
        // opens.
        TWaitCursor wait;
        WriteAutoReplySetting(*FEntry->Client, FEntry->Email, setting,
                              FLoadedSetting ? &*FLoadedSetting : nullptr);
    } catch (...) {
        ShowMessageDialog(QStringLiteral("Erreur d'enregistrement : ") + DescribeException(std::current_exception()),
                          mtError, {mbOK});
        SetButtonsEnabled(true);
        return;
    }
    // Closes only after a successful write; on failure the dialog stays open with its edits.
    accept();
}
