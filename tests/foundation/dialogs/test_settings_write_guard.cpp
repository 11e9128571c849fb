// A settings write made by a window's action, on a profile whose disk is
// full: the failure is told with the database's own message, once per action,
// through the dialog service given; the caller goes on and, once there is
// room again, writes succeed without a word.

#include "FileSizeLimit.h"
#include "ProfileTest.h"
#include "QtTestApp.h"
#include "ScriptedDialogs.h"
#include "uAppSettings.h"
#include "uDataStore.h"
#include "uSettingsWriteGuard.h"

#include <QCoreApplication>

#include <ostream>
#include <stdexcept>

TOLV_QT_TEST_APPLICATION();

inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

namespace {

const QString kTold = QStringLiteral("Enregistrement des options impossible : ");
const QString kSection = QStringLiteral("Essai");

// The window's own dialog service (the main window passes its services' one).
class TRecordingDialogs : public TDialogService
{
public:
    int MessageDialog(const QString &AMessage, TMsgDlgType AKind, TMsgDlgButtons, TMsgDlgBtn) override
    {
        Told << AMessage;
        Kinds << AKind;
        return mrOk;
    }
    QStringList Told;
    QList<TMsgDlgType> Kinds;
};

class SettingsWriteGuardTest : public ProfileTest
{
protected:
    void SetUp() override
    {
        ProfileTest::SetUp();
        AppSettings::ResetToDefaults();
        Dialogs.AnswerAllWith(mrOk);
    }
    void TearDown() override
    {
        QCoreApplication::processEvents(); // the last action ends
        AppSettings::ResetToDefaults();
        ProfileTest::TearDown();
    }
    // Control back in the event loop: the user's action is over.
    static void EndOfAction() { QCoreApplication::processEvents(); }

    TScriptedDialogs Dialogs;
    const QString Big = QString(20000, QLatin1Char('x')); // needs new pages of the database
};

TEST_F(SettingsWriteGuardTest, AFullDiskIsToldOncePerActionAndTheNextActionAgain)
{
    {
        testenv::ScopedFileSizeLimit full(DatabaseFileSize());
        ASSERT_TRUE(full.Active());
        // What the database says of such a write, unguarded.
        QString error;
        try {
            WriteSetting(kSection, QStringLiteral("A"), Big);
        } catch (const EDatabaseError &e) {
            error = e.Message();
        }
        ASSERT_TRUE(error.startsWith(QStringLiteral("Erreur de base de données : "))) << error.toStdString();
        // One action saving three times by the three forms: each fails, the
        // first failure only is told.
        EXPECT_FALSE(WriteSettingOrTell(kSection, QStringLiteral("A"), Big));
        AppSettings::SafeBrowsingApiKey.Set(Big);
        EXPECT_FALSE(SaveAppSettingsOrTell());
        EXPECT_FALSE(RunSettingsWriteOrTell([this] { WriteSetting(kSection, QStringLiteral("B"), Big); }));
        EXPECT_EQ(Dialogs.Messages(), QStringList{kTold + error});
        ASSERT_EQ(Dialogs.Asked().size(), 1u);
        EXPECT_EQ(Dialogs.Asked()[0].DlgType, mtError);

        // The next action fails as well, and is told again.
        EndOfAction();
        EXPECT_FALSE(SaveAppSettingsOrTell());
        EXPECT_EQ(Dialogs.Messages(), (QStringList{kTold + error, kTold + error}));
        EndOfAction();
    }
    // Room again: the writes go through, nothing is told.
    EXPECT_TRUE(WriteSettingOrTell(kSection, QStringLiteral("A"), Big));
    EXPECT_TRUE(SaveAppSettingsOrTell());
    EXPECT_EQ(Dialogs.Messages().size(), 2);
    EXPECT_EQ(ReadSetting(kSection, QStringLiteral("A"), QString()), Big);
    AppSettings::ResetToDefaults();
    LoadAppSettings();
    EXPECT_EQ(AppSettings::SafeBrowsingApiKey.Get(), Big);
}

TEST_F(SettingsWriteGuardTest, AnyFailureIsToldThroughTheServiceGiven)
{
    const struct
    {
        const char *Name;
        std::function<void()> Write;
        QString Told;
    } cases[] = {
        {"the database's error",
         [] { throw EDatabaseError(QStringLiteral("Erreur de base de données : database or disk is full")); },
         kTold + QStringLiteral("Erreur de base de données : database or disk is full")},
        {"a standard error", [] { throw std::runtime_error("plus de place"); }, kTold + QStringLiteral("plus de place")},
    };
    for (const auto &c : cases) {
        TRecordingDialogs window;
        EXPECT_FALSE(RunSettingsWriteOrTell(c.Write, window)) << c.Name;
        EXPECT_EQ(window.Told, QStringList{c.Told}) << c.Name;
        EXPECT_EQ(window.Kinds, QList<TMsgDlgType>{mtError}) << c.Name;
        EndOfAction();
    }
    EXPECT_TRUE(Dialogs.Asked().empty()); // never the program-wide service
    TRecordingDialogs window;
    bool ran = false;
    EXPECT_TRUE(RunSettingsWriteOrTell([&] { ran = true; }, window));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(window.Told.isEmpty());
}

} // namespace
