/*
 * Builds the sample mailbox as raw messages: each message is first described by a TSpec, then
 * Build turns it into header and MIME body bytes, and the result is paired with its IMAP flags and
 * internal date. DemoMessages uses a fixed list of fourteen specs. DemoBulkMessages draws its
 * specs from a small seeded generator, so the same seed and count give the same messages. Build
 * chooses between three shapes: HTML alternative, text with one attachment, or plain text.
 */
#include "demo_mail.h"

#include "uImapClient.h"

#include <QLocale>

namespace {

// Uses the C locale so day and month names are English whatever the system locale, and converts to
// UTC first so the fixed " +0000" offset is correct; a time of 10:00 in UTC+1 is written as
// 09:00:00 +0000.
QString RfcDate(const QDateTime &t)
{
    return QLocale::c().toString(t.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")) + QStringLiteral(" +0000");
}

// Same UTC conversion as RfcDate, in the day-month-year form of an IMAP internal date.
QString ImapDate(const QDateTime &t)
{
    return QLocale::c().toString(t.toUTC(), QStringLiteral("dd-MMM-yyyy HH:mm:ss")) + QStringLiteral(" +0000");
}

// RFC 2047 encoded word for any non-ASCII header text.
QString Encoded(const QString &text)
{
    // Text made only of characters up to 0x7E is returned unchanged; one character above that
    // encodes the whole text as a single base64 UTF-8 word, so "Démo" is encoded but "Demo" is
    // not.
    for (QChar c : text)
        if (c.unicode() > 0x7E)
            return QStringLiteral("=?UTF-8?B?%1?=").arg(QString::fromLatin1(text.toUtf8().toBase64()));
    return text;
}

// Splits into lines of 76 characters, each ending in CRLF, so 100 bytes give a line of 76 and one
// of 24; the final CRLF puts the next boundary on its own line, and empty input gives nothing.
QByteArray Wrap76(const QByteArray &base64)
{
    QByteArray out;
    for (qsizetype i = 0; i < base64.size(); i += 76)
        out += base64.mid(i, 76) + "\r\n";
    return out;
}

// Initialised by position in the lists below, so the field order matters; the defaulted fields at
// the end let a spec stop after Flagged.
struct TSpec
{
    QString Folder;
    QString FromName, FromAddress;
    QString Subject;
    QString Text;
    int MinutesAgo;
    bool Seen;
    bool Flagged;
    QString AttachmentName = {}; // empty: none
    QByteArray Attachment = {};
    bool Html = false;
    QString MessageId = {};
    QString InReplyTo = {};
};

// n numbers both the default Message-ID and the MIME boundaries, so each call needs a distinct n
// to keep them apart.
QByteArray Build(const TSpec &s, const QString &to, const QDateTime &date, int n)
{
    const QString id = s.MessageId.isEmpty() ? QStringLiteral("<demo-%1@tolvane.test>").arg(n) : s.MessageId;
    QString head = QStringLiteral("From: %1 <%2>\r\nTo: %3\r\nSubject: %4\r\nDate: %5\r\nMessage-ID: %6\r\n"
                                  "MIME-Version: 1.0\r\n")
                       .arg(Encoded(s.FromName), s.FromAddress, to, Encoded(s.Subject), RfcDate(date), id);
    // Both headers name the same single message, which is enough for the demo's two-message
    // threads.
    if (!s.InReplyTo.isEmpty())
        head += QStringLiteral("In-Reply-To: %1\r\nReferences: %1\r\n").arg(s.InReplyTo);
    // Line endings become CRLF before any encoding; the plain-text branch sends these bytes as
    // they are.
    const QByteArray text = s.Text.toUtf8().replace("\n", "\r\n");
    QByteArray body;
    // HTML takes the first branch, so a spec with Html set gets no attachment part even if it
    // names one.
    if (s.Html) {
        // Only blank lines become paragraph breaks; single newlines stay inside a paragraph.
        QString html = s.Text.toHtmlEscaped().replace(QStringLiteral("\n\n"), QStringLiteral("</p><p>"));
        const QByteArray page = QStringLiteral("<html><body style=\"font-family:sans-serif\">"
                                               "<h2 style=\"color:#1d5fa8\">%1</h2><p>%2</p></body></html>")
                                    .arg(s.Subject.toHtmlEscaped(), html)
                                    .toUtf8();
        head += QStringLiteral("Content-Type: multipart/alternative; boundary=\"alt-%1\"\r\n").arg(n);
        body = "\r\n--alt-" + QByteArray::number(n) + "\r\nContent-Type: text/plain; charset=UTF-8\r\n"
               "Content-Transfer-Encoding: base64\r\n\r\n" + Wrap76(text.toBase64())
               + "--alt-" + QByteArray::number(n) + "\r\nContent-Type: text/html; charset=UTF-8\r\n"
               "Content-Transfer-Encoding: base64\r\n\r\n" + Wrap76(page.toBase64())
               + "--alt-" + QByteArray::number(n) + "--\r\n";
    } else if (!s.AttachmentName.isEmpty()) {
        head += QStringLiteral("Content-Type: multipart/mixed; boundary=\"mix-%1\"\r\n").arg(n);
        body = "\r\n--mix-" + QByteArray::number(n) + "\r\nContent-Type: text/plain; charset=UTF-8\r\n"
               "Content-Transfer-Encoding: base64\r\n\r\n" + Wrap76(text.toBase64())
               + "--mix-" + QByteArray::number(n) + "\r\nContent-Type: application/octet-stream; name=\""
               + s.AttachmentName.toUtf8() + "\"\r\nContent-Disposition: attachment; filename=\""
               + s.AttachmentName.toUtf8() + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
               + Wrap76(s.Attachment.toBase64()) + "--mix-" + QByteArray::number(n) + "--\r\n";
    } else {
        // The plain body is raw UTF-8, hence 8bit rather than base64.
        head += QStringLiteral("Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n");
        body = "\r\n" + text + "\r\n";
    }
    return head.toUtf8() + body;
}

QStringList Flags(bool ASeen, bool AFlagged)
{
    QStringList flags;
    if (ASeen)
        flags << QStringLiteral("\\Seen");
    if (AFlagged)
        flags << QStringLiteral("\\Flagged");
    return flags;
}

QByteArray SmallPdf()
{
    return QByteArrayLiteral("%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                             "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                             "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 100]>>endobj\n"
                             "trailer<</Root 1 0 R>>\n%%EOF\n");
}

} // namespace

// The date of each message is now minus MinutesAgo, so 35 minutes puts the first message 2100
// seconds before now.
QList<TDemoMessage> DemoMessages(const QString &address, const QDateTime &now)
{
    const QByteArray csv = "Poste;Montant\r\nHébergement;1 240,00\r\nDéplacements;380,50\r\n";
    // Given as MessageId of the Budget message and as InReplyTo of its reply, which links the two
    // into one conversation.
    const QString thread = QStringLiteral("<demo-budget@tolvane.test>");
    // Positional fields after Flagged are attachment name, attachment bytes, Html, MessageId and
    // InReplyTo, in that order.
    const QList<TSpec> specs = {
        {"INBOX", "Claire Martin", "claire.martin@exemple.fr", "Réunion de lancement jeudi",
         "Bonjour,\n\nJe propose de tenir la réunion de lancement jeudi à 10 h en salle Garonne.\n"
         "Merci de me dire si le créneau vous convient.\n\nClaire", 35, false, false, {}, {}},
        {"INBOX", "Service comptable", "compta@exemple.fr", "Facture n° 2026-118",
         "Bonjour,\n\nVous trouverez ci-joint la facture du mois.\n\nCordialement,\nLe service comptable", 80,
         false, true, "facture-2026-118.pdf", SmallPdf()},
        {"INBOX", "Lettre Tolvane", "lettre@tolvane.test", "Les nouveautés de décembre",
         "Ce mois-ci : un calendrier plus rapide, la recherche dans tous les comptes et le mode hors ligne.\n\n"
         "Bonne lecture et bonnes fêtes de fin d'année !", 180, false, false, {}, {}, true},
        {"INBOX", "Julien Petit", "julien.petit@exemple.fr", "Budget 2027",
         "Salut,\n\nVoici une première version du budget. Les déplacements sont en hausse.\n\nJulien", 600, true,
         false, "budget-2027.csv", csv, false, thread},
        {"INBOX", "Claire Martin", "claire.martin@exemple.fr", "Re: Budget 2027",
         "Merci Julien, je regarde cela demain matin.\n\n> Voici une première version du budget.", 540, true, false,
         {}, {}, false, {}, thread},
        {"INBOX", "Amélie Roux", "amelie.roux@exemple.fr", "Photos du séminaire",
         "Coucou,\n\nLes photos du séminaire sont en ligne sur l'espace partagé.\n\nAmélie", 1500, true, false, {},
         {}},
        {"INBOX", "Support informatique", "support@exemple.fr", "Maintenance du serveur samedi",
         "Le serveur de fichiers sera arrêté samedi de 8 h à 12 h pour maintenance.", 2900, true, true, {}, {}},
        {"INBOX", "Marc Lefèvre", "marc.lefevre@exemple.fr", "Déjeuner vendredi ?",
         "On déjeune ensemble vendredi ? Je connais une bonne adresse près du canal.", 4300, true, false, {}, {}},
        {"INBOX", "Sophie Bernard", "sophie.bernard@exemple.fr", "Compte rendu du comité",
         "Bonjour à tous,\n\nLe compte rendu du comité de pilotage est prêt. Points clés :\n"
         "- calendrier validé\n- recrutement de deux personnes\n- prochain comité le 15\n\nSophie", 7200, true,
         false, {}, {}},
        {"INBOX", "Agence de voyage", "reservations@voyages.example", "Confirmation de votre réservation",
         "Votre train Paris – Bordeaux du 18 est confirmé. Voiture 12, place 45.", 10100, true, false, {}, {}},
        {"Projets", "Claire Martin", "claire.martin@exemple.fr", "Planning du projet Garonne",
         "Le planning mis à jour est en pièce jointe.", 3000, true, false, "planning.csv",
         QByteArray("Tâche;Début;Fin\r\nAnalyse;05/01;16/01\r\n"), false},
        {"Projets/Garonne", "Julien Petit", "julien.petit@exemple.fr", "Maquettes validées",
         "Les maquettes sont validées par le client. On peut passer au développement.", 5000, false, false, {},
         {}},
        {"Factures", "Service comptable", "compta@exemple.fr", "Facture n° 2026-097", "Facture de novembre.", 40000,
         true, false, "facture-2026-097.pdf", SmallPdf()},
        {"Sent", "Démo", address, "Re: Réunion de lancement jeudi", "Jeudi 10 h me convient très bien.", 30, true,
         false, {}, {}},
    };
    QList<TDemoMessage> out;
    // Starts at 0 and is incremented before use, so the messages are numbered 1 to 14.
    int n = 0;
    for (const TSpec &s : specs) {
        ++n;
        const QDateTime date = now.addSecs(-60LL * s.MinutesAgo);
        const QStringList flags = Flags(s.Seen, s.Flagged);
        // Only the Sent message is addressed to someone else; all others go to the mailbox's own
        // address.
        const QString to = s.Folder == QLatin1String("Sent") ? QStringLiteral("claire.martin@exemple.fr") : address;
        out.append({s.Folder, Build(s, to, date, n), flags, ImapDate(date), date});
    }
    return out;
}

// Every message costs several draws from next, in a fixed order; adding, removing or reordering a
// draw changes every later message for the same seed.
QList<TDemoMessage> DemoBulkMessages(const QString &address, const QDateTime &now, int count, quint32 seed)
{
    struct TPerson { const char *Name, *Address; };
    const TPerson people[] = {
        {"Claire Martin", "claire.martin@exemple.fr"},   {"Julien Petit", "julien.petit@exemple.fr"},
        {"Amélie Roux", "amelie.roux@exemple.fr"},       {"Marc Lefèvre", "marc.lefevre@exemple.fr"},
        {"Sophie Bernard", "sophie.bernard@exemple.fr"}, {"Hélène Dubois", "helene.dubois@exemple.fr"},
        {"Service comptable", "compta@exemple.fr"},      {"Support informatique", "support@exemple.fr"},
        {"Noël Garnier", "noel.garnier@client.example"}, {"Agence Rivoli", "contact@rivoli.example"},
    };
    const char *topics[] = {
        "Point hebdomadaire", "Devis à valider", "Compte rendu de réunion", "Planning de la semaine",
        "Question sur la facture", "Livraison du lot 2", "Mise à jour du contrat", "Déplacement à Lyon",
        "Relecture du document", "Commande de fournitures", "Accès au serveur", "Présentation client",
        "Congés d'été", "Budget du trimestre", "Retour sur la maquette", "Invitation : séminaire",
    };
    const char *lines[] = {
        "Bonjour,\n\nPouvez-vous regarder le document joint avant vendredi ?",
        "Merci pour votre retour rapide, tout est en ordre de mon côté.",
        "Je vous propose d'en parler lors du prochain point d'équipe.",
        "Les chiffres ont été mis à jour ; il reste deux lignes à vérifier.",
        "Le client souhaite avancer la livraison d'une semaine.",
        "Pensez à renseigner vos disponibilités dans l'agenda partagé.",
    };
    // Folder names as the server lists them (modified UTF-7), with their share.
    const QStringList folders = {
        QStringLiteral("INBOX"), QStringLiteral("INBOX"), QStringLiteral("INBOX"), QStringLiteral("INBOX"),
        QStringLiteral("INBOX"), QStringLiteral("Projets"), QStringLiteral("Projets/Garonne"),
        TImapClient::ImapUtf7Encode(QStringLiteral("Projets/Été 2026")), QStringLiteral("Factures"),
        TImapClient::ImapUtf7Encode(QStringLiteral("Réunions")), QStringLiteral("Archives/2025"),
    };
    const QStringList categories = {TImapClient::EncodeCategoryKeyword(QStringLiteral("Client")),
                                    TImapClient::EncodeCategoryKeyword(QStringLiteral("Urgent")),
                                    TImapClient::EncodeCategoryKeyword(QStringLiteral("Équipe"))};
    // A seed of 0 starts the generator from 1, giving the same draws as seed 1, though the message
    // ids still carry 0.
    quint32 state = seed ? seed : 1;
    const auto next = [&](quint32 AModulo) {
        // Linear congruential step modulo 2^32 through unsigned wrap-around.
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat with short periods, so they are shifted away
        // before taking the modulo.
        return (state >> 8) % AModulo;
    };
    QList<TDemoMessage> out;
    QStringList ids;
    for (int n = 0; n < count; ++n) {
        const TPerson &p = people[next(std::size(people))];
        const QString folder = folders[int(next(quint32(folders.size())))];
        // Older the further the message is in the list: up to about four months.
        const int minutesAgo = 60 * 24 * 2 + n * 173 + int(next(120));
        // Braced initialisation evaluates its elements left to right, so the draws here keep their
        // order; a message is read with chance 78 in 100 and flagged with chance 8 in 100.
        TSpec s{folder, QString::fromUtf8(p.Name), QString::fromLatin1(p.Address),
                QString::fromUtf8(topics[next(std::size(topics))]),
                QString::fromUtf8(lines[next(std::size(lines))]) + QStringLiteral("\n\nCordialement,\n") +
                    QString::fromUtf8(p.Name),
                minutesAgo, next(100) >= 22, next(100) < 8};
        // About one message in eight gets a small CSV named after its position.
        if (next(100) < 12) {
            s.AttachmentName = QStringLiteral("piece-%1.csv").arg(n);
            s.Attachment = QByteArray("Colonne;Valeur\r\nA;") + QByteArray::number(n) + "\r\n";
        }
        // Carrying the seed and the position keeps the ids of different seeds apart.
        s.MessageId = QStringLiteral("<demo-bulk-%1-%2@tolvane.test>").arg(seed).arg(n);
        // The first message can never be a reply, as no id exists yet; later ones answer a random
        // earlier message about 15 times in 100.
        if (!ids.isEmpty() && next(100) < 15) {
            s.InReplyTo = ids.at(int(next(quint32(ids.size()))));
            s.Subject = QStringLiteral("Re: ") + s.Subject;
        }
        ids.append(s.MessageId);
        const QDateTime date = now.addSecs(-60LL * s.MinutesAgo);
        QStringList flags = Flags(s.Seen, s.Flagged);
        // About one message in ten also gets one category keyword among its flags.
        if (next(100) < 10)
            flags << categories[int(next(quint32(categories.size())))];
        // Numbers from 1000 upward keep Build's default ids and boundaries apart from the 1 to 14
        // of DemoMessages.
        out.append({folder, Build(s, address, date, 1000 + n), flags, ImapDate(date), date});
    }
    return out;
}
