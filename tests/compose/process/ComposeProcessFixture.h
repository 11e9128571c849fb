#pragma once
// The built program on a profile with one IMAP account, its SMTP server a
// test peer, under a private X server driven with xdotool: starting it (with
// an argument), its windows found by title, "Envoyer" pressed in a compose
// window, a message box answered, the profile's local drafts.

#include "SmtpTestServer.h"
#include "TestEnv.h"
#include "TestPki.h"
#include "TestProcess.h"
#include "TestXDisplay.h"
#include "uAppDatabase.h"
#include "uImapVault.h"
#include "uPermissions.h"
#include "uProfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace composeprocess {

const QString kProfile = QStringLiteral("Essai");
const QString kCaption = QStringLiteral("Tolvane - Essai");
const QString kAccount = QStringLiteral("alice@example.org");

// A loopback port held without listening (connections are refused at once)
// until Listen(): then connections are taken by the system and never
// answered, as by a server that hangs.
class SilentPort
{
public:
    SilentPort()
    {
        FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(FSocket, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(FSocket, reinterpret_cast<sockaddr *>(&a), &len);
        FPort = ntohs(a.sin_port);
    }
    ~SilentPort() { ::close(FSocket); }
    quint16 Port() const { return FPort; }
    void Listen() { ::listen(FSocket, 16); }

private:
    int FSocket = -1;
    quint16 FPort = 0;
};

class ComposeProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FDisplay = std::make_unique<TestXDisplay>();
        FDir = testenv::MakeTempDir();
        QDir().mkpath(Path("runtime"));
        QFile::setPermissions(Path("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        SetCurrentProfileName(kProfile);
        QDir().mkpath(CurrentProfileDir());
        WriteSetting(QStringLiteral("App"), QStringLiteral("WizardDone"), QStringLiteral("1"));
        CloseDatabase();
    }
    void TearDown() override
    {
        FProgram.Stop();
        CloseDatabase();
        ResetAccountTables();
        SetCurrentProfileName(QString());
    }

    QString Path(const char *AName) const { return FDir->filePath(QLatin1String(AName)); }
    QString ProgramLog() const { return testenv::FileTail(Path("program.log"), 6000); }
    QString Titles() { return FDisplay->WindowTitles().join(QLatin1Char('|')); }

    // The account, sending through ASmtp; its IMAP server at AImapPort.
    void WriteAccount(const SmtpTestServer &ASmtp, quint16 AImapPort, bool ASendDenied = false)
    {
        TImapAccountConfig c;
        c.DisplayName = QStringLiteral("Alice");
        c.EmailAddress = kAccount;
        c.Login = QStringLiteral("alice");
        c.Password = QStringLiteral("secret");
        c.ImapHost = QStringLiteral("127.0.0.1");
        c.ImapPort = AImapPort;
        c.ImapUseStartTls = true;
        c.SmtpHost = ASmtp.Host();
        c.SmtpPort = ASmtp.Port();
        c.SmtpUseStartTls = true;
        ResetAccountTables();
        SaveImapAccountConfigs({c});
        WriteSetting(QStringLiteral("App"), QStringLiteral("ImapRestrictions"),
                     ASendDenied ? FormatRestrictionLine(kAccount, false, true, false, QString()) : QString());
        CloseDatabase();
        ResetAccountTables();
    }

    void StartProgram(const QStringList &AArgs = {}) { StartProgram(FProgram, AArgs, "program.log"); }
    // Another start of the program on the same profile (ALog in the test's folder).
    void StartProgram(testenv::TestChild &AChild, const QStringList &AArgs, const char *ALog)
    {
        AChild.Start(QStringLiteral(TOLV_PROGRAM), AArgs, Path(ALog),
                     {QStringLiteral("DISPLAY=") + FDisplay->Name(), QStringLiteral("QT_QPA_PLATFORM=xcb"),
                      QStringLiteral("XDG_DATA_HOME=") + FHome.Path(),
                      QStringLiteral("XDG_RUNTIME_DIR=") + Path("runtime"),
                      QStringLiteral("XDG_CONFIG_HOME=") + Path("config"),
                      QStringLiteral("XDG_CACHE_HOME=") + Path("cache"),
                      QStringLiteral("SSL_CERT_FILE=") + TestPki::Instance().CaFile(),
                      QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX=1")});
    }
    // The end a crash gives: no closing rule runs.
    void KillProgram()
    {
        ::kill(FProgram.Pid(), SIGKILL);
        FProgram.Stop();
    }

    QString Xdo(const QStringList &AArgs) { return FDisplay->Xdotool(AArgs); }
    // The window of that title; looked up again for a while, as the toolkit
    // makes a new native window when a web view arrives in it.
    QString WindowId(const QString &ATitle)
    {
        QString id;
        testenv::WaitUntil(
            [&] {
                id = VisibleWindowId(ATitle);
                return !id.isEmpty();
            },
            10000, 200);
        return id;
    }
    bool WaitForWindow(const QString &ATitle, int ATimeoutMs)
    {
        return testenv::WaitUntil([&] { return FDisplay->WindowTitles().contains(ATitle); }, ATimeoutMs, 200);
    }
    // Clicks "Envoyer" of the compose window of that title until ASent
    // holds (the server has the message). The button is off until the
    // window shows its message in the editor: a click before does nothing
    // and is made again; once the send has started the window is hidden and
    // gets no more clicks. Each click is made once the pointer is over the
    // window, raised first (no window manager keeps it above the main
    // window), at the button's place in its row: the third button from the
    // right edge.
    bool PressSend(const QString &ATitle, const std::function<bool()> &ASent, int ATimeoutMs = 180000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ATimeoutMs) {
            if (ASent())
                return true;
            // Looked up each time: the toolkit makes a new native window
            // when the web view arrives in it.
            const QString id = VisibleWindowId(ATitle);
            if (id.isEmpty()) {
                testenv::WaitUntil(ASent, 1000, 100);
                continue;
            }
            Xdo({QStringLiteral("windowraise"), id});
            const QString geometry = Xdo({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
            int width = 0, height = 0;
            for (const QString &line : geometry.split(QLatin1Char('\n'))) {
                if (line.startsWith(QStringLiteral("WIDTH=")))
                    width = line.mid(6).toInt();
                if (line.startsWith(QStringLiteral("HEIGHT=")))
                    height = line.mid(7).toInt();
            }
            if (width <= 200)
                continue; // not laid out yet
            const QStringList place{QString::number(width - 140), QString::number(height - 24)};
            const bool over = testenv::WaitUntil(
                [&] {
                    Xdo(QStringList{QStringLiteral("mousemove"), QStringLiteral("--window"), id} + place);
                    Xdo({QStringLiteral("windowraise"), id});
                    return PointerWindow() == id;
                },
                5000, 100);
            if (over) {
                Xdo({QStringLiteral("click"), QStringLiteral("1")});
                testenv::WaitUntil(ASent, 3000, 100);
            }
        }
        return ASent();
    }
    // The visible window of that title now (xdotool's decimal id), or "".
    // Not "xdotool search": a window destroyed during its walk makes it print
    // an X error, which read as an id.
    QString VisibleWindowId(const QString &ATitle) { return FDisplay->WindowIdText(ATitle); }
    // The top-level window under the pointer (xdotool's decimal id).
    QString PointerWindow()
    {
        for (const QString &line : Xdo({QStringLiteral("getmouselocation"), QStringLiteral("--shell")}).split(u'\n'))
            if (line.startsWith(QStringLiteral("WINDOW=")))
                return line.mid(7);
        return QString();
    }
    // Space in the message box of that title, once it has the focus, until
    // it closes: its default button ("Oui"), which has the focus, is pressed.
    bool AnswerDefault(const QString &ATitle, int ATimeoutMs = 60000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ATimeoutMs) {
            const QString id = WindowId(ATitle);
            if (id.isEmpty()) {
                if (!FDisplay->WindowTitles().contains(ATitle))
                    return true;
                continue;
            }
            const bool focused = testenv::WaitUntil(
                [&] {
                    Xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id});
                    return Xdo({QStringLiteral("getwindowfocus")}) == id;
                },
                10000, 100);
            if (!focused)
                continue;
            Xdo({QStringLiteral("key"), QStringLiteral("--window"), id, QStringLiteral("space")});
            if (testenv::WaitUntil([&] { return !FDisplay->WindowTitles().contains(ATitle); }, 2000, 100))
                return true;
        }
        return false;
    }
    static QStringList DraftFiles()
    {
        return QDir(EnsureDraftsDir()).entryList({QStringLiteral("*.json")}, QDir::Files);
    }
    static QByteArray DraftText(const QString &AName)
    {
        QFile f(QDir(EnsureDraftsDir()).filePath(AName));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    testenv::ScopedDataHome FHome;
    std::unique_ptr<TestXDisplay> FDisplay;
    std::unique_ptr<QTemporaryDir> FDir;
    testenv::TestChild FProgram;
};

} // namespace composeprocess
