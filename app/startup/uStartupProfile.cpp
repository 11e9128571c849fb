#include "uStartupProfile.h"

#include "uAppDatabase.h"
#include "uCleanup.h"
#include "uException.h"
#include "uMessageBox.h"
#include "uProfiles.h"
#include "uSingleInstance.h"
#include "uStartupTrace.h"

#include <QDebug>

namespace {

constexpr int kShownNameChars = 80;
constexpr int kShownReasonChars = 400;

QString ShortenedInTheMiddle(const QString &AText, int AMax)
{
    if (AText.size() <= AMax)
        return AText;
    const int half = AMax / 2;
    return AText.left(half) + QStringLiteral("…") + AText.right(half);
}

} // namespace

QString ProfileOpenFailureText(const QString &AProfile, const QString &AReason)
{
    return QStringLiteral("Le profil \"%1\" ne peut pas être ouvert :\r\n\r\n%2")
        .arg(ShortenedInTheMiddle(AProfile, kShownNameChars), ShortenedInTheMiddle(AReason, kShownReasonChars));
}

TStartupProfileOutcome OpenStartupProfile(QString AProfile, const std::function<void()> &AOpenWindow)
{
    for (;;) {
        SetCurrentProfileName(AProfile);
        QString reason;
        try {
            // A name that would leave the profiles folder, a folder that
            // cannot be made.
            CurrentProfileDir();
            if (!AcquireSingleInstance())
                return TStartupProfileOutcome::RunningElsewhere;
            PruneTempFolder();
            // Read whole now, before the window reads its first setting.
            GetDatabaseName();
            AOpenWindow();
            return TStartupProfileOutcome::Opened;
        } catch (...) {
            reason = DescribeException(std::current_exception());
        }
        // Nothing of the profile stays held: the dialog may rename or
        // delete it, and another process may open it.
        ReleaseSingleInstance();
        CloseDatabase();
        SetCurrentProfileName(QString());
        const QString text = ProfileOpenFailureText(AProfile, reason);
        qWarning().noquote() << QString(text).replace(QStringLiteral("\r\n\r\n"), QStringLiteral(" "));
        StartupMark("profile-failed");
        ShowMessageDialog(text, mtError, {mbOK}, 0, mbOK);
        AProfile.clear();
        if (!ExecuteProfileDialog(AProfile) || AProfile.isEmpty())
            return TStartupProfileOutcome::Quit;
    }
}
