// A reply in the compose window, as a person sees it: the recipient chips,
// the suggestions of a name being typed, the signature above the quoted
// message. Saved as a picture of the screen:
//   xvfb-run -a -s "-screen 0 1280x900x24" compose_window_screenshot OUT.png [LOADING.png]
// With LOADING.png, the window is also taken as it opens, while its editor
// still loads ("Envoyer" off).

#include "../../app/transfer/MemoryMailSession.h"
#include "../editorhost/EditorScheme.h"
#include "TestEnv.h"
#include "uAppSettings.h"
#include "uCollectedContacts.h"
#include "uComposeMail.h"
#include "uEditorHost.h"
#include "uMailboxTypes.h"
#include "uProfiles.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QtTest/QTest>
#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: compose_window_screenshot OUT.png [LOADING.png]\n");
        return 2;
    }
    // The editor page's scheme is registered here, before the QApplication object is constructed.
    editortest::RegisterEditorScheme();
    QApplication app(argc, argv);
    // Lives until main returns, so the profile set below and the addresses recorded further down
    // stay under it for the whole run.
    testenv::ScopedDataHome home;
    SetCurrentProfileName(QStringLiteral("Capture"));
    // Turned on so that the captured reply shows its signature with the separator.
    AppSettings::SignatureSeparatorEnabled = true;

    // The list owns the entry. The raw pointer kept in account stays valid only while accounts
    // lives, and the window below reaches the mailbox through it.
    TComposeMailboxList accounts;
    auto entry = std::make_unique<TMailboxEntry>();
    entry->Email = QStringLiteral("jean.dupont@tolvane.test");
    entry->DisplayLabel = QStringLiteral("[IMAP] Jean Dupont <jean.dupont@tolvane.test>");
    entry->Aliases = {QStringLiteral("compta@tolvane.test")};
    entry->ImapClient = std::make_shared<TMemoryMailSession>();
    TMailboxEntry *account = entry.get();
    accounts.push_back(std::move(entry));

    // Typing "jul" into Cc later matches both names. The second one is recorded twice with the
    // same address.
    RecordCollectedAddress(QStringLiteral("Julien Petit"), QStringLiteral("julien.petit@exemple.fr"));
    RecordCollectedAddress(QStringLiteral("Julie Roux"), QStringLiteral("julie.roux@exemple.fr"));
    RecordCollectedAddress(QStringLiteral("Julie Roux"), QStringLiteral("julie.roux@exemple.fr"));
    // Only the mailbox's own address gets a signature; any other key gets an empty set.
    // DefaultReplyFwdName picks the "Réponse" item for this reply. The reader is cleared before
    // main returns.
    SetComposeSignatureReader([](const QString &AKey) {
        TComposeSignatureSet set;
        if (AKey == QLatin1String("jean.dupont@tolvane.test")) {
            set.Items = {{QStringLiteral("Réponse"),
                          QStringLiteral("<p><b>Jean Dupont</b><br>Service comptabilité<br>05 56 00 00 00</p>")}};
            set.DefaultReplyFwdName = QStringLiteral("Réponse");
        }
        return set;
    });

    TImapComposeArgs a;
    a.ImapEntry = account;
    a.Caption = QStringLiteral("Repondre a tous");
    a.Subject = QStringLiteral("RE : Budget 2027");
    a.ToText = QStringLiteral("claire.martin@exemple.fr");
    a.CcText = QStringLiteral("amelie.roux@exemple.fr; marc.lefevre@exemple.fr");
    a.QuotedBodyHtml = QStringLiteral(
        "<hr><p><b>De :</b> Claire Martin &lt;claire.martin@exemple.fr&gt;<br><b>Envoyé :</b> 14/12/2026 - "
        "09:12:40<br><b>À :</b> jean.dupont@tolvane.test<br><b>Objet :</b> Budget 2027</p>"
        "<p>Bonjour Jean,</p><p>Voici la proposition de budget pour 2027. Peux-tu vérifier les montants du "
        "service comptabilité avant vendredi ?</p><p>Merci,<br>Claire</p>");
    // The window reads the mailbox list through this pointer, so accounts must outlive it.
    a.Mailboxes = &accounts;
    TfrmCompose *w = TfrmCompose::ShowCompose(a);
    if (!w) {
        std::fprintf(stderr, "no window\n");
        return 1;
    }
    // Kept at a fixed spot inside the 1280x900 screen, so the root-window capture frames it.
    w->move(20, 20);
    w->activateWindow();
    if (argc > 2) {
        // Taken with the event loop held: the window stays as it is meanwhile.
        if (!QTest::qWaitForWindowExposed(w))
            std::fprintf(stderr, "window not shown\n");
        // One pass of events lets the exposed window paint. If the editor had already loaded, only
        // a warning is printed; the loading picture is still taken.
        QCoreApplication::processEvents();
        if (w->BodyLoaded())
            std::fprintf(stderr, "the editor was ready before the first picture\n");
        // import from ImageMagick captures the whole root window into argv[2]. The call blocks
        // until the capture is written.
        QProcess::execute(QStringLiteral("import"),
                          {QStringLiteral("-window"), QStringLiteral("root"), QString::fromLocal8Bit(argv[2])});
    }
    // Up to 60 s for the editor; without it no final picture is taken and the exit code is 1.
    if (!QTest::qWaitFor([&] { return w->BodyLoaded(); }, 60000)) {
        std::fprintf(stderr, "editor not ready\n");
        return 1;
    }
    // These pauses let the page and then the focus settle before the picture.
    QTest::qWait(1500);
    w->edtCc->setFocus();
    QTest::qWait(200);
    // Typed keys reach the Cc field as a user's would, which is what opens the suggestion list.
    // Missing suggestions only print a warning.
    QTest::keyClicks(w->edtCc, QStringLiteral("jul"));
    if (!QTest::qWaitFor([&] { return w->lbAutocomplete->isVisible(); }, 5000))
        std::fprintf(stderr, "no suggestions\n");
    QTest::qWait(800);
    // The program's exit code is the capture's own exit code.
    const int rc = QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                                QString::fromLocal8Bit(argv[1])});
    // The window is deleted before the signature reader is cleared and before accounts goes out of
    // scope, since the window refers to the entry.
    delete w;
    SetComposeSignatureReader({});
    return rc;
}
