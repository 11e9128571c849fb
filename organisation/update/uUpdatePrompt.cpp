/*
 * Runs the update check on a worker thread, then on the user-interface thread asks the user
 * through TfrmUpdatePrompt and installs through InstallUpdate. The hooks and the answer hook sit
 * behind one mutex. InstallUpdateCheck fills the hooks with the main program's release and quit
 * functions; SetAnswerHook can replace the dialog's answer. GPendingChecks counts checks whose
 * result has not yet been applied, so WaitForUpdateChecks can drain them. PerformUpdate runs
 * InstallUpdate synchronously with the environment DefaultUpdateEnvironment builds from the hooks.
 */
#include "uUpdatePrompt.h"

#include "uAppInfo.h"
#include "uDialogService.h"
#include "uDialogStyle.h"
#include "uIconLoader.h"
#include "uJsonUtils.h"
#include "uMainServices.h"
#include "uProfiles.h"
#include "uSingleInstance.h"
#include "uUpdateCheck.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

// Guards GHooks and GAnswerHook, whose setters and readers may run on different threads.
std::mutex GHookLock;
TUpdateHooks GHooks;
std::function<bool(const QString &, const QString &)> GAnswerHook;
// Incremented by CheckForUpdateAsync; decremented once the result is applied or when it cannot be
// posted.
std::atomic<int> GPendingChecks{0};

// Returns a copy taken under the lock, so the hooks are called without holding it.
TUpdateHooks Hooks()
{
    std::lock_guard<std::mutex> l(GHookLock);
    return GHooks;
}

void ShowError(const QString &AText)
{
    DialogService().MessageDialog(AText, mtError, {mbOK}, mbOK);
}

void ShowInformation(const QString &AText)
{
    DialogService().MessageDialog(AText, mtInformation, {mbOK}, mbOK);
}

// The completion of one check, on the user-interface thread.
void ApplyCheckResult(const TUpdateAnnouncement &AResult, bool AManual)
{
    // An offered version opens the prompt even for an automatic check. Otherwise only a manual
    // check reports anything.
    if (AResult.Offered) {
        if (TfrmUpdatePrompt::Ask(AResult.Version, GAppVersion()))
            PerformUpdate(AResult.Url, AResult.Version, AResult.Sha256, AResult.Signature);
        return;
    }
    if (!AManual)
        return;
    if (!AResult.Error.isEmpty())
        ShowError(QStringLiteral("Impossible de vérifier les mises à jour : ") + AResult.Error + QLatin1Char('.'));
    else
        ShowInformation(QStringLiteral("Vous utilisez déjà la dernière version (") + GAppVersion() + QStringLiteral(")."));
}

} // namespace

TfrmUpdatePrompt::TfrmUpdatePrompt(QWidget *AParent) : QDialog(AParent)
{
    setWindowTitle(QStringLiteral("Mise à jour de Tolvane"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *body = new QWidget(this);
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(20, 16, 20, 12);
    row->setSpacing(18);
    auto *logo = new QLabel(body);
    logo->setObjectName(QStringLiteral("imgLogo"));
    logo->setFixedSize(80, 80);
    // A failed logo load is caught so that the dialog still opens.
    try {
        logo->setPixmap(QPixmap::fromImage(
            LoadScaledResourceImage(QStringLiteral("ICO_APP_LOGO"), 80, 80, palette().color(QPalette::Base))));
    } catch (const Exception &) {
        // No logo: the text alone still says everything.
    }
    row->addWidget(logo, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    auto *title = new QLabel(QStringLiteral("Une nouvelle version est disponible"), body);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    lblNewVersion = new QLabel(body);
    lblNewVersion->setObjectName(QStringLiteral("lblNewVersion"));
    QFont bold = lblNewVersion->font();
    bold.setBold(true);
    lblNewVersion->setFont(bold);
    QPalette accent = lblNewVersion->palette();
    accent.setColor(QPalette::WindowText, kDialogAccentColour);
    lblNewVersion->setPalette(accent);
    lblCurrentVersion = new QLabel(body);
    lblCurrentVersion->setObjectName(QStringLiteral("lblCurrentVersion"));
    QPalette grey = lblCurrentVersion->palette();
    grey.setColor(QPalette::WindowText, QColor(110, 110, 110));
    lblCurrentVersion->setPalette(grey);
    auto *note = new QLabel(QStringLiteral("L'installation est automatique et l'application redémarre ensuite."), body);
    note->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(lblNewVersion);
    texts->addWidget(lblCurrentVersion);
    texts->addWidget(note);
    texts->addStretch();
    row->addLayout(texts, 1);
    outer->addWidget(body, 1);

    auto *buttons = new QWidget(this);
    buttons->setObjectName(QStringLiteral("pnlButtons"));
    auto *buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(12, 10, 12, 10);
    buttonRow->addStretch();
    auto *install = new QPushButton(QStringLiteral("Installer maintenant"), buttons);
    install->setObjectName(QStringLiteral("btnInstall"));
    install->setDefault(true);
    auto *later = new QPushButton(QStringLiteral("Plus tard"), buttons);
    later->setObjectName(QStringLiteral("btnLater"));
    buttonRow->addWidget(install);
    buttonRow->addWidget(later);
    outer->addWidget(buttons);
    connect(install, &QPushButton::clicked, this, &QDialog::accept);
    connect(later, &QPushButton::clicked, this, &QDialog::reject);

    setFixedSize(560, 224);
    ApplyDialogStyle(this, buttons);
    setFixedSize(560, 224 + 5);
}

void TfrmUpdatePrompt::Setup(const QString &ANewVersion, const QString &ACurrentVersion)
{
    lblNewVersion->setText(QStringLiteral("Version ") + ANewVersion);
    lblCurrentVersion->setText(QStringLiteral("Vous utilisez actuellement la version ") + ACurrentVersion
                               + QLatin1Char('.'));
}

// The hook is copied under the lock and called outside it, so a hook that calls SetAnswerHook does
// not deadlock. Without a hook, a modal dialog answers.
bool TfrmUpdatePrompt::Ask(const QString &ANewVersion, const QString &ACurrentVersion)
{
    std::function<bool(const QString &, const QString &)> hook;
    {
        std::lock_guard<std::mutex> l(GHookLock);
        hook = GAnswerHook;
    }
    if (hook)
        return hook(ANewVersion, ACurrentVersion);
    TfrmUpdatePrompt dialog;
    dialog.Setup(ANewVersion, ACurrentVersion);
    PlaceDialogOnScreen(&dialog);
    return dialog.exec() == QDialog::Accepted;
}

void TfrmUpdatePrompt::SetAnswerHook(std::function<bool(const QString &, const QString &)> AHook)
{
    std::lock_guard<std::mutex> l(GHookLock);
    GAnswerHook = std::move(AHook);
}

void SetUpdateHooks(const TUpdateHooks &AHooks)
{
    std::lock_guard<std::mutex> l(GHookLock);
    GHooks = AHooks;
}

TUpdateEnvironment DefaultUpdateEnvironment()
{
    TUpdateEnvironment env;
    env.ExePath = QCoreApplication::applicationFilePath();
    env.CurrentVersion = GAppVersion();
    env.DownloadParent = EnsureProfileTempDir();
    env.StartDetached = [](const QString &AProgram, const QStringList &AArgs) {
        return QProcess::startDetached(AProgram, AArgs);
    };
    const TUpdateHooks hooks = Hooks();
    // The current profile is recorded as pending, then the single instance is released so that the
    // new process can claim it.
    env.BeforeLaunch = [release = hooks.ReleaseSingleInstance] {
        SetPendingProfile(CurrentProfileName());
        if (release)
            release();
    };
    // Without a quit hook, the fallback is QCoreApplication::quit.
    env.Quit = hooks.QuitApplication ? hooks.QuitApplication : [] { QCoreApplication::quit(); };
    // Adjust runs last and may change any field already set.
    if (hooks.Adjust)
        hooks.Adjust(env);
    return env;
}

void CheckForUpdateAsync(bool AManual)
{
    const QString server = GUpdateServerUrl().trimmed();
    // With no server configured, a manual check warns and an automatic one stays silent.
    if (server.isEmpty()) {
        if (AManual)
            DialogService().MessageDialog(
                QStringLiteral("Aucune adresse de vérification des mises à jour n'est configurée sur ce poste."),
                mtWarning, {mbOK}, mbOK);
        return;
    }
    const QString current = GAppVersion();
    // The QPointer lets the worker see whether the application object was destroyed before it
    // posts the result.
    QPointer<QCoreApplication> app(QCoreApplication::instance());
    // The count is raised before the thread starts, so a waiter cannot miss it.
    ++GPendingChecks;
    std::thread([server, current, AManual, app] {
        const TUpdateAnnouncement result = FetchUpdateAnnouncement(server, current);
        // The result is queued onto the application's thread. If the application is gone or
        // posting fails, the count is lowered here instead.
        if (!app || !QMetaObject::invokeMethod(app.data(), [result, AManual] {
                ApplyCheckResult(result, AManual);
                --GPendingChecks;
            }, Qt::QueuedConnection))
            --GPendingChecks;
    }).detach();
}

void InstallUpdateCheck(TMainServices &AServices)
{
    // Installs the main program's hooks, with no Adjust.
    SetUpdateHooks({&ReleaseSingleInstance, &QuitApplication, nullptr});
    AServices.CheckForUpdateAsync = [](bool AManual) { CheckForUpdateAsync(AManual); };
}

// Events are pumped while waiting, so queued results can run and lower the count; returns false on
// timeout.
bool WaitForUpdateChecks(int ATimeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (GPendingChecks.load() > 0) {
        if (timer.elapsed() > ATimeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void PerformUpdate(const QString &ADownloadUrl, const QString &AVersion, const QString &ASha256Hex,
                   const QString &ASignatureBase64)
{
    // The wait cursor covers the whole synchronous install. On success, Quit has already been
    // requested.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const QString error = InstallUpdate(ADownloadUrl, AVersion, ASha256Hex, ASignatureBase64, DefaultUpdateEnvironment());
    QGuiApplication::restoreOverrideCursor();
    if (!error.isEmpty())
        ShowError(error);
}
