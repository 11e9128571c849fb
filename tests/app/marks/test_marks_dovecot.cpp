// Read state, categories and follow-up flags of an IMAP account against a
// real Dovecot: each message in its own folder, two folders whose names
// differ only in case, and the refusals while the main session is lent out.

#include "../delete/ImapCommandsFixture.h"
#include "QtTestApp.h"
#include "uMessageMarks.h"

TOLV_QT_TEST_APPLICATION();

namespace {

class MarksDovecotTest : public ImapCommandsTest
{
protected:
    // The header of UID 1 of a folder as the server has it now.
    TImapMessageHeader ServerHeader(const QString &AFolder) const
    {
        // A separate session reads the header, so the result reflects the server and not the
        // window's client. If UID 1 is missing, value(0) returns a default-constructed header.
        auto s = Session();
        s->Connect();
        s->SelectFolder(AFolder);
        const QList<TImapMessageHeader> h = s->FetchMessagesByUidSet(QStringLiteral("1"), false);
        s->Logout();
        return h.value(0);
    }
    // Leaves the main session in the folder whose name differs only in case.
    void SelectOther(const QString &AFolder)
    {
        // The window's own IMAP client is left with the other-case folder selected. Each command
        // then has to select the row's folder itself before changing anything.
        Entry->ImapClient->Connect();
        Entry->ImapClient->SelectFolder(AFolder);
    }
};

TEST_F(MarksDovecotTest, FoldersDifferingOnlyInCaseKeepTheirOwnMarks)
{
    FImap->Seed(kUser, QStringLiteral("Projets"), Message("Majuscule"));
    FImap->Seed(kUser, QStringLiteral("projets"), Message("Minuscule"));
    OpenWindow(QStringLiteral("projets"));
    ShowRows(QStringLiteral("projets"), {1}, {"Minuscule"}, true);
    SelectSubjects({"Minuscule"});

    // The wrong folder is selected again before every command, so each one starts from the wrong
    // folder rather than relying on a selection left by the previous command.
    SelectOther(QStringLiteral("Projets"));
    Window->MarkSelected(true);
    SelectOther(QStringLiteral("Projets"));
    Window->SetFlagOnSelection(QStringLiteral("flagged"));
    SelectOther(QStringLiteral("Projets"));
    Window->SetCategoryOnSelection(QStringLiteral("Rouge vif"), true);
    EXPECT_EQ(LogCount("1 message(s) marqué(s) lu(s). 0 erreur(s)."), 1);
    EXPECT_EQ(LogCount("Suivi mis à jour sur 1 message(s). 0 erreur(s)."), 1);
    EXPECT_EQ(LogCount("Catégorie mise à jour sur 1 message(s). 0 erreur(s)."), 1);

    // The lower-case folder carries all three marks while the upper-case one keeps its seeded
    // state. This shows every command reselected "projets" and not "Projets".
    const TImapMessageHeader lower = ServerHeader(QStringLiteral("projets"));
    EXPECT_TRUE(lower.Seen);
    EXPECT_TRUE(lower.Flagged);
    EXPECT_EQ(lower.Categories, "Rouge vif");
    const TImapMessageHeader upper = ServerHeader(QStringLiteral("Projets"));
    EXPECT_EQ(upper.Subject, "Majuscule");
    EXPECT_FALSE(upper.Seen);
    EXPECT_FALSE(upper.Flagged);
    EXPECT_EQ(upper.Categories, "");
    EXPECT_FALSE(State().FCurrentPageRows[0].Unread);
    EXPECT_EQ(State().FCurrentPageRows[0].FlagStatus, "flagged");
    EXPECT_EQ(State().FCurrentPageRows[0].Categories, "Rouge vif");
}

TEST_F(MarksDovecotTest, NoFollowUpClearsTheFlagAndRemovingACategoryClearsItsKeyword)
{
    FImap->Seed(kUser, QStringLiteral("INBOX"), Message("Suivi"), {QStringLiteral("\\Flagged")});
    OpenWindow(QStringLiteral("INBOX"));
    ShowRows(QStringLiteral("INBOX"), {1}, {"Suivi"});
    // The page row is set to flagged to match the \Flagged the message was seeded with.
    State().FCurrentPageRows[0].FlagStatus = QStringLiteral("flagged");
    // With no selection this call must change nothing on the server. The category check after the
    // selection therefore sees only the second call.
    Window->SetCategoryOnSelection(QStringLiteral("Bleu"), true); // nothing selected yet
    SelectSubjects({"Suivi"});
    Window->SetCategoryOnSelection(QStringLiteral("Bleu"), true);
    EXPECT_EQ(ServerHeader("INBOX").Categories, "Bleu");
    Window->miFlagNone->trigger();
    // Removing "bleu" clears the keyword stored as "Bleu", so category names are expected to match
    // regardless of case.
    Window->SetCategoryOnSelection(QStringLiteral("bleu"), false);
    const TImapMessageHeader h = ServerHeader(QStringLiteral("INBOX"));
    EXPECT_FALSE(h.Flagged);
    EXPECT_EQ(h.Categories, "");
    EXPECT_EQ(State().FCurrentPageRows[0].FlagStatus, "notFlagged");
    EXPECT_EQ(State().FCurrentPageRows[0].Categories, "");
}

TEST_F(MarksDovecotTest, AlreadyReadMessagesStillCountAndAMissingOneFails)
{
    const QList<quint32> uids =
        FImap->SeedMany(kUser, QStringLiteral("INBOX"), {Message("Lu 1"), Message("Lu 2")}, {QStringLiteral("\\Seen")});
    OpenWindow(QStringLiteral("INBOX"));
    ShowRows(QStringLiteral("INBOX"), uids, {"Lu 1", "Lu 2"});
    // UID 7 in a folder that was never seeded must fail. The two messages that were already read
    // still count as marked, which gives 2 successes and 1 error.
    ShowRows(QStringLiteral("Absent"), {7}, {"Ailleurs"});
    SelectSubjects({"Lu 1", "Lu 2", "Ailleurs"});
    Window->MarkSelected(true);
    EXPECT_EQ(LogCount("2 message(s) marqué(s) lu(s). 1 erreur(s)."), 1);
    EXPECT_EQ(LogCount("Erreur marquage message 7 : "), 1);
}

TEST_F(MarksDovecotTest, CommandsRefuseWhileTheMainSessionIsLentOut)
{
    FImap->Seed(kUser, QStringLiteral("INBOX"), Message("Occupé"));
    OpenWindow(QStringLiteral("INBOX"));
    ShowRows(QStringLiteral("INBOX"), {1}, {"Occupé"}, true);
    SelectSubjects({"Occupé"});
    // With the session marked busy, each of the four commands logs the busy line and stops. The
    // client therefore never logs in, and neither the server nor the page row changes.
    Entry->ImapOpBusy = true;
    Window->MarkSelected(true);
    Window->SetCategoryOnSelection(QStringLiteral("Rouge"), true);
    Window->SetFlagOnSelection(QStringLiteral("flagged"));
    Window->tbDeleteClick();
    EXPECT_EQ(LogCount("Compte IMAP occupé par une autre opération en cours - réessayez dans un instant."), 4);
    EXPECT_FALSE(Entry->ImapClient->LoggedIn()) << "the lent session is not used";
    EXPECT_FALSE(ServerHeader(QStringLiteral("INBOX")).Seen);
    EXPECT_TRUE(State().FCurrentPageRows[0].Unread);
}

} // namespace
