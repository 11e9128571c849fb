#pragma once
// The main window's roads with the compose window installed as the program
// installs it (ComposeRoadsFixture.h with the real compose windows), and
// helpers for hostile messages: put in the IMAP account, shown in a message
// window, answered. A binary using it registers the editor's and the mail
// views' schemes before its application object exists (RegisterEditorScheme,
// RegisterMailScheme).

#include "../../reading/composelaunch/ComposeRoadsFixture.h"
#include "../../reading/composelaunch/HostileQuotes.h"
#include "EventLoopWait.h"
#include "uComposeInstall.h"
#include "uComposeMail.h"
#include "uEditorHost.h"
#include "uHtmlPrepare.h"
#include "uMessageView.h"
#include "uReadingWindow.h"
#include "uReadingWindowOpen.h"

#include <QApplication>
#include <QPointer>
#include <functional>
#include <memory>

class ComposeWindowRoadsTest : public ComposeRoadsTest
{
public:
    void SetUp() override
    {
        ComposeRoadsTest::SetUp();
        Fakes.ExtraServices = [this](TMainServices &s) {
            InstallComposeWindows(s, [this]() -> TfrmMain * { return Window.get(); });
            MoreServices(s);
        };
        Open();
    }
    // What a test adds to the window's services.
    virtual void MoreServices(TMainServices &) {}
    void TearDown() override
    {
        for (TfrmCompose *w : Composes())
            delete w;
        SetComposeJobRunner({});
        ComposeRoadsTest::TearDown();
    }
    static QList<TfrmCompose *> Composes()
    {
        QList<TfrmCompose *> out;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *c = qobject_cast<TfrmCompose *>(w))
                out << c;
        return out;
    }
    TfrmCompose *OnlyCompose()
    {
        const QList<TfrmCompose *> all = Composes();
        EXPECT_EQ(all.size(), 1);
        return all.isEmpty() ? nullptr : all.first();
    }

    // A hostile message in the IMAP account's inbox; its UID.
    QString AddHostile(const hostilequote::TFixture &AFixture)
    {
        const QByteArray mime = "From: Service Client <support@piege.example>\r\nTo: imap@example.org\r\n"
                                "Subject: Confirmez votre compte\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
                                + AFixture.Html.toUtf8() + "\r\n";
        return Imap->Add(QStringLiteral("INBOX"), mime).Uid;
    }
    // AFixture's message of the IMAP account in a message window, shown, its
    // page loaded; null when the page never loads.
    std::unique_ptr<TfrmMailDetail> ShowMessageWindow(const hostilequote::TFixture &AFixture)
    {
        auto message = std::make_unique<TfrmMailDetail>(MainWindowMailAccounts([this] { return Window.get(); }));
        message->LoadFromImap(kImapBox, QStringLiteral("INBOX"), AddHostile(AFixture),
                              QStringLiteral("Confirmez votre compte"),
                              QStringLiteral("Service Client <support@piege.example>"),
                              QStringLiteral("01/07/2025 - 10:00:00"));
        message->show();
        if (!WaitInEventLoop([&] { return message->WVBrowser1->PageLoaded(); }, 120000))
            return nullptr;
        return message;
    }
    // The body the window hands to the message builder once its editor is
    // ready and shows the quote; "" when the editor never got there. Waits
    // in an event loop: a message window beside it may animate (EventLoopWait.h).
    static QString SentBody(TfrmCompose &AWindow, const hostilequote::TFixture &AFixture)
    {
        if (!WaitInEventLoop([&] { return AWindow.EditorHost() && AWindow.EditorHost()->Ready(); }, 120000))
            return QString();
        struct TState
        {
            bool Asked = false, Answered = false;
            TPreparedHtml Result;
        };
        const auto state = std::make_shared<TState>();
        const bool shown = WaitInEventLoop(
            [&] {
                if (state->Answered && state->Result.Html.contains(AFixture.Text))
                    return true;
                if (!state->Asked || state->Answered) {
                    state->Asked = true;
                    state->Answered = false;
                    PrepareHtmlForSendAsync(*AWindow.EditorHost(), [state](const TPreparedHtml &AResult) {
                        state->Result = AResult;
                        state->Answered = true;
                    });
                }
                return false;
            },
            30000);
        return shown ? state->Result.Html : QString();
    }
};

// Reply, reply to all and forward in turn.
inline void Answer(int AIndex, const std::function<void(bool AReplyAll, bool AForward)> &AAnswer)
{
    AAnswer(AIndex % 3 == 1, AIndex % 3 == 2);
}
