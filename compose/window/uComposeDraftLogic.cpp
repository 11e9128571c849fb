/*
 * Builds the draft texts a compose window compares and writes, and paces quiet JMAP saves.
 * ComposeSnapshot gives TJmapQuietSave the text it compares from tick to tick. LocalDraftFileBytes
 * produces the local draft file and WriteLocalDraftFile stores it.
 */
#include "uComposeDraftLogic.h"

#include "uJsonUtils.h"
#include "uWholeFile.h"

#include <QFile>

namespace {

// This text is one character long, while every snapshot holds at least its four U+0000 separators,
// so no content ever equals it.
const QChar kFailedSnapshot(0x0001);

} // namespace

QString ComposeSnapshot(const TComposeContent &AContent)
{
    const QChar nul(0);
    // The separators keep the fields apart: subject "a" with an empty To differs from an empty
    // subject with To "a".
    return AContent.Subject + nul + AContent.To + nul + AContent.Cc + nul + AContent.Bcc + nul + AContent.BodyHtml;
}

QByteArray LocalDraftFileBytes(const QString &AMailbox, const QString &ADraftId, const TComposeContent &AContent,
                               const QList<TLocalDraftAttachment> &AAttachments, bool ASending,
                               const QString &AMessageId)
{
    const std::pair<const char *, const QString *> members[] = {
        {"mailbox", &AMailbox},       {"draftId", &ADraftId}, {"subject", &AContent.Subject},
        {"to", &AContent.To},         {"cc", &AContent.Cc},   {"bcc", &AContent.Bcc},
        {"bodyHtml", &AContent.BodyHtml}};
    QString text = QStringLiteral("{");
    for (const auto &[name, value] : members) {
        if (text.size() > 1)
            text += u',';
        text += JsonQuote(QString::fromLatin1(name)) + u':' + JsonQuote(*value);
    }
    if (!AAttachments.isEmpty()) {
        text += QStringLiteral(",\"attachments\":[");
        for (int i = 0; i < AAttachments.size(); ++i) {
            if (i > 0)
                text += u',';
            text += QStringLiteral("{\"name\":") + JsonQuote(AAttachments[i].Name) + QStringLiteral(",\"path\":")
                    + JsonQuote(AAttachments[i].Path) + u'}';
        }
        text += u']';
    }
    if (!AMessageId.isEmpty())
        text += QStringLiteral(",\"messageId\":") + JsonQuote(AMessageId);
    if (ASending)
        text += QStringLiteral(",\"sending\":true");
    text += u'}';
    return QByteArray("\xEF\xBB\xBF") + text.toLatin1();
}

QString AttachmentCopyFileName(int ANumber, const QString &AName)
{
    return QString::number(ANumber) + u'_' + SafeFileName(AName);
}

bool WriteLocalDraftFile(const QString &APath, const QByteArray &ABytes)
{
    if (APath.isEmpty())
        return false;
    return WriteFileWhole(APath, ABytes, nullptr, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool TJmapQuietSave::Tick(const QString &ASnapshot, bool ASaveRunning)
{
    // An empty reference means none has been taken yet. Snapshots are never empty, so only the
    // first tick lands here.
    if (FLastServerSnapshot.isEmpty()) {
        FLastServerSnapshot = ASnapshot;
        return false;
    }
    if (ASnapshot == FLastServerSnapshot || ASaveRunning)
        return false;
    // Example: with reference R, ticks with A, B and C (all unlike R, no save running) count 1, 2
    // and 3. The third resets the count, makes C the reference and returns true.
    if (++FTick <= 2)
        return false;
    FTick = 0;
    FLastServerSnapshot = ASnapshot;
    return true;
}

void TJmapQuietSave::SaveFailed()
{
    FLastServerSnapshot = QString(kFailedSnapshot);
}

QString SavedDraftCaption(const QString &ABaseCaption, const QString &AHourMinute)
{
    return ABaseCaption + QStringLiteral(" - brouillon enregistré à ") + AHourMinute;
}
