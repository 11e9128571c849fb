/*
 * Wires the message windows into TMainServices. One accounts object, whose Mailboxes callback asks
 * AMain for the main window at each call, is shared by every window these factories create. Each
 * factory builds a window, loads it from MIME bytes, Graph JSON or an EWS item, and hands
 * ownership to the caller. DescribeOpenWindow is chained, so any window that is not a message
 * window falls through to the describer installed before it.
 */
#include "uReadingWindowOpen.h"

#include "uMailboxTypes.h"
#include "uMain.h"
#include "uReadingWindow.h"

#include <memory>

TMailDetailAccountsPtr MainWindowMailAccounts(std::function<TfrmMain *()> AMain)
{
    auto accounts = std::make_shared<TMailDetailAccounts>();
    accounts->Mailboxes = [AMain]() -> const TComposeMailboxList * {
        // AMain is called each time rather than once. An empty AMain or a null result gives a null
        // list, which account lookups turn into no account.
        TfrmMain *main = AMain ? AMain() : nullptr;
        return main ? &main->SharedState().FMailboxes : nullptr;
    };
    return accounts;
}

void InstallReadingWindows(TMainServices &AServices, std::function<TfrmMain *()> AMain)
{
    const TMailDetailAccountsPtr shared = MainWindowMailAccounts(std::move(AMain));

    // A window that cannot be filled is freed here; the error goes to the caller.
    AServices.CreateMimeReadingWindow = [shared](const QByteArray &ABytes, const QString &AFileName) -> QWidget * {
        // The window is held by unique_ptr while it loads, so a throwing load destroys it before
        // the error reaches the caller. Ownership is released only after loading succeeds.
        auto window = std::make_unique<TfrmMailDetail>(shared);
        window->LoadFromMimeBytes(ABytes, AFileName);
        return window.release();
    };
    AServices.CreateGraphReadingWindow = [shared](TMailboxEntry *AEntry, const QString &AMessageId,
                                                  const TJson &AMessage, const TJson *AAttachments,
                                                  const TMainServices::TMailboxList &) -> QWidget * {
        // Without an account entry no window is built and the caller gets null.
        if (!AEntry)
            return nullptr;
        auto window = std::make_unique<TfrmMailDetail>(shared);
        window->LoadFromJson(AMessage, AAttachments, AEntry->Email, AMessageId);
        return window.release();
    };
    AServices.CreateEwsReadingWindow = [shared](TMailboxEntry *AEntry, const QString &AItemId,
                                                const QString &AChangeKey,
                                                const TMainServices::TMailboxList &) -> QWidget * {
        if (!AEntry)
            return nullptr;
        auto window = std::make_unique<TfrmMailDetail>(shared);
        window->LoadFromEws(AEntry->Email, AItemId, AChangeKey);
        return window.release();
    };
    // The describer installed before this one is captured by value at install time and is used for
    // every non-message window.
    AServices.DescribeOpenWindow = [previous = AServices.DescribeOpenWindow](QWidget *AWindow) {
        if (const auto *mail = qobject_cast<const TfrmMailDetail *>(AWindow)) {
            TOpenWindowIdentity identity;
            identity.Kind = QStringLiteral("mail");
            identity.UserEmail = mail->UserEmail();
            identity.IsImap = mail->IsImap();
            identity.IsEws = mail->IsEws();
            identity.EwsItemId = mail->EwsItemId();
            identity.EwsChangeKey = mail->EwsChangeKey();
            identity.MessageId = mail->MessageId();
            return identity;
        }
        return previous ? previous(AWindow) : TOpenWindowIdentity();
    };
}
