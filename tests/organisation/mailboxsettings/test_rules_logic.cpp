// Inbox rules without widgets: the list's texts and which rules the editor
// may open, the list's order, and the editor's form read from a rule and
// written back as the body sent to the server, with the checks before saving.

#include "MailboxGraph.h"
#include "uRulesLogic.h"

#include <gtest/gtest.h>

namespace {

using mailboxtest::J;

// Compares bodies as written JSON text rather than as values.
std::string Text(const TJson &AValue)
{
    return WriteJson(AValue).toStdString();
}

struct TSummaryCase
{
    const char *Name;
    const char *Rule;
    QString Condition;
    QString Action;
    bool Editable;
};

// Per the cases: address lists show only the first address plus "(+N)" for the others. A read-only
// rule gets "[règle non compatible]" in both columns. Importance is matched regardless of letter
// case, but only "high" is summarised. Two conditions, two texts, several addresses, copy,
// permanent delete, or forward together with redirect make a rule not editable.
TEST(RulesLogic, SummariesAndEditabilityOfServerRules)
{
    const TSummaryCase cases[] = {
        {"sender text, move", R"({"conditions":{"senderContains":["paie"]},"actions":{"moveToFolder":"AAMk=","stopProcessingRules":true}})",
         "Expéditeur contient \"paie\";", "Déplacer vers un dossier; Arrêter le traitement;", true},
        {"three senders: the first and how many more",
         R"({"conditions":{"fromAddresses":[{"emailAddress":{"address":"a@x.test"}},{"emailAddress":{"address":"b@x.test"}},{"emailAddress":{"address":"c@x.test"}}]},"actions":{"delete":true}})",
         "Expéditeur = \"a@x.test\" (+2);", "Supprimer;", false},
        {"one recipient address, no count",
         R"({"conditions":{"sentToAddresses":[{"emailAddress":{"address":"moi@x.test"}}]},"actions":{"markAsRead":true}})",
         "Destinataire = \"moi@x.test\";", "Marquer lu;", false},
        {"read-only rule", R"({"isReadOnly":true,"conditions":{"subjectContains":["a"]},"actions":{"delete":true}})",
         "[règle non compatible]", "[règle non compatible]", false},
        {"read-only but otherwise simple", R"({"isReadOnly":true,"actions":{"markAsRead":true}})",
         "[règle non compatible]", "[règle non compatible]", false},
        {"no conditions object", R"({"actions":{"markAsRead":true}})", "(aucune)", "Marquer lu;", true},
        {"empty conditions", R"({"conditions":{},"actions":{"delete":true,"markAsRead":true}})", "(aucune)",
         "Supprimer; Marquer lu;", true},
        {"two conditions are listed but not editable",
         R"({"conditions":{"subjectContains":["facture"],"hasAttachments":true},"actions":{"markAsRead":true}})",
         "Objet contient \"facture\"; A une pièce jointe;", "Marquer lu;", false},
        {"a condition the editor does not offer", R"({"conditions":{"bodyContains":["x"]},"actions":{"delete":true}})",
         "(conditions avancées)", "Supprimer;", false},
        {"a text condition with two texts",
         R"({"conditions":{"recipientContains":["a","b"]},"actions":{"delete":true}})",
         "Destinataire contient \"a\";", "Supprimer;", false},
        {"importance in any case", R"({"conditions":{"importance":"HIGH"},"actions":{"markAsRead":true}})",
         "Importance haute;", "Marquer lu;", true},
        {"low importance is no summary part", R"({"conditions":{"importance":"low"},"actions":{"markAsRead":true}})",
         "(conditions avancées)", "Marquer lu;", true},
        {"permanent delete", R"({"conditions":{"subjectContains":["spam"]},"actions":{"permanentDelete":true}})",
         "Objet contient \"spam\";", "Supprimer définitivement;", false},
        {"copy", R"({"actions":{"copyToFolder":"F1"}})", "(aucune)", "Copier vers un dossier;", false},
        {"no actions object", R"({"conditions":{"hasAttachments":true}})", "A une pièce jointe;", "(aucune)", false},
        {"empty actions object", R"({"actions":{}})", "(aucune)", "(aucune)", true},
        {"only an unknown action", R"({"actions":{"markImportance":"high"}})", "(aucune)", "(actions avancées)",
         false},
        {"every action the editor offers",
         R"({"actions":{"moveToFolder":"F","delete":true,"markAsRead":true,"assignCategories":["Rouge"],"redirectTo":[{"emailAddress":{"address":"r@x.test"}}],"stopProcessingRules":false}})",
         "(aucune)", "Déplacer vers un dossier; Supprimer; Marquer lu; Catégoriser \"Rouge\"; Rediriger vers \"r@x.test\";",
         true},
        {"forward and redirect together",
         R"({"actions":{"forwardTo":[{"emailAddress":{"address":"f@x.test"}}],"redirectTo":[{"emailAddress":{"address":"r@x.test"}}]}})",
         "(aucune)", "Transférer à \"f@x.test\"; Rediriger vers \"r@x.test\";", false},
        {"forward to two addresses",
         R"({"actions":{"forwardTo":[{"emailAddress":{"address":"f@x.test"}},{"emailAddress":{"address":"g@x.test"}}]}})",
         "(aucune)", "Transférer à \"f@x.test\";", false},
        {"two categories", R"({"actions":{"assignCategories":["Rouge","Bleu"]}})", "(aucune)",
         "Catégoriser \"Rouge\";", false},
        {"a recipient that is not an object has no address",
         R"({"conditions":{"fromAddresses":["a@x.test"]},"actions":{"forwardTo":[null]}})",
         "(conditions avancées)", "(actions avancées)", false},
    };
    // Each case checks the condition summary, the action summary and editability of the same rule.
    for (const TSummaryCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const TJson rule = J(c.Rule);
        EXPECT_EQ(RuleConditionSummary(rule), c.Condition);
        EXPECT_EQ(RuleActionSummary(rule), c.Action);
        EXPECT_EQ(IsRuleEditable(rule), c.Editable);
    }
}

TEST(RulesLogic, ListOrderNextSequenceAndLookup)
{
    // Sequences here include a missing one, a tie between a and b, a negative one, and a string
    // "7".
    const TJson rules = J(R"([{"id":"c","sequence":3},{"id":"none"},{"id":"a","sequence":1},{"id":"b","sequence":1},
                              {"id":"n","sequence":-2},{"id":"t","sequence":"7"}])");
    QStringList order;
    for (const TJson &r : SortRulesBySequence(&rules))
        order << JsonStr(r, "id", "");
    // A missing sequence counts as 0; equal sequences keep the server's order.
    EXPECT_EQ(order, QStringList({"n", "none", "a", "b", "c", "t"}));
    EXPECT_EQ(NextRuleSequence(rules), 8);
    // An empty list, or rules without any sequence, give 1.
    EXPECT_EQ(NextRuleSequence(TJson::array()), 1);
    EXPECT_EQ(NextRuleSequence(J(R"([{"id":"x"}])")), 1);
    // At INT_MAX the next sequence stays INT_MAX instead of going past it.
    EXPECT_EQ(NextRuleSequence(J(R"([{"id":"x","sequence":2147483647}])")), 2147483647)
        << "past the largest sequence there is, a new rule comes last with it";
    // A null list sorts to an empty array.
    EXPECT_EQ(SortRulesBySequence(nullptr), TJson::array());

    // Ids match regardless of letter case. The result points into the given array itself, here
    // &rules[3].
    ASSERT_NE(FindRuleById(rules, "B"), nullptr);
    EXPECT_EQ(FindRuleById(rules, "B"), &rules[3]);
    EXPECT_EQ(FindRuleById(rules, "zz"), nullptr);
}

// Body is what RuleFormToBody writes for an existing rule, so it carries no sequence.
struct TFormCase
{
    const char *Name;
    const char *Rule;
    const char *Body; // the form written back as an existing rule's body
};

// A rule read into the editor and saved unchanged: what the server gets.
TEST(RulesLogic, RuleToFormToBody)
{
    // Read and saved unchanged, a rule changes as follows: a missing isEnabled becomes true; a
    // missing stopProcessingRules becomes false; importance "High" becomes "high"; the forward
    // recipient's name is dropped; delete is written before redirectTo; an empty senderContains
    // list becomes an empty conditions object.
    const TFormCase cases[] = {
        {"sender text and folder kept",
         R"({"id":"r1","displayName":"Paie","sequence":4,"isEnabled":false,"conditions":{"senderContains":["rh@x.test"]},"actions":{"moveToFolder":"AAMkFolder==","stopProcessingRules":true}})",
         R"({"displayName":"Paie","isEnabled":false,"conditions":{"senderContains":["rh@x.test"]},"actions":{"moveToFolder":"AAMkFolder==","stopProcessingRules":true}})"},
        {"subject, mark read, missing enabled and stop",
         R"({"displayName":"Lu","conditions":{"subjectContains":["info"]},"actions":{"markAsRead":true}})",
         R"({"displayName":"Lu","isEnabled":true,"conditions":{"subjectContains":["info"]},"actions":{"markAsRead":true,"stopProcessingRules":false}})"},
        {"recipient, category",
         R"({"displayName":"C","conditions":{"recipientContains":["equipe"]},"actions":{"assignCategories":["Bleu"]}})",
         R"({"displayName":"C","isEnabled":true,"conditions":{"recipientContains":["equipe"]},"actions":{"assignCategories":["Bleu"],"stopProcessingRules":false}})"},
        {"attachments, delete",
         R"({"displayName":"PJ","conditions":{"hasAttachments":true},"actions":{"delete":true,"stopProcessingRules":true}})",
         R"({"displayName":"PJ","isEnabled":true,"conditions":{"hasAttachments":true},"actions":{"delete":true,"stopProcessingRules":true}})"},
        {"importance, forward",
         R"({"displayName":"Urgent","conditions":{"importance":"High"},"actions":{"forwardTo":[{"emailAddress":{"name":"Bob","address":"bob@x.test"}}]}})",
         R"({"displayName":"Urgent","isEnabled":true,"conditions":{"importance":"high"},"actions":{"forwardTo":[{"emailAddress":{"address":"bob@x.test"}}],"stopProcessingRules":false}})"},
        {"no condition, redirect",
         R"({"displayName":"Tout","conditions":{},"actions":{"redirectTo":[{"emailAddress":{"address":"r@x.test"}}],"delete":true}})",
         R"({"displayName":"Tout","isEnabled":true,"conditions":{},"actions":{"delete":true,"redirectTo":[{"emailAddress":{"address":"r@x.test"}}],"stopProcessingRules":false}})"},
        {"an empty text list is no condition",
         R"({"displayName":"V","conditions":{"senderContains":[]},"actions":{"markAsRead":true}})",
         R"({"displayName":"V","isEnabled":true,"conditions":{},"actions":{"markAsRead":true,"stopProcessingRules":false}})"},
    };
    for (const TFormCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const TRuleForm form = RuleToForm(J(c.Rule));
        // NewRule is false, so the sequence 99 must not appear in any body.
        EXPECT_EQ(Text(RuleFormToBody(form, false, 99)), Text(J(c.Body)));
    }
}

TEST(RulesLogic, FormFieldsOfAnExistingRule)
{
    // One rule with several actions fills every matching field. Forward mode comes from forwardTo.
    const TRuleForm form = RuleToForm(J(
        R"({"displayName":"Transfert","conditions":{"subjectContains":["devis"]},"actions":{"moveToFolder":"F9","assignCategories":["Vert"],"forwardTo":[{"emailAddress":{"address":"f@x.test"}}],"stopProcessingRules":true}})"));
    EXPECT_EQ(form.Condition, rcSubjectContains);
    EXPECT_EQ(form.ConditionValue, "devis");
    EXPECT_TRUE(form.MoveToFolder);
    EXPECT_EQ(form.FolderId, "F9");
    EXPECT_TRUE(form.Categorize);
    EXPECT_EQ(form.Category, "Vert");
    EXPECT_TRUE(form.Forward);
    EXPECT_EQ(form.ForwardMode, fmForward);
    EXPECT_EQ(form.ForwardTo, "f@x.test");
    EXPECT_TRUE(form.StopProcessing);
    // The first condition that applies, in the editor's order.
    EXPECT_EQ(RuleToForm(J(R"({"conditions":{"importance":"high","hasAttachments":true}})")).Condition, rcHasAttachments);
    // Only "high" importance maps to a condition. "normal" reads as no condition.
    EXPECT_EQ(RuleToForm(J(R"({"conditions":{"importance":"normal"}})")).Condition, rcNone);
}

struct TBodyCase
{
    const char *Name;
    TRuleForm Form;
    bool NewRule;
    const char *Body;
};

TEST(RulesLogic, FormToBodyForEachConditionAndAction)
{
    // The name is padded with spaces to show that it is trimmed. MarkAsRead is set so that every
    // form has at least one action.
    auto form = [](int ACondition, const QString &AValue) {
        TRuleForm f;
        f.Name = QStringLiteral("  Règle  ");
        f.Condition = ACondition;
        f.ConditionValue = AValue;
        f.MarkAsRead = true;
        return f;
    };
    // Every action at once, with the rule disabled. ForwardMode is left at its default, so the
    // body uses redirectTo. The padded address is trimmed.
    TRuleForm all = form(rcNone, QString());
    all.MoveToFolder = true;
    all.FolderId = QStringLiteral("F1");
    all.DeleteMessage = true;
    all.Categorize = true;
    all.Category = QStringLiteral("Rouge");
    all.Forward = true;
    all.ForwardTo = QStringLiteral(" bob@x.test ");
    all.Active = false;
    // Forward mode alone, with stop-processing off. The body then holds only forwardTo and a false
    // stopProcessingRules.
    TRuleForm forward = form(rcNone, QString());
    forward.MarkAsRead = false;
    forward.Forward = true;
    forward.ForwardMode = fmForward;
    forward.ForwardTo = QStringLiteral("f@x.test");
    forward.StopProcessing = false;
    // Categorize is ticked with no category, so no assignCategories is written.
    TRuleForm noCategory = form(rcHasAttachments, QString());
    noCategory.Categorize = true;

    // Unless a case turns it off, stopProcessingRules comes out true. Only the new-rule case
    // appends "sequence":7, at the end. The empty conditions object appears whenever the condition
    // is rcNone.
    const TBodyCase cases[] = {
        {"sender, new rule with its sequence", form(rcSenderContains, QStringLiteral("  rh@x.test ")), true,
         R"({"displayName":"Règle","isEnabled":true,"conditions":{"senderContains":["rh@x.test"]},"actions":{"markAsRead":true,"stopProcessingRules":true},"sequence":7})"},
        {"subject", form(rcSubjectContains, QStringLiteral("devis")), false,
         R"({"displayName":"Règle","isEnabled":true,"conditions":{"subjectContains":["devis"]},"actions":{"markAsRead":true,"stopProcessingRules":true}})"},
        {"recipient", form(rcRecipientContains, QStringLiteral("equipe")), false,
         R"({"displayName":"Règle","isEnabled":true,"conditions":{"recipientContains":["equipe"]},"actions":{"markAsRead":true,"stopProcessingRules":true}})"},
        {"attachments", form(rcHasAttachments, QString()), false,
         R"({"displayName":"Règle","isEnabled":true,"conditions":{"hasAttachments":true},"actions":{"markAsRead":true,"stopProcessingRules":true}})"},
        {"importance", form(rcImportanceHigh, QString()), false,
         R"({"displayName":"Règle","isEnabled":true,"conditions":{"importance":"high"},"actions":{"markAsRead":true,"stopProcessingRules":true}})"},
        {"every action, in order; redirect by default", all, true,
         R"({"displayName":"Règle","isEnabled":false,"conditions":{},"actions":{"moveToFolder":"F1","delete":true,"markAsRead":true,"assignCategories":["Rouge"],"redirectTo":[{"emailAddress":{"address":"bob@x.test"}}],"stopProcessingRules":true},"sequence":7})"},
        {"forward mode", forward, false,
         R"({"displayName":"Règle","isEnabled":true,"conditions":{},"actions":{"forwardTo":[{"emailAddress":{"address":"f@x.test"}}],"stopProcessingRules":false}})"},
        {"category box without a category", noCategory, false,
         R"({"displayName":"Règle","isEnabled":true,"conditions":{"hasAttachments":true},"actions":{"markAsRead":true,"stopProcessingRules":true}})"},
    };
    for (const TBodyCase &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Text(RuleFormToBody(c.Form, c.NewRule, 7)), Text(J(c.Body)));
    }
}

// Change edits a valid base form. MaySend is passed as the mailbox's sending right. An empty
// Warning means the form is accepted, and Questions are the confirmations expected in order.
struct TCheckCase
{
    const char *Name;
    std::function<void(TRuleForm &)> Change;
    bool MaySend;
    QString Warning;
    QStringList Questions;
};

TEST(RulesLogic, ChecksBeforeSaving)
{
    const QString deleteAll = QStringLiteral("Cette règle n'a AUCUNE condition et supprime le message - elle va donc "
                                             "supprimer TOUT le courrier entrant. Confirmer ?");
    const QString forwardAll = QStringLiteral(
        "Cette règle n'a AUCUNE condition et transfère/redirige le message vers \"bob@x.test\" - elle va donc "
        "renvoyer TOUT le courrier entrant vers cette adresse. Confirmer ?");
    // Per the cases: the name is checked before anything else. Any address containing "@" passes.
    // Only forwarding needs the sending right. Stop-processing alone, or a category box without a
    // category, is no action. A refused form asks no questions.
    const TCheckCase cases[] = {
        {"a valid rule", [](TRuleForm &) {}, true, "", {}},
        {"blank name", [](TRuleForm &f) { f.Name = "   "; }, true, "Donne un nom à cette règle.", {}},
        {"blank text of a text condition", [](TRuleForm &f) { f.ConditionValue = "  "; }, true,
         "Renseigne le texte de la condition.", {}},
        {"no text needed for attachments", [](TRuleForm &f) { f.Condition = rcHasAttachments; f.ConditionValue.clear(); },
         true, "", {}},
        {"move without folder", [](TRuleForm &f) { f.MoveToFolder = true; }, true,
         "Choisis un dossier de destination (bouton \"Choisir...\").", {}},
        {"forward address without at sign", [](TRuleForm &f) { f.Forward = true; f.ForwardTo = "bob.x.test"; }, true,
         "Renseigne une adresse email valide pour le transfert.", {}},
        {"any address with an at sign", [](TRuleForm &f) { f.Forward = true; f.ForwardTo = " @ "; }, true, "", {}},
        {"forward from a mailbox that may not send",
         [](TRuleForm &f) { f.Forward = true; f.ForwardTo = "bob@x.test"; }, false,
         "L'envoi de messages est interdit depuis cette boîte.", {}},
        {"the other actions need no sending right", [](TRuleForm &f) { f.DeleteMessage = true; }, false, "", {}},
        {"stopping alone is no action", [](TRuleForm &f) { f.MarkAsRead = false; }, true,
         "Choisis au moins une action.", {}},
        {"a category box without a category is no action",
         [](TRuleForm &f) { f.MarkAsRead = false; f.Categorize = true; }, true, "Choisis au moins une action.", {}},
        {"a chosen category is an action",
         [](TRuleForm &f) { f.MarkAsRead = false; f.Categorize = true; f.Category = "Rouge"; }, true, "", {}},
        {"the name is checked first", [](TRuleForm &f) { f.Name.clear(); f.MoveToFolder = true; f.MarkAsRead = false; },
         true, "Donne un nom à cette règle.", {}},
        {"no condition, delete", [](TRuleForm &f) { f.Condition = rcNone; f.DeleteMessage = true; }, true, "",
         {deleteAll}},
        {"no condition, delete and forward",
         [](TRuleForm &f) {
             f.Condition = rcNone;
             f.DeleteMessage = true;
             f.Forward = true;
             f.ForwardTo = " bob@x.test ";
         },
         true, "", {deleteAll, forwardAll}},
        {"no condition, mark read asks nothing", [](TRuleForm &f) { f.Condition = rcNone; }, true, "", {}},
        {"a refused rule asks nothing", [](TRuleForm &f) { f.Condition = rcNone; f.DeleteMessage = true; f.Name.clear(); },
         true, "Donne un nom à cette règle.", {}},
    };
    for (const TCheckCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // The base form is valid as it stands: a name, a text for the default condition, and
        // mark-as-read as its one action.
        TRuleForm form;
        form.Name = QStringLiteral("Règle");
        form.ConditionValue = QStringLiteral("rh@x.test");
        form.MarkAsRead = true;
        c.Change(form);
        const TRuleFormCheck check = CheckRuleForm(form, c.MaySend);
        EXPECT_EQ(check.Warning, c.Warning);
        EXPECT_EQ(check.Questions, c.Questions);
    }
}

} // namespace
