#pragma once
// The compose window's draft rules that need no widgets: the content a
// window holds as one comparable text, the local draft file's bytes and
// their safe writing, and when a JMAP window saves its server draft quietly
// while the user types.

#include "uOpenWindowsLogic.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// What a compose window holds, addresses already joined by ";".
struct TComposeContent
{
    QString Subject;
    QString To, Cc, Bcc;
    QString BodyHtml;
};

// Subject, To, Cc, Bcc and body separated by U+0000; never empty.
QString ComposeSnapshot(const TComposeContent &AContent);

// The local draft file: a byte-order mark, then one JSON object with the
// members "mailbox", "draftId", "subject", "to", "cc", "bcc", "bodyHtml" in
// that order, every character below U+0020 or above U+007F written as a
// \u escape (the file is ASCII after its mark). Then, when there are any,
// "attachments": [{"name", "path"}...], the files that hold the window's
// attachments; "messageId" when AMessageId is set (the Message-ID the
// message was given at its first sending, which a draft recovered after a
// crash sends again under); and "sending": true when ASending (a send is
// under way, or one ended without knowing whether the message went out).
QByteArray LocalDraftFileBytes(const QString &AMailbox, const QString &ADraftId, const TComposeContent &AContent,
                               const QList<TLocalDraftAttachment> &AAttachments = {}, bool ASending = false,
                               const QString &AMessageId = QString());

// The file name of the copy of attachment ANumber beside a local draft:
// the number, "_" and the name made safe for a file name.
QString AttachmentCopyFileName(int ANumber, const QString &AName);

// Writes the bytes through a temporary file renamed over APath, readable by
// the owner only: a write that fails (a full disk) or is killed midway leaves
// the former file whole. False on any error (the former file is then
// unchanged).
bool WriteLocalDraftFile(const QString &APath, const QByteArray &ABytes);

// When a JMAP window saves its server draft quietly. The first tick only
// takes the reference; each later tick whose content differs from the last
// saved content counts, and the third counted tick starts a save (the count
// is not reset by unchanged ticks). A failed save makes the reference a
// text no content equals, so the count starts again and the save is retried.
class TJmapQuietSave
{
public:
    // One autosave tick with the window's content. True: start a quiet save now.
    bool Tick(const QString &ASnapshot, bool ASaveRunning);
    void SaveFailed();
    // After an explicit save of that content, the reference moves to it.
    void Saved(const QString &ASnapshot) { FLastServerSnapshot = ASnapshot; }
    const QString &LastServerSnapshot() const { return FLastServerSnapshot; }
    int CountedTicks() const { return FTick; }

private:
    QString FLastServerSnapshot;
    int FTick = 0;
};

// The caption after a JMAP save: BASE + " - brouillon enregistré à hh:nn".
QString SavedDraftCaption(const QString &ABaseCaption, const QString &AHourMinute);
