/*
 * Fills the main window's service slots with defaults and supplies what they lean on: the
 * process's terminating flag, the rights-check lock-out read from settings, the reading pane's
 * default browser host, and the fallbacks for the dialog service and the clock.
 * FillMainServiceDefaults sets a slot only while it is empty, so anything the program or a test
 * set beforehand stands. Real factories and settings calls go where this layer reaches them, and
 * windows not built yet become stubs that log what would have opened. Some defaults copy settings
 * slots filled before them, so the filling order matters.
 */
#include "uMainServices.h"

#include "EwsClient.h"
#include "GraphClient.h"
#include "uAppDatabase.h"
#include "uCleanup.h"
#include "uClock.h"
#include "uComposeLauncher.h"
#include "uDialogService.h"
#include "uException.h"
#include "uImapClient.h"
#include "uImapVault.h"
#include "uInstallLayout.h"
#include "uJmapImapAdapter.h"
#include "uJmapPush.h"
#include "uMailboxNames.h"
#include "uMailboxTypes.h"
#include "uLoadingBox.h"
#include "uOAuthConsent.h"
#include "uProfiles.h"
#include "uSettingsWriteGuard.h"
#include "uSingleInstance.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFrame>
#include <QHash>
#include <QSystemTrayIcon>

#include <atomic>
#include <cstdlib>

namespace {

// Process-wide and atomic, so any thread may read it; only TerminateApplication sets it and
// nothing clears it.
std::atomic<bool> gTerminating{false};

// Assigns only to an empty std::function, which keeps slots already filled by the caller.
template <class F, class G>
void Default(F &ASlot, G AValue)
{
    if (!ASlot)
        ASlot = std::move(AValue);
}

} // namespace

bool SecurityCheckLockedOut(const std::function<QString(const QString &, const QString &, const QString &)> &read)
{
    const QString app = QStringLiteral("App");
    // Without a device token the installation is not signed in, and it is never locked out
    // whatever the failure count says.
    if (read(app, QStringLiteral("DeviceToken"), QString()).isEmpty())
        return false;
    bool ok = false;
    // The count is trimmed before parsing; text that is not a number leaves ok false and means no
    // lock-out. Example: " 10 " gives 10, locked out; "9" is not.
    const int fails = read(app, QStringLiteral("SecurityCheckFailCount"), QStringLiteral("0")).trimmed().toInt(&ok);
    return ok && fails > 9;
}

QWidget *TReadingPaneArea::CreateBrowserHost(QWidget *AParent)
{
    // The frame is owned by AParent through Qt parenting; the auto-filled white palette makes the
    // empty pane paint white rather than in the parent's colour.
    auto *host = new QFrame(AParent);
    host->setObjectName(QStringLiteral("WVWindowParent3"));
    host->setFrameShape(QFrame::StyledPanel);
    host->setAutoFillBackground(true);
    QPalette pal = host->palette();
    pal.setColor(QPalette::Window, Qt::white);
    host->setPalette(pal);
    return host;
}

TDialogService &TMainServices::DialogService() const
{
    // The null check runs on each call, so the active global service at that moment is the one
    // used.
    return Dialogs ? *Dialogs : ::DialogService();
}

bool TMainServices::WriteSettingOrTell(const QString &ASection, const QString &AKey, const QString &AValue) const
{
    // The lambda captures by reference, which holds because it runs only inside this call.
    return RunSettingsWriteOrTell([&] { WriteSetting(ASection, AKey, AValue); }, DialogService());
}

TClock &TMainServices::ClockRef() const
{
    // Same fallback as DialogService: a null Clock means the global clock, looked up on each call.
    return Clock ? *Clock : GlobalClock();
}

bool ApplicationTerminating()
{
    return gTerminating.load();
}

void TerminateApplication()
{
    // The flag is set before exit because exit does nothing while no loop runs; the program's
    // entry then sees the flag and skips the loop.
    gTerminating.store(true);
    QCoreApplication::exit(0);
}

void FillMainServiceDefaults(TMainServices &s, TLogProc ANotBuiltLog)
{
    // What a window not built yet would have shown goes to the window's log,
    // and to the standard output as the program's other traces.
    const auto notBuilt = [log = std::move(ANotBuiltLog)](const QString &AText) {
        // The window log is optional; the standard output always gets the line, and noquote prints
        // it without quotes.
        if (log)
            log(AText);
        qInfo().noquote() << AText;
    };
    Default(s.CreateImapClient, [](const TImapAccountConfig &c) {
        return std::make_unique<TImapClient>(c.ImapHost, quint16(c.ImapPort), c.ImapUseTls, c.ImapUseStartTls,
                                             c.Login, c.Password);
    });
    Default(s.CreateJmapAdapter, [](const QString &url, const QString &login, const QString &password) {
        // The adapter converts to a TImapClient pointer, so JMAP accounts are driven through the
        // IMAP client's interface.
        return std::unique_ptr<TImapClient>(std::make_unique<TJmapImapAdapter>(url, login, password));
    });
    Default(s.CreateGraphClient, [](const QString &t, const QString &c, const QString &secret) {
        return std::make_unique<TGraphClient>(t, c, secret);
    });
    Default(s.CreateEwsClient, [](const QString &t, const QString &c, const QString &secret) {
        return std::make_unique<TEwsClient>(t, c, secret);
    });
    // The leading :: calls the free settings functions, not these slots, so the lambdas do not
    // call themselves.
    Default(s.ReadSetting, [](const QString &a, const QString &k, const QString &d) { return ::ReadSetting(a, k, d); });
    Default(s.WriteSetting, [](const QString &a, const QString &k, const QString &v) { ::WriteSetting(a, k, v); });
    Default(s.CloseDatabase, [] { ::CloseDatabase(); });
    // These defaults are the base classes, whose virtual members do nothing or return empty
    // values.
    Default(s.CreateReadingPane, [](TfrmMain &) { return std::make_unique<TReadingPaneArea>(); });
    Default(s.CreateCalendarArea, [](TfrmMain &) { return std::make_unique<TCalendarArea>(); });
    // Asked on each call, so a tray that appears or vanishes later is seen.
    Default(s.TrayAvailable, [] { return QSystemTrayIcon::isSystemTrayAvailable(); });
    Default(s.RequestOAuthCode, [](QWidget *owner, const QString &url, const QString &state, QString &code,
                                   QString &error) {
        return TfrmOAuthConsent::RequestAuthorizationCode(owner, url, state, code, error);
    });
    Default(s.ShowLoadingBox, [](QWidget *owner, const QString &text) { ::ShowLoadingBox(owner, text); });
    Default(s.HideLoadingBox, [] { ::HideLoadingBox(); });
    Default(s.TerminateApplication, [] { ::TerminateApplication(); });
    // std::_Exit ends the process at once, without destructors, atexit handlers or Qt's shutdown.
    Default(s.TerminateProcess, [](int code) { std::_Exit(code); });
    Default(s.LeaveMessageLoop, [] { QCoreApplication::exit(0); });
    // An empty argument list: the new instance starts without arguments.
    Default(s.StartNewInstance, [] { return StartOwnProgram({}); });
    Default(s.ListProfiles, [] { return QStringList(::ListProfiles()); });
    Default(s.IsProfileRunning, [](const QString &profile) { return ::IsProfileRunning(profile); });
    Default(s.RequestDataWipe, [] { ::RequestDataWipe(); });
    Default(s.CancelDataWipe, [] { ::CancelDataWipe(); });
    Default(s.SetDataWipeArmed, [] { ::SetDataWipeArmed(true); });
    // With no pending sends reported, only busy threads can make a close wait.
    Default(s.PendingBackgroundSendCount, [] { return 0; });
    Default(s.SetSendStatusHook, [](TMainServices::TSendStatusHook) {});
    // Captures a copy of ReadSetting as it stands now, the caller's own or the default set above;
    // assigning s.ReadSetting later does not reach this check.
    Default(s.IsSecurityCheckLockedOut, [read = s.ReadSetting] { return SecurityCheckLockedOut(read); });
    Default(s.LoadShortcuts, [] {});
    Default(s.RunSilentSecurityCheck, [](bool) {});
    Default(s.CheckForUpdateAsync, [](bool) {});
    // Returns false without touching the URL, so the organisation server address never changes by
    // default.
    Default(s.RefreshOrgServerUrl, [](QString &) { return false; });
    Default(s.LoadPreviewForItem, [](int) {});
    Default(s.RunMessageCommand, [](const QString &) {});
    // The keys of a profile whose shortcuts were never changed.
    Default(s.ShortcutOf, [](const QString &action) {
        // Built once on the first call and shared by every later call.
        static const QHash<QString, QKeySequence> keys = {
            {QStringLiteral("MailDelete"), QKeySequence(Qt::Key_Delete)},
            {QStringLiteral("MailOpen"), QKeySequence(Qt::Key_Return)},
            {QStringLiteral("MailReply"), QKeySequence(Qt::Key_R)},
            {QStringLiteral("MailReplyAll"), QKeySequence(Qt::Key_A)},
            {QStringLiteral("MailForward"), QKeySequence(Qt::Key_T)},
            {QStringLiteral("MailForwardAttach"), QKeySequence(Qt::Key_J)},
            {QStringLiteral("FolderDelete"), QKeySequence(Qt::Key_Delete)},
        };
        // An action missing from the table gets an empty key sequence.
        return keys.value(action);
    });
    // Makes one stub per dialog: the variadic generic lambda accepts whatever arguments the slot's
    // signature passes, ignores them and logs the name followed by "à venir". The string literal's
    // pointer stays valid for the program's lifetime.
    auto notYet = [notBuilt](const char *what) {
        return [notBuilt, what](auto &&...) { notBuilt(QString::fromUtf8(what) + QStringLiteral(" à venir")); };
    };
    Default(s.ShowIdentificationForm, notYet("Identification"));
    Default(s.ShowSettingsDialog, notYet("Configuration"));
    Default(s.ShowSignaturesDialog, notYet("Gestion des signatures"));
    Default(s.ShowQuickPartsDialog, notYet("Gestion des modèles"));
    Default(s.ShowCollectedContactsDialog, notYet("Gestion des adresses collectées"));
    Default(s.ShowRecoverDeletedDialog, notYet("Récupération des messages supprimés"));
    Default(s.ShowRulesManager, notYet("Gestion des règles"));
    Default(s.ShowAutoReplyDialog, notYet("Message d'absence"));
    Default(s.SetSecurityCheckLogSink, [](TLogProc) {});
    Default(s.ChooseProfile, [](QString &name) { return ::ExecuteProfileDialog(name); });
    Default(s.RestartApplication,
            [](const QString &reason, const QString &profile) { ::RestartApplication(reason, profile); });
    Default(s.DescribeOpenWindow, [](QWidget *) { return TOpenWindowIdentity(); });
    // nullptr follows the slot's rule of no window to show, so nothing opens after the log line.
    Default(s.CreateGraphReadingWindow, [notBuilt](TMailboxEntry *, const QString &id, const TJson &, const TJson *,
                                           const TMainServices::TMailboxList &) -> QWidget * {
        notBuilt(QStringLiteral("Fenêtre de lecture à venir : message ") + id);
        return nullptr;
    });
    Default(s.CreateEwsReadingWindow, [notBuilt](TMailboxEntry *, const QString &id, const QString &,
                                         const TMainServices::TMailboxList &) -> QWidget * {
        notBuilt(QStringLiteral("Fenêtre de lecture à venir : élément ") + id);
        return nullptr;
    });
    Default(s.CreateEventWindow, [notBuilt](TMailboxEntry *, const QString &id, const TJson &,
                                    const TMainServices::TMailboxList &) -> QWidget * {
        notBuilt(QStringLiteral("Fenêtre d'évènement à venir : ") + id);
        return nullptr;
    });
    // Drafts reopen through the compose launcher installed at start-up.
    const auto draftFields = [](auto &a, const TMainServices::TDraftCompose &d, const TMainServices::TMailboxList &m) {
        a.Caption = d.Caption;
        a.Subject = d.Subject;
        a.ToText = d.To;
        a.CcText = d.Cc;
        a.BccText = d.Bcc;
        a.QuotedBodyHtml = d.BodyHtml;
        a.Mailboxes = &m;
    };
    Default(s.ShowGraphCompose, [draftFields](const TMainServices::TDraftCompose &d, const TMainServices::TMailboxList &m) {
        TGraphComposeArgs a;
        draftFields(a, d, m);
        // A draft without an entry gets no client and an empty user address.
        a.Client = d.Entry ? d.Entry->Client : nullptr;
        a.UserEmail = d.Entry ? d.Entry->Email : QString();
        a.DraftId = d.DraftId;
        a.ResumeExistingDraft = d.ResumeExistingDraft;
        // The launcher's result passes through: true when the window opened.
        return ComposeLauncher().ShowCompose(a);
    });
    Default(s.ShowImapCompose, [draftFields](const TMainServices::TDraftCompose &d, const TMainServices::TMailboxList &m) {
        TImapComposeArgs a;
        draftFields(a, d, m);
        a.ImapEntry = d.Entry;
        a.ServerDraftId = d.DraftId;
        a.ResumeDraft = d.ResumeExistingDraft;
        a.LocalDraftId = d.LocalDraftId;
        a.AttachmentFiles = d.AttachmentFiles;
        a.MayHaveBeenSent = d.MayHaveBeenSent;
        a.MessageId = d.MessageId;
        return ComposeLauncher().ShowCompose(a);
    });
    // Until the reading window, the compose window and the calendar and
    // contact readers are wired in, what would open is written to the log.
    Default(s.CreateMimeReadingWindow, [notBuilt](const QByteArray &bytes, const QString &file) -> QWidget * {
        notBuilt(QStringLiteral("Fenêtre de lecture à venir : %1 (%2 octets)").arg(file).arg(bytes.size()));
        return nullptr;
    });
    Default(s.ComposeFromMailtoUrl, [notBuilt](const QString &url) {
        notBuilt(QStringLiteral("Nouveau message à venir : ") + url);
    });
    Default(s.ComposeFromMapiRequest, [notBuilt](const QString &file) {
        notBuilt(QStringLiteral("Envoi vers à venir : ") + file);
    });
    // False means the link or file is unusable, so a request is never read by default.
    Default(s.ReadMailtoUrl, [](const QString &, TComposeRequest &) { return false; });
    Default(s.ReadMapiRequest, [](const QString &, TComposeRequest &) { return false; });
    Default(s.ParseIcsFile, [notBuilt](const QString &file, QList<TFileEvent> &) {
        notBuilt(QStringLiteral("Lecture iCalendar à venir : ") + file);
        return false;
    });
    Default(s.ParseVCardBytes, [notBuilt](const QByteArray &bytes, QList<TFileContact> &, QString &) {
        notBuilt(QStringLiteral("Lecture vCard à venir : %1 octets").arg(bytes.size()));
        return false;
    });
    Default(s.CreateAccountContact,
            [](TMailboxEntry *, const QString &, const QString &, const QString &) -> QString {
                // Throws for every account, which the slot's rule treats as an account without
                // contacts.
                throw Exception(QStringLiteral("contacts pas encore disponibles"));
            });
    Default(s.StartJmapPush, [](const QString &url, const QString &login, const QString &password,
                                std::function<void()> onChange, std::function<QString()> getToken,
                                const TJmapPushOptions &options) {
        return ::StartJmapPush(url, login, password, std::move(onChange), std::move(getToken), options);
    });
    Default(s.RunFirstRunWizard, [](std::vector<std::unique_ptr<TMailboxEntry>> &) {});
    // Custom names live in the settings and follow the user: each change is
    // also handed to the organisation server (once signed in).
    Default(s.GetMailboxCustomName, [read = s.ReadSetting](const QString &mailbox) {
        // An empty mailbox returns an empty name without reading; names are stored in the
        // "MailboxCustomNames" section, keyed by mailbox.
        return mailbox.isEmpty() ? QString() : read(QStringLiteral("MailboxCustomNames"), mailbox, QString());
    });
    // Captures WriteSetting as filled above, so assigning the slot later does not redirect these
    // writes.
    Default(s.SetMailboxCustomName, [write = s.WriteSetting](const QString &mailbox, const QString &name) {
        if (mailbox.isEmpty())
            return;
        write(QStringLiteral("MailboxCustomNames"), mailbox, name);
        // The push comes after the local write, so the setting holds the name even if it never
        // reaches the server.
        PushMailboxNameAsync(mailbox, name);
    });
}
