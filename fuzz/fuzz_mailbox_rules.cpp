// Inbox rules of a Microsoft 365 mailbox (the server's list {"value": [...]}
// or one rule): any answer is read without failing; the list sorts into the
// same rules by sequence; a new rule's sequence is above every loaded one
// (or is the largest there is); every rule gets its list texts; an editable
// rule read into the editor and written back keeps its condition and
// actions, and the editor's form is a fixed point of writing and reading.

#include "FuzzCheck.h"
#include "uRulesLogic.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <limits>

namespace {

bool SameForm(const TRuleForm &A, const TRuleForm &B)
{
    return A.Name == B.Name && A.Active == B.Active && A.Condition == B.Condition
           && A.ConditionValue == B.ConditionValue && A.MoveToFolder == B.MoveToFolder && A.FolderId == B.FolderId
           && A.MarkAsRead == B.MarkAsRead && A.Categorize == B.Categorize && A.Category == B.Category
           && A.DeleteMessage == B.DeleteMessage && A.Forward == B.Forward && A.ForwardTo == B.ForwardTo
           && A.ForwardMode == B.ForwardMode && A.StopProcessing == B.StopProcessing;
}

void ReadRule(const TJson &ARule)
{
    (void)RuleConditionSummary(ARule);
    (void)RuleActionSummary(ARule);
    const bool editable = IsRuleEditable(ARule);
    const TRuleForm form = RuleToForm(ARule);
    (void)CheckRuleForm(form, true);
    const TJson body = RuleFormToBody(form, false, 0);
    const TRuleForm again = RuleToForm(body);
    FUZZ_CHECK(SameForm(again, RuleToForm(RuleFormToBody(again, false, 0))));
    if (editable) {
        FUZZ_CHECK(again.Condition == form.Condition && again.Active == form.Active);
        FUZZ_CHECK(again.MoveToFolder == form.MoveToFolder && again.FolderId == form.FolderId);
        FUZZ_CHECK(again.DeleteMessage == form.DeleteMessage && again.MarkAsRead == form.MarkAsRead);
        FUZZ_CHECK(again.Forward == form.Forward && again.ForwardMode == form.ForwardMode);
        FUZZ_CHECK(again.StopProcessing == form.StopProcessing);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const TJson answer = ParseJson(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (answer.is_discarded())
        return 0;
    const TJson *value = answer.is_object() ? JsonMember(answer, "value") : &answer;
    const TJson sorted = SortRulesBySequence(value);
    FUZZ_CHECK(sorted.is_array());
    FUZZ_CHECK(sorted.size() == (value && value->is_array() ? value->size() : 0));
    for (size_t i = 1; i < sorted.size(); ++i)
        FUZZ_CHECK(RuleSequence(sorted[i - 1]) <= RuleSequence(sorted[i]));
    const int next = NextRuleSequence(sorted);
    for (const TJson &rule : sorted) {
        FUZZ_CHECK(next > RuleSequence(rule) || next == std::numeric_limits<int>::max());
        ReadRule(rule);
        const QString id = JsonStr(JsonMember(rule, "id"), QString(), QString());
        if (!id.isEmpty())
            FUZZ_CHECK(FindRuleById(sorted, id) != nullptr);
    }
    if (answer.is_object() && !value)
        ReadRule(answer);
    return 0;
}
