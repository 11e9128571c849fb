#pragma once
// Server-side inbox rules of a Microsoft 365 mailbox (the message rules of
// its inbox, as Graph keeps them), without widgets: the texts of the rules
// list, which rules the editor can show, the order of the list, and the
// editor's form read from a rule and written back as a rule body.

#include "uJsonUtils.h"

#include <QString>
#include <QStringList>

// "address" inside "emailAddress" of the array's first element when that
// element is an object, else ''.
QString FirstRecipientAddress(const TJson *ARecipients);
// {"emailAddress": {"address": AAddress}}.
TJson MakeRecipientJson(const QString &AAddress);

// True when the editor can show the rule and save it without losing anything:
// it has actions, at most one condition of the five the editor offers (a
// list condition with at most one text), only the seven actions the editor
// offers (at most one category, exactly one forward or redirect address, not
// both), and it is not read-only.
bool IsRuleEditable(const TJson &ARule);
// The "Condition" and "Action" columns of the list.
QString RuleConditionSummary(const TJson &ARule);
QString RuleActionSummary(const TJson &ARule);

// The rule's "sequence" (0 when missing).
int RuleSequence(const TJson &ARule);
// The rules of the array by "sequence", ascending; rules of equal sequence
// keep the server's order. Anything but an array gives an empty array.
TJson SortRulesBySequence(const TJson *ARules);
// The sequence of a new rule: one more than the largest loaded one (the
// largest integer stays itself), 1 when there is none.
int NextRuleSequence(const TJson &ARules);
// The first rule whose "id" equals AId ignoring case, or nullptr.
const TJson *FindRuleById(const TJson &ARules, const QString &AId);

// The editor's condition list.
enum TRuleConditionKind {
    rcNone = 0,          // "(Aucune - tous les messages)"
    rcSenderContains,    // "Expéditeur contient"
    rcSubjectContains,   // "Objet contient"
    rcRecipientContains, // "Destinataire (A/Cc) contient"
    rcHasAttachments,    // "A une pièce jointe"
    rcImportanceHigh     // "Importance élevée"
};
QStringList RuleConditionCaptions();
// Items 1 to 3 take a text.
bool IsTextCondition(int AConditionKind);

// How a rule sends mail on: redirect keeps the original sender.
enum TRuleForwardMode { fmRedirect = 0, fmForward = 1 };

// What the rule editor shows.
struct TRuleForm
{
    QString Name;
    bool Active = true;
    int Condition = rcSenderContains;
    QString ConditionValue;
    bool MoveToFolder = false;
    QString FolderId;
    bool MarkAsRead = false;
    bool Categorize = false;
    QString Category; // empty: no category chosen
    bool DeleteMessage = false;
    bool Forward = false;
    QString ForwardTo;
    int ForwardMode = fmRedirect;
    bool StopProcessing = true;
};

// An existing rule as the editor shows it (its name, enabled state, the
// first condition the editor knows, its actions).
TRuleForm RuleToForm(const TJson &ARule);

// The body sent to the server, members in the order the server documents:
// "displayName", "isEnabled", "conditions", "actions", and "sequence" for a
// new rule only.
TJson RuleFormToBody(const TRuleForm &AForm, bool ANewRule, int ASequence);

// The checks before saving, in order. Warning: the first refusal ('' when
// none). Questions: what to confirm before saving (a rule without condition
// that deletes or sends on every message), asked in order.
struct TRuleFormCheck
{
    QString Warning;
    QStringList Questions;
};
TRuleFormCheck CheckRuleForm(const TRuleForm &AForm, bool AMailboxMaySend);

// Shared texts.
extern const QString kRuleFolderKeptLabel;   // an existing rule's folder, not chosen again
extern const QString kRuleNoFolderLabel;     // "(aucun dossier choisi)"
extern const QString kMailboxMayNotSend;     // the refusal for a mailbox that may not send
