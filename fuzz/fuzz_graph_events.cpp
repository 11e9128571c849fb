// Microsoft Graph events (a calendar view {"value": [...]} or one event):
// any answer is read without failing into calendar rows (a subject always,
// an end that does not read taken from the start) and into what the event
// view shows; every recurrence understood is described, and written back it
// reads as a rule that then stays the same.

#include "FuzzCheck.h"
#include "uCalendarRows.h"
#include "uEventDetailLogic.h"
#include "uRecurrence.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace {

void ReadEvent(const TJson &AEvent)
{
    const TCalRef ref{nullptr, QStringLiteral("calendrier"), QStringLiteral("Calendrier")};
    const TCalEventRow row = GraphEventRow(AEvent, ref);
    FUZZ_CHECK(!row.Subject.isEmpty());
    FUZZ_CHECK(row.CalendarId == ref.CalendarId);
    if (row.StartLocal.isValid())
        FUZZ_CHECK(row.EndLocal.isValid());

    const TEventDetailTexts texts = EventDetailTexts(AEvent);
    FUZZ_CHECK(!texts.Subject.isEmpty() && !texts.ItemType.isEmpty());
    (void)EventAttendeeLines(AEvent, true);
    (void)EventDetailPage(AEvent, false);
    (void)EventDetailPage(AEvent, true);

    const TJson *recurrence = AEvent.is_object() ? JsonMember(AEvent, "recurrence") : nullptr;
    TRecurrenceRule rule;
    if (!RecurrenceFromGraphJson(recurrence, rule)) {
        FUZZ_CHECK(rule == DefaultRecurrenceRule());
        return;
    }
    FUZZ_CHECK(rule.PatternType != rptNone);
    FUZZ_CHECK(!DescribeRecurrence(rule).isEmpty());
    const TJson written = RecurrenceToGraphJson(rule);
    TRecurrenceRule again;
    FUZZ_CHECK(RecurrenceFromGraphJson(&written, again));
    FUZZ_CHECK(again.PatternType == rule.PatternType);
    const TJson rewritten = RecurrenceToGraphJson(again);
    TRecurrenceRule stable;
    FUZZ_CHECK(RecurrenceFromGraphJson(&rewritten, stable));
    FUZZ_CHECK(stable == again);
    (void)DescribeRecurrence(again);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const TJson answer = ParseJson(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (answer.is_discarded())
        return 0;
    const TJson *value = answer.is_object() ? JsonMember(answer, "value") : nullptr;
    if (value && value->is_array())
        for (const TJson &item : *value)
            ReadEvent(item);
    else
        ReadEvent(answer);
    return 0;
}
