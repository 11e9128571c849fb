#pragma once
// The compose window's rules that need no widgets: the sender lines it
// offers, the folder it was opened from, the content the editor starts
// with, the signature lines and the default signature, the name of the
// window's local draft file, and what closing does to the server draft and
// to that file.

#include "uComposeLauncher.h"
#include "uOpenWindowsLogic.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// ---- Sender lines -------------------------------------------------------------------

// One line of the "De :" list: a mailbox or account, or one of its aliases.
struct TFromLine
{
    QString EntryEmail;
    QString Alias; // empty: the entry's own address
    QString Caption;
    bool IsAlias() const { return !Alias.isEmpty(); }
};

// "    ALIAS (alias de ADDRESS)".
QString AliasLineCaption(const QString &AAlias, const QString &AAddress);
// Microsoft 365 window: every mailbox of the list that is not an IMAP or
// JMAP account and may send, by its label, each followed by its aliases.
QList<TFromLine> GraphFromLines(const TComposeMailboxList &AMailboxes,
                                const std::function<bool(const QString &)> &ACanSend);
// IMAP or JMAP window: the account, then its aliases.
QList<TFromLine> AccountFromLines(const TMailboxEntry &AEntry);
// The first line of that address and alias (both ignoring case; an empty
// alias is the address's own line); -1 when none.
int FindFromIndex(const QList<TFromLine> &ALines, const QString &AEmail, const QString &AAlias);

// ---- Opening ------------------------------------------------------------------------

// The folder label without a trailing unread/total counter such as " (3/120)".
QString StripFolderCounter(const QString &ALabel);
// The marker line written above a quoted message.
extern const QString kQuoteMarker; // "-------- Message d'origine --------"
// What the editor starts with for a reply or a forward: an empty line, the
// marker line, the quoted message and an empty line.
QString QuotedStartHtml(const QString &AQuotedBodyHtml);
// Whether the window holds a reply or a forward (decides the default
// signature): a quoted body and, for Microsoft 365, not a resumed draft.
bool IsReplyOrForwardContext(bool AGraph, bool AResumeDraft, const QString &AQuotedBodyHtml);
// A new GUID without its dashes, braces kept: the local draft name of an
// IMAP or JMAP window.
QString NewLocalDraftId();
// The local draft file's name: LocalDraftFileName (uOpenWindowsLogic.h),
// shared with the start-up recovery that reads those files.

// ---- Closing ------------------------------------------------------------------------

enum class TComposeKind { Graph, Imap, Jmap };

struct TComposeCloseActions
{
    bool DeleteServerDraft = false;
    bool DeleteLocalFile = false;
};
// The local file always goes; the Microsoft 365 draft goes unless it was
// kept (resumed, saved or sent). IMAP messages have no server draft, and a
// JMAP draft stays on the server until it is sent.
TComposeCloseActions ComposeCloseActions(TComposeKind AKind, bool AKeepDraft);

// ---- Signatures -----------------------------------------------------------------------

struct TComposeSignatureItem
{
    QString Name;
    QString Html;
};
struct TComposeSignatureSet
{
    QList<TComposeSignatureItem> Items;
    QString DefaultNewName;
    QString DefaultReplyFwdName;
};
// Reads the signature set of a key. The compose window reads every set
// through the reader installed here; until the signature store installs
// its own, every set is empty and the list offers "Pas de signature" only.
using TComposeSignatureReader = std::function<TComposeSignatureSet(const QString &AKey)>;
void SetComposeSignatureReader(TComposeSignatureReader AReader);
TComposeSignatureSet ReadComposeSignatureSet(const QString &AKey);

// The key of an address's signature set: the address, or address + "|" + alias.
QString ComposeSignatureKey(const QString &AAddress, const QString &AAlias = QString());

// One line of the "Signature :" list; line 0 is "Pas de signature" (empty key and name).
struct TSignatureLine
{
    QString AddressKey;
    QString SigName;
    QString Caption;
};
// "Pas de signature", then for every account of the list (any kind, no
// sending filter) "NAME (ADDRESS)" per signature of its address, then the
// same for each alias with the alias as label.
QList<TSignatureLine> SignatureLines(const TComposeMailboxList &AMailboxes, const TComposeSignatureReader &ARead);
// The line of that key and name (ignoring case) when the name is not empty
// and the line exists; else 0.
int SignatureLineIndex(const QList<TSignatureLine> &ALines, const QString &AKey, const QString &AName);
// The set's default for replies and forwards, or for new messages.
QString DefaultSignatureName(const TComposeSignatureSet &ASet, bool AReplyOrForward);
// The HTML of the set's item of that name (ignoring case); empty when gone.
QString SignatureHtml(const TComposeSignatureSet &ASet, const QString &AName);
