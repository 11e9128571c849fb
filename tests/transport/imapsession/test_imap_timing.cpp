// Timing entries of the session: one per command with its status word, one
// per connection attempt, none for a command whose answer another session
// read after a hand-over; and the count of state-changing commands.

#include "ImapTestSupport.h"

#include "TestEnv.h"
#include "uPerfLog.h"
#include "uProfiles.h"
#include "uSchannelSocket.h"

#include <QFile>

namespace {

// (operation, target, result) of every line of the log.
QList<QStringList> Entries()
{
    // No log file yet means no entries: an empty list, not a failure.
    QFile file(PerfLogFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QStringList> out;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList fields = QString::fromUtf8(lines[i]).trimmed().split(QLatin1Char(';'));
        if (fields.size() == 9) {
            EXPECT_EQ(fields[3], QStringLiteral("IMAP"));
            out.append({fields[4], fields[5], fields[8]});
        }
    }
    return out;
}

// Each test runs under the profile "Essai" in a scoped data home, with timing on and the log
// emptied first. TearDown turns timing off and clears the profile before the base fixture tears
// down.
class ImapTimingTest : public ScriptedSessionTest
{
protected:
    void SetUp() override
    {
        ScriptedSessionTest::SetUp();
        SetCurrentProfileName(QStringLiteral("Essai"));
        PerfLogEnabled = true;
        ClearPerfLog();
    }
    void TearDown() override
    {
        SetPerfLogEnabled(false);
        SetCurrentProfileName(QString());
        ScriptedSessionTest::TearDown();
    }
    testenv::ScopedDataHome FHome;
};

TEST_F(ImapTimingTest, OneEntryPerCommandAndPerConnection)
{
    // The operation is the command's first word, or its first two after UID, kept in the case
    // sent: "UID copy". The result is the completion's status word. A sign-in writes LOGIN before
    // its "CONNEXION complete" entry.
    FServer.Line("* OK ready")
        .Expect(R"(A0001 LOGIN "alice" "secret")")
        .Line("A0001 OK")
        .Expect(R"(A0002 SELECT "Nope")")
        .Line("A0002 NO no such folder")
        .Expect("A0003 UID STORE 1 +FLAGS (\\Seen)")
        .Line("A0003 OK")
        .Expect("A0004 uid copy 1 \"x\"")
        .Line("A0004 OK")
        .Expect("A0005 EXPUNGE")
        .Line("A0005 OK")
        .Expect("A0006 UID FETCH 1 (FLAGS)")
        .Line("A0006 OK")
        .Expect("A0007 NOOP")
        .Line("A0007 OK")
        .Expect(R"(A0008 LIST "" "*")")
        .Hangup()
        .AcceptNext()
        .Line("* BYE not now");
    FServer.Start();
    auto client = MakeClient();
    auto other = MakeClient(QStringLiteral("bob"));
    client->Connect();
    EXPECT_THROW(client->SelectFolder(QStringLiteral("Nope")), EImapError);
    for (const char *command : {"UID STORE 1 +FLAGS (\\Seen)", "uid copy 1 \"x\"", "EXPUNGE", "UID FETCH 1 (FLAGS)"}) {
        const QString tag = client->NextTag();
        client->SendCommand(tag, QString::fromLatin1(command));
        client->ReadTaggedResponse(tag);
    }
    // UID STORE, uid copy and EXPUNGE make 3. The refused SELECT and UID FETCH are not counted.
    EXPECT_EQ(client->ModCount(), 3);

    // A command still open when another session takes the connection over
    // has no entry, whoever reads its answer.
    client->SendCommand(client->NextTag(), QStringLiteral("NOOP"));
    other->AdoptSessionFrom(*client);
    other->ReadTaggedResponse(QStringLiteral("A0007"));
    // The adopted NOOP adds no entry and nothing to the adopting client's count.
    EXPECT_EQ(other->ModCount(), 0);
    // LIST runs into the Hangup and is logged as "ERREUR reseau" under the adopting client's own
    // login.
    EXPECT_THROW(other->ListFolders(), uSchannelSocket::ENetworkError);
    // The reconnect is met by a BYE greeting. Its connection entry records "ERREUR EImapError".
    EXPECT_THROW(other->Connect(), EImapError);

    const QList<QStringList> expected = {
        {"LOGIN", "alice 127.0.0.1", "OK"},
        {"CONNEXION complete", "alice 127.0.0.1", "OK"},
        {"SELECT", "alice 127.0.0.1", "NO"},
        {"UID STORE", "alice 127.0.0.1", "OK"},
        {"UID copy", "alice 127.0.0.1", "OK"},
        {"EXPUNGE", "alice 127.0.0.1", "OK"},
        {"UID FETCH", "alice 127.0.0.1", "OK"},
        {"LIST", "bob 127.0.0.1", "ERREUR reseau"},
        {"CONNEXION complete", "bob 127.0.0.1", "ERREUR EImapError"},
    };
    EXPECT_EQ(Entries(), expected);
    other.reset();
    Finish(client);
}

TEST_F(ImapTimingTest, XOAuth2EntriesNameTheAccountAddress)
{
    // With XOAuth2 the target names the account address rather than a login.
    FServer.Line("* OK ready").ExpectStart("A0001 AUTHENTICATE XOAUTH2 ").Line("A0001 OK");
    FServer.Start();
    auto client = MakeClient();
    client->UseXOAuth2(QStringLiteral("alice@example.org"), QStringLiteral("tok"));
    client->Connect();
    const QList<QStringList> expected = {
        {"AUTHENTICATE", "alice@example.org 127.0.0.1", "OK"},
        {"CONNEXION complete", "alice@example.org 127.0.0.1", "OK"},
    };
    EXPECT_EQ(Entries(), expected);
    Finish(client);
}

} // namespace
