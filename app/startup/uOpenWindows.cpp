/*
 * Keeps the set of open windows across runs and recovers compose drafts left on disk.
 * SaveOpenWindowsSnapshot stores one identity per registered window in a single setting.
 * RestoreOpenWindowsSnapshot clears that setting and asks once. It then reopens mail, event and
 * draft windows from the server through Graph or EWS, each element on its own. RecoverLocalDrafts
 * offers the draft files that no open compose window owns, reopens those it can, and deletes or
 * sets aside the rest.
 */
#include "uOpenWindows.h"

#include "GraphClient.h"
#include "uBackgroundTasks.h"
#include "uDataStore.h"
#include "uDialogService.h"
#include "uJsonUtils.h"
#include "uMain.h"
#include "uOpenWindowsLogic.h"
#include "uWindowRegistry.h"

#include <QDir>
#include <QFile>

namespace {

// Section and key of the one setting that holds the snapshot text.
const QString kSection = QStringLiteral("OpenWindowsSnapshot");
const QString kKey = QStringLiteral("Windows");

} // namespace

TMainOpenWindows::TMainOpenWindows(TfrmMain &AMain, TMainState &AState) : TMainController(AMain, AState) {}

void TMainOpenWindows::SaveOpenWindowsSnapshot()
{
    TMainServices &svc = Main.Services();
    QList<TOpenWindowIdentity> windows;
    // One identity per open window, as the services describe it; the written text replaces the
    // previous snapshot.
    for (const TOpenWindowInfo &info : GetOpenWindows())
        windows << svc.DescribeOpenWindow(info.Form);
    svc.WriteSettingOrTell(kSection, kKey, BuildOpenWindowsSnapshot(windows));
}

void TMainOpenWindows::RestoreOpenWindowsSnapshot()
{
    TMainServices &svc = Main.Services();
    const QString text = svc.ReadSetting(kSection, kKey, QString());
    // No snapshot: nothing to offer and nothing to clear.
    if (text.isEmpty())
        return;
    // Cleared before anything else: the offer is made once, even when a
    // reopening fails or the program stops meanwhile.
    svc.WriteSettingOrTell(kSection, kKey, QString());
    QList<TSnapshotElement> elements;
    // Unparsable or empty text ends quietly, the setting already cleared.
    if (!ParseOpenWindowsSnapshot(text, elements) || elements.isEmpty())
        return;
    // The count includes elements that are not objects, which the loop below skips.
    const int answer = svc.DialogService().MessageDialog(
        QStringLiteral("%1 fenêtre(s) étaient ouvertes lors de la dernière fermeture.\r\n"
                       "Voulez-vous les rouvrir ?")
            .arg(elements.size()),
        mtConfirmation, {mbYes, mbNo}, mbHelp);
    // Any answer but Yes drops the snapshot for good.
    if (answer != mrYes)
        return;
    int restored = 0;
    for (const TSnapshotElement &element : elements) {
        if (!element.IsObject)
            continue;
        // Each element has its own try: one that raises is logged with its type and mailbox, and
        // the rest are still reopened.
        try {
            if (ReopenElement(element))
                ++restored;
        } catch (...) {
            Main.Log(QStringLiteral("Restauration fenêtre échouée (%1, %2) : %3")
                         .arg(element.Type, element.Mailbox, DescribeException(std::current_exception())));
        }
    }
    if (restored > 0)
        Main.Log(QStringLiteral("%1 fenêtre(s) restaurée(s).").arg(restored));
}

// True once a window was asked for; false for an unknown mailbox, a missing identifier, a missing
// client or an unknown type. A mail element goes through EWS or Graph as its Ews flag says, and a
// compose element counts only when ReopenGraphDraft opened it.
bool TMainOpenWindows::ReopenElement(const TSnapshotElement &AElement)
{
    TMailboxEntry *entry = Main.FindMailboxByEmail(AElement.Mailbox);
    if (!entry)
        return false;
    if (AElement.Type == QLatin1String("mail")) {
        if (AElement.Ews) {
            if (AElement.EwsItemId.isEmpty() || !entry->EwsClient)
                return false;
            ReopenEwsMessageWindow(entry, AElement.EwsItemId, AElement.EwsChangeKey);
            return true;
        }
        if (AElement.MessageId.isEmpty() || !entry->Client)
            return false;
        ReopenGraphMessageWindow(entry, AElement.MessageId);
        return true;
    }
    if (AElement.Type == QLatin1String("event")) {
        if (AElement.EventId.isEmpty() || !entry->Client)
            return false;
        ReopenEventWindow(entry, AElement.EventId);
        return true;
    }
    if (AElement.Type == QLatin1String("compose"))
        return !AElement.DraftId.isEmpty() && entry->Client && ReopenGraphDraft(entry, AElement.DraftId);
    return false;
}

// A null window is ignored; otherwise it frees itself on close and is registered among the open
// windows.
void TMainOpenWindows::ShowReopened(QWidget *AWindow)
{
    if (!AWindow)
        return;
    AWindow->setAttribute(Qt::WA_DeleteOnClose);
    AWindow->show();
    RegisterOpenWindow(AWindow);
}

void TMainOpenWindows::ReopenGraphMessageWindow(TMailboxEntry *AEntry, const QString &AMessageId)
{
    // A failing request raises into the caller's try; a null message is shown from an empty
    // object.
    const TGraphJsonPtr message = AEntry->Client->GetMessage(
        AEntry->Email, AMessageId,
        QStringLiteral("subject,from,toRecipients,ccRecipients,bccRecipients,receivedDateTime,body,bodyPreview,"
                       "internetMessageHeaders,isDraft,isReadReceiptRequested,internetMessageId,importance,"
                       "parentFolderId"),
        QString());
    const TGraphJsonPtr attachments = AEntry->Client->GetAttachments(AEntry->Email, AMessageId);
    const TJson *list = nullptr;
    // Attachments are passed only as the array under "value"; any other reply gives nullptr.
    if (attachments && attachments->is_object()) {
        const auto it = attachments->find("value");
        if (it != attachments->end() && it->is_array())
            list = &*it;
    }
    ShowReopened(Main.Services().CreateGraphReadingWindow(AEntry, AMessageId, message ? *message : TJson::object(),
                                                          list, S.FMailboxes));
}

void TMainOpenWindows::ReopenEwsMessageWindow(TMailboxEntry *AEntry, const QString &AItemId,
                                              const QString &AChangeKey)
{
    ShowReopened(Main.Services().CreateEwsReadingWindow(AEntry, AItemId, AChangeKey, S.FMailboxes));
}

void TMainOpenWindows::ReopenEventWindow(TMailboxEntry *AEntry, const QString &AEventId)
{
    // IMAP and JMAP accounts, and accounts without a Client, get no event window.
    if (AEntry->IsImapAccount() || AEntry->IsJmapAccount || !AEntry->Client)
        return;
    const TGraphJsonPtr event = AEntry->Client->GetEvent(
        AEntry->Email, AEventId,
        QStringLiteral("subject,start,end,location,organizer,attendees,body,recurrence,type,seriesMasterId"),
        QString());
    QWidget *window =
        Main.Services().CreateEventWindow(AEntry, AEventId, event ? *event : TJson::object(), S.FMailboxes);
    // Wired to the calendar area before it is shown.
    if (window)
        Main.CalendarArea().WireEventWindow(window);
    ShowReopened(window);
}

bool TMainOpenWindows::ReopenGraphDraft(TMailboxEntry *AEntry, const QString &ADraftId)
{
    // Without a drafts folder id the draft cannot be checked, so it is not reopened.
    const QString draftsId = Main.DraftsFolderId(AEntry);
    if (draftsId.isEmpty())
        return false;
    TGraphJsonPtr draft;
    // A draft that cannot be fetched is simply not reopened, with nothing logged here.
    try {
        draft = AEntry->Client->GetMessage(
            AEntry->Email, ADraftId,
            QStringLiteral("subject,toRecipients,ccRecipients,bccRecipients,body,isDraft,parentFolderId"), QString());
    } catch (...) {
        return false;
    }
    // The folder ids are compared with SameTextAscii; a missing isDraft counts as not a draft.
    if (!draft || !JsonBool(draft.get(), QStringLiteral("isDraft"), false)
        || !SameTextAscii(JsonStr(draft.get(), QStringLiteral("parentFolderId"), QString()), draftsId))
        return false; // sent, moved or deleted meanwhile
    // A recipient field missing from the reply gives empty text.
    auto recipients = [&draft](const char *name) {
        const auto it = draft->find(name);
        return it == draft->end() ? QString() : RecipientsToText(&*it);
    };
    TMainServices::TDraftCompose compose;
    compose.Entry = AEntry;
    compose.DraftId = ADraftId;
    compose.Caption = QStringLiteral("Brouillon");
    compose.Subject = JsonStr(draft.get(), QStringLiteral("subject"), QString());
    compose.To = recipients("toRecipients");
    compose.Cc = recipients("ccRecipients");
    compose.Bcc = recipients("bccRecipients");
    compose.BodyHtml = JsonStr(draft.get(), QStringLiteral("body.content"), QString());
    // The result is whether the compose window opened.
    return Main.Services().ShowGraphCompose(compose, S.FMailboxes);
}

void TMainOpenWindows::RecoverLocalDrafts()
{
    const QDir folder(EnsureDraftsDir());
    if (!folder.exists())
        return;
    // The files of the compose windows open now are theirs, not left by a
    // crash (a window opened before the offer may have written its own).
    QStringList owned;
    // Names the files the open compose windows own, by the same LocalDraftFileName rule the
    // reopened windows are checked against below.
    for (const TOpenWindowInfo &info : GetOpenWindows()) {
        const TOpenWindowIdentity identity = Main.Services().DescribeOpenWindow(info.Form);
        if (identity.Kind == QLatin1String("compose"))
            owned << LocalDraftFileName(identity.UserEmail, identity.DraftId);
    }
    QStringList files;
    // Every .json file, hidden ones too, in name order, minus those owned.
    for (const QString &name : folder.entryList({QStringLiteral("*.json")}, QDir::Files | QDir::Hidden, QDir::Name))
        if (!owned.contains(name))
            files << name;
    if (files.isEmpty())
        return;
    struct TFound
    {
        QString Name, Path;
        bool Parsed = false;
        TLocalDraft Draft;
    };
    QList<TFound> found;
    QStringList sending;
    for (const QString &name : files) {
        TFound f{name, folder.filePath(name)};
        QFile file(f.Path);
        // A file that cannot be opened is parsed from empty bytes; when ParseLocalDraft fails the
        // file is still offered and counted, then deleted below.
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        f.Parsed = ParseLocalDraft(bytes, f.Draft);
        // Subjects of drafts that were being sent are named in the question, which then carries a
        // warning icon.
        if (f.Parsed && f.Draft.Sending)
            sending << f.Draft.Subject;
        found << f;
    }
    TMainServices &svc = Main.Services();
    const int answer = svc.DialogService().MessageDialog(LocalDraftsQuestion(files.size(), sending),
                                                         sending.isEmpty() ? mtConfirmation : mtWarning,
                                                         {mbYes, mbNo}, mbHelp);
    int reopened = 0;
    for (const TFound &f : found) {
        // On any answer but Yes, every offered file goes to the removal at the end of the loop.
        if (answer == mrYes) {
            const TLocalDraft &draft = f.Draft;
            TMailboxEntry *entry = f.Parsed ? Main.FindMailboxByEmail(draft.Mailbox) : nullptr;
            const bool imapForm = entry && (entry->IsImapAccount() || entry->IsJmapAccount);
            // A Graph draft needs its server id; an IMAP or JMAP draft is reopened even with an
            // empty id. A file with no matching account falls through to deletion.
            if (entry && (imapForm || !draft.DraftId.isEmpty())) {
                TMainServices::TDraftCompose compose;
                compose.Entry = entry;
                // An IMAP or JMAP file names the window's local draft, not a server draft.
                (imapForm ? compose.LocalDraftId : compose.DraftId) = draft.DraftId;
                compose.Caption = QStringLiteral("Brouillon (récupéré après fermeture inattendue)");
                compose.Subject = draft.Subject;
                compose.To = draft.To;
                compose.Cc = draft.Cc;
                compose.Bcc = draft.Bcc;
                compose.BodyHtml = draft.BodyHtml;
                compose.AttachmentFiles = draft.Attachments;
                compose.MayHaveBeenSent = draft.Sending;
                compose.MessageId = draft.MessageId;
                try {
                    const bool opened = imapForm ? svc.ShowImapCompose(compose, S.FMailboxes)
                                                 : svc.ShowGraphCompose(compose, S.FMailboxes);
                    if (!opened) {
                        // Refused (the account may not send, the address is
                        // no sender any more): said once, and the file kept
                        // where it is never offered again.
                        const QString aside = KeptAsideDraftPath(f.Path);
                        QFile::remove(aside);
                        const bool kept = QFile::rename(f.Path, aside);
                        Main.Log(QStringLiteral("Brouillon local non rouvert (%1) : la fenêtre de rédaction ne s'est "
                                                "pas ouverte. %2")
                                     .arg(f.Name, kept ? QStringLiteral("Fichier conservé : ") + aside
                                                       : QStringLiteral("Fichier supprimé.")));
                        if (!kept)
                            RemoveLocalDraftFiles(f.Path);
                        continue;
                    }
                    ++reopened;
                    // The reopened window keeps the draft's name and so owns
                    // this file: it stays until that window closes, and a
                    // second crash before its first write loses nothing.
                    if (f.Name == LocalDraftFileName(entry->Email, draft.DraftId))
                        continue;
                } catch (...) {
                    // A window that raised while opening is logged, and its file is deleted like
                    // the others.
                    Main.Log(QStringLiteral("Brouillon local non rouvert (%1) : %2")
                                 .arg(f.Name, DescribeException(std::current_exception())));
                }
            }
        }
        RemoveLocalDraftFiles(f.Path);
    }
    if (reopened > 0)
        Main.Log(QStringLiteral("%1 brouillon(s) local(aux) restauré(s) après fermeture inattendue.").arg(reopened));
}
