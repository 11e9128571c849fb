/*
 * Keeps the installed compose launcher in a function-local static, created on first use as a
 * recording launcher with no log. ComposeLauncher returns a reference to it and SetComposeLauncher
 * replaces it; the recording launcher appends each call's arguments and always answers true.
 */
#include "uComposeLauncher.h"

#include "uMailboxTypes.h"

namespace {

std::unique_ptr<TComposeLauncher> &Installed()
{
    static std::unique_ptr<TComposeLauncher> launcher = std::make_unique<TRecordingComposeLauncher>();
    return launcher;
}

} // namespace

bool TRecordingComposeLauncher::ShowCompose(const TGraphComposeArgs &AArgs)
{
    GraphCalls.append(AArgs);
    if (FLog)
        FLog(QStringLiteral("Fenêtre de rédaction à venir : \"%1\" (%2, brouillon %3, objet \"%4\")")
                 .arg(AArgs.Caption, AArgs.UserEmail, AArgs.DraftId, AArgs.Subject));
    return true;
}

bool TRecordingComposeLauncher::ShowCompose(const TImapComposeArgs &AArgs)
{
    ImapCalls.append(AArgs);
    if (FLog)
        FLog(QStringLiteral("Fenêtre de rédaction à venir : \"%1\" (%2, objet \"%3\")")
                 .arg(AArgs.Caption, AArgs.ImapEntry ? AArgs.ImapEntry->Email : QString(), AArgs.Subject));
    return true;
}

TComposeLauncher &ComposeLauncher()
{
    return *Installed();
}

std::unique_ptr<TComposeLauncher> SetComposeLauncher(std::unique_ptr<TComposeLauncher> ALauncher)
{
    if (!ALauncher)
        ALauncher = std::make_unique<TRecordingComposeLauncher>();
    // The swap leaves the replaced launcher in ALauncher, and ownership of it goes back to the
    // caller.
    std::swap(Installed(), ALauncher);
    return ALauncher;
}
