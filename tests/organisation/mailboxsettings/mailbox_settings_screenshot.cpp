// The server-side settings dialogs of a Microsoft 365 mailbox on a loopback
// Graph with sample rules, automatic replies and deleted messages, saved as
// pictures for a person to look at: the rules list and a rule's raw JSON,
// the rule editor, the automatic-replies dialog with its editor, and the
// recovery of deleted messages.
//   xvfb-run -a mailbox_settings_screenshot OUT-FOLDER

#include "EditorScheme.h"
#include "MailboxGraph.h"
#include "TestEnv.h"
#include "TestPki.h"
#include "uAutoReplyEdit.h"
#include "uEditorHost.h"
#include "uMailboxTypes.h"
#include "uProfiles.h"
#include "uRecoverDeleted.h"
#include "uRuleEdit.h"
#include "uRulesManager.h"

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <cstdio>

using namespace mailboxtest;

namespace {

// Waits 600 ms for painting, then grabs the window's screen area. It falls back to grabbing the
// widget when the screen grab is null, prints the outcome to stderr and returns whether the file
// was written.
bool Save(QWidget &AWindow, const QString &AFolder, const char *AName)
{
    QTest::qWait(600);
    // What the screen shows (the browser draws outside the widget tree).
    const QPixmap shot = AWindow.screen()->grabWindow(0, AWindow.x(), AWindow.y(), AWindow.frameGeometry().width(),
                                                      AWindow.frameGeometry().height());
    const QString path = AFolder + QLatin1Char('/') + QLatin1String(AName);
    // QPixmap::save picks the image format from the file suffix, so every name ends in ".png".
    const bool saved = (shot.isNull() ? AWindow.grab() : shot).save(path);
    std::fprintf(stderr, "%s %s\n", saved ? "saved" : "NOT SAVED", qPrintable(path));
    return saved;
}

// Five rules with sequences 1 to 5: r2 is disabled, uses the category "Lecture" and has
// markAsRead; r5 is read-only with no conditions. There are three categories, a scheduled
// automatic reply, and four deleted messages, where m2 has no sender name and m3 has no subject.
void Fill(TMailboxGraph &AGraph)
{
    AGraph.Rules = ParseJson(R"([
        {"id":"r1","displayName":"Fiches de paie","sequence":1,"isEnabled":true,
         "conditions":{"senderContains":["paie@contoso.test"]},"actions":{"moveToFolder":"F-rh","markAsRead":true,"stopProcessingRules":true}},
        {"id":"r2","displayName":"Lettres d'information","sequence":2,"isEnabled":false,
         "conditions":{"subjectContains":["newsletter"]},"actions":{"assignCategories":["Lecture"],"markAsRead":true}},
        {"id":"r3","displayName":"Urgent vers mobile","sequence":3,"isEnabled":true,
         "conditions":{"importance":"high"},"actions":{"redirectTo":[{"emailAddress":{"address":"anne.mobile@exemple.fr"}}]}},
        {"id":"r4","displayName":"Fournisseurs","sequence":4,"isEnabled":true,
         "conditions":{"fromAddresses":[{"emailAddress":{"address":"ventes@fournisseur.test"}},{"emailAddress":{"address":"compta@fournisseur.test"}},{"emailAddress":{"address":"sav@fournisseur.test"}}]},
         "actions":{"copyToFolder":"F-four"}},
        {"id":"r5","displayName":"Règle de l'organisation","sequence":5,"isReadOnly":true,"actions":{"delete":true}}])");
    AGraph.Categories = ParseJson(R"([{"displayName":"Lecture"},{"displayName":"Projet Atlas"},{"displayName":"Personnel"}])");
    AGraph.Settings = ParseJson(R"({"status":"scheduled","externalAudience":"contactsOnly",
        "scheduledStartDateTime":{"dateTime":"2025-07-28T07:00:00.0000000","timeZone":"UTC"},
        "scheduledEndDateTime":{"dateTime":"2025-08-15T16:00:00.0000000","timeZone":"UTC"},
        "internalReplyMessage":"<p>Bonjour,</p><p>Je suis en congé du 28 juillet au 15 août, sans accès à ma messagerie.</p><p>Pour toute demande urgente, merci de contacter <b>Bob Martin</b> (bob.martin@contoso.test).</p><p>Cordialement,<br>Anne Leroy</p>",
        "externalReplyMessage":"<p>Je suis absente.</p>"})");
    AGraph.Deleted = ParseJson(R"([
        {"id":"m1","subject":"Devis révisé pour le projet Atlas","from":{"emailAddress":{"name":"Bob Martin","address":"bob.martin@contoso.test"}},"receivedDateTime":"2025-07-07T07:30:00Z"},
        {"id":"m2","subject":"Relance facture 2025-118","from":{"emailAddress":{"name":"","address":"compta@fournisseur.test"}},"receivedDateTime":"2025-07-04T14:12:00Z"},
        {"id":"m3","subject":"","from":{"emailAddress":{"name":"Léa Dubois","address":"lea.dubois@example.org"}},"receivedDateTime":"2025-07-02T09:00:00Z"},
        {"id":"m4","subject":"Compte rendu de la réunion de lundi","from":{"emailAddress":{"name":"Claire Petit","address":"claire.petit@contoso.test"}},"receivedDateTime":"2025-06-30T16:45:00Z"}])");
}

} // namespace

int main(int argc, char *argv[])
{
    // Without an output folder the program exits with status 2 before building anything.
    if (argc < 2) {
        std::fprintf(stderr, "usage: mailbox_settings_screenshot OUT-FOLDER\n");
        return 2;
    }
    editortest::RegisterEditorScheme();
    QApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // The scoped objects are destroyed in reverse order, so the graph (which holds a reference to
    // web) goes before web, and entry (which points at graph.Client) goes before graph.
    testenv::ScopedDataHome home;
    SetCurrentProfileName(QStringLiteral("Capture"));
    TestPki::ScopedTrust trust;
    HttpsFixture web;
    TMailboxGraph graph(web);
    Fill(graph);
    const std::unique_ptr<TMailboxEntry> entry = graph.MakeEntry();
    // Each step writes "Save(...) && ok" with Save first, so every picture is still attempted
    // after an earlier one failed.
    bool ok = true;

    {
        TfrmRulesManager rules(entry.get());
        // LoadRules is given "r3"; the JSON picture below shows the rule that is then selected.
        rules.LoadRules(QStringLiteral("r3"));
        rules.show();
        ok = Save(rules, folder, "rules-list.png") && ok;
        // The raw JSON of the selected rule, a modal window of its own.
        QTimer::singleShot(500, [&] {
            if (auto *window = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                ok = Save(*window, folder, "rule-json.png") && ok;
                window->reject();
            }
        });
        rules.btnViewJsonClick();
    }
    {
        // Categories are loaded before the rule, and the rule is graph.Rules[1], which is r2 in
        // Fill's order.
        TfrmRuleEdit edit(entry.get(), QStringLiteral("r2"), 2);
        edit.setWindowTitle(QStringLiteral("Modifier la règle"));
        edit.LoadCategories();
        edit.LoadRuleIntoForm(graph.Rules[1]);
        edit.show();
        ok = Save(edit, folder, "rule-edit.png") && ok;
    }
    {
        TfrmAutoReplyEdit replies(entry.get());
        replies.setWindowTitle(QStringLiteral("Message d'absence - ") + entry->DisplayLabel);
        replies.show();
        // The window is shown before loading. If the editor is not ready within 90 s, only a
        // message is printed and the picture is still taken. The extra 1.5 s lets the editor draw
        // the message.
        replies.LoadFromServer();
        if (!QTest::qWaitFor([&] { return replies.EditorHost()->Ready(); }, 90000))
            std::fprintf(stderr, "editor not ready\n");
        QTest::qWait(1500);
        ok = Save(replies, folder, "auto-reply.png") && ok;
    }
    {
        TfrmRecoverDeleted recover(graph.Client.get(), entry->Email);
        recover.lblInfo->setText(QStringLiteral("Compte : ") + entry->DisplayLabel
                                 + QStringLiteral(" - restauration vers la Boite de reception"));
        recover.LoadRecoverableItems();
        recover.show();
        // Two rows that are not next to each other are selected. The list needs at least three
        // rows here; Fill supplies four deleted messages.
        recover.lvItems->topLevelItem(0)->setSelected(true);
        recover.lvItems->topLevelItem(2)->setSelected(true);
        ok = Save(recover, folder, "recover-deleted.png") && ok;
    }
    // The exit status is 0 only when every picture was saved.
    return ok ? 0 : 1;
}
