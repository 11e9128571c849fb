#pragma once
// One Microsoft 365 mailbox's server-side settings on the loopback fixture:
// the inbox's rules, the mailbox's categories, its automatic replies, its
// recoverable deleted messages and its folders, changed by the requests as
// Graph would, with failures on demand. Requests come from the code under
// test; the test reads and sets the state between them.

#include "GraphClient.h"
#include "HttpsFixture.h"
#include "uJsonUtils.h"

#include <QList>
#include <QSet>
#include <QString>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>

class TMailboxEntry;

namespace mailboxtest {

extern const QString kBox; // the mailbox's address

// A test's JSON text, parsed (the test fails when it is not JSON).
inline TJson J(const char *AText)
{
    const TJson value = ParseJson(QByteArray(AText));
    EXPECT_FALSE(value.is_discarded()) << AText;
    return value;
}

class TMailboxGraph
{
public:
    explicit TMailboxGraph(HttpsFixture &AWeb);
    ~TMailboxGraph();

    TJson Rules = TJson::array();      // the inbox's message rules, in server order
    TJson Categories = TJson::array(); // {"displayName", "color"}
    TJson Settings;                    // "automaticRepliesSetting"; null: the answer has none
    TJson Deleted = TJson::array();    // recoverable deleted messages
    TJson Folders = TJson::array();    // the mailbox's top folders
    // Failing requests, answered 400: "GET rules", "POST rules", "PATCH <rule id>",
    // "DELETE <rule id>", "GET categories", "GET settings", "PATCH settings#<n>"
    // (the n-th write of the settings, from 1), "GET deleted", "MOVE <message id>".
    QSet<QString> Failures;

    // What reached Graph, one line per request: method, what (as for
    // Failures, without the number), and the body as sent.
    QStringList Log() const;
    void ClearLog();

    // A Microsoft 365 account of kBox on this client.
    std::unique_ptr<TMailboxEntry> MakeEntry() const;

    std::unique_ptr<TGraphClient> Client;

private:
    TFixtureResponse Answer(const TFixtureRequest &ARequest);
    TFixtureResponse Fail();
    HttpsFixture &Web;
    mutable std::mutex FLock;
    QStringList FLog;
    int FNextRule = 1;
    int FSettingsWrites = 0;
};

} // namespace mailboxtest
