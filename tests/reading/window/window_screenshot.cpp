// A message window on a sample message (an HTML body with an inline image,
// attachments, several recipients), saved as two pictures for a person to
// look at: the message section, and the contacts section with its links.
//   xvfb-run -a window_screenshot OUT-html.png OUT-contacts.png

#include "TestEnv.h"
#include "uAppSettings.h"
#include "uMailboxTypes.h"
#include "uMessageView.h"
#include "uProfiles.h"
#include "uReadingWindow.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <cstdio>

namespace {

// Builds a 160 by 48 PNG filled with one colour, entirely in memory. Its size matches the width
// and height on the HTML img tag, so the inline part that the tag reaches through cid:logo fills
// exactly the space the tag reserves.
QByteArray Logo()
{
    QImage image(160, 48, QImage::Format_RGB32);
    image.fill(QColor(0x1f, 0x6f, 0xb2));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The buffer writes straight into bytes, so after this call the QByteArray holds the whole PNG
    // file, which main then base64-encodes into the related part.
    image.save(&buffer, "PNG");
    return bytes;
}

// Returns false when the picture file cannot be written, and main turns that into exit code 1. The
// grabbed rectangle starts at the window position and takes its size from the frame geometry, so
// the window decorations are included.
bool Save(QWidget &AWindow, const char *APath)
{
    // What the screen shows (the browser draws outside the widget tree).
    const QPixmap shot = AWindow.screen()->grabWindow(0, AWindow.x(), AWindow.y(), AWindow.frameGeometry().width(),
                                                      AWindow.frameGeometry().height());
    // When the screen grab comes back null, the widget's own rendering is saved instead.
    return (shot.isNull() ? AWindow.grab() : shot).save(QString::fromLocal8Bit(APath));
}

} // namespace

int main(int argc, char *argv[])
{
    // Exit code 2 is kept for a wrong command line, so it can be told apart from a failed save,
    // which returns 1.
    if (argc < 3) {
        std::fprintf(stderr, "usage: window_screenshot OUT-html.png OUT-contacts.png\n");
        return 2;
    }
    RegisterMailScheme();
    QApplication app(argc, argv);
    testenv::ScopedDataHome home;
    SetCurrentProfileName(QStringLiteral("Capture"));
    AppSettings::ResetToDefaults();

    // A single sending mailbox whose address is the To recipient. The lambda captures the list by
    // reference, which is valid because the list lives until main returns, after the window is
    // deleted.
    TComposeMailboxList mailboxes;
    auto entry = std::make_unique<TMailboxEntry>();
    entry->Email = QStringLiteral("anne.leroy@corp.example");
    // Leaves the entry with no IMAP client.
    entry->ImapClient.reset();
    mailboxes.push_back(std::move(entry));
    auto accounts = std::make_shared<TMailDetailAccounts>();
    accounts->Mailboxes = [&mailboxes] { return &mailboxes; };

    // The message is multipart/mixed. It holds a multipart/related part (the HTML plus the PNG
    // marked Content-ID <logo>) and two attachments: a PDF made of 3000 bytes in base64, and a
    // plain-text part with no transfer encoding. The Cc and Subject use UTF-8 encoded words.
    const QByteArray eml =
        "From: \"Martin, Bob\" <bob.martin@example.org>\r\n"
        "To: \"Leroy, Anne\" <anne.leroy@corp.example>, equipe-projet@corp.example\r\n"
        "Cc: =?utf-8?q?L=C3=A9a_Dubois?= <lea.dubois@example.org>\r\n"
        "Subject: =?utf-8?q?Compte_rendu_de_la_r=C3=A9union_du_lundi_et_prochaines_=C3=A9tapes_du_projet?=\r\n"
        "Date: Mon, 7 Jul 2025 09:30:00 +0200\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"B1\"\r\n\r\n"
        "--B1\r\nContent-Type: multipart/related; boundary=\"B2\"\r\n\r\n"
        "--B2\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
        "<p><img src=\"cid:logo\" width=\"160\" height=\"48\"></p><p>Bonjour à tous,</p>"
        "<p>Voici le compte rendu de la réunion de lundi. Les points ouverts sont listés ci-dessous ; "
        "le devis révisé est joint.</p><ul><li>Calendrier validé</li><li>Budget : en attente</li></ul>"
        "<p>Détails : https://intranet.example.org/projet</p><p>Bonne journée,<br>Bob</p>\r\n"
        "--B2\r\nContent-Type: image/png\r\nContent-ID: <logo>\r\nContent-Disposition: inline\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n" + Logo().toBase64() + "\r\n--B2--\r\n"
        "--B1\r\nContent-Type: application/pdf; name=\"devis-revise.pdf\"\r\n"
        "Content-Disposition: attachment; filename=\"devis-revise.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        + QByteArray(3000, 'x').toBase64() + "\r\n"
        "--B1\r\nContent-Type: text/plain; name=\"notes.txt\"\r\nContent-Disposition: attachment; filename=\"notes.txt\"\r\n\r\n"
        "notes\r\n--B1--\r\n";

    auto *window = new TfrmMailDetail(accounts);
    window->LoadFromMimeBytes(eml, QStringLiteral("/home/anne/Documents/compte-rendu.eml"));
    window->show();
    QElapsedTimer timer;
    timer.start();
    // Checks every 50 ms for at most 60 s whether the page has loaded. If the time runs out, the
    // capture still goes ahead.
    while (!window->WVBrowser1->PageLoaded() && timer.elapsed() < 60000)
        QTest::qWait(50);
    // A fixed pause after the load, before the first picture is taken.
    QTest::qWait(1500);
    if (!Save(*window, argv[1]))
        return 1;
    window->ShowContactsSection();
    // Selects the third top-level row, so the second picture shows a selected contact.
    window->lvContacts->setCurrentItem(window->lvContacts->topLevelItem(2));
    QTest::qWait(500);
    if (!Save(*window, argv[2]))
        return 1;
    delete window;
    return 0;
}
