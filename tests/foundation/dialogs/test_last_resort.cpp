// An exception that a slot, a timer, a queued call or an event handler lets
// through reaches the application's dispatch: shown in an error window, and
// the program goes on.
#include "ScriptedDialogs.h"
#include "uApplication.h"
#include "uException.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <stdexcept>

namespace {

class LastResortEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "tolv-test";
        static char *argv[] = {name, nullptr};
        FApp = new TApplication(argc, argv);
    }
    void TearDown() override
    {
        delete FApp;
        FApp = nullptr;
    }

private:
    TApplication *FApp = nullptr;
};

[[maybe_unused]] ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new LastResortEnvironment);

TOLV_DECLARE_EXCEPTION(ETestFull, Exception);

TEST(LastResort, AnErrorNoHandlerCaughtIsShownAndTheProgramGoesOn)
{
    const QString full = QStringLiteral("Erreur de base de données : database or disk is full");
    QPushButton button;
    const struct
    {
        const char *Name;
        std::function<void()> Raise;  // arranges for the event loop to meet the error
        QString Shown;
    } cases[] = {
        {"a timer's slot", [&] { QTimer::singleShot(0, [&] { throw ETestFull(full); }); }, full},
        {"a queued call",
         [&] { QMetaObject::invokeMethod(&button, [&] { throw ETestFull(full); }, Qt::QueuedConnection); }, full},
        {"a button's click",
         [&] {
             QObject::disconnect(&button, nullptr, nullptr, nullptr);
             QObject::connect(&button, &QPushButton::clicked, [&] { throw ETestFull(full); });
             QTimer::singleShot(0, [&] { QTest::mouseClick(&button, Qt::LeftButton); });
         },
         full},
        {"an error of the library", [] { QTimer::singleShot(0, [] { throw std::runtime_error("vector::at"); }); },
         QStringLiteral("vector::at")},
    };
    button.show();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedDialogs dialogs;
        dialogs.AnswerAllWith(mrOk);
        bool after = false;
        c.Raise();
        // Queued behind the error: runs only when the loop went on.
        QTimer::singleShot(0, [&] { QTimer::singleShot(0, [&] { after = true; }); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return after; }, 10000));
        ASSERT_EQ(dialogs.Asked().size(), 1u);
        EXPECT_EQ(dialogs.Asked().front().Text, c.Shown);
        EXPECT_EQ(dialogs.Asked().front().DlgType, mtError);
    }
}

} // namespace
