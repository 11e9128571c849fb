// A reply's editor beside a message that the user has on show, in the
// reading pane and in its own window, on a real display: every frame of a
// view is drawn there as on the user's screen (the offscreen platform of
// the other tests draws none). For each hostile message of the table, the
// editor of a reply made from the message's window is ready about as soon
// as beside a plain message. A GoogleTest program that test_compose_roads_window
// runs on a private X server; it prints each time measured.

#include "../editorhost/EditorScheme.h"
#include "ComposeWindowRoadsFixture.h"
#include "QtTestApp.h"
#include "uPreviewHtml.h"
#include "uReadingPane.h"

#include <QElapsedTimer>
#include <algorithm>
#include <iostream>

TOLV_QT_TEST_APPLICATION();

namespace {

// Before the application object, like the program's start-up.
struct TRegisterScheme
{
    TRegisterScheme()
    {
        editortest::RegisterEditorScheme();
        RegisterMailScheme();
    }
} gRegisterScheme;

// The main window with the program's reading pane, shown at the size of a
// user's window.
class ComposeBesideMessageTest : public ComposeWindowRoadsTest
{
public:
    void SetUp() override
    {
        ComposeWindowRoadsTest::SetUp();
        Pane().CreateBrowser();
        Window->resize(1200, 800);
        Window->show();
    }
    void MoreServices(TMainServices &AServices) override { AServices.CreateReadingPane = CreateProgramReadingPane; }
    TReadingPane &Pane() { return static_cast<TReadingPane &>(Window->ReadingPane()); }

    // AFixture's message as the user has it before answering: in the reading
    // pane and in its own window; null when a page never loads.
    std::unique_ptr<TfrmMailDetail> ShowMessage(const hostilequote::TFixture &AFixture)
    {
        Pane().ShowPreviewHtml(PrepareHtmlBody(AFixture.Html, false));
        auto message = ShowMessageWindow(AFixture);
        if (!message || !WaitInEventLoop([&] { return Pane().WVBrowser3->PageLoaded(); }, 120000))
            return nullptr;
        return message;
    }
    // Milliseconds from a reply asked in AMessage to its editor being ready,
    // the compose window then closed; -1 when it is never ready.
    qint64 ReplyReadyMs(TfrmMailDetail &AMessage)
    {
        QElapsedTimer clock;
        clock.start();
        AMessage.ReplyOrForward(false, false);
        QPointer<TfrmCompose> w = OnlyCompose();
        if (!w)
            return -1;
        const bool ready = WaitInEventLoop([&] { return w && w->EditorHost() && w->EditorHost()->Ready(); }, 120000);
        const qint64 ms = clock.elapsed();
        delete w.data();
        return ready ? ms : -1;
    }
};

} // namespace

TEST_F(ComposeBesideMessageTest, AReplysEditorIsReadyBesideAHostileMessageAsSoonAsBesideAPlainOne)
{
    // The reference: replies beside a plain message (the first editor of the
    // process warms the engine and is not counted).
    const hostilequote::TFixture plain{"plain", QStringLiteral("<p>Bonjour, voici le compte rendu.</p>"),
                                       QStringLiteral("compte rendu")};
    QList<qint64> plainMs;
    for (int run = 0; run < 4; ++run) {
        const auto message = ShowMessage(plain);
        ASSERT_TRUE(message);
        const qint64 ms = ReplyReadyMs(*message);
        ASSERT_GE(ms, 0) << "beside a plain message, the editor never got ready";
        if (run > 0)
            plainMs << ms;
    }
    std::sort(plainMs.begin(), plainMs.end());
    const qint64 reference = plainMs[1];
    // Generous: a busy machine slows one reply more than another.
    const qint64 bound = 2 * reference + 5000;
    std::cout << "reply beside a plain message: editor ready after " << reference << " ms (median of 3)" << std::endl;

    for (const hostilequote::TFixture &f : hostilequote::Fixtures()) {
        const auto message = ShowMessage(f);
        ASSERT_TRUE(message) << f.Name;
        const qint64 ms = ReplyReadyMs(*message);
        std::cout << "reply beside \"" << f.Name << "\": editor ready after " << ms << " ms" << std::endl;
        EXPECT_GE(ms, 0) << f.Name << ": the editor never got ready";
        EXPECT_LE(ms, bound) << f.Name << ": " << ms << " ms, against " << reference << " ms beside a plain message";
    }
}
