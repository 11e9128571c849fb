#pragma once
// How the rest of the program opens the compose window: one launcher with
// the compose window's two forms, the Microsoft 365 one (a server draft of a
// mailbox) and the IMAP/JMAP one (an account's own compose window). The
// program installs the launcher at start-up; until a compose window exists
// the installed launcher is the recording one, which keeps each call and
// writes one line about it. User-interface thread only.

#include "uMimeParser.h"
#include "uOpenWindowsLogic.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TGraphClient;
class TMailboxEntry;

using TComposeMailboxList = std::vector<std::unique_ptr<TMailboxEntry>>;

// The Microsoft 365 form: a modeless compose window on the server draft
// DraftId of the mailbox UserEmail.
// QuotedBodyHtml is the quoted message of a reply or forward (or a resumed
// draft's whole body); BodyHtml is a new message's own text (a "mailto:"
// link's body, a send-to request's), put in the editor as it is, with no
// quote marker.
struct TGraphComposeArgs
{
    TGraphClient *Client = nullptr;
    QString UserEmail, DraftId, Caption, Subject, ToText, CcText, BccText, QuotedBodyHtml, BodyHtml;
    const TComposeMailboxList *Mailboxes = nullptr;
    bool ResumeExistingDraft = false;
    QString CurrentFolderId, CurrentFolderLabel, PreferredFromAlias;
    std::function<void()> OnSentSuccessfully; // may be empty
    QList<TMimePartInfo> InitialAttachments;
};

// The IMAP/JMAP form; ServerDraftId names an existing JMAP draft to continue.
struct TImapComposeArgs
{
    TMailboxEntry *ImapEntry = nullptr;
    QString Caption, Subject, ToText, CcText, BccText, QuotedBodyHtml, BodyHtml;
    const TComposeMailboxList *Mailboxes = nullptr;
    std::function<void()> OnSentSuccessfully; // may be empty
    QList<TMimePartInfo> InitialAttachments;
    QString ServerDraftId;
    bool ResumeDraft = false;
    // The name of a local draft file recovered after a crash: the window
    // takes it over (empty: a new name).
    QString LocalDraftId;
    // The recovered draft's attachments, read from their files at opening.
    QList<TLocalDraftAttachment> AttachmentFiles;
    // The recovered draft was being sent when the program stopped: its
    // message may have gone out (the window's draft file keeps saying so).
    bool MayHaveBeenSent = false;
    // The Message-ID the recovered draft was sent under: sent again, it is
    // the same message (empty: a new one at its first sending).
    QString MessageId;
};

class TComposeLauncher
{
public:
    virtual ~TComposeLauncher() = default;
    // True when the window opened; a refusal (the mailbox may not send, or is
    // none of the sender lines) has been told by the window's own rules.
    virtual bool ShowCompose(const TGraphComposeArgs &AArgs) = 0;
    virtual bool ShowCompose(const TImapComposeArgs &AArgs) = 0;
};

// Keeps every call, and writes one line per call to its log procedure; says
// every window opened.
class TRecordingComposeLauncher : public TComposeLauncher
{
public:
    explicit TRecordingComposeLauncher(std::function<void(const QString &)> ALog = {}) : FLog(std::move(ALog)) {}
    bool ShowCompose(const TGraphComposeArgs &AArgs) override;
    bool ShowCompose(const TImapComposeArgs &AArgs) override;

    QList<TGraphComposeArgs> GraphCalls;
    QList<TImapComposeArgs> ImapCalls;

private:
    std::function<void(const QString &)> FLog;
};

// The installed launcher; a recording one that logs nothing until the
// program installs its own.
TComposeLauncher &ComposeLauncher();
// Installs ALauncher (owned) and returns the one it replaces; nullptr puts
// back a silent recording launcher.
std::unique_ptr<TComposeLauncher> SetComposeLauncher(std::unique_ptr<TComposeLauncher> ALauncher);
