/*
 * Runs the sign-in dialog. Each program-triggered show centres it on the primary screen, clears
 * the status and refills the organisation code and login from stored settings. A click on
 * "S'identifier" first checks the login, then resolves the organisation code to a server address
 * when that field is shown and still editable. It then sends the request through
 * RunOrgWorkAndWait, with the dialog disabled and a busy cursor and box shown. ApplySignInAnswer
 * turns the exchange into a status text, a colour, tooltip details and an optional restart
 * message; a restart message requests the restart and accepts the dialog.
 */
#include "uIdentification.h"

#include "uAppDatabase.h"
#include "uAppInfo.h"
#include "uClock.h"
#include "uDialogStyle.h"
#include "uLoadingBox.h"
#include "uOrgSharedData.h"
#include "uOrgWorker.h"

#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

const QString kApp = QStringLiteral("App");

// Maps each sign-in colour to a fixed colour; Normal, and any value the switch does not list, uses
// the application palette's window text colour.
QColor ColourOf(TSignInColour AColour)
{
    switch (AColour) {
    case TSignInColour::Red:
        return QColor(255, 0, 0);
    case TSignInColour::Green:
        return QColor(0, 128, 0);
    case TSignInColour::Orange:
        return QColor(255, 128, 64);
    case TSignInColour::Normal:
        break;
    }
    return QApplication::palette().color(QPalette::WindowText);
}

// Hourglass cursor and the please-wait box for the time of a sign-in.
class TBusyFeedback
{
public:
    // Paired actions: the constructor sets the wait cursor and shows the box, and the destructor
    // undoes both when the scope in btnLoginClick ends, before the outcome is shown.
    explicit TBusyFeedback(QWidget *AOwner)
    {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        ShowLoadingBox(AOwner, QStringLiteral("Identification en cours..."));
    }
    ~TBusyFeedback()
    {
        HideLoadingBox();
        QGuiApplication::restoreOverrideCursor();
    }
};

} // namespace

TfrmIdentification::TfrmIdentification(QWidget *AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("TfrmIdentification"));
    setWindowTitle(QStringLiteral("Identification"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    QFont f = font();
    f.setFamilies({QStringLiteral("Segoe UI"), f.family()});
    setFont(f);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto *body = new QWidget(this);
    auto *grid = new QGridLayout(body);
    grid->setContentsMargins(16, 14, 16, 12);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);

    lblOrgCode = new QLabel(QStringLiteral("Code organisation :"), body);
    edtOrgCode = new QLineEdit(body);
    edtOrgCode->setObjectName(QStringLiteral("edtOrgCode"));
    lblLogin = new QLabel(QStringLiteral("Identifiant :"), body);
    edtLogin = new QLineEdit(body);
    edtLogin->setObjectName(QStringLiteral("edtLogin"));
    lblPassword = new QLabel(QStringLiteral("Mot de passe :"), body);
    edtPassword = new QLineEdit(body);
    edtPassword->setObjectName(QStringLiteral("edtPassword"));
    edtPassword->setEchoMode(QLineEdit::Password);
    lblOrgCode->setBuddy(edtOrgCode);
    lblLogin->setBuddy(edtLogin);
    lblPassword->setBuddy(edtPassword);
    grid->addWidget(lblOrgCode, 0, 0);
    grid->addWidget(edtOrgCode, 0, 1);
    grid->addWidget(lblLogin, 1, 0);
    grid->addWidget(edtLogin, 1, 1);
    grid->addWidget(lblPassword, 2, 0);
    grid->addWidget(edtPassword, 2, 1);

    lblStatus = new QLabel(body);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    // Plain text, so status texts, including error details, are never interpreted as rich text.
    lblStatus->setTextFormat(Qt::PlainText);
    lblStatus->setWordWrap(true);
    lblStatus->setMinimumSize(336, 32);
    lblStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(lblStatus, 3, 0, 1, 2);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnLogin = new QPushButton(QStringLiteral("S'identifier"), body);
    btnLogin->setObjectName(QStringLiteral("btnLogin"));
    // S'identifier is the default button, so Enter in any field signs in; Fermer is not
    // auto-default, so it never takes Enter even when it has focus.
    btnLogin->setDefault(true);
    btnLogin->setAutoDefault(true);
    btnClose = new QPushButton(QStringLiteral("Fermer"), body);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setAutoDefault(false);
    buttons->addWidget(btnLogin);
    buttons->addWidget(btnClose);
    grid->addLayout(buttons, 4, 0, 1, 2);
    // Row 3 takes any extra height, so the status area grows and the buttons stay at the bottom.
    grid->setRowStretch(3, 1);
    root->addWidget(body, 1);

    connect(btnLogin, &QPushButton::clicked, this, &TfrmIdentification::btnLoginClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);

    resize(368, 212);
    ApplyDialogStyle(this, nullptr);
}

void TfrmIdentification::Execute(QWidget *AOwner)
{
    TfrmIdentification dialog(AOwner);
    // The dialog copies the owner's stay-on-top flag, so it is not hidden behind that owner while
    // modal.
    if (AOwner && AOwner->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    dialog.exec();
}

void TfrmIdentification::showEvent(QShowEvent *AEvent)
{
    QDialog::showEvent(AEvent);
    // Spontaneous shows come from the window system, e.g. restoring from minimised; only shows
    // started by the program, such as exec, reset the form.
    if (!AEvent->spontaneous())
        FormShow();
}

void TfrmIdentification::FormShow()
{
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
    SetStatus(QString());
    ClearStatusDetails();
    // The organisation code is asked for only when a directory server address is configured.
    const bool directory = !GDirectoryServerUrl().isEmpty();
    lblOrgCode->setVisible(directory);
    edtOrgCode->setVisible(directory);
    edtOrgCode->setText(ReadSetting(kApp, QStringLiteral("OrgCode"), QString()));
    // Once a server address is stored, the organisation is fixed.
    edtOrgCode->setEnabled(ReadSetting(kApp, QStringLiteral("OrgServerUrl"), QString()).isEmpty());
    edtLogin->setText(ReadSetting(kApp, QStringLiteral("Login"), QString()));
    // Focus goes to the password once a login is stored, otherwise to the code if it can still be
    // edited, otherwise to the login.
    if (!edtLogin->text().isEmpty())
        edtPassword->setFocus();
    else if (directory && edtOrgCode->isEnabled())
        edtOrgCode->setFocus();
    else
        edtLogin->setFocus();
}

void TfrmIdentification::SetStatus(const QString &AText)
{
    lblStatus->setText(AText);
    // repaint paints at once, so the text shows before the blocking work that callers start next.
    lblStatus->repaint();
}

void TfrmIdentification::SetStatusColour(TSignInColour AColour)
{
    FColour = AColour;
    QPalette pal = lblStatus->palette();
    pal.setColor(QPalette::WindowText, ColourOf(AColour));
    lblStatus->setPalette(pal);
}

void TfrmIdentification::AddStatusDetail(const QString &AText)
{
    FDetails << AText;
    // Details pile up in the tooltip, one per line, until ClearStatusDetails empties it.
    lblStatus->setToolTip(FDetails.join(QLatin1Char('\n')));
}

void TfrmIdentification::ClearStatusDetails()
{
    FDetails.clear();
    lblStatus->setToolTip(QString());
}

bool TfrmIdentification::ResolveOrganisation()
{
    const QString code = edtOrgCode->text().trimmed();
    // Nothing to resolve when the field is hidden, locked by an earlier resolution or empty;
    // sign-in then goes on with the current server address.
    if (!edtOrgCode->isVisible() || !edtOrgCode->isEnabled() || code.isEmpty())
        return true;
    SetStatusColour(TSignInColour::Normal);
    SetStatus(QStringLiteral("Résolution du code organisation..."));
    QString url, error;
    // The dialog is disabled while the work runs, so no input reaches its controls until it ends.
    setEnabled(false);
    const bool done = RunOrgWorkAndWait([&](const std::function<bool()> &AShouldAbort) {
        // A failed resolution that gives no message of its own is reported as interrupted, so the
        // status always shows a reason.
        if (!ResolveOrgServerUrl(code, url, error, AShouldAbort) && error.isEmpty())
            error = QStringLiteral("requête interrompue");
    });
    setEnabled(true);
    // A run that did not complete and an empty address both fail. On success the address is
    // applied and stored with the code, and the code field is locked; later FormShow calls keep it
    // locked through the stored OrgServerUrl.
    if (!done || url.isEmpty()) {
        SetStatusColour(TSignInColour::Red);
        SetStatus(QStringLiteral("Code organisation invalide ou annuaire injoignable : ") + error);
        return false;
    }
    SetAuthServerUrl(url);
    WriteSetting(kApp, QStringLiteral("OrgCode"), code);
    WriteSetting(kApp, QStringLiteral("OrgServerUrl"), url);
    edtOrgCode->setEnabled(false);
    return true;
}

void TfrmIdentification::btnLoginClick()
{
    // Each early exit clears the password, as a real attempt does at its end, so no password stays
    // in the field after a click.
    if (edtLogin->text().trimmed().isEmpty()) {
        SetStatus(QStringLiteral("Saisis un identifiant."));
        edtPassword->clear();
        return;
    }
    if (!ResolveOrganisation()) {
        edtPassword->clear();
        return;
    }
    // Read after ResolveOrganisation, which may have just set it.
    const QString server = GAuthServerUrl();
    if (server.isEmpty()) {
        SetStatus(QStringLiteral("URL du serveur d'identification non configurée (voir GAuthServerUrl, uAppInfo)."));
        edtPassword->clear();
        return;
    }
    // Login and password go as typed, spaces included.
    const QString login = edtLogin->text();
    const QString password = edtPassword->text();
    SetStatusColour(TSignInColour::Normal);
    ClearStatusDetails();
    SetStatus(QStringLiteral("Envoi en cours..."));

    TSignInOutcome outcome;
    {
        TBusyFeedback busy(this);
        TSignInExchange exchange;
        setEnabled(false);
        const bool done = RunOrgWorkAndWait([&](const std::function<bool()> &AShouldAbort) {
            exchange = SendSignInRequest(server, login, password, AShouldAbort);
        });
        setEnabled(true);
        // A run that did not complete becomes a failed exchange with an interrupted message, so
        // ApplySignInAnswer handles it like any other failure.
        if (!done) {
            exchange = TSignInExchange();
            exchange.Failed = true;
            exchange.Error = QStringLiteral("requête interrompue");
        }
        // Runs inside the busy scope with the login, the password and the current UTC time from
        // GlobalClock, so the cursor and box stay until the outcome is ready.
        outcome = ApplySignInAnswer(exchange, login, password, GlobalClock().NowUtc());
    }
    edtPassword->clear();
    for (const QString &line : outcome.Details)
        AddStatusDetail(line);
    SetStatusColour(outcome.Colour);
    SetStatus(outcome.Status);
    // Only a non-empty restart message requests a restart and accepts the dialog; every other
    // outcome leaves the dialog open with its status shown.
    if (!outcome.RestartMessage.isEmpty()) {
        RequestOrgRestart(outcome.RestartMessage);
        accept();
    }
}
