/*
 * Drives the profile selection dialog inside the test process: listing, marking profiles held by
 * another instance, opening, creating, renaming, deleting, choosing the default, and the input
 * checks of export and import. Every message, input and file box goes through FDialogs, which
 * answers from queues filled beforehand (AnswerInput, AnswerResult, AnswerPath, or OK for the
 * rest) and records each box in Asked and its text in Messages. The tests then compare those
 * texts, the dialog's result and what is on disk. FXdg gives each test its own XDG home, so
 * profiles and locks made here disappear with the test.
 */
#include "QtTestApp.h"
#include "ScriptedDialogs.h"
#include "TestEnv.h"
#include "uInstanceLock.h"
#include "uProfileSelect.h"
#include "uProfiles.h"
#include "uSingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

TOLV_QT_TEST_APPLICATION();

namespace {

// Ending added to the rename and delete refusals for a profile open elsewhere; the two CR-LF pairs
// leave a blank line before it.
const QString kHint = "\r\n\r\n(le profil est peut-être actuellement ouvert dans une autre fenêtre)";

class ProfileSelectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // No profile is this window's own unless a test names one, so only the locks decide what
        // is open elsewhere.
        SetCurrentProfileName(QString());
        FDialogs.AnswerAllWith(mrOk); // the notices
    }
    void TearDown() override { SetCurrentProfileName(QString()); }

    void MakeProfiles(const QStringList &ANames)
    {
        // ASSERT inside a void helper only leaves the helper; the test goes on after a failed
        // mkpath.
        for (const QString &name : ANames)
            ASSERT_TRUE(QDir().mkpath(ProfileDir(name)));
    }
    // Holds a profile's lock as another running instance would.
    void RunElsewhere(TInstanceLock &ALock, const QString &AName)
    {
        // The runtime folder must exist before a lock file can be created inside it.
        EnsureInstanceRuntimeDir();
        ASSERT_TRUE(ALock.Acquire(ProfileLockPath(AName)));
    }
    static void Select(TfrmProfileSelect &ADlg, const QString &AName)
    {
        // Exact matching needs exactly one entry, so "R&D" does not also find a similar name.
        const auto items = ADlg.lbProfiles->findItems(AName, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << AName.toStdString();
        ADlg.lbProfiles->setCurrentItem(items.first());
    }
    // Empty when there is no current item or it is not selected; clearSelection leaves a current
    // item that is no longer selected.
    static QString Selected(const TfrmProfileSelect &ADlg)
    {
        const QListWidgetItem *item = ADlg.lbProfiles->currentItem();
        return item && item->isSelected() ? item->text() : QString();
    }
    static void Screenshot(QWidget *AWidget, const QString &AName)
    {
        // Images are saved only when TOLV_SCREENSHOT_DIR is set; otherwise nothing is written.
        if (const QString dir = qEnvironmentVariable("TOLV_SCREENSHOT_DIR"); !dir.isEmpty())
            AWidget->grab().save(dir + QLatin1Char('/') + AName + QStringLiteral(".png"));
    }

    testenv::ScopedXdgHome FXdg;
    TScriptedDialogs FDialogs;
};

TEST_F(ProfileSelectTest, ProfileOpenElsewhereIsMarkedAndItsFolderIsLeftAlone)
{
    MakeProfiles({"Bureau", "Maison", "R&D"});
    SetDefaultProfile("Maison");
    TInstanceLock other;
    RunElsewhere(other, "Bureau");
    TfrmProfileSelect dlg;
    dlg.show();
    Screenshot(&dlg, "profile-dialog");

    EXPECT_EQ(dlg.windowTitle(), "Tolvane - Choix du profil");
    EXPECT_EQ(dlg.ListedProfiles(), (QStringList{"Bureau", "Maison", "R&D"}));
    EXPECT_TRUE(dlg.IsRunningElsewhere("Bureau"));
    EXPECT_FALSE(dlg.IsRunningElsewhere("Maison"));
    // Selection starts on the first entry, Bureau, even though Maison is the default and Bureau is
    // held elsewhere.
    EXPECT_EQ(Selected(dlg), "Bureau");
    EXPECT_EQ(dlg.lblDefaultStatus->text(), "Profil par défaut actuel : \"Maison\".");

    // Unselected, the entry open elsewhere is drawn in grey, the others in the text colour.
    Select(dlg, "R&D");
    Screenshot(&dlg, "profile-dialog-grey");
    // R&D is selected first so neither Bureau nor Maison is drawn with the selection highlight
    // when the pixels are read.
    const QImage list = dlg.lbProfiles->viewport()->grab().toImage();
    // Returns the darkest grey level in an entry's rectangle, 0 black to 255 white; points are
    // scaled from widget to image size, so with a 200-pixel wide viewport and a 400-pixel wide
    // image, x 50 reads pixel 100.
    auto darkest = [&](const QString &AName) {
        const QRect r = dlg.lbProfiles->visualItemRect(dlg.lbProfiles->findItems(AName, Qt::MatchExactly).first());
        int least = 255;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                least = qMin(least, qGray(list.pixel(x * list.width() / dlg.lbProfiles->viewport()->width(),
                                                      y * list.height() / dlg.lbProfiles->viewport()->height())));
        return least;
    };
    // Grey text stays at 100 or lighter, while normal text reaches below 60.
    EXPECT_GE(darkest("Bureau"), 100);
    EXPECT_LT(darkest("Maison"), 60);
    Select(dlg, "Bureau");

    // All three actions are refused for the profile held elsewhere: three messages, the dialog
    // stays open, the folder and the list are unchanged.
    dlg.btnOpen->click();
    dlg.btnRename->click();
    dlg.btnDelete->click();
    EXPECT_EQ(FDialogs.Messages(), (QStringList{
        "Le profil \"Bureau\" est déjà ouvert dans une autre fenêtre - ferme-la avant de le rouvrir ici, ou "
        "choisis un autre profil.",
        "Échec du renommage : le profil \"Bureau\" est ouvert dans une autre fenêtre." + kHint,
        "Échec de la suppression : le profil \"Bureau\" est ouvert dans une autre fenêtre." + kHint}));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(QFileInfo(ProfileDir("Bureau")).isDir());
    EXPECT_EQ(dlg.ListedProfiles(), (QStringList{"Bureau", "Maison", "R&D"}));

    // A profile that starts elsewhere after the dialog opened is checked at the click.
    TInstanceLock later;
    // The lock is taken after the dialog was built, so only a check made at the click can find it.
    RunElsewhere(later, "Maison");
    Select(dlg, "Maison");
    dlg.btnOpen->click();
    EXPECT_TRUE(FDialogs.Messages().last().startsWith("Le profil \"Maison\" est déjà ouvert"));
    // A refused open leaves the result at 0; after the release the same click accepts with Maison
    // chosen.
    EXPECT_EQ(dlg.result(), 0);
    later.Release();
    dlg.btnOpen->click();
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
    EXPECT_EQ(dlg.ChosenProfile(), "Maison");
}

TEST_F(ProfileSelectTest, TheWindowsOwnProfileCannotBeRenamedOrDeletedButOpens)
{
    MakeProfiles({"Maison", "Travail"});
    // Travail becomes this window's own profile; it does not count as open elsewhere, but renaming
    // and deleting it are refused.
    SetCurrentProfileName("Travail");
    TfrmProfileSelect dlg;
    EXPECT_FALSE(dlg.IsRunningElsewhere("Travail"));
    Select(dlg, "Travail");
    dlg.btnRename->click();
    dlg.btnDelete->click();
    EXPECT_EQ(FDialogs.Messages(), (QStringList{
        "Ce profil est actuellement ouvert dans cette fenêtre : ferme l'application avant de le renommer.",
        "Ce profil est actuellement ouvert dans cette fenêtre : ferme l'application avant de le supprimer."}));
    // Opening the window's own profile is still accepted.
    dlg.btnOpen->click();
    EXPECT_EQ(dlg.ChosenProfile(), "Travail");
}

TEST_F(ProfileSelectTest, CreatingTakesTheFolderFormAndRefusesTakenNames)
{
    MakeProfiles({"Maison"});
    const struct {
        const char *Typed;
        // A null message marks the case the dialog accepts.
        const char *Message; // nullptr: accepted
        const char *Chosen;
    } cases[] = {
        {"   ", "Indique un nom de profil.", ""},
        {" maison ", "Un profil porte déjà ce nom.", ""},
        {"Bu:re?au", nullptr, "Bureau"},
    };
    for (const auto &c : cases) {
        TfrmProfileSelect dlg;
        // The box count is taken before typing so each refused case must add exactly one box.
        const qsizetype before = FDialogs.Asked().size();
        QTest::keyClicks(dlg.edtNewProfile, QString::fromUtf8(c.Typed));
        dlg.btnCreate->click();
        if (c.Message) {
            ASSERT_EQ(FDialogs.Asked().size(), before + 1) << c.Typed;
            EXPECT_EQ(FDialogs.Messages().last(), QString::fromUtf8(c.Message));
            EXPECT_NE(dlg.result(), int(QDialog::Accepted));
        } else {
            EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
            EXPECT_EQ(dlg.ChosenProfile(), QString::fromUtf8(c.Chosen));
            EXPECT_FALSE(QFileInfo::exists(ProfileDir(c.Chosen))); // made when first opened
        }
    }
}

TEST_F(ProfileSelectTest, DefaultButtonFollowsTheSelectionAndShowsAnAmpersand)
{
    MakeProfiles({"Maison", "R&D"});
    TfrmProfileSelect dlg;
    Select(dlg, "R&D");
    // Without a default the status label is empty.
    EXPECT_EQ(dlg.lblDefaultStatus->text(), "");
    // In button text '&' marks a shortcut, so the name appears with it doubled; "R&&D" is shown as
    // R&D.
    EXPECT_EQ(dlg.btnSetDefault->text(), "Définir \"R&&D\" comme profil par défaut");
    dlg.btnSetDefault->click();
    EXPECT_EQ(GetDefaultProfile(), "R&D");
    EXPECT_EQ(dlg.lblDefaultStatus->text(), "Profil par défaut actuel : \"R&D\".");
    // On the default profile the button offers to remove it instead.
    EXPECT_EQ(dlg.btnSetDefault->text(), "Retirer \"R&&D\" comme profil par défaut");
    Select(dlg, "Maison");
    EXPECT_EQ(dlg.btnSetDefault->text(), "Définir \"Maison\" comme profil par défaut");
    Select(dlg, "R&D");
    // Clicking again on the default clears it and empties the label.
    dlg.btnSetDefault->click();
    EXPECT_EQ(GetDefaultProfile(), "");
    EXPECT_EQ(dlg.lblDefaultStatus->text(), "");

    // With nothing selected every action that needs a profile is disabled and the button returns
    // to its plain text.
    dlg.lbProfiles->clearSelection();
    EXPECT_FALSE(dlg.btnSetDefault->isEnabled());
    EXPECT_EQ(dlg.btnSetDefault->text(), "Définir comme profil par défaut");
    EXPECT_FALSE(dlg.btnOpen->isEnabled());
    EXPECT_FALSE(dlg.btnRename->isEnabled());
    EXPECT_FALSE(dlg.btnDelete->isEnabled());
}

TEST_F(ProfileSelectTest, RenamingTheDefaultKeepsItDefaultAndRefusesTakenNames)
{
    MakeProfiles({"Maison", "Travail"});
    SetDefaultProfile("Travail");
    TfrmProfileSelect dlg;
    Select(dlg, "Travail");
    // Each queued answer feeds one input box; "MAISON" clashes with Maison regardless of case.
    FDialogs.AnswerInput({"MAISON"});
    dlg.btnRename->click();
    EXPECT_EQ(FDialogs.Messages().last(), "Un profil porte déjà ce nom.");
    FDialogs.AnswerInput({"Travail"}); // unchanged: nothing happens
    dlg.btnRename->click();
    // The '|' is dropped, so the new name becomes Bureau.
    FDialogs.AnswerInput({"Bu|reau"});
    dlg.btnRename->click();
    // The first box asked for the new name and showed the profile's current name.
    EXPECT_EQ(FDialogs.Asked()[0].Extra, QStringList{"Nouveau nom du profil \"Travail\" :"});
    EXPECT_EQ(dlg.ListedProfiles(), (QStringList{"Maison", "Bureau"}));
    // The default follows the renamed profile and the folder is moved, not copied.
    EXPECT_EQ(GetDefaultProfile(), "Bureau");
    EXPECT_EQ(dlg.lblDefaultStatus->text(), "Profil par défaut actuel : \"Bureau\".");
    EXPECT_TRUE(QFileInfo(ProfileDir("Bureau")).isDir());
    EXPECT_FALSE(QFileInfo::exists(ProfileDir("Travail")));
    EXPECT_EQ(FDialogs.Messages().size(), 4); // three input boxes and one notice
}

TEST_F(ProfileSelectTest, DeletingAsksThenSelectsTheEntryAtTheSamePlace)
{
    MakeProfiles({"A", "B", "C"});
    SetDefaultProfile("C");
    TfrmProfileSelect dlg;
    Select(dlg, "C");
    // Answering No to the warning leaves the folder in place.
    FDialogs.AnswerResult(mrNo);
    dlg.btnDelete->click();
    EXPECT_TRUE(QFileInfo(ProfileDir("C")).isDir());
    EXPECT_EQ(FDialogs.Asked().back().DlgType, mtWarning);
    EXPECT_EQ(FDialogs.Messages().last(),
              "Supprimer définitivement le profil \"C\" et toutes ses données (comptes, messages en cache, "
              "brouillons, réglages) ?\r\n\r\nCette action est irréversible.");
    // Deleting the default also clears it; C was last, so the selection moves to the new last
    // entry, B.
    FDialogs.AnswerResult(mrYes);
    dlg.btnDelete->click();
    EXPECT_FALSE(QFileInfo::exists(ProfileDir("C")));
    EXPECT_EQ(GetDefaultProfile(), "");
    EXPECT_EQ(Selected(dlg), "B"); // the last entry went: the new last one
    // A was first; after it goes, the entry now at that position, B, is selected.
    Select(dlg, "A");
    FDialogs.AnswerResult(mrYes);
    dlg.btnDelete->click();
    EXPECT_EQ(Selected(dlg), "B");
    // With the last profile gone the list is empty and Open is disabled.
    FDialogs.AnswerResult(mrYes);
    dlg.btnDelete->click();
    EXPECT_EQ(dlg.lbProfiles->count(), 0);
    EXPECT_FALSE(dlg.btnOpen->isEnabled());
    EXPECT_TRUE(ListProfiles().isEmpty());
}

TEST_F(ProfileSelectTest, ExportAndImportCheckTheirInputsBeforeTheTransfer)
{
    MakeProfiles({"Maison"});
    TfrmProfileSelect dlg;
    FDialogs.AnswerInput({""});          // empty password... typed and confirmed as empty
    dlg.btnExport->click();
    // Two different passwords are refused before any file box is shown.
    FDialogs.AnswerInput({"secret"});
    FDialogs.AnswerInput({"secreT"});
    dlg.btnExport->click();
    // Matching passwords lead to the save box; the export then fails because the profile holds
    // only an empty folder.
    FDialogs.AnswerInput({"secret"});
    FDialogs.AnswerInput({"secret"});
    FDialogs.AnswerPath(FXdg.Path() + "/maison");
    dlg.btnExport->click();
    QStringList notices;
    // Only message boxes are collected, leaving out the password and file boxes.
    for (const auto &a : FDialogs.Asked())
        if (a.Kind == "message")
            notices << a.Text;
    EXPECT_EQ(notices, (QStringList{"Un mot de passe est obligatoire (il protège le fichier exporté).",
                                    "Les 2 mots de passe ne correspondent pas.",
                                    "Échec de l'export : Le profil \"Maison\" ne contient aucune donnée à exporter."}));
    EXPECT_EQ(FDialogs.Asked().back().Kind, "message");
    // The box before the last message is the save box, offering the profile's name with the
    // .tvprofile extension.
    const auto save = FDialogs.Asked()[FDialogs.Asked().size() - 2];
    EXPECT_EQ(save.Kind, "save");
    EXPECT_EQ(save.Text, "Exporter le profil \"Maison\"");
    EXPECT_TRUE(save.Extra.first().endsWith("/Maison.tvprofile"));

    // With no selection the export is refused before any password is asked for.
    dlg.lbProfiles->clearSelection();
    dlg.btnExport->click();
    EXPECT_EQ(FDialogs.Messages().last(), "Sélectionne d'abord un profil à exporter.");

    const QString file = FXdg.Path() + "/copie.tvprofile";
    // An empty file, so the import can get as far as decrypting and then fail there.
    QFile(file).open(QIODevice::WriteOnly);
    const struct {
        const char *Name;
        const char *Message;
    } imports[] = {
        {"  ", "Indique un nom de profil."},
        {"MAISON", "Un profil porte déjà ce nom."},
        {"Copie", "Échec de l'import : Mot de passe incorrect ou fichier corrompu."},
    };
    // Each import uses one queued path, password and name; the first two cases are refused on the
    // name, the third when the empty file cannot be decrypted.
    for (const auto &c : imports) {
        FDialogs.AnswerPath(file);
        FDialogs.AnswerInput({"secret"});
        FDialogs.AnswerInput({QString::fromUtf8(c.Name)});
        dlg.btnImport->click();
        EXPECT_EQ(FDialogs.Messages().last(), QString::fromUtf8(c.Message));
    }
    // None of the refused imports added a profile.
    EXPECT_EQ(dlg.ListedProfiles(), QStringList{"Maison"});
}

} // namespace
