/*
 * Fixture for message-command tests against a loopback HTTPS Graph service. SetUp installs a
 * manual clock and the Graph fixture for tenant-1, routes every method under /graph/v1.0/users/ to
 * Answer, and creates one Graph client that both mailbox entries share. Answer serves folder pages
 * built from PageIds and records each per-message call in Calls under CallsLock; tests read the
 * calls back with CallsOf and BodyValue. Open builds the window with both mailboxes, AddRow fills
 * the shown page, Select picks lines the way a user would, and RunJobs runs the held background
 * jobs.
 */
#pragma once
// A main window with two Microsoft 365 mailboxes on a loopback Graph: the
// messages of a folder are served as pages, and the message commands' calls
// (move, delete, read state, flag, categories) are recorded and answered.
// A message id beginning with "bad" is refused by the server.

#include "../imapnav/NavTestHelpers.h"
#include "../mainwindow/MainWindowFixture.h"
#include "GraphClient.h"
#include "GraphFixtureEndpoints.h"
#include "HttpsFixture.h"
#include "TestPki.h"
#include "uMessageList.h"
#include "uMessageListView.h"

#include <QItemSelectionModel>
#include <QJsonDocument>
#include <QJsonObject>

#include <mutex>

class GraphCommandsTest : public MainWindowTest
{
protected:
    static inline const QString kBox = QStringLiteral("moi@example.org");
    static inline const QString kOtherBox = QStringLiteral("autre@example.org");

    struct TCall
    {
        // Method and Body come from the request; Box, MsgId and Tail come from path segments 4, 6
        // and 7.
        QString Method, Box, MsgId, Tail; // Tail: "move" or empty
        QByteArray Body;
    };

    void SetUp() override
    {
        MainWindowTest::SetUp();
        SetGlobalClock(&Clock);
        UseGraphFixture(Web, QStringLiteral("t"), QStringLiteral("tenant-1"));
        // The "*" method lets one handler answer GET, POST, PATCH and DELETE alike.
        Web.On(QStringLiteral("*"), QStringLiteral("/graph/v1.0/users/*"),
               [this](const TFixtureRequest &r) { return Answer(r); });
        Client = std::make_unique<TGraphClient>(QStringLiteral("tenant-1"), QStringLiteral("c"), QStringLiteral("s"));
    }
    void TearDown() override
    {
        ReleaseTestAccounts();
        MainWindowTest::TearDown();
        LeaveGraphFixture();
        SetGlobalClock(nullptr);
    }

    TFixtureResponse Answer(const TFixtureRequest &r)
    {
        // /graph/v1.0/users/<box>/messages/<id>[/move] or .../mailFolders/<f>/messages
        const QStringList parts = r.Path.split(QLatin1Char('/'));
        const QString box = parts.value(4);
        if (parts.value(5) == QLatin1String("mailFolders")) {
            // Other mailFolders requests, such as a folder listing, get an empty list.
            if (parts.value(7) != QLatin1String("messages"))
                return TFixtureResponse::Json(200, R"({"value": []})");
            return FolderPage(box, parts.value(6));
        }
        if (parts.value(5) != QLatin1String("messages"))
            return TFixtureResponse::Json(404, R"({"error":{"code":"NotFound","message":"inconnu"}})");
        const QString id = parts.value(6);
        {
            // Calls is also read by CallsOf; the lock is held only for the append.
            std::lock_guard lock(CallsLock);
            Calls.append({r.Method, box, id, parts.value(7), r.Body});
        }
        // A "bad" id is recorded before it is refused, so tests still see the attempted call.
        if (id.startsWith(QLatin1String("bad")))
            return TFixtureResponse::Json(
                400, R"({"error":{"code":"ErrorInvalidIdMalformed","message":"Id is malformed."}})");
        if (parts.value(7) == QLatin1String("move")) {
            // Lets a test get a move answer that lacks the moved message's new id.
            if (MoveAnswersWithoutId)
                return TFixtureResponse::Json(201, R"({"subject":"x"})");
            // Moving "a1" answers with the new id "moved-a1".
            return TFixtureResponse::Json(201, QStringLiteral(R"({"id":"moved-%1"})").arg(id).toUtf8());
        }
        // DELETE gets 204 with no body; any other method on a message, such as PATCH, gets 200
        // with an empty object.
        if (r.Method == QLatin1String("DELETE"))
            return TFixtureResponse::Text(204, "");
        return TFixtureResponse::Json(200, "{}");
    }
    // The folder's page: the ids of PageIds, newest first.
    TFixtureResponse FolderPage(const QString &, const QString &AFolder)
    {
        QByteArray body = "{\"@odata.count\": " + QByteArray::number(PageIds.size()) + ", \"value\": [";
        for (qsizetype i = 0; i < PageIds.size(); ++i) {
            if (i > 0)
                body += ",";
            // The minute is 59 minus the index: i = 0 gives 10:59 and i = 1 gives 10:58, so the
            // first id in PageIds is the newest.
            body += QStringLiteral(R"({"id":"%1","subject":"Sujet %1","isRead":true,"conversationId":"c-%1",
                "receivedDateTime":"2026-12-01T10:%2:00Z","parentFolderId":"%3"})")
                        .arg(PageIds[i])
                        .arg(59 - i, 2, 10, QLatin1Char('0'))
                        .arg(AFolder)
                        .toUtf8();
        }
        body += "]}";
        return TFixtureResponse::Json(200, body);
    }

    QList<TCall> CallsOf(const QString &AMethod) const
    {
        std::lock_guard lock(CallsLock);
        QList<TCall> out;
        for (const TCall &c : Calls)
            if (c.Method == AMethod)
                out << c;
        return out;
    }
    static QString BodyValue(const TCall &ACall, const QString &AName)
    {
        // Yields an empty string when the body is not a JSON object or lacks AName, since each
        // step then passes on an empty or undefined value.
        return QJsonDocument::fromJson(ACall.Body).object().value(AName).toVariant().toString();
    }

    // The window with both mailboxes, the first selected, AFolder shown.
    void Open(const QString &AFolder)
    {
        Create();
        // Both entries point at the same Client, so every call of either mailbox reaches the one
        // fixture.
        for (const QString &address : {kBox, kOtherBox}) {
            auto entry = std::make_unique<TMailboxEntry>();
            entry->Email = address;
            entry->TenantName = QStringLiteral("Contoso");
            entry->Client = Client.get();
            (address == kBox ? Box : Other) = entry.get();
            State().FMailboxes.push_back(std::move(entry));
        }
        SelectAccountNode(*Window, Box);
        State().FCurrentFolderId = AFolder;
        State().FCurrentFolderLabel = AFolder;
    }
    void AddRow(TMailboxEntry *ABox, const QString &AId, const QString &AFolder, bool AUnread = false,
                const QString &ACategories = {})
    {
        TMessageRow r;
        r.Mailbox = ABox;
        r.MsgId = AId;
        r.ParentFolderId = AFolder;
        r.Subject = QStringLiteral("Sujet ") + AId;
        r.Unread = AUnread;
        r.Categories = ACategories;
        // Minute 59 minus the rows already on the page: the first row gets 10:59 and the second
        // 10:58, the same order FolderPage uses.
        r.ReceivedRaw = QStringLiteral("2026-12-01T10:%1:00Z").arg(59 - State().FCurrentPageRows.size(), 2, 10,
                                                                    QLatin1Char('0'));
        State().FCurrentPageRows.append(r);
    }
    void Select(const QStringList &AIds)
    {
        TMessageListView *view = Window->lvMessages;
        view->clearSelection();
        for (int line = 0; line < view->Model()->LineCount(); ++line) {
            const TMessageRow &row = view->Model()->RowAt(line);
            // Rows of kOtherBox are keyed as id plus "@autre", so "a1@autre" selects a1 of the
            // other mailbox and "a1" only that of kBox.
            const QString key = row.MsgId + (row.Mailbox == Other ? QStringLiteral("@autre") : QString());
            if (AIds.contains(key))
                view->selectionModel()->select(view->Model()->index(line, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    QStringList SelectedIds() const
    {
        QStringList ids;
        for (int line : Window->lvMessages->SelectedLines())
            ids << Window->lvMessages->Model()->RowAt(line).MsgId;
        return ids;
    }
    void RunJobs()
    {
        // At most 20 jobs, so a job that keeps queuing another cannot hang the test.
        for (int guard = 0; guard < 20 && !Fakes.HeldJobs.empty(); ++guard) {
            Fakes.RunNextJob();
            Pump();
        }
    }

    TManualClock Clock;
    TestPki::ScopedTrust Trust;
    HttpsFixture Web;
    std::unique_ptr<TGraphClient> Client;
    // Owned by FMailboxes; valid only while the window's state holds the entries.
    TMailboxEntry *Box = nullptr, *Other = nullptr;
    QStringList PageIds;
    bool MoveAnswersWithoutId = false;
    // Mutable so the const CallsOf can lock it.
    mutable std::mutex CallsLock;
    QList<TCall> Calls;
};
