/*
 * Fixture for IMAP message-command tests on one Dovecot server shared by the whole suite and reset
 * for user alice before each test. The window's IMAP client factory is replaced by one that builds
 * a TImapClient from the account config. OpenWindow adds a single account entry with its own
 * session and selects it; ShowRows puts rows of a folder on the page and sorts them, and
 * SelectSubjects selects lines by subject. ServerSubjects opens a separate session to read what
 * the server holds after a command, and RunJobs runs the held background jobs.
 */
#pragma once
// A main window with one IMAP account on a private Dovecot: the page on
// screen is filled with the rows of given folders, lines are selected as the
// user would, and a second session looks at what the server holds.

#include "../imapnav/NavTestHelpers.h"
#include "../mainwindow/MainWindowFixture.h"
#include "DovecotServer.h"
#include "TestPki.h"
#include "uImapClient.h"
#include "uMessageList.h"
#include "uMessageListView.h"

#include <QItemSelectionModel>

class ImapCommandsTest : public MainWindowTest
{
protected:
    static inline const QString kUser = QStringLiteral("alice");
    static inline const QString kAddress = QStringLiteral("alice@example.org");

    // Created once per suite; the trust is created before the server and deleted after it.
    static void SetUpTestSuite()
    {
        FTrust = new TestPki::ScopedTrust();
        FImap = new DovecotServer();
    }
    static void TearDownTestSuite()
    {
        delete FImap;
        FImap = nullptr;
        delete FTrust;
        FTrust = nullptr;
    }

    void SetUp() override
    {
        MainWindowTest::SetUp();
        // Reset for kUser before each test, so one test's changes to the mailbox do not reach the
        // next.
        FImap->Reset(kUser);
        // Set before OpenWindow calls Create, so the window is built with this factory.
        Fakes.ExtraServices = [this](TMainServices &s) {
            s.CreateImapClient = [](const TImapAccountConfig &c) {
                return std::make_unique<TImapClient>(c.ImapHost, quint16(c.ImapPort), c.ImapUseTls,
                                                     c.ImapUseStartTls, c.Login, c.Password);
            };
        };
    }
    void TearDown() override
    {
        // The page rows point at the account entry; they are dropped while the window still
        // exists, before the base TearDown.
        if (Window)
            State().FCurrentPageRows.clear();
        MainWindowTest::TearDown();
    }

    static QByteArray Message(const QString &ASubject)
    {
        return QStringLiteral("From: Bob <bob@example.org>\r\nTo: alice@example.org\r\nSubject: %1\r\n"
                              "Date: Tue, 1 Jul 2025 10:00:00 +0200\r\nMIME-Version: 1.0\r\n"
                              "Content-Type: text/plain; charset=utf-8\r\n\r\nCorps de %1.\r\n")
            .arg(ASubject)
            .toUtf8();
    }

    TImapAccountConfig Account() const
    {
        TImapAccountConfig a;
        a.EmailAddress = kAddress;
        a.Login = kUser;
        // The password is taken from the server, which knows it for kUser.
        a.Password = FImap->PasswordOf(kUser);
        a.ImapHost = FImap->Host();
        a.ImapPort = FImap->ImapsPort();
        a.ImapUseTls = true;
        a.AuthType = QStringLiteral("password");
        return a;
    }
    std::unique_ptr<TImapClient> Session() const
    {
        const TImapAccountConfig a = Account();
        // Direct TLS without STARTTLS, matching the port and flag that Account sets.
        return std::make_unique<TImapClient>(a.ImapHost, quint16(a.ImapPort), true, false, a.Login, a.Password);
    }

    // The window with the account selected and AFolder shown.
    void OpenWindow(const QString &AFolder)
    {
        Create();
        auto entry = std::make_unique<TMailboxEntry>();
        entry->Email = kAddress;
        entry->TenantName = QStringLiteral("IMAP");
        entry->ImapAccount = Account();
        // The window's entry gets its own session, distinct from any session ServerSubjects opens.
        entry->ImapClient = Session();
        Entry = entry.get();
        State().FMailboxes.push_back(std::move(entry));
        SelectAccountNode(*Window, Entry);
        State().FCurrentFolderIsImap = true;
        State().FCurrentFolderId = AFolder;
        State().FCurrentFolderLabel = AFolder;
    }
    // Adds the rows of messages of a folder to the page (UID, subject, unread).
    void ShowRows(const QString &AFolder, const QList<quint32> &AUids, const QStringList &ASubjects,
                  bool AUnread = false)
    {
        for (qsizetype i = 0; i < AUids.size(); ++i) {
            TMessageRow r;
            r.Mailbox = Entry;
            r.MsgId = QString::number(AUids[i]);
            r.ParentFolderId = AFolder;
            r.Subject = ASubjects.value(i);
            r.Unread = AUnread;
            State().FCurrentPageRows.append(r);
        }
        // Sorting after the rows are added sets the line order that SelectSubjects then walks.
        Window->ApplyMessageSort();
    }
    // Selects the lines of the subjects (the others unselected).
    void SelectSubjects(const QStringList &ASubjects)
    {
        TMessageListView *view = Window->lvMessages;
        view->clearSelection();
        for (int line = 0; line < view->Model()->LineCount(); ++line)
            if (ASubjects.contains(view->Model()->RowAt(line).Subject))
                view->selectionModel()->select(view->Model()->index(line, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // The subjects of a folder on the server, by UID order.
    QStringList ServerSubjects(const QString &AFolder) const
    {
        auto s = Session();
        s->Connect();
        // ExistsCount gives n; messages 1 to n are fetched, and an empty folder skips the fetch.
        const int n = s->SelectFolder(AFolder).ExistsCount;
        QStringList subjects;
        if (n > 0)
            for (const TImapMessageHeader &h : s->FetchMessageList(1, n, false))
                subjects << h.Subject;
        // Each call signs out, so no extra session stays open on the server.
        s->Logout();
        return subjects;
    }
    void RunJobs()
    {
        // At most 20 jobs, so a job that keeps queuing another cannot hang the test.
        for (int guard = 0; guard < 20 && !Fakes.HeldJobs.empty(); ++guard) {
            Fakes.RunNextJob();
            Pump();
        }
    }

    static inline TestPki::ScopedTrust *FTrust = nullptr;
    static inline DovecotServer *FImap = nullptr;
    TMailboxEntry *Entry = nullptr;
};
