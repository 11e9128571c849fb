#pragma once
// The open-windows snapshot and the local draft files as data: which open
// windows are saved and how, what a saved element asks to reopen, and what a
// draft file left by the compose window holds.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// What an open secondary window tells about itself ("mail", "event",
// "compose"; empty Kind: a window that is never saved).
struct TOpenWindowIdentity
{
    QString Kind;
    QString UserEmail;
    bool IsImap = false; // a reading window of an IMAP or JMAP message
    bool IsEws = false;
    QString EwsItemId;
    QString EwsChangeKey;
    QString MessageId;
    QString EventId;
    QString DraftId;
};

// The snapshot's JSON array in ASCII: one element per window that can be
// reopened from its server, in the given order; "[]" when none can.
QString BuildOpenWindowsSnapshot(const QList<TOpenWindowIdentity> &AWindows);

struct TSnapshotElement
{
    bool IsObject = false;
    QString Type;
    QString Mailbox;
    bool Ews = false;
    QString EwsItemId;
    QString EwsChangeKey;
    QString MessageId;
    QString EventId;
    QString DraftId;
};
// False when the text is not JSON or not an array; else every element.
bool ParseOpenWindowsSnapshot(const QString &AText, QList<TSnapshotElement> &AElements);

// An attachment of an IMAP or JMAP compose window as its local draft file
// names it: the name the window shows and the file holding its bytes.
struct TLocalDraftAttachment
{
    QString Name;
    QString Path;
};

struct TLocalDraft
{
    QString Mailbox;
    QString DraftId;
    QString Subject;
    QString To;
    QString Cc;
    QString Bcc;
    QString BodyHtml;
    // "attachments": [{"name", "path"}...] (files written before it existed
    // have none).
    QList<TLocalDraftAttachment> Attachments;
    // "sending": true while a send of the message ran, or after one whose
    // outcome is unknown: the message may have gone out.
    bool Sending = false;
    // "messageId": the Message-ID the message was sent under ("<...>"), kept
    // so that sending it again does not make a new message; empty when the
    // file has none (files written before it existed) or when it is no
    // usable Message-ID.
    QString MessageId;
};
// The name of the local draft file of a compose window:
// SafeFileName(mailbox) + "_" + SafeFileName(draft id) + ".json"; empty when
// either is empty.
QString LocalDraftFileName(const QString &AMailbox, const QString &ADraftId);
// The folder beside a local draft file that holds the copies of its
// attachments: the file's path with ".files" for ".json".
QString LocalDraftAttachmentDir(const QString &ADraftFilePath);
// Removes a local draft file and the copies of its attachments; nothing for
// an empty path.
void RemoveLocalDraftFiles(const QString &ADraftFilePath);
// Where a draft file that could not be reopened is kept aside: its path with
// ".nonrouvert" appended (no longer a "*.json" file, so never offered again).
QString KeptAsideDraftPath(const QString &ADraftFilePath);
// A draft file's bytes (UTF-8, a byte-order mark skipped); false when empty
// or not a JSON object. Missing members read as empty; attachments without a
// path are left out.
bool ParseLocalDraft(const QByteArray &ABytes, TLocalDraft &ADraft);

// The question asked about ACount draft files found at start. ASendingSubjects
// are the subjects of those whose message was being sent: the question then
// names them and says they may have been sent already.
QString LocalDraftsQuestion(int ACount, const QStringList &ASendingSubjects);
// A message named by its subject: trimmed, cut at 40 characters, "(sans
// objet)" when empty, between « ».
QString SubjectLabel(const QString &ASubject);
