// Automatic replies of a Microsoft 365 mailbox (the mailbox settings'
// "automaticRepliesSetting", or the setting itself): any answer is read into
// the dialog's form without failing; the message reaching the editor is
// sanitised; the setting the dialog writes from that form reads back to the
// same choices and times.

#include "FuzzCheck.h"
#include "uAutoReplyLogic.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const TJson answer = ParseJson(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (answer.is_discarded())
        return 0;
    const TJson *inner = answer.is_object() ? JsonMember(answer, "automaticRepliesSetting") : nullptr;
    const TJson &setting = inner && inner->is_object() ? *inner : answer;

    TAutoReplyForm form;
    ReadAutoReplySetting(setting, form);
    FUZZ_CHECK(form.Status == arDisabled || form.Status == arAlwaysEnabled || form.Status == arScheduled);
    FUZZ_CHECK(form.ExternalAudience == aaAll || form.ExternalAudience == aaContactsOnly);

    const TJson written = BuildAutoReplySetting(form, form.Html);
    TAutoReplyForm back;
    ReadAutoReplySetting(written, back);
    FUZZ_CHECK(back.Status == form.Status);
    if (!form.Html.isEmpty()) {
        FUZZ_CHECK(back.ExternalEnabled == form.ExternalEnabled);
        if (form.ExternalEnabled)
            FUZZ_CHECK(back.ExternalAudience == form.ExternalAudience);
    }
    if (form.Status == arScheduled) {
        FUZZ_CHECK(back.Start.isValid() == form.Start.isValid() && back.End.isValid() == form.End.isValid());
        if (form.Start.isValid())
            FUZZ_CHECK(back.Start.toMSecsSinceEpoch() == form.Start.toMSecsSinceEpoch());
        if (form.End.isValid())
            FUZZ_CHECK(back.End.toMSecsSinceEpoch() == form.End.toMSecsSinceEpoch());
    }
    return 0;
}
