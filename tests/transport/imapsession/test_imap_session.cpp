// The session against a scripted server: sign-in, greetings, completions,
// literals, tags, the trace, logging out and handing a connection over.

#include "ImapTestSupport.h"

#include "uOAuthClient.h"
#include "uSchannelSocket.h"

namespace {

using uSchannelSocket::ENetworkError;

// Runs AAction and returns the Message() of an E it throws. Any other exception type passes
// through unchanged. A clean run returns the marker "(no error)", so a comparison with an expected
// message fails with readable output instead of ending the test.
template <typename E, typename F>
QString ErrorOf(F AAction)
{
    try {
        AAction();
    } catch (const E &e) {
        return e.Message();
    }
    return QStringLiteral("(no error)");
}

// Checks each trace line for AText as a substring, so a redaction check fails if the secret shows
// up anywhere inside any line, not only as a whole line.
bool TraceContains(const TImapClient &AClient, const QString &AText)
{
    for (const QString &line : AClient.DebugLog()) {
        if (line.contains(AText))
            return true;
    }
    return false;
}

// The password holds a quote, a backslash and a CR LF. The expected LOGIN line shows the quote
// escaped, the backslash doubled and the CR LF dropped: p"w\d CR LF x goes out as "p\"w\\dx". The
// login gets the same backslash doubling.
TEST_F(ScriptedSessionTest, SignsInWithAnEscapedPasswordAndLogsOut)
{
    FServer.Line("* OK [CAPABILITY IMAP4rev1] ready")
        .Expect(R"(A0001 LOGIN "al\\ice" "p\"w\\dx")")
        .Line("A0001 OK Logged in")
        .Expect("A0002 LOGOUT")
        .Line("* BYE bye")
        .Line("A0002 OK Logout completed");
    FServer.Start();
    auto client = MakeClient(QStringLiteral("al\\ice"), QStringLiteral("p\"w\\d\r\nx"));
    client->Connect();
    EXPECT_TRUE(client->LoggedIn());
    // Logout uses tag A0002, and the script sends an untagged BYE before the tagged OK. The
    // session has to read on to the completion, without raising, before LoggedIn turns false.
    client->Logout();
    EXPECT_FALSE(client->LoggedIn());

    // Both LOGIN arguments are swapped for fixed placeholders. The two negative checks search for
    // the escaped forms as they went on the wire, so the quoted login and password may not appear
    // either.
    EXPECT_TRUE(TraceContains(*client, QStringLiteral("IMAP > A0001 LOGIN <login> <mot de passe redigé>")));
    EXPECT_TRUE(TraceContains(*client, QStringLiteral("IMAP < A0001 OK Logged in")));
    EXPECT_FALSE(TraceContains(*client, QStringLiteral("p\\\"w")));
    EXPECT_FALSE(TraceContains(*client, QStringLiteral("al\\\\ice")));
    // A second Logout sends nothing.
    client->Logout();
    // With Extra() empty the server got no line beyond its script, which shows the second Logout
    // stayed silent.
    Finish(client);
    EXPECT_EQ(FServer.Extra(), QStringList());
}

TEST_F(ScriptedSessionTest, FoldsLiteralsOfEverySizeIntoTheLine)
{
    // The count in braces must match the bytes exactly. {11} covers "Caf" and 0xC3 from the first
    // read plus the seven bytes after the pause, so the name is complete only after the second
    // read. Braces without digits, as in {} and {x}, are not literals and come back as plain
    // names. A literal can also stand for the delimiter. NIL as delimiter gives an empty string.
    // The untagged EXISTS is skipped, and the lower-case completion still matches the tag.
    FServer.Line("* OK ready")
        .Expect(R"(A0001 LOGIN "alice" "secret")")
        .Line("A0001 OK")
        .Expect(R"(A0002 LIST "" "*")")
        .Raw("* LIST (\\HasNoChildren) \"/\" {9}\r\nSent Mail\r\n")
        .Raw("* LIST () \"/\" {0}\r\n\r\n")
        // A literal whose bytes arrive in two reads, with quotes and a backslash.
        .Raw("* LIST (\\HasChildren) \"/\" {11}\r\nCaf\xC3")
        .Pause(50)
        .Raw("\xA9 \"q\" \\\r\n")
        .Raw("* LIST () \"/\" {}\r\n")
        .Raw("* LIST () \"/\" {x}\r\n")
        // The delimiter as a literal, the rest of the answer after it.
        .Raw("* LIST () {1}\r\n. \"INBOX.Old\"\r\n")
        .Raw("* LIST (\\Noselect) NIL Archives\r\n")
        .Line("* 12 EXISTS")
        .Line("a0002 ok List completed");
    FServer.Start();
    auto client = MakeClient();
    client->Connect();
    const QList<TImapFolder> folders = client->ListFolders();

    // One row per LIST line, in the order the lines arrived. The third name is UTF-8, so it
    // decodes to é only if the two reads were joined before decoding.
    const struct { const char *Name; const char *Delimiter; bool NoSelect, HasChildren; } expected[] = {
        {"Sent Mail", "/", false, false},
        {"", "/", false, false},
        {"Caf\xC3\xA9 \"q\" \\", "/", false, true},
        {"{}", "/", false, false},
        {"{x}", "/", false, false},
        {"INBOX.Old", ".", false, false},
        {"Archives", "", true, false},
    };
    // ASSERT stops the test before indexing when the counts differ, so folders[i] never runs past
    // the end.
    ASSERT_EQ(folders.size(), qsizetype(std::size(expected)));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(folders[i].Name, QString::fromUtf8(expected[i].Name)) << i;
        EXPECT_EQ(folders[i].Delimiter, QString::fromUtf8(expected[i].Delimiter)) << i;
        EXPECT_EQ(folders[i].NoSelect, expected[i].NoSelect) << i;
        EXPECT_EQ(folders[i].HasChildren, expected[i].HasChildren) << i;
    }
    // The lower-case "a0002 ok" counts as a successful completion, so the session is still signed
    // in.
    EXPECT_TRUE(client->LoggedIn());
    Finish(client);
}

// A BYE greeting makes Connect throw EImapError quoting the whole greeting line. No LOGIN goes
// out, as the empty Extra() confirms.
TEST_F(ScriptedSessionTest, RefusesAnUnexpectedGreeting)
{
    FServer.Line("* BYE Too many connections");
    FServer.Start();
    auto client = MakeClient();
    EXPECT_EQ(ErrorOf<EImapError>([&] { client->Connect(); }),
              QStringLiteral("Réponse initiale IMAP inattendue : * BYE Too many connections"));
    EXPECT_FALSE(client->LoggedIn());
    Finish(client);
    EXPECT_EQ(FServer.Extra(), QStringList());
}

// A PREAUTH greeting counts as signed in, so the first command is SELECT with tag A0001 and no
// LOGIN is sent. The untagged FLAGS, EXISTS and RECENT lines and the UIDVALIDITY and UIDNEXT codes
// fill the status. UIDVALIDITY is kept as text and UIDNEXT as a number.
TEST_F(ScriptedSessionTest, PreauthenticatedSessionDoesNotSignInAgain)
{
    FServer.Line("* PREAUTH [CAPABILITY IMAP4rev1] Logged in as alice")
        .Expect(R"(A0001 SELECT "INBOX")")
        .Line("* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft)")
        .Line("* 3 EXISTS")
        .Line("* 1 RECENT")
        .Line("* OK [UIDVALIDITY 1700000000] UIDs valid")
        .Line("* OK [UIDNEXT 42] Predicted next UID")
        .Line("A0001 OK [READ-WRITE] Select completed");
    FServer.Start();
    auto client = MakeClient();
    client->Connect();
    EXPECT_TRUE(client->LoggedIn());
    const TImapFolderStatus status = client->SelectFolder(QStringLiteral("INBOX"));
    EXPECT_EQ(status.ExistsCount, 3);
    EXPECT_EQ(status.RecentCount, 1);
    EXPECT_EQ(status.UidValidity, QStringLiteral("1700000000"));
    EXPECT_EQ(status.UidNext, 42);
    // After a successful SELECT the session remembers the folder name and its UIDVALIDITY.
    EXPECT_EQ(client->SelectedFolder(), QStringLiteral("INBOX"));
    EXPECT_EQ(client->SelectedUidValidity(), QStringLiteral("1700000000"));
    Finish(client);
}

TEST_F(ScriptedSessionTest, PreauthDoesNotSkipARequiredStartTls)
{
    FServer.Line("* PREAUTH Logged in")
        .Expect("A0001 STARTTLS")
        .Line("A0001 BAD STARTTLS not allowed now");
    FServer.Start();
    // The fourth constructor argument is true here and false in the other directly built clients.
    // With it, the client sends STARTTLS even after a PREAUTH greeting.
    auto client = std::make_unique<TProbeClient>(QStringLiteral("127.0.0.1"), FServer.Port(), false, true,
                                                 QStringLiteral("alice"), QStringLiteral("secret"));
    // The BAD answer to STARTTLS ends Connect with the tagged line. The session stays signed out
    // even though the greeting said PREAUTH.
    EXPECT_EQ(ErrorOf<EImapError>([&] { client->Connect(); }),
              QStringLiteral("Commande IMAP refusée : A0001 BAD STARTTLS not allowed now"));
    EXPECT_FALSE(client->LoggedIn());
    Finish(client);
    EXPECT_EQ(FServer.Extra(), QStringList());
}

TEST_F(ScriptedSessionTest, NoAndBadCompletionsKeepTheSession)
{
    // A NO or BAD completion raises EImapError carrying the tagged line but keeps the connection
    // usable: RENAME and DELETE still run on it afterwards. The CREATE name a"b goes out with its
    // quote escaped. "A0005   ok renamed", with extra spaces and a lower-case status, still counts
    // as success.
    FServer.Line("* OK ready")
        .Expect(R"(A0001 LOGIN "alice" "secret")")
        .Line("A0001 OK")
        .Expect(R"(A0002 SELECT "INBOX")")
        .Line("* OK [UIDVALIDITY 5] ok")
        .Line("A0002 OK selected")
        .Expect(R"(A0003 SELECT "Nope")")
        .Line("A0003 NO [NONEXISTENT] Mailbox doesn't exist: Nope")
        .Expect(R"(A0004 CREATE "a\"b")")
        .Line("A0004 BAD Error in IMAP command CREATE")
        .Expect(R"(A0005 RENAME "Old" "New")")
        .Line("A0005   ok renamed")
        .Expect(R"(A0006 DELETE "Gone")")
        .Line("A0006 OK");
    FServer.Start();
    auto client = MakeClient();
    client->Connect();
    client->SelectFolder(QStringLiteral("INBOX"));
    EXPECT_EQ(ErrorOf<EImapError>([&] { client->SelectFolder(QStringLiteral("Nope")); }),
              QStringLiteral("Commande IMAP refusée : A0003 NO [NONEXISTENT] Mailbox doesn't exist: Nope"));
    // A refused SELECT leaves the server with no folder selected (not INBOX).
    EXPECT_EQ(client->SelectedFolder(), QString());
    // UIDVALIDITY is cleared along with the folder, so the 5 from the INBOX select is gone.
    EXPECT_EQ(client->SelectedUidValidity(), QString());
    EXPECT_EQ(ErrorOf<EImapError>([&] { client->CreateFolder(QStringLiteral("a\"b")); }),
              QStringLiteral("Commande IMAP refusée : A0004 BAD Error in IMAP command CREATE"));
    // A BAD leaves the session signed in, unlike the network failures below.
    EXPECT_TRUE(client->LoggedIn());
    client->RenameFolder(QStringLiteral("Old"), QStringLiteral("New"));
    client->DeleteFolder(QStringLiteral("Gone"));
    Finish(client);
}

// Each case gets its own server, because a network error ends the session. Every answer is cut
// short by Hangup.
TEST_F(ScriptedSessionTest, NetworkFailuresLeaveTheSessionLoggedOut)
{
    // Name labels failures. Answer is written raw after the LIST command. Error is the expected
    // ENetworkError message.
    struct Case
    {
        const char *Name;
        QByteArray Answer;
        const char *Error;
    };
    // The first case has to be refused from the announced count alone, and the message repeats
    // that count. The other two stop inside a quoted string and inside a 20-byte literal of which
    // only 3 bytes arrive. The two messages tell these cases apart: "réponse incomplète" versus
    // "données incomplètes".
    const Case cases[] = {
        // A literal bigger than any mail: no allocation of that size.
        {"huge literal", "* LIST () \"/\" {4294967296000}\r\n", "Réponse IMAP invalide : littéral de 4294967296000 octets annoncé."},
        {"closed in a line", "* LIST () \"/\" \"Inb", "Connexion fermée par le serveur (réponse incomplète)."},
        {"closed in a literal", "* LIST () \"/\" {20}\r\nabc", "Connexion fermée par le serveur (données incomplètes)."},
    };
    for (const Case &c : cases) {
        ScriptedImapServer server;
        server.Line("* OK ready")
            .Expect(R"(A0001 LOGIN "alice" "secret")")
            .Line("A0001 OK")
            .Expect(R"(A0002 LIST "" "*")")
            .Raw(c.Answer)
            .Hangup();
        server.Start();
        auto client = std::make_unique<TImapClient>(QStringLiteral("127.0.0.1"), server.Port(), false, false,
                                                    QStringLiteral("alice"), QStringLiteral("secret"));
        client->Connect();
        EXPECT_EQ(ErrorOf<ENetworkError>([&] { client->ListFolders(); }), QString::fromUtf8(c.Error)) << c.Name;
        // A network error, unlike NO or BAD, leaves the session signed out.
        EXPECT_FALSE(client->LoggedIn()) << c.Name;
        // Logging out of a broken session sends nothing and raises nothing.
        client->Logout();
        client.reset();
        server.Finish();
        Print(server, c.Name);
        // Errors() holds the scripted server's complaints and must stay empty for every case.
        EXPECT_EQ(server.Errors(), QStringList()) << c.Name;
    }
}

TEST_F(ScriptedSessionTest, XOAuth2AcceptedWithTheTokenRedacted)
{
    // The server expects exactly the initial response that BuildXOAuth2InitialResponse gives for
    // this address and token, sent on the AUTHENTICATE line itself. The untagged CAPABILITY before
    // the OK is skipped.
    const QString response =
        BuildXOAuth2InitialResponse(QStringLiteral("alice@example.org"), QStringLiteral("ya29.token"));
    FServer.Line("* OK ready")
        .Expect(QStringLiteral("A0001 AUTHENTICATE XOAUTH2 ") + response)
        .Line("* CAPABILITY IMAP4rev1 IDLE")
        .Line("A0001 OK Logged in");
    FServer.Start();
    auto client = MakeClient();
    client->UseXOAuth2(QStringLiteral("alice@example.org"), QStringLiteral("ya29.token"));
    client->Connect();
    EXPECT_TRUE(client->LoggedIn());
    // The trace keeps the command and mechanism but replaces the whole response with a
    // placeholder, so the encoded response must not appear in any line.
    EXPECT_TRUE(TraceContains(*client, QStringLiteral("IMAP > A0001 AUTHENTICATE XOAUTH2 <jeton redigé>")));
    EXPECT_FALSE(TraceContains(*client, response));
    Finish(client);
}

// Every refusal must reach the caller as EImapError carrying the tagged line. In the first case
// the server sends a "+" continuation and waits for the client's reply before the NO. In the other
// two, the NO or BAD comes straight away.
TEST_F(ScriptedSessionTest, XOAuth2Refusals)
{
    // Only the leading "+" matters to the flow. The payload after it is passed along as given.
    const QString challenge = QStringLiteral(
        "+ eyJzdGF0dXMiOiI0MDAiLCJzY2hlbWVzIjoiQmVhcmVyIiwic2NvcGUiOiJodHRwczovL21haWwuZ29vZ2xlLmNvbS8ifQ==");
    struct Case
    {
        const char *Name;
        bool Challenge;
        const char *Completion;
    };
    const Case cases[] = {
        {"error challenge", true, "A0001 NO [AUTHENTICATIONFAILED] Invalid credentials (Failure)"},
        {"plain refusal", false, "A0001 NO [AUTHENTICATIONFAILED] Authentication failed."},
        {"bad", false, "A0001 BAD Unknown mechanism"},
    };
    for (const Case &c : cases) {
        ScriptedImapServer server;
        // ExpectStart checks only the beginning of the line, because the encoded response is not
        // under test here.
        server.Line("* OK ready").ExpectStart("A0001 AUTHENTICATE XOAUTH2 ");
        if (c.Challenge)
            server.Line(challenge).Expect(QString());
        server.Line(QString::fromLatin1(c.Completion));
        server.Start();
        auto client = std::make_unique<TImapClient>(QStringLiteral("127.0.0.1"), server.Port(), false, false,
                                                    QString(), QString());
        client->UseXOAuth2(QStringLiteral("alice@example.org"), QStringLiteral("expired"));
        EXPECT_EQ(ErrorOf<EImapError>([&] { client->Connect(); }),
                  QStringLiteral("Commande IMAP refusée : ") + QString::fromLatin1(c.Completion))
            << c.Name;
        EXPECT_FALSE(client->LoggedIn()) << c.Name;
        client.reset();
        server.Finish();
        Print(server, c.Name);
        EXPECT_EQ(server.Errors(), QStringList()) << c.Name;
    }
}

TEST_F(ScriptedSessionTest, TagsGrowAcrossConnectsAndReconnectSendsNoLogout)
{
    // AcceptNext makes the server take a second connection. The second Connect signs in with
    // A0002, not a fresh A0001. No LOGOUT for the first connection appears in the script, so the
    // reconnect sends none.
    FServer.Line("* OK first")
        .Expect(R"(A0001 LOGIN "alice" "secret")")
        .Line("A0001 OK")
        .AcceptNext()
        .Line("* OK second")
        .Expect(R"(A0002 LOGIN "alice" "secret")")
        .Line("A0002 OK")
        .Expect("A0003 NOOP")
        .Line("* 4 EXISTS")
        .Line("A0003 OK NOOP completed");
    FServer.Start();
    auto client = MakeClient();
    client->Connect();
    client->Connect();
    client->Noop();
    EXPECT_TRUE(client->LoggedIn());
    Finish(client);

    // Host "h" and port 1 are never contacted. The object only checks tag formatting: four
    // zero-padded digits that widen to five after A9999 instead of wrapping.
    TProbeClient tags(QStringLiteral("h"), 1, false, false, QString(), QString());
    EXPECT_EQ(tags.NextTag(), QStringLiteral("A0001"));
    // The next tag is the sequence plus one: after 9998 comes A9999, then A10000.
    tags.SetTagSeq(9998);
    EXPECT_EQ(tags.NextTag(), QStringLiteral("A9999"));
    EXPECT_EQ(tags.NextTag(), QStringLiteral("A10000"));
}

TEST_F(ScriptedSessionTest, RedactsSecretsWhateverTheCase)
{
    // PREAUTH stops Connect from sending its own LOGIN, so the hand-picked tags A0001 to A0003
    // line up with the script. The server expects the commands exactly as typed, lower case
    // included, so redaction changes only the trace, never the wire.
    FServer.Line("* PREAUTH ready")
        .Expect(R"(A0001 login "bob" "hunter2")")
        .Expect("A0002 authenticate xoauth2 dXNlcj1ib2IBYXV0aD1CZWFyZXIgeHl6AQE=")
        .Expect("A0003 SELECT \"x\" ")
        .Line("A0003 OK");
    FServer.Start();
    auto client = MakeClient();
    client->Connect();
    client->SendCommand(QStringLiteral("A0001"), QStringLiteral("login \"bob\" \"hunter2\""));
    client->SendCommand(QStringLiteral("A0002"),
                        QStringLiteral("authenticate xoauth2 dXNlcj1ib2IBYXV0aD1CZWFyZXIgeHl6AQE="));
    // A line break inside a command never reaches the wire as one.
    client->SendCommand(QStringLiteral("A0003"), QStringLiteral("SELECT \"x\" \r\n"));
    // Only SELECT gets a completion. The first two commands are only compared on the server side.
    client->ReadTaggedResponse(QStringLiteral("A0003"));
    // Lower-case verbs are still caught, and the trace writes them in upper case before the
    // placeholders.
    EXPECT_TRUE(TraceContains(*client, QStringLiteral("IMAP > A0001 LOGIN <login> <mot de passe redigé>")));
    EXPECT_TRUE(TraceContains(*client, QStringLiteral("IMAP > A0002 AUTHENTICATE XOAUTH2 <jeton redigé>")));
    EXPECT_FALSE(TraceContains(*client, QStringLiteral("hunter2")));
    EXPECT_FALSE(TraceContains(*client, QStringLiteral("dXNlcj1ib2I")));
    Finish(client);
}

TEST_F(ScriptedSessionTest, AdoptedSessionContinuesTheOthersTags)
{
    // AdoptSessionFrom moves the signed-in connection, the selected folder and its UIDVALIDITY
    // from the other client. The giving client is then signed out, and the tag count continues
    // from its counter.
    FServer.Line("* OK ready")
        .Expect(R"(A0001 LOGIN "alice" "secret")")
        .Line("A0001 OK")
        .Expect(R"(A0002 SELECT "Work")")
        .Line("* OK [UIDVALIDITY 9] ok")
        .Line("A0002 OK")
        .Expect("A0003 NOOP")
        .Line("A0003 OK");
    FServer.Start();
    // spare gets OAuth settings but never connects.
    auto spare = MakeClient();
    spare->UseXOAuth2(QStringLiteral("a@example.org"), QStringLiteral("t"));
    // main never connects itself; it only receives sessions.
    auto main = std::make_unique<TProbeClient>(QStringLiteral("127.0.0.1"), FServer.Port(), false, false,
                                               QStringLiteral("alice"), QStringLiteral("secret"));
    // The spare session signs in with LOGIN: its OAuth settings only count
    // for its next Connect.
    auto plain = MakeClient();
    plain->Connect();
    plain->SelectFolder(QStringLiteral("Work"));
    main->AdoptSessionFrom(*plain);
    EXPECT_TRUE(main->LoggedIn());
    EXPECT_FALSE(plain->LoggedIn());
    EXPECT_EQ(main->SelectedFolder(), QStringLiteral("Work"));
    EXPECT_EQ(main->SelectedUidValidity(), QStringLiteral("9"));
    EXPECT_EQ(plain->SelectedFolder(), QString());
    // NOOP goes out as A0003, continuing plain's count after A0001 and A0002.
    main->Noop();
    // The other session got the adopting session's unused socket.
    EXPECT_FALSE(plain->LoggedIn());
    // plain now holds main's unconnected socket, so Logout sends nothing. The script has no
    // LOGOUT.
    plain->Logout();
    // OAuth settings are copied, not exchanged.
    main->AdoptSessionFrom(*spare);
    // spare never connected, so adopting from it leaves main signed out.
    EXPECT_FALSE(main->LoggedIn());
    // The other two clients are destroyed before Finish(main).
    spare.reset();
    plain.reset();
    Finish(main);
}

TEST_F(ScriptedSessionTest, UidSearchCollectsEverySearchLine)
{
    // Each untagged SEARCH line adds its UIDs in order, regardless of the keyword's case or
    // surrounding spaces. A bare SEARCH adds none. The parenthesized MODSEQ group is dropped, so
    // the result is 3, 5, 9, 12, 14. The EXISTS line adds nothing.
    FServer.Line("* PREAUTH ready")
        .Expect("A0001 UID SEARCH TEXT \"x\"")
        .Line("* SEARCH 3 5")
        .Line("* search")
        .Line("  * SEARCH 9  ")
        // A modification sequence after the numbers is not a UID.
        .Line("* SEARCH 12 14 (MODSEQ 917162500)")
        .Line("* 2 EXISTS")
        .Line("A0001 OK Search completed");
    FServer.Start();
    auto client = MakeClient();
    client->Connect();
    EXPECT_EQ(client->UidSearch(QStringLiteral("TEXT \"x\"")),
              QStringList({QStringLiteral("3"), QStringLiteral("5"), QStringLiteral("9"), QStringLiteral("12"),
                           QStringLiteral("14")}));
    Finish(client);
}

} // namespace
