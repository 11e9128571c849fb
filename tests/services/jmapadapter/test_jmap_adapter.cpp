// The JMAP account behind the mail-session interface, against a scripted
// server: folder paths, the requests each operation sends, conversions.

#include "TestEnv.h"
#include "JmapTestServer.h"
#include "TestPki.h"
#include "uJmapImapAdapter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

// Returns the message of the EJmapError thrown by f, so each refusal below is checked by its text.
QString ErrorOf(const std::function<void()> &f)
{
    return testenv::ErrorOf<EJmapError>(f);
}

// Builds a Mailbox/get entry; an empty parent or a null role is written as JSON null, as for a
// top-level mailbox with no role.
TJmapJson Box(const QString &id, const QString &name, const QString &parent = {}, const char *role = nullptr,
              int total = 0, int unread = 0)
{
    TJmapJson b = {{"id", id.toStdString()}, {"name", name.toStdString()}, {"totalEmails", total},
                   {"unreadEmails", unread}};
    b["parentId"] = parent.isEmpty() ? TJmapJson(nullptr) : TJmapJson(parent.toStdString());
    b["role"] = role ? TJmapJson(role) : TJmapJson(nullptr);
    return b;
}

class Adapter : public ::testing::Test
{
protected:
    Adapter()
    {
        // The Mailbox/get handler reads Boxes under Lock, and SetBoxes writes it under the same
        // Lock, so a test can swap the mailbox list between calls.
        Server.On(QStringLiteral("Mailbox/get"), [this](const TJmapJson &) {
            std::lock_guard<std::mutex> guard(Lock);
            return Ok("Mailbox/get", {{"list", Boxes}});
        });
        // By default Email/query finds nothing, so selecting a folder needs no Email/get handler
        // unless a test installs one.
        Server.On(QStringLiteral("Email/query"), [](const TJmapJson &) {
            return Ok("Email/query", {{"ids", TJmapJson::array()}, {"total", 0}});
        });
        // Connect runs in the constructor, so every test starts with a connected adapter that uses
        // the test CA file.
        A = std::make_unique<TJmapImapAdapter>(Server.BaseUrl(), QStringLiteral("alice"), QStringLiteral("secret"));
        A->SetCaFile(TestPki::Instance().CaFile());
        A->Connect();
    }
    void SetBoxes(TJmapJson boxes)
    {
        std::lock_guard<std::mutex> guard(Lock);
        Boxes = std::move(boxes);
    }
    QStringList FolderNames()
    {
        QStringList out;
        for (const TImapFolder &f : A->ListFolders())
            out << f.Name;
        return out;
    }
    TJmapJson LastQueryFilter()
    {
        const QList<TReceivedCall> q = Server.CallsOf(QStringLiteral("Email/query"));
        // Gives null JSON when no Email/query call was recorded; otherwise the filter of the most
        // recent one.
        return q.isEmpty() ? TJmapJson() : q.last().Args["filter"];
    }

    JmapTestServer Server;
    std::mutex Lock;
    TJmapJson Boxes = TJmapJson::array();
    std::unique_ptr<TJmapImapAdapter> A;
};

} // namespace

TEST_F(Adapter, FolderPaths)
{
    // The names below test each path rule: the inbox role, a slash inside a name, names that
    // differ only in letter case, an empty name, a parent id that does not exist, and two
    // top-level names that are equal.
    TJmapJson boxes = TJmapJson::array({Box("in", "Boîte de réception", {}, "inbox"),
                                        Box("ar", "Archives"),
                                        Box("p1", "Projets/2024", "ar"),
                                        Box("p2", "Projets-2024", "ar"),
                                        Box("p3", "projets-2024", "ar"),
                                        Box("e", "", {}),
                                        Box("orphan", "Été", "gone"),
                                        Box("ete", "Été", {})});
    // A chain 20 levels deep.
    QString parent;
    for (int i = 1; i <= 20; ++i) {
        const QString id = QStringLiteral("d%1").arg(i);
        boxes.push_back(Box(id, QStringLiteral("N%1").arg(i), parent));
        parent = id;
    }
    SetBoxes(boxes);
    const QStringList names = FolderNames();
    // Traced order: the inbox role gives "INBOX"; "Projets/2024" has its slash turned into "-" and
    // keeps the bare name, then the equal path of p2 gets " (2)" and p3, equal ignoring letter
    // case, gets " (3)"; the orphan is listed at top level as "Été", so the real top-level "Été"
    // becomes "Été (2)", both in IMAP UTF-7.
    EXPECT_EQ(names.mid(0, 7),
              QStringList({QStringLiteral("INBOX"), QStringLiteral("Archives"), QStringLiteral("Archives/Projets-2024"),
                           QStringLiteral("Archives/Projets-2024 (2)"), QStringLiteral("Archives/projets-2024 (3)"),
                           TImapClient::ImapUtf7Encode(QStringLiteral("Été")),
                           TImapClient::ImapUtf7Encode(QStringLiteral("Été (2)"))}));
    QStringList deepest;
    for (int i = 8; i <= 20; ++i)
        deepest << QStringLiteral("N%1").arg(i);
    // A 20-level chain is listed under its 13 deepest names, N8 to N20.
    EXPECT_EQ(names.last(), deepest.join(u'/'));
    // 27 names: seven from the fixed list (the mailbox named "" is left out) plus one for each of
    // the 20 chain levels.
    EXPECT_EQ(names.size(), 7 + 20);  // the mailbox without a name is not listed

    const QList<TImapFolder> folders = A->ListFolders();
    // Archives has the three Projets children, while Archives/Projets-2024 has none; the delimiter
    // is "/".
    EXPECT_TRUE(folders[1].HasChildren);
    EXPECT_FALSE(folders[2].HasChildren);
    EXPECT_EQ(folders[2].Delimiter, QStringLiteral("/"));

    // Each path reaches its own mailbox, whatever the letter case.
    Server.On(QStringLiteral("Mailbox/set"), [](const TJmapJson &args) {
        return Ok("Mailbox/set", {{"destroyed", args.value("destroy", TJmapJson::array())}});
    });
    // Paths are matched regardless of letter case, and each numbered suffix leads back to the
    // mailbox that received it, p1 to p3.
    struct { const char *Path; const char *Id; } cases[] = {
        {"archives/projets-2024", "p1"}, {"Archives/Projets-2024 (2)", "p2"}, {"ARCHIVES/PROJETS-2024 (3)", "p3"}};
    for (const auto &c : cases) {
        Server.ClearCalls();
        A->DeleteFolder(QString::fromUtf8(c.Path));
        const QList<TReceivedCall> sets = Server.CallsOf(QStringLiteral("Mailbox/set"));
        // Exactly one Mailbox/set per delete, destroying only the matched id.
        ASSERT_EQ(sets.size(), 1) << c.Path;
        EXPECT_EQ(sets[0].Args["destroy"], TJmapJson::array({c.Id})) << c.Path;
    }
}

TEST_F(Adapter, APathStillSharedIsRefusedForChanges)
{
    // Cutting a deep chain to its 13 deepest levels can give it the path of
    // another chain: selecting reaches the first, changes are refused.
    TJmapJson boxes = TJmapJson::array();
    QString parent;
    // Chain s has 13 levels and chain t has 14 (t0 to t13); cutting t to its 13 deepest names
    // gives N1 to N13, the same path as all of s.
    for (int i = 1; i <= 13; ++i) {
        const QString id = QStringLiteral("s%1").arg(i);
        boxes.push_back(Box(id, QStringLiteral("N%1").arg(i), parent, nullptr, i == 13 ? 4 : 0));
        parent = id;
    }
    parent.clear();
    for (int i = 0; i <= 13; ++i) {
        const QString id = QStringLiteral("t%1").arg(i);
        boxes.push_back(Box(id, QStringLiteral("N%1").arg(i), parent));
        parent = id;
    }
    SetBoxes(boxes);
    QStringList path;
    for (int i = 1; i <= 13; ++i)
        path << QStringLiteral("N%1").arg(i);
    const QString shared = path.join(u'/');
    EXPECT_EQ(FolderNames().count(shared), 2);
    EXPECT_EQ(A->SelectFolder(shared).ExistsCount, 4);
    const QString refused = QStringLiteral("Plusieurs dossiers JMAP répondent au chemin %1 : opération refusée.").arg(shared);
    EXPECT_EQ(ErrorOf([&] { A->DeleteFolder(shared); }), refused);
    EXPECT_EQ(ErrorOf([&] { A->EmptyFolder(shared); }), refused);
    EXPECT_EQ(ErrorOf([&] { A->RenameFolder(shared, QStringLiteral("X")); }), refused);
    // A refused change sends neither Mailbox/set nor Email/set.
    EXPECT_TRUE(Server.CallsOf(QStringLiteral("Mailbox/set")).isEmpty());
    EXPECT_TRUE(Server.CallsOf(QStringLiteral("Email/set")).isEmpty());
}

TEST_F(Adapter, CreateAndRenameNameTheMailboxFromTheLastLevel)
{
    SetBoxes(TJmapJson::array({Box("ar", "Archives"), Box("b", "B", "ar")}));
    Server.On(QStringLiteral("Mailbox/set"), [](const TJmapJson &) {
        // The scripted answer covers both calls: the create key m0 gets id "new", and mailbox b is
        // reported updated.
        return Ok("Mailbox/set", {{"created", {{"m0", {{"id", "new"}}}}}, {"updated", {{"b", nullptr}}}});
    });
    // The last level arrives in IMAP UTF-7 and must be sent as "Été" under the parent found for
    // "Archives".
    A->CreateFolder(QStringLiteral("Archives/") + TImapClient::ImapUtf7Encode(QStringLiteral("Été")));
    A->RenameFolder(QStringLiteral("Archives/B"), QStringLiteral("C"));
    const QList<TReceivedCall> sets = Server.CallsOf(QStringLiteral("Mailbox/set"));
    ASSERT_EQ(sets.size(), 2);
    const TJmapJson created = sets[0].Args["create"].begin().value();
    EXPECT_EQ(created["name"], "Été");
    EXPECT_EQ(created["parentId"], "ar");
    const TJmapJson update = sets[1].Args["update"]["b"];
    EXPECT_EQ(update["name"], "C");
    // Renaming to the one-level "C" also moves b to the top level, so parentId is sent as null.
    EXPECT_TRUE(update["parentId"].is_null());
    // A create whose parent path matches no mailbox fails before any request, naming the missing
    // level.
    EXPECT_EQ(ErrorOf([&] { A->CreateFolder(QStringLiteral("Nulle/X")); }),
              QStringLiteral("Dossier JMAP introuvable : Nulle"));
}

TEST_F(Adapter, PagesAndSearchesAskTheSelectedMailbox)
{
    SetBoxes(TJmapJson::array({Box("in", "Inbox", {}, "inbox", 1200)}));
    // Listing messages needs a selected folder.
    EXPECT_EQ(ErrorOf([&] { A->FetchMessageList(1, 10, false); }), QStringLiteral("Aucun dossier JMAP sélectionné."));
    // UidNext is 1 here because the default Email/query answer has no ids.
    EXPECT_EQ(A->SelectFolder(QStringLiteral("INBOX")).UidNext, 1);

    struct { int From, To; int Position, Limit; } pages[] = {
        {1, 0, 0, 500}, {501, 1000, 500, 500}, {0, 3, 0, 3}, {1, 2000, 0, 500}};
    for (const auto &p : pages) {
        Server.ClearCalls();
        A->FetchMessageList(p.From, p.To, false);
        const QList<TReceivedCall> q = Server.CallsOf(QStringLiteral("Email/query"));
        ASSERT_EQ(q.size(), 1);
        EXPECT_EQ(q[0].Args["position"], p.Position) << p.From << ".." << p.To;
        EXPECT_EQ(q[0].Args["limit"], p.Limit) << p.From << ".." << p.To;
        EXPECT_EQ(q[0].Args["filter"], TJmapJson({{"inMailbox", "in"}}));
        EXPECT_EQ(q[0].Args["sort"][0]["isAscending"], true);
    }
    Server.ClearCalls();
    // A range whose end comes before its start returns nothing, and this count call, like the
    // empty range, sends no request at all.
    EXPECT_TRUE(A->FetchMessageList(10, 5, false).isEmpty());
    EXPECT_EQ(A->GetUnseenCountFromUid(QStringLiteral("INBOX"), 5000), 0);
    EXPECT_TRUE(Server.Calls().isEmpty());

    // Criteria are read regardless of letter case and extra spaces, a keyword name is lowered to
    // "projet_a", and every condition is combined with the mailbox under AND.
    A->SearchUidsByCriteria(QStringLiteral(" unseen  Flagged HASATTACHMENT keyword Projet_A "));
    EXPECT_EQ(LastQueryFilter(), TJmapJson::parse(R"({"operator": "AND", "conditions": [
        {"inMailbox": "in"}, {"notKeyword": "$seen"}, {"hasKeyword": "$flagged"}, {"hasAttachment": true},
        {"hasKeyword": "projet_a"}]})"));
    // KEYWORD with no name after it is refused with the word that could not be used.
    EXPECT_EQ(ErrorOf([&] { A->SearchUidsByCriteria(QStringLiteral("SEEN KEYWORD")); }),
              QStringLiteral("Critère de recherche non pris en charge pour JMAP : KEYWORD"));
    A->SearchSubjectFromUids(QStringLiteral("devis"));
    EXPECT_EQ(LastQueryFilter(), TJmapJson::parse(R"({"operator": "AND", "conditions": [{"inMailbox": "in"},
        {"operator": "OR", "conditions": [{"subject": "devis"}, {"from": "devis"}]}]})"));
    // The UID is read as Unix seconds: 1700000000 becomes the "after" time 2023-11-14T22:13:20Z,
    // with unseen required too.
    A->GetUnseenCountFromUid(QStringLiteral("INBOX"), 1700000000);
    EXPECT_EQ(LastQueryFilter(), TJmapJson::parse(R"({"operator": "AND", "conditions": [{"inMailbox": "in"},
        {"notKeyword": "$seen"}, {"after": "2023-11-14T22:13:20Z"}]})"));
}

TEST_F(Adapter, SearchesCollectEveryPage)
{
    SetBoxes(TJmapJson::array({Box("in", "Inbox", {}, "inbox")}));
    Server.On(QStringLiteral("Email/query"), [](const TJmapJson &args) {
        const int position = args["position"].get<int>();
        TJmapJson ids = TJmapJson::array();
        // The server returns at most 500 ids from the requested position out of 1234.
        for (int i = position; i < std::min(position + 500, 1234); ++i)
            ids.push_back("m" + std::to_string(i));
        return Ok("Email/query", {{"ids", ids}, {"total", 1234}});
    });
    Server.On(QStringLiteral("Email/get"), [](const TJmapJson &args) {
        TJmapJson list = TJmapJson::array();
        for (const auto &id : args["ids"])
            list.push_back({{"id", id}, {"receivedAt", "2026-12-07T10:05:09Z"}});
        return Ok("Email/get", {{"list", list}});
    });
    // UidNext is one more than the newest receivedAt in Unix seconds: 2026-12-07T10:05:09Z is
    // 1796637909, so 1796637910.
    EXPECT_EQ(A->SelectFolder(QStringLiteral("INBOX")).UidNext, 1796637910);
    Server.ClearCalls();
    const QStringList ids = A->SearchTextUids(QStringLiteral("x"));
    EXPECT_EQ(ids.size(), 1234);
    EXPECT_EQ(ids.last(), QStringLiteral("m1233"));
    // 1234 ids at 500 per page need positions 0, 500 and 1000, so three queries.
    EXPECT_EQ(Server.CallsOf(QStringLiteral("Email/query")).size(), 3);
}

TEST_F(Adapter, SendingChoosesTheIdentityAndCleansUpAfterARefusal)
{
    SetBoxes(TJmapJson::array({Box("se", "Envoyés", {}, "sent"), Box("dr", "Brouillons", {}, "drafts")}));
    TJmapJson identities;
    Server.On(QStringLiteral("Identity/get"), [&](const TJmapJson &) { return Ok("Identity/get", {{"list", identities}}); });
    Server.On(QStringLiteral("Email/import"), [](const TJmapJson &) {
        return Ok("Email/import", {{"created", {{"i0", {{"id", "copy"}}}}}});
    });
    Server.On(QStringLiteral("Email/get"), [](const TJmapJson &) {
        return Ok("Email/get", {{"list", TJmapJson::array({{{"id", "copy"}, {"mailboxIds", {{"se", true}}}}})}});
    });
    Server.On(QStringLiteral("Email/set"), [](const TJmapJson &args) {
        return Ok("Email/set", {{"destroyed", args.value("destroy", TJmapJson::array())}});
    });
    std::atomic<bool> refuse{false};
    Server.On(QStringLiteral("EmailSubmission/set"), [&](const TJmapJson &) {
        if (refuse)
            return Ok("EmailSubmission/set", {{"notCreated", {{"sub0", {{"type", "forbiddenFrom"}}}}}});
        return Ok("EmailSubmission/set", {{"created", {{"sub0", {{"id", "s1"}}}}}});
    });
    Server.Web().On(QStringLiteral("POST"), QStringLiteral("/jmap/upload/*"), [](const TFixtureRequest &) {
        return TFixtureResponse::Json(200, R"({"blobId": "B1", "size": 3, "type": "message/rfc822"})");
    });

    struct Case
    {
        const char *From;
        const char *Identities;
        const char *Chosen;
    };
    // Traced choices: an exact address beats wildcards regardless of letter case (b); in the
    // second list w2 is expected, not w1; with no match the first identity is used; and an address
    // without a domain is not matched by "*".
    const Case cases[] = {
        {"Marie@Example.org", R"([{"id": "a", "email": "*@example.org"}, {"id": "b", "email": "marie@example.org"},
                                  {"id": "c", "email": "*@example.org"}])", "b"},
        {"paul@example.org", R"([{"id": "a", "email": "x@other.net"}, {"id": "w1", "email": "*@EXAMPLE.org"},
                                 {"id": "w2", "email": "*@example.org"}])", "w2"},
        {"paul@example.org", R"([{"id": "first", "email": "x@other.net"}, {"id": "z", "email": "*@other.net"}])", "first"},
        {"sans-domaine", R"([{"id": "first", "email": "x@other.net"}, {"id": "w", "email": "*"}])", "first"},
    };
    for (const Case &c : cases) {
        identities = TJmapJson::parse(c.Identities);
        Server.ClearCalls();
        A->SendMime(QString::fromLatin1(c.From), {QStringLiteral("carol@example.net")}, "abc");
        const QList<TReceivedCall> sub = Server.CallsOf(QStringLiteral("EmailSubmission/set"));
        ASSERT_EQ(sub.size(), 1) << c.From;
        EXPECT_EQ(sub[0].Args["create"]["sub0"]["identityId"], c.Chosen) << c.From;
        const TJmapJson imported = Server.CallsOf(QStringLiteral("Email/import"))[0].Args["emails"]["i0"];
        // Each sent message is imported into the sent-role mailbox, marked both as a draft and as
        // seen.
        EXPECT_EQ(imported["mailboxIds"], TJmapJson({{"se", true}}));
        EXPECT_EQ(imported["keywords"], TJmapJson({{"$draft", true}, {"$seen", true}}));
    }

    refuse = true;
    Server.ClearCalls();
    // A notCreated submission fails with an error containing its type, and the imported copy is
    // then destroyed, so no stray copy stays in the sent mailbox.
    EXPECT_THAT(ErrorOf([&] { A->SendMime(QStringLiteral("a@b.c"), {QStringLiteral("d@e.f")}, "abc"); }).toStdString(),
                ::testing::HasSubstr("forbiddenFrom"));
    const QList<TReceivedCall> sets = Server.CallsOf(QStringLiteral("Email/set"));
    ASSERT_EQ(sets.size(), 1);
    EXPECT_EQ(sets[0].Args["destroy"], TJmapJson::array({"copy"}));

    identities = TJmapJson::array();
    // An account with no identities fails with its own message.
    EXPECT_EQ(ErrorOf([&] { A->SendMime(QStringLiteral("a@b.c"), {QStringLiteral("d@e.f")}, "abc"); }),
              QStringLiteral("Aucune identité d'envoi n'est définie sur ce compte JMAP."));
}

TEST_F(Adapter, DeletingFromAFolderLeavesMessagesThatAreNoLongerInIt)
{
    // m1 is only here, m2 here and in the archive, m3 was moved to the
    // archive since the list was read, m4 is gone.
    SetBoxes(TJmapJson::array({Box("in", "Inbox", {}, "inbox"), Box("ar", "Archives")}));
    Server.On(QStringLiteral("Email/get"), [](const TJmapJson &) {
        return Ok("Email/get", {{"list", TJmapJson::array({{{"id", "m1"}, {"mailboxIds", {{"in", true}}}},
                                                           {{"id", "m2"}, {"mailboxIds", {{"in", true}, {"ar", true}}}},
                                                           {{"id", "m3"}, {"mailboxIds", {{"ar", true}}}}})},
                                {"notFound", TJmapJson::array({"m4"})}});
    });
    Server.On(QStringLiteral("Email/set"), [](const TJmapJson &args) {
        const TJmapJson update = args.value("update", TJmapJson::object());
        TJmapJson updated = TJmapJson::object();
        for (auto it = update.begin(); it != update.end(); ++it)
            updated[it.key()] = nullptr;
        return Ok("Email/set", {{"destroyed", args.value("destroy", TJmapJson::array())}, {"updated", updated}});
    });
    A->SelectFolder(QStringLiteral("INBOX"));
    Server.ClearCalls();
    // Traced by the Email/get answer: m1, only in the inbox, is destroyed; m2 only loses its inbox
    // entry through a mailboxIds/in patch; m3, no longer in the inbox, is left alone; m4, reported
    // notFound, is still in the destroy list.
    A->DeleteMessages({QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("m3"), QStringLiteral("m4")}, true);
    TJmapJson destroyed = TJmapJson::array();
    TJmapJson updated = TJmapJson::object();
    for (const TReceivedCall &c : Server.CallsOf(QStringLiteral("Email/set"))) {
        for (const auto &id : c.Args.value("destroy", TJmapJson::array()))
            destroyed.push_back(id);
        const TJmapJson update = c.Args.value("update", TJmapJson::object());
        for (auto it = update.begin(); it != update.end(); ++it)
            updated[it.key()] = it.value();
    }
    EXPECT_EQ(destroyed, TJmapJson::array({"m1", "m4"}));
    EXPECT_EQ(updated, TJmapJson({{"m2", {{"mailboxIds/in", nullptr}}}}));
}

TEST(JmapAdapterConversions, Dates)
{
    // Received dates always show +0000 while sent dates keep the offset; fractions of seconds are
    // dropped; both 08:00:00 rows give 1772352000, so the offset does not change the Unix value;
    // month 13, a missing seconds field and an empty string give "" and 0, while 30 February is
    // still formatted but gives 0.
    struct { const char *In; const char *Received; const char *Sent; qint64 Unix; } cases[] = {
        {"2026-12-07T10:05:09Z", "07-Dec-2026 10:05:09 +0000", "07-Dec-2026 10:05:09 +0000", 1796637909},
        {"2026-03-01T23:59:59+01:00", "01-Mar-2026 23:59:59 +0000", "01-Mar-2026 23:59:59 +0100", 1772409599},
        {"2026-03-01T08:00:00.250-04:30", "01-Mar-2026 08:00:00 +0000", "01-Mar-2026 08:00:00 -0430", 1772352000},
        {"2026-03-01T08:00:00", "01-Mar-2026 08:00:00 +0000", "01-Mar-2026 08:00:00 +0000", 1772352000},
        {"2026-13-01T08:00:00Z", "", "", 0},
        {"2026-02-30T08:00:00Z", "30-Feb-2026 08:00:00 +0000", "30-Feb-2026 08:00:00 +0000", 0},
        {"2026-03-01T08:00", "", "", 0},
        {"", "", "", 0},
    };
    for (const auto &c : cases) {
        const QString in = QString::fromLatin1(c.In);
        EXPECT_EQ(JmapDateToImapDate(in), QString::fromLatin1(c.Received)) << c.In;
        EXPECT_EQ(JmapSentAtToImapDate(in), QString::fromLatin1(c.Sent)) << c.In;
        EXPECT_EQ(TJmapImapAdapter::IsoToUnixSeconds(in), c.Unix) << c.In;
    }
    // The reverse conversion writes UTC with a trailing Z.
    EXPECT_EQ(TJmapImapAdapter::UnixSecondsToIso(1796637909), QStringLiteral("2026-12-07T10:05:09Z"));
}

TEST(JmapAdapterConversions, CategoriesFromKeywords)
{
    const QStringList keywords = {QStringLiteral("$seen"), QStringLiteral("NotJunk"), QStringLiteral("projet_~00e9t~00e9"),
                                  QStringLiteral("forwarded"), QStringLiteral(""), QStringLiteral("urgent")};
    // System keywords such as $seen, NotJunk and forwarded, and the empty keyword, are dropped;
    // "~00e9" is read back as é and "_" as a space, giving "projet été".
    EXPECT_EQ(JmapKeywordCategories(keywords), QStringList({QStringLiteral("projet été"), QStringLiteral("urgent")}));
    // System keywords are matched regardless of letter case, so MDNSent counts as one.
    EXPECT_TRUE(IsJmapSystemKeyword(QStringLiteral("MDNSent")));
    EXPECT_FALSE(IsJmapSystemKeyword(QStringLiteral("travail")));
}
