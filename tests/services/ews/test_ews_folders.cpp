/*
 * Tests the client's folder calls against EwsTestServer: listing child folders, the shapes of
 * parent references, create, rename and delete, and resolving a folder by its path of display
 * names. Folder and FindFolderAnswer build FindFolder answers in Exchange's shape. Tests either
 * queue one-off answers with Script() or install an On() handler that answers by the parent folder
 * asked for. TearDown fails any test whose requests broke the server's format checks.
 */
#include "EwsTestServer.h"
#include "EwsTestUtil.h"

namespace {

class EwsFolders : public ::testing::Test
{
protected:
    void TearDown() override { EXPECT_TRUE(Server.Violations().isEmpty()) << Server.Violations().join("\n"); }

    EwsTestServer Server;
    TEwsClient Client{kTenant, QStringLiteral("client-1"), QStringLiteral("secret")};
};

// %1 appears twice, so the id also gives the ChangeKey "ck-<id>". Name and extra are inserted
// unescaped, and extra is placed after DisplayName.
QString Folder(const QString &id, const QString &name, const QString &extra = QString())
{
    return QStringLiteral("<t:Folder><t:FolderId Id=\"%1\" ChangeKey=\"ck-%1\"/>"
                          "<t:ParentFolderId Id=\"P\" ChangeKey=\"AQ\"/><t:FolderClass>IPF.Note</t:FolderClass>"
                          "<t:DisplayName>%2</t:DisplayName>%3</t:Folder>")
        .arg(id, name, extra);
}

// The paging attributes are fixed. folders is placed inside t:Folders as is.
TEwsAnswer FindFolderAnswer(const QString &folders)
{
    return EwsOk("FindFolder", QStringLiteral("<m:RootFolder IndexedPagingOffset=\"0\" TotalItemsInView=\"9\" "
                                              "IncludesLastItemInRange=\"true\"><t:Folders>") +
                                   folders + QStringLiteral("</t:Folders></m:RootFolder>"));
}

} // namespace

TEST_F(EwsFolders, ListingTakesMailFoldersWithTheirCounts)
{
    // Six entries are served: F1 with counts, a calendar folder, a contacts folder, F2 without
    // name or valid counts, F3 with an empty name, and a folder without an id. Only the three
    // t:Folder entries that have an id are expected back.
    Server.Script("FindFolder",
                  FindFolderAnswer(
                      Folder("F1", "Boîte 2019",
                             "<t:TotalCount>120</t:TotalCount><t:ChildFolderCount>2</t:ChildFolderCount>"
                             "<t:UnreadCount>7</t:UnreadCount>") +
                      "<t:CalendarFolder><t:FolderId Id=\"CAL\" ChangeKey=\"c\"/>"
                      "<t:DisplayName>Calendrier</t:DisplayName></t:CalendarFolder>"
                      "<t:ContactsFolder><t:FolderId Id=\"CON\" ChangeKey=\"c\"/>"
                      "<t:DisplayName>Contacts</t:DisplayName></t:ContactsFolder>" +
                      "<t:Folder><t:FolderId Id=\"F2\"/><t:TotalCount>x12</t:TotalCount>"
                      "<t:UnreadCount></t:UnreadCount></t:Folder>" +
                      Folder("F3", "") + "<t:Folder><t:DisplayName>sans id</t:DisplayName></t:Folder>"));
    const QList<TEwsFolder> folders = Client.GetChildFolders(kBox, "", "");
    ASSERT_EQ(folders.size(), 3);
    EXPECT_EQ(folders[0].Id, "F1");
    EXPECT_EQ(folders[0].ChangeKey, "ck-F1");
    EXPECT_EQ(folders[0].DisplayName, "Boîte 2019");
    EXPECT_EQ(folders[0].TotalCount, 120);
    EXPECT_EQ(folders[0].ChildFolderCount, 2);
    EXPECT_EQ(folders[0].UnreadCount, 7);
    EXPECT_EQ(folders[1].Id, "F2");
    EXPECT_EQ(folders[1].ChangeKey, "");
    EXPECT_EQ(folders[1].DisplayName, "(sans nom)");
    // "x12" and an empty UnreadCount both read as 0, as do the counts that are missing.
    EXPECT_EQ(folders[1].TotalCount, 0);
    EXPECT_EQ(folders[1].UnreadCount, 0);
    // Unlike F2's missing name, a DisplayName element that is present but empty does not get the
    // "(sans nom)" fallback.
    EXPECT_EQ(folders[2].DisplayName, ""); // an empty name stays empty

    const TEwsCall call = Server.Calls().at(0);
    EXPECT_EQ(call.Op().attribute("Traversal"), "Shallow");
    EXPECT_EQ(call.First("t:BaseShape").text(), "Default");
    // An empty parent id lists the children of the archive root, asked with Traversal Shallow and
    // BaseShape Default.
    EXPECT_EQ(call.First("t:DistinguishedFolderId").attribute("Id"), "archivemsgfolderroot");
}

TEST_F(EwsFolders, ParentReferenceForms)
{
    // The handler answers every FindFolder, so both calls below succeed with an empty list.
    Server.On("FindFolder", [](const TEwsCall &) { return FindFolderAnswer(""); });
    Client.GetChildFolders(kBox, "F&1", "");
    Client.GetChildFoldersFromThread(kBox, "F2", "CK2");
    const QList<TEwsCall> calls = Server.Calls();
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].First("t:FolderId").attribute("Id"), "F&1");
    // "F&1" is escaped in the request and reads back unchanged. An empty ChangeKey leaves the
    // attribute out.
    EXPECT_FALSE(calls[0].First("t:FolderId").hasAttribute("ChangeKey"));
    EXPECT_EQ(calls[1].First("t:FolderId").attribute("ChangeKey"), "CK2");
}

TEST_F(EwsFolders, CreateRenameDelete)
{
    Server.Script("CreateFolder",
                  EwsOk("CreateFolder", "<m:Folders><t:Folder><t:FolderId Id=\"NEW\" ChangeKey=\"AQ1\"/>"
                                        "</t:Folder></m:Folders>"));
    // The id and ChangeKey come from the answer, and the display name from the argument.
    const TEwsFolder created = Client.CreateFolder(kBox, "", "", "Projets <2026> & co");
    EXPECT_EQ(created.Id, "NEW");
    EXPECT_EQ(created.ChangeKey, "AQ1");
    EXPECT_EQ(created.DisplayName, "Projets <2026> & co");
    TEwsCall call = Server.CallsOf("CreateFolder").at(0);
    EXPECT_EQ(call.First("t:DisplayName").text(), "Projets <2026> & co");
    // Empty parent id and key again mean the archive root.
    EXPECT_EQ(call.First("ParentFolderId").firstChildElement().attribute("Id"), "archivemsgfolderroot");

    Server.Script("CreateFolder", EwsOk("CreateFolder", "<m:Folders/>"));
    // An answer without a created folder raises this exact message.
    EXPECT_EQ(FailureOf([&] { Client.CreateFolder(kBox, "P", "K", "x"); }).Message,
              "Réponse EWS inattendue (dossier créé introuvable dans la réponse).");

    Server.Script("UpdateFolder", EwsOk("UpdateFolder", "<m:Folders><t:Folder><t:FolderId Id=\"F1\" "
                                                        "ChangeKey=\"NEWKEY\"/></t:Folder></m:Folders>"));
    EXPECT_EQ(Client.RenameFolder(kBox, "F1", "OLD", "Nouveau \"nom\""), "NEWKEY");
    Server.Script("UpdateFolder", EwsOk("UpdateFolder", "<m:Folders><t:Folder/></m:Folders>"));
    // The answer's folder has no FolderId, so RenameFolder returns the ChangeKey it was given
    // ("OLD").
    EXPECT_EQ(Client.RenameFolder(kBox, "F1", "OLD", "x"), "OLD");
    call = Server.CallsOf("UpdateFolder").at(0);
    EXPECT_EQ(call.First("t:FieldURI").attribute("FieldURI"), "folder:DisplayName");
    // The first child of t:Folder in the request carries the new name.
    EXPECT_EQ(call.First("t:Folder").firstChildElement().text(), "Nouveau \"nom\"");
    EXPECT_EQ(call.First("t:FolderId").attribute("ChangeKey"), "OLD");

    Server.Script("DeleteFolder", EwsOk("DeleteFolder", ""));
    Client.DeleteFolder(kBox, "F1", "");
    call = Server.CallsOf("DeleteFolder").at(0);
    EXPECT_EQ(call.Op().attribute("DeleteType"), "MoveToDeletedItems");
    EXPECT_EQ(call.First("t:FolderId").attribute("Id"), "F1");
    // For deletion, an empty ChangeKey still produces the attribute, unlike the listing's parent
    // reference in ParentReferenceForms.
    EXPECT_TRUE(call.First("t:FolderId").hasAttribute("ChangeKey"));
}

TEST_F(EwsFolders, FindByPathWalksFromTheTopOfTheMailbox)
{
    // Answers by the Id of the first reference under ParentFolderIds: msgfolderroot, then CLI,
    // then an empty list for any other parent.
    Server.On("FindFolder", [](const TEwsCall &c) {
        const QString parent = c.First("ParentFolderIds").firstChildElement().attribute("Id");
        if (parent == "msgfolderroot")
            return FindFolderAnswer(Folder("INBOX", "Boîte de réception") + Folder("CLI", "Clients") +
                                    Folder("CLI2", "clients"));
        if (parent == "CLI")
            return FindFolderAnswer(Folder("ACME", "Acme") + Folder("ETE", "Été"));
        return FindFolderAnswer("");
    });

    // "CLIENTS" matches both "Clients" and "clients" without regard to case, and the first one,
    // CLI, is taken. That is why the second lookup carries "ck-CLI".
    TEwsFolder f = Client.ResolveFolderIdByPath(kBox, {"CLIENTS", "acme"});
    EXPECT_EQ(f.Id, "ACME");
    EXPECT_EQ(f.ChangeKey, "ck-ACME");
    // The returned name is the path segment as given ("acme"), not the server's "Acme".
    EXPECT_EQ(f.DisplayName, "acme");
    QList<TEwsCall> calls = Server.Calls();
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[1].First("t:FolderId").attribute("ChangeKey"), "ck-CLI");

    // ASCII letters only: "ÉTÉ" is not "Été".
    Server.ClearCalls();
    const TFailure missing = FailureOf([&] { Client.ResolveFolderIdByPath(kBox, {"Clients", "ÉTÉ", "x"}); });
    EXPECT_EQ(missing.ClassName, "EEwsError");
    EXPECT_EQ(missing.Message, "Dossier \"ÉTÉ\" introuvable côté EWS (chemin complet : Clients / ÉTÉ / x).");
    // Only the root and CLI are listed. The walk stops at the first missing segment, so "x" is
    // never looked up.
    EXPECT_EQ(Server.Calls().size(), 2);

    Server.ClearCalls();
    // An empty path returns an empty folder without sending any request.
    f = Client.ResolveFolderIdByPath(kBox, {});
    EXPECT_TRUE(f.Id.isEmpty());
    EXPECT_TRUE(f.DisplayName.isEmpty());
    EXPECT_TRUE(Server.Calls().isEmpty());
}
