// The built program with a compose window that a "mailto:" link opened at
// its start, under a private X server: quit as a user does, with the window
// empty or with text typed in it, the process ends with status 0; the link's
// text goes out as the message itself, with no quote marker, also for a link
// handed over to the program already running.

#include "ComposeProcessFixture.h"
#include "MimeTexts.h"

#include <tuple>

namespace {

using namespace composeprocess;

const QString kNewMessage = QStringLiteral("Nouveau message");

class ComposeExitProcessTest : public ComposeProcessTest
{
protected:
    // The account's IMAP server refuses connections: nothing waits on it.
    void WriteAccountWithoutImap() { WriteAccount(FSmtp, FImap.Port()); }

    SmtpTestServer FSmtp;
    SilentPort FImap;
};

// Whether text is typed into the window, and which run of the case it is:
// the fault this guards against showed in some runs only.
class ComposeQuitTest : public ComposeExitProcessTest, public ::testing::WithParamInterface<std::tuple<bool, int>>
{
};

TEST_P(ComposeQuitTest, QuittingWithAComposeWindowOpenEndsWithStatus0)
{
    const bool typed = std::get<0>(GetParam());
    WriteAccountWithoutImap();
    StartProgram({QStringLiteral("mailto:bob@example.net?subject=Devis")});
    ASSERT_TRUE(WaitForWindow(kNewMessage, 90000)) << Titles().toStdString() << "\n" << ProgramLog().toStdString();
    ASSERT_TRUE(WaitForWindow(kCaption, 30000)) << Titles().toStdString();
    if (typed) {
        const QString id = WindowId(kNewMessage);
        ASSERT_FALSE(id.isEmpty());
        ASSERT_TRUE(testenv::WaitUntil(
            [&] {
                Xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id});
                return Xdo({QStringLiteral("getwindowfocus")}) == id;
            },
            20000));
        Xdo({QStringLiteral("type"), QStringLiteral("--window"), id, QStringLiteral("Texte en cours")});
    }
    // As "Quitter" does: the main window closes, the program ends.
    ASSERT_TRUE(testenv::WaitUntil(
        [&] {
            FDisplay->RequestClose(kCaption);
            return testenv::WaitUntil([&] { return TestXDisplay::ExitCode(FProgram).has_value(); }, 5000, 100);
        },
        90000, 0))
        << Titles().toStdString() << "\n" << ProgramLog().toStdString();
    EXPECT_EQ(*TestXDisplay::ExitCode(FProgram), 0) << ProgramLog().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Runs, ComposeQuitTest, ::testing::Combine(::testing::Bool(), ::testing::Range(0, 5)),
                         [](const ::testing::TestParamInfo<std::tuple<bool, int>> &AInfo) {
                             return std::string(std::get<0>(AInfo.param) ? "Typed" : "Empty") +
                                    std::to_string(std::get<1>(AInfo.param));
                         });

// A link's body, at start and handed over: each message goes out with the
// link's text and without the marker of a quoted original.
TEST_F(ComposeExitProcessTest, ALinksTextGoesOutAsTheMessageItself)
{
    WriteAccountWithoutImap();
    StartProgram({QStringLiteral("mailto:bob@example.net?subject=Bonjour&body=Salut%20Bob")});
    ASSERT_TRUE(WaitForWindow(kNewMessage, 90000)) << Titles().toStdString() << "\n" << ProgramLog().toStdString();
    // The sent copy's filing then waits on a server that never answers.
    FImap.Listen();
    ASSERT_TRUE(PressSend(kNewMessage, [&] { return FSmtp.Messages().size() == 1; })) << Titles().toStdString();
    ASSERT_TRUE(testenv::WaitUntil([&] { return !FDisplay->WindowTitles().contains(kNewMessage); }, 30000, 100));

    testenv::TestChild second;
    StartProgram(second, {QStringLiteral("mailto:carla@example.net?subject=Bonsoir&body=Bonsoir%20Carla")},
                 "second.log");
    ASSERT_TRUE(testenv::WaitUntil([&] { return TestXDisplay::ExitCode(second).has_value(); }, 60000, 100));
    EXPECT_EQ(*TestXDisplay::ExitCode(second), 0) << "handed over to the running program";
    ASSERT_TRUE(WaitForWindow(kNewMessage, 60000)) << Titles().toStdString() << "\n" << ProgramLog().toStdString();
    ASSERT_TRUE(PressSend(kNewMessage, [&] { return FSmtp.Messages().size() == 2; })) << Titles().toStdString();

    const QStringList expected{QStringLiteral("Salut Bob"), QStringLiteral("Bonsoir Carla")};
    for (int i = 0; i < 2; ++i) {
        QString html, plain;
        TextsOf(FSmtp.Messages()[i].Content, html, plain);
        for (const QString *text : {&html, &plain}) {
            EXPECT_TRUE(text->contains(expected[i])) << text->toStdString();
            EXPECT_FALSE(text->contains(QStringLiteral("Message d'origine"))) << text->toStdString();
        }
    }
    KillProgram();
}

} // namespace
