/*
 * Converts between the server's JSON inbox rules and the rule edit form, without widgets. It
 * provides summaries for a rules list, an editability test, ordering by sequence and lookup by id.
 * RuleToForm and RuleFormToBody map a rule to a TRuleForm and back, and CheckRuleForm validates a
 * form before it is saved. The form holds one condition out of five kinds, or none, and a fixed
 * set of actions; IsRuleEditable rejects rules with members or array sizes outside that shape.
 * Condition kinds are ints whose values are the rc constants, which RuleConditionCaptions lists in
 * the same order.
 */
#include "uRulesLogic.h"

#include <algorithm>
#include <limits>
#include <vector>

// Shown instead of a folder name when an existing rule is loaded, because the rule carries only
// the folder's id.
const QString kRuleFolderKeptLabel = QStringLiteral(
    "(dossier déja choisi - reselectionner via \"Choisir...\" pour changer)");
const QString kRuleNoFolderLabel = QStringLiteral("(aucun dossier choisi)");
// Returned by CheckRuleForm as its warning when a forwarding rule's mailbox may not send.
const QString kMailboxMayNotSend = QStringLiteral("L'envoi de messages est interdit depuis cette boîte.");

namespace {

// Both summaries return this for read-only rules instead of describing them.
const QString kIncompatible = QStringLiteral("[règle non compatible]");

QString Quoted(const QString &AText)
{
    return QLatin1Char('"') + AText + QLatin1Char('"');
}

const TJson *ObjectMember(const TJson &AObject, const char *AName)
{
    // Null for a missing member or one that is not an object, so callers treat both cases alike.
    const TJson *m = JsonMember(AObject, AName);
    return m && m->is_object() ? m : nullptr;
}

// The first string of a non-empty array member, '' otherwise.
QString FirstString(const TJson &AObject, const char *AName)
{
    const TJson *m = JsonMember(AObject, AName);
    if (!m || !m->is_array() || m->empty())
        return QString();
    return JsonStr(&(*m)[0], QString(), QString());
}

bool NonEmptyArray(const TJson &AObject, const char *AName)
{
    const TJson *m = JsonMember(AObject, AName);
    return m && m->is_array() && !m->empty();
}

bool IsTrue(const TJson &AObject, const char *AName)
{
    return JsonBool(JsonMember(AObject, AName), QString(), false);
}

bool IsHighImportance(const TJson &AConditions)
{
    // A missing importance reads as an empty string and gives false; the comparison ignores case,
    // so "High" also counts.
    return JsonStr(JsonMember(AConditions, "importance"), QString(), QString())
               .compare(QLatin1String("high"), Qt::CaseInsensitive) == 0;
}

// An array member of exactly one element.
bool SingleElementArray(const TJson &AObject, const char *AName)
{
    const TJson *m = JsonMember(AObject, AName);
    return m && m->is_array() && m->size() == 1;
}

bool NameIn(const std::string &AName, std::initializer_list<const char *> ANames)
{
    // Member names are compared ignoring case, so "SenderContains" matches "senderContains".
    const QString name = QString::fromStdString(AName);
    for (const char *n : ANames)
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool IsReadOnly(const TJson &ARule)
{
    return JsonBool(JsonMember(ARule, "isReadOnly"), QString(), false);
}

// "Expéditeur = "a@b" (+2); " for a recipient array whose first address is set.
QString AddressPart(const TJson &AConditions, const char *AName, const QString &ALabel)
{
    const TJson *m = JsonMember(AConditions, AName);
    // FirstRecipientAddress returns an empty string unless m is a non-empty array, so m is
    // dereferenced below only when it is such an array.
    const QString first = FirstRecipientAddress(m);
    if (first.isEmpty())
        return QString();
    QString part = ALabel + Quoted(first);
    if (m->size() > 1)
        part += QStringLiteral(" (+%1)").arg(m->size() - 1);
    return part + QStringLiteral("; ");
}

} // namespace

QString FirstRecipientAddress(const TJson *ARecipients)
{
    // The first recipient must be an object; anything else gives an empty address.
    if (!ARecipients || !ARecipients->is_array() || ARecipients->empty() || !(*ARecipients)[0].is_object())
        return QString();
    return JsonStr((*ARecipients)[0], QStringLiteral("emailAddress.address"), QString());
}

TJson MakeRecipientJson(const QString &AAddress)
{
    TJson recipient = TJson::object();
    // Indexing builds the nested objects, giving {"emailAddress":{"address":"..."}}.
    recipient["emailAddress"]["address"] = AAddress.toStdString();
    return recipient;
}

bool IsRuleEditable(const TJson &ARule)
{
    if (IsReadOnly(ARule))
        return false;
    const TJson *actions = ObjectMember(ARule, "actions");
    // A rule without an actions object cannot be shown in the form.
    if (!actions)
        return false;
    if (const TJson *conditions = ObjectMember(ARule, "conditions")) {
        for (auto it = conditions->begin(); it != conditions->end(); ++it) {
            // Any condition member the form cannot show makes the rule not editable.
            if (!NameIn(it.key(), {"senderContains", "subjectContains", "recipientContains", "hasAttachments",
                                   "importance"}))
                return false;
            // The form keeps only one value per condition, so an array of two or more makes the
            // rule not editable.
            if (it.value().is_array() && it.value().size() > 1)
                return false;
        }
        // More than one condition member, for example both senderContains and hasAttachments, does
        // not fit the form's single condition.
        if (conditions->size() > 1)
            return false;
    }
    for (auto it = actions->begin(); it != actions->end(); ++it) {
        if (!NameIn(it.key(), {"moveToFolder", "delete", "markAsRead", "assignCategories", "stopProcessingRules",
                               "forwardTo", "redirectTo"}))
            return false;
        const TJson &v = it.value();
        // Non-array actions, such as booleans and the folder id, only need an accepted name.
        if (!v.is_array())
            continue;
        if (NameIn(it.key(), {"assignCategories"}) && v.size() > 1)
            return false;
        // Forwarding must name exactly one recipient; an empty array also makes the rule not
        // editable.
        if (NameIn(it.key(), {"forwardTo", "redirectTo"}) && v.size() != 1)
            return false;
    }
    const TJson *forward = JsonMember(*actions, "forwardTo");
    const TJson *redirect = JsonMember(*actions, "redirectTo");
    // Both forwardTo and redirectTo as arrays cannot be shown, because the form has one mode; for
    // example forwardTo [x] with redirectTo [y] gives false.
    return !(forward && forward->is_array() && redirect && redirect->is_array());
}

QString RuleConditionSummary(const TJson &ARule)
{
    if (IsReadOnly(ARule))
        return kIncompatible;
    const TJson *c = ObjectMember(ARule, "conditions");
    // A missing or empty conditions object means the rule applies to every message.
    if (!c || c->empty())
        return QStringLiteral("(aucune)");
    QString text;
    const struct {
        const char *Name;
        const char *Label;
    } contains[] = {{"senderContains", "Expéditeur contient "},
                    {"subjectContains", "Objet contient "},
                    {"recipientContains", "Destinataire contient "}};
    // Unlike the form, the summary lists every recognised condition present, each with its first
    // value only.
    for (const auto &part : contains)
        if (NonEmptyArray(*c, part.Name))
            text += QString::fromUtf8(part.Label) + Quoted(FirstString(*c, part.Name)) + QStringLiteral("; ");
    text += AddressPart(*c, "fromAddresses", QStringLiteral("Expéditeur = "));
    text += AddressPart(*c, "sentToAddresses", QStringLiteral("Destinataire = "));
    if (IsTrue(*c, "hasAttachments"))
        text += QStringLiteral("A une pièce jointe; ");
    if (IsHighImportance(*c))
        text += QStringLiteral("Importance haute; ");
    // Trimming drops the space after the last "; ", giving for example Objet contient "x"; with
    // nothing after it.
    text = text.trimmed();
    // Conditions that exist but hold none of the recognised members are summarised as advanced.
    return text.isEmpty() ? QStringLiteral("(conditions avancées)") : text;
}

QString RuleActionSummary(const TJson &ARule)
{
    if (IsReadOnly(ARule))
        return kIncompatible;
    const TJson *a = ObjectMember(ARule, "actions");
    if (!a || a->empty())
        return QStringLiteral("(aucune)");
    QString text;
    // A folder move counts only when its id is a non-empty string.
    if (!JsonStr(JsonMember(*a, "moveToFolder"), QString(), QString()).isEmpty())
        text += QStringLiteral("Déplacer vers un dossier; ");
    if (!JsonStr(JsonMember(*a, "copyToFolder"), QString(), QString()).isEmpty())
        text += QStringLiteral("Copier vers un dossier; ");
    if (IsTrue(*a, "delete"))
        text += QStringLiteral("Supprimer; ");
    if (IsTrue(*a, "permanentDelete"))
        text += QStringLiteral("Supprimer définitivement; ");
    if (IsTrue(*a, "markAsRead"))
        text += QStringLiteral("Marquer lu; ");
    if (NonEmptyArray(*a, "assignCategories"))
        text += QStringLiteral("Catégoriser ") + Quoted(FirstString(*a, "assignCategories")) + QStringLiteral("; ");
    const QString forward = FirstRecipientAddress(JsonMember(*a, "forwardTo"));
    if (!forward.isEmpty())
        text += QStringLiteral("Transférer à ") + Quoted(forward) + QStringLiteral("; ");
    const QString redirect = FirstRecipientAddress(JsonMember(*a, "redirectTo"));
    if (!redirect.isEmpty())
        text += QStringLiteral("Rediriger vers ") + Quoted(redirect) + QStringLiteral("; ");
    if (IsTrue(*a, "stopProcessingRules"))
        text += QStringLiteral("Arrêter le traitement; ");
    text = text.trimmed();
    // Actions that exist but hold none of the recognised members are summarised as advanced.
    return text.isEmpty() ? QStringLiteral("(actions avancées)") : text;
}

int RuleSequence(const TJson &ARule)
{
    // A missing or unreadable sequence counts as 0.
    return JsonInt(JsonMember(ARule, "sequence"), QString(), 0);
}

TJson SortRulesBySequence(const TJson *ARules)
{
    // A null or non-array input gives an empty array; otherwise the result is a sorted copy and
    // the input is left as it is.
    if (!ARules || !ARules->is_array())
        return TJson::array();
    std::vector<TJson> rules(ARules->begin(), ARules->end());
    // The sort is stable, so rules with equal sequences, including several with none, keep the
    // server's order.
    std::stable_sort(rules.begin(), rules.end(),
                     [](const TJson &a, const TJson &b) { return RuleSequence(a) < RuleSequence(b); });
    TJson sorted = TJson::array();
    for (TJson &r : rules)
        sorted.push_back(std::move(r));
    return sorted;
}

int NextRuleSequence(const TJson &ARules)
{
    // An empty or non-array list starts numbering at 1.
    if (!ARules.is_array() || ARules.empty())
        return 1;
    // Starting from the first rule's value rather than 0 also handles lists with only negative
    // sequences; for example sequences 1, 4 and 2 give 5.
    int largest = RuleSequence(ARules[0]);
    for (const TJson &r : ARules)
        largest = std::max(largest, RuleSequence(r));
    // At the int maximum the value is returned unchanged instead of overflowing.
    return largest < std::numeric_limits<int>::max() ? largest + 1 : largest;
}

const TJson *FindRuleById(const TJson &ARules, const QString &AId)
{
    if (!ARules.is_array())
        return nullptr;
    for (const TJson &r : ARules)
        if (JsonStr(JsonMember(r, "id"), QString(), QString()).compare(AId, Qt::CaseInsensitive) == 0)
            return &r;
    return nullptr;
}

QStringList RuleConditionCaptions()
{
    // The edit dialog takes each caption's position as the condition kind, so this order must
    // follow the rc constants.
    return {QStringLiteral("(Aucune - tous les messages)"), QStringLiteral("Expéditeur contient"),
            QStringLiteral("Objet contient"), QStringLiteral("Destinataire (A/Cc) contient"),
            QStringLiteral("A une pièce jointe"), QStringLiteral("Importance élevée")};
}

bool IsTextCondition(int AConditionKind)
{
    // This test needs the three text kinds to be consecutive constants, from sender to recipient.
    return AConditionKind >= rcSenderContains && AConditionKind <= rcRecipientContains;
}

TRuleForm RuleToForm(const TJson &ARule)
{
    TRuleForm form;
    form.Name = JsonStr(JsonMember(ARule, "displayName"), QString(), QString());
    // A rule without isEnabled is shown as active.
    form.Active = JsonBool(JsonMember(ARule, "isEnabled"), QString(), true);
    form.Condition = rcNone;
    if (const TJson *c = ObjectMember(ARule, "conditions")) {
        const struct {
            const char *Name;
            int Kind;
        } texts[] = {{"senderContains", rcSenderContains},
                     {"subjectContains", rcSubjectContains},
                     {"recipientContains", rcRecipientContains}};
        bool found = false;
        // The first non-empty text condition wins, in the order sender, subject, recipient, with
        // its first value only; for example subjectContains ["x"] gives the subject kind with
        // value "x".
        for (const auto &t : texts) {
            if (!found && NonEmptyArray(*c, t.Name)) {
                form.Condition = t.Kind;
                form.ConditionValue = FirstString(*c, t.Name);
                found = true;
            }
        }
        // Attachments and high importance are considered only when no text condition was found,
        // attachments first.
        if (!found && IsTrue(*c, "hasAttachments"))
            form.Condition = rcHasAttachments;
        else if (!found && IsHighImportance(*c))
            form.Condition = rcImportanceHigh;
    }
    if (const TJson *a = ObjectMember(ARule, "actions")) {
        form.FolderId = JsonStr(JsonMember(*a, "moveToFolder"), QString(), QString());
        // Whether the box is ticked follows from the folder id being non-empty.
        form.MoveToFolder = !form.FolderId.isEmpty();
        form.DeleteMessage = IsTrue(*a, "delete");
        form.MarkAsRead = IsTrue(*a, "markAsRead");
        if (NonEmptyArray(*a, "assignCategories")) {
            form.Categorize = true;
            form.Category = FirstString(*a, "assignCategories");
        }
        // When both are single-element arrays, redirect wins.
        if (SingleElementArray(*a, "redirectTo")) {
            form.Forward = true;
            form.ForwardMode = fmRedirect;
            form.ForwardTo = FirstRecipientAddress(JsonMember(*a, "redirectTo"));
        } else if (SingleElementArray(*a, "forwardTo")) {
            form.Forward = true;
            form.ForwardMode = fmForward;
            form.ForwardTo = FirstRecipientAddress(JsonMember(*a, "forwardTo"));
        }
        form.StopProcessing = IsTrue(*a, "stopProcessingRules");
    }
    return form;
}

TJson RuleFormToBody(const TRuleForm &AForm, bool ANewRule, int ASequence)
{
    TJson body = TJson::object();
    // The name and the condition text are trimmed; the category and the folder id are sent as they
    // are.
    body["displayName"] = AForm.Name.trimmed().toStdString();
    body["isEnabled"] = AForm.Active;
    TJson conditions = TJson::object();
    const std::string value = AForm.ConditionValue.trimmed().toStdString();
    switch (AForm.Condition) {
    case rcSenderContains:
        conditions["senderContains"] = TJson::array({value});
        break;
    case rcSubjectContains:
        conditions["subjectContains"] = TJson::array({value});
        break;
    case rcRecipientContains:
        conditions["recipientContains"] = TJson::array({value});
        break;
    case rcHasAttachments:
        conditions["hasAttachments"] = true;
        break;
    case rcImportanceHigh:
        conditions["importance"] = "high";
        break;
    // No condition leaves the conditions object empty, so the rule applies to every message;
    // CheckRuleForm asks for confirmation of such rules.
    default:
        break;
    }
    // The conditions member is always written, even when it is empty.
    body["conditions"] = conditions;
    TJson actions = TJson::object();
    if (AForm.MoveToFolder)
        actions["moveToFolder"] = AForm.FolderId.toStdString();
    if (AForm.DeleteMessage)
        actions["delete"] = true;
    if (AForm.MarkAsRead)
        actions["markAsRead"] = true;
    // A ticked box without a category name writes no category.
    if (AForm.Categorize && !AForm.Category.isEmpty())
        actions["assignCategories"] = TJson::array({AForm.Category.toStdString()});
    // The mode picks the key; both modes write a single recipient, for example "redirectTo":
    // [{"emailAddress":{"address":"a@b"}}].
    if (AForm.Forward)
        actions[AForm.ForwardMode == fmForward ? "forwardTo" : "redirectTo"] =
            TJson::array({MakeRecipientJson(AForm.ForwardTo.trimmed())});
    // Always written, true or false, unlike the other boolean actions.
    actions["stopProcessingRules"] = AForm.StopProcessing;
    body["actions"] = actions;
    // Only a new rule gets a sequence; an update body leaves it out.
    if (ANewRule)
        body["sequence"] = ASequence;
    return body;
}

TRuleFormCheck CheckRuleForm(const TRuleForm &AForm, bool AMailboxMaySend)
{
    TRuleFormCheck check;
    const QString address = AForm.ForwardTo.trimmed();
    // The checks run in this order and only the first failure is reported. The forwarding address
    // is only required to contain '@'.
    if (AForm.Name.trimmed().isEmpty())
        check.Warning = QStringLiteral("Donne un nom à cette règle.");
    else if (IsTextCondition(AForm.Condition) && AForm.ConditionValue.trimmed().isEmpty())
        check.Warning = QStringLiteral("Renseigne le texte de la condition.");
    else if (AForm.MoveToFolder && AForm.FolderId.isEmpty())
        check.Warning = QStringLiteral("Choisis un dossier de destination (bouton \"Choisir...\").");
    else if (AForm.Forward && !address.contains(QLatin1Char('@')))
        check.Warning = QStringLiteral("Renseigne une adresse email valide pour le transfert.");
    else if (AForm.Forward && !AMailboxMaySend)
        // Forwarding and redirecting make the mailbox send.
        check.Warning = kMailboxMayNotSend;
    else if (!AForm.MoveToFolder && !AForm.MarkAsRead && !(AForm.Categorize && !AForm.Category.isEmpty())
             && !AForm.DeleteMessage && !AForm.Forward)
        // Stopping the following rules alone, or a category box without a
        // category, would save a rule that does nothing to the message.
        check.Warning = QStringLiteral("Choisis au moins une action.");
    // Confirmations are only asked for a form with no warning and no condition, since such a rule
    // acts on all incoming mail.
    if (!check.Warning.isEmpty() || AForm.Condition != rcNone)
        return check;
    // Deleting and forwarding each add a question, so a rule with both asks twice, the deletion
    // question first.
    if (AForm.DeleteMessage)
        check.Questions << QStringLiteral("Cette règle n'a AUCUNE condition et supprime le message - elle va donc "
                                          "supprimer TOUT le courrier entrant. Confirmer ?");
    if (AForm.Forward)
        check.Questions << QStringLiteral("Cette règle n'a AUCUNE condition et transfère/redirige le message vers ")
                               + Quoted(address)
                               + QStringLiteral(" - elle va donc renvoyer TOUT le courrier entrant vers cette "
                                                "adresse. Confirmer ?");
    return check;
}
