#include "uComposeInstall.h"

#include "uComposeSendLogic.h"

#include "uBackgroundTasks.h"
#include "uCollectedContactsForm.h"
#include "uMain.h"
#include "uOpenWindowsLogic.h"
#include "uSignatures.h"

#include <QApplication>
#include <QPointer>

namespace {

TComposeAccounts MainWindowAccounts(const std::function<TfrmMain *()> &AMain)
{
    return [AMain]() -> const TComposeMailboxList * {
        TfrmMain *main = AMain ? AMain() : nullptr;
        return main ? &main->SharedState().FMailboxes : nullptr;
    };
}

} // namespace

TComposeWindowLauncher::TComposeWindowLauncher(std::function<TfrmMain *()> AMain) : FMain(std::move(AMain)) {}

bool TComposeWindowLauncher::ShowCompose(const TGraphComposeArgs &AArgs)
{
    const std::function<TfrmMain *()> main = FMain;
    return TfrmCompose::ShowCompose(AArgs, MainWindowAccounts(FMain), [main](const QString &ALine) {
               if (TfrmMain *m = main ? main() : nullptr)
                   m->Log(ALine);
           }) != nullptr;
}

bool TComposeWindowLauncher::ShowCompose(const TImapComposeArgs &AArgs)
{
    return TfrmCompose::ShowCompose(AArgs, MainWindowAccounts(FMain)) != nullptr;
}

void InstallComposeWindows(TMainServices &AServices, std::function<TfrmMain *()> AMain)
{
    SetComposeLauncher(std::make_unique<TComposeWindowLauncher>(AMain));
    // "Gestion des adresses collectées" opens its window without owner.
    AServices.ShowCollectedContactsDialog = [](QWidget *) { TfrmCollectedContacts::Execute(); };
    // The window offers the signatures the user keeps per address and alias.
    SetComposeSignatureReader([](const QString &AKey) {
        TComposeSignatureSet set;
        TSignatureSet stored;
        try {
            stored = LoadSignatureSet(AKey);
        } catch (const std::exception &) {
            return set; // an unreadable store offers no signature
        }
        for (const TSignatureItem &item : stored.Items)
            set.Items.append({item.Name, item.Html});
        set.DefaultNewName = stored.DefaultNewName;
        set.DefaultReplyFwdName = stored.DefaultReplyFwdName;
        return set;
    });
    // The main window's end waits for its pool: no search outlives the
    // accounts it reads.
    SetComposeJobRunner([AMain](std::function<void()> &AWork, std::function<void()> &ACompletion) {
        TfrmMain *main = AMain ? AMain() : nullptr;
        if (!main)
            return false;
        main->Background().StartUncounted(std::move(AWork), std::move(ACompletion));
        return true;
    });
    // The status bar follows the sends; closing the main window waits for them.
    AServices.PendingBackgroundSendCount = [] { return PendingBackgroundSendCount(); };
    AServices.SetSendStatusHook = [](TMainServices::TSendStatusHook AHook) { SetComposeSendStatusHook(std::move(AHook)); };
    AServices.DescribeOpenWindow = [previous = AServices.DescribeOpenWindow](QWidget *AWindow) {
        if (const auto *compose = qobject_cast<const TfrmCompose *>(AWindow)) {
            TOpenWindowIdentity identity;
            identity.Kind = QStringLiteral("compose");
            identity.UserEmail = compose->UserEmail();
            identity.DraftId = compose->DraftId();
            return identity;
        }
        return previous ? previous(AWindow) : TOpenWindowIdentity();
    };
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] {
        SetComposeJobRunner({});
        SetComposeSendStatusHook({});
        // The windows are all found first: a window discarded takes its own
        // top-level widgets (suggestion list, editor) with it, which a walk
        // of the list taken before would then meet freed.
        QList<QPointer<TfrmCompose>> windows;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *compose = qobject_cast<TfrmCompose *>(w))
                windows.append(compose);
        for (const QPointer<TfrmCompose> &compose : windows)
            if (compose)
                compose->DiscardAtExit();
    });
}
