// The folder commands as data: server names of created, renamed and moved
// folders, subtrees and the order they are deleted in, the levels a tree
// copy walks, and the folder path of a message.
#include "uFolderCommandsLogic.h"
#include "uImapClient.h"

#include <gtest/gtest.h>

namespace {

// Builds a listed folder whose delimiter defaults to "/". ANoSelect marks a level that holds no
// mail.
TImapFolder F(const QString &AName, const QString &ADelimiter = QStringLiteral("/"), bool ANoSelect = false)
{
    TImapFolder f;
    f.Name = AName;
    f.Delimiter = ADelimiter;
    f.NoSelect = ANoSelect;
    return f;
}

} // namespace

// Each row pairs a computed server name with the expected one. A new leaf typed by the user is
// encoded to IMAP modified UTF-7, while a name already on the server, as in a drag move, is reused
// as it is.
TEST(FolderNames, NewNamesOfCreateRenameAndMoves)
{
    struct TCase
    {
        const char *What;
        QString Got;
        QString Want;
    };
    const QString dot = QStringLiteral("."), slash = QStringLiteral("/");
    const TCase cases[] = {
        {"create at the top (empty parent)", ImapChildName(QString(), dot, QStringLiteral("Projets")),
         QStringLiteral("Projets")},
        {"create below, dot", ImapChildName(QStringLiteral("INBOX"), dot, QStringLiteral("Projets")),
         QStringLiteral("INBOX.Projets")},
        {"create below, slash, encoded", ImapChildName(QStringLiteral("Clients"), slash, QStringLiteral("Été")),
         QStringLiteral("Clients/&AMk-t&AOk-")},
        {"rename a top folder", ImapRenamedName(QStringLiteral("Projets"), slash, QStringLiteral("Travaux")),
         QStringLiteral("Travaux")},
        {"rename keeps the parent part", ImapRenamedName(QStringLiteral("INBOX.A.B"), dot, QStringLiteral("C")),
         QStringLiteral("INBOX.A.C")},
        {"rename: a leading delimiter is no parent", ImapRenamedName(QStringLiteral(".x"), dot, QStringLiteral("y")),
         QStringLiteral("y")},
        {"same-account move below a folder", ImapChildName(QStringLiteral("Archives/2024"), slash, QStringLiteral("Été")),
         QStringLiteral("Archives/2024/&AMk-t&AOk-")},
        {"same-account move to the top", ImapChildName(QString(), slash, QStringLiteral("Projets")),
         QStringLiteral("Projets")},
        {"drag move keeps the encoded leaf", ImapDroppedName(QStringLiteral("A/&AMk-t&AOk-"), QStringLiteral("B"), slash),
         QStringLiteral("B/&AMk-t&AOk-")},
        {"drag move of a top folder", ImapDroppedName(QStringLiteral("Top"), QStringLiteral("INBOX"), dot),
         QStringLiteral("INBOX.Top")},
        {"no delimiter on the node", EffectiveDelimiter(QString()), dot},
    };
    // The What text names the failing row.
    for (const TCase &c : cases)
        EXPECT_EQ(c.Got, c.Want) << c.What;
}

// Only the node's own delimiter counts. "v1.2" is refused under "." but accepted under "/", and an
// empty delimiter refuses nothing.
TEST(FolderNames, TypedNamesHoldingTheDelimiterAreRefused)
{
    EXPECT_TRUE(NameHoldsDelimiter(QStringLiteral("a/b"), QStringLiteral("/")));
    EXPECT_TRUE(NameHoldsDelimiter(QStringLiteral("v1.2"), QStringLiteral(".")));
    EXPECT_FALSE(NameHoldsDelimiter(QStringLiteral("v1.2"), QStringLiteral("/")));
    EXPECT_FALSE(NameHoldsDelimiter(QStringLiteral("a/b"), QString()));
    EXPECT_EQ(DelimiterRefusalText(QStringLiteral("/")),
              QStringLiteral("Le nom du dossier ne peut pas contenir le caractère « / »."));
}

// Only a whole level counts as "below". "A/B" is below "A", but "AB" shares the prefix without
// being below it, and a parent is never below its child.
TEST(FolderNames, DropOnItselfOrBelowIsRecognised)
{
    const QString d = QStringLiteral("/");
    EXPECT_TRUE(ImapIsSameOrBelow(QStringLiteral("A"), QStringLiteral("A"), d));
    EXPECT_TRUE(ImapIsSameOrBelow(QStringLiteral("A"), QStringLiteral("a/B"), d)) << "ASCII case folded";
    EXPECT_FALSE(ImapIsSameOrBelow(QStringLiteral("A"), QStringLiteral("AB"), d)) << "a sibling sharing a prefix";
    EXPECT_FALSE(ImapIsSameOrBelow(QStringLiteral("A/B"), QStringLiteral("A"), d)) << "the parent";
}

TEST(FolderSubtree, ListedFoldersBelowCaseSensitivelyAndDeletedBottomUp)
{
    const QList<TImapFolder> folders = {F("INBOX"), F("A"), F("A/B"), F("AB"), F("a/x"), F("A/B/C"), F("A/D")};
    // Unlike the drop check, the subtree match is case-sensitive: "a/x" is left out, and so is the
    // prefix sibling "AB".
    const QList<TImapFolder> subtree = ImapFolderSubtree(QStringLiteral("A"), folders);
    EXPECT_EQ(FolderNames(subtree), (QStringList{"A", "A/B", "A/B/C", "A/D"}))
        << "neither the sibling AB nor the other-case a/x";
    // Children come before their parents, so each folder is deleted only after everything under
    // it: A/B/C, then A/B, then A/D, and A last.
    EXPECT_EQ(BottomUpOrder(FolderNames(subtree)), (QStringList{"A/B/C", "A/B", "A/D", "A"}));
    // A folder that is not listed itself still heads its subtree.
    EXPECT_EQ(FolderNames(ImapFolderSubtree(QStringLiteral("Z"), {F("Z/1")})), (QStringList{"Z", "Z/1"}));
}

// A NoSelect level with a folder below it, and a level that is not listed
// at all: the copy must walk both, or the grandchildren's mail would be left
// behind and then deleted with the source.
TEST(FolderSubtree, CopyWalksLevelsWithoutMail)
{
    const QList<TImapFolder> folders = {F("T"), F("T/N", "/", true), F("T/N/G"), F("T/U/V"), F("T/Mail"),
                                        F("T/Mail/Sub")};
    // Only direct children of T are returned, in listing order. T/U is derived from T/U/V and
    // marked not selectable, while T/Mail/Sub stays for the next level down.
    const QList<TImapChildLevel> top = ImapChildLevels(QStringLiteral("T"), folders);
    ASSERT_EQ(top.size(), 3);
    EXPECT_EQ(top[0].Name, QStringLiteral("T/N"));
    EXPECT_FALSE(top[0].Selectable);
    EXPECT_EQ(top[1].Name, QStringLiteral("T/U"));
    EXPECT_FALSE(top[1].Selectable) << "not listed";
    EXPECT_EQ(top[2].Name, QStringLiteral("T/Mail"));
    EXPECT_TRUE(top[2].Selectable);
    const QList<TImapChildLevel> below = ImapChildLevels(QStringLiteral("T/N"), folders);
    ASSERT_EQ(below.size(), 1);
    EXPECT_EQ(below[0].Name, QStringLiteral("T/N/G"));
    EXPECT_TRUE(below[0].Selectable);

    const QList<TImapFolder> subtree = ImapFolderSubtree(QStringLiteral("T"), folders);
    // The second argument lists the names actually copied. T/N and T/U hold no mail, so leaving
    // them out reports nothing.
    EXPECT_EQ(ImapFoldersNotCopied(subtree, {"T", "T/N/G", "T/U/V", "T/Mail", "T/Mail/Sub"}), QStringList())
        << "NoSelect levels need no copy";
    // When only the top-level mail folders were copied, the grandchildren T/N/G and T/U/V are
    // reported as missing.
    EXPECT_EQ(ImapFoldersNotCopied(subtree, {"T", "T/Mail", "T/Mail/Sub"}), (QStringList{"T/N/G", "T/U/V"}));
}

TEST(FolderPath, RootNamesLevelsAndText)
{
    // Mailbox root names are dropped in either language and regardless of case. Ordinary folder
    // names stay, in their order.
    EXPECT_EQ(DropMailboxRootNames({"Top of Information Store", "Boîte de réception", "haut de la banque d'informations",
                                    "Clients"}),
              (QStringList{"Boîte de réception", "Clients"}));
    // A "." inside a name is not a level separator. The encoded leaf is decoded, but the name
    // stays one level.
    EXPECT_EQ(ImapPathLevels(QStringLiteral("INBOX.&AMk-t&AOk-")), QStringList{"INBOX.Été"})
        << "only / separates levels";
    EXPECT_EQ(ImapPathLevels(QStringLiteral("Clients/&AMk-t&AOk-")), (QStringList{"Clients", "Été"}));
    // An empty level is skipped, so no double "/" appears.
    EXPECT_EQ(FolderPathText(QStringLiteral("a@b.c"), {"Clients", "", "Été"}), QStringLiteral("a@b.c/Clients/Été"));
}

TEST(FolderPath, PagesTriedForTenThousandMessages)
{
    // The limit is the number of pages tried when looking for a message among ten thousand. 25
    // rows per page gives 400 and 100 rows gives 100, while 999 and 1000 rows both give 20.
    const std::pair<int, int> cases[] = {{25, 400}, {50, 200}, {1000, 20}, {999, 20}, {100, 100}};
    for (const auto &[size, pages] : cases)
        EXPECT_EQ(FindMessagePageLimit(size), pages) << size;
}
