// One scenario of the IMAP session against two real servers on 127.0.0.1,
// Dovecot and Cyrus: every operation a user's day goes through, each giving
// one row of text that holds no server-specific numbers. Both servers must
// give the expected table; the table is printed side by side.

#include "CyrusJmapServer.h"
#include "DovecotServer.h"
#include "TestPki.h"
#include "uClock.h"
#include "uImapClient.h"
#include "uSchannelSocket.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QSet>

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>

namespace {

// Source literals are UTF-8. This turns them into QString for row names and expected texts.
QString U(const char *AUtf8)
{
    return QString::fromUtf8(AUtf8);
}

// How to reach one server. PlainPort serves both the STARTTLS and the no-TLS modes.
struct TServerAccess
{
    QString Name;
    // The plain port, where STARTTLS is offered.
    quint16 PlainPort = 0;  // plain, STARTTLS offered
    // The port for implicit TLS.
    quint16 TlsPort = 0;    // implicit TLS
    QString Login;
    QString Password;
};

using TTable = QList<QPair<QString, QString>>;

// The messages of the scenario: encoded words in several charsets, a folded
// subject, 8-bit and quoted-printable bodies, alternatives and an attachment.
const QByteArray kMessages[] = {
    "From: =?utf-8?q?Ren=C3=A9e_Martin?= <renee@example.org>\r\nTo: alice@example.org\r\n"
    "Subject: =?utf-8?q?R=C3=A9union_de_service?=\r\nDate: Tue, 1 Jul 2025 10:00:00 +0200\r\nMIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
    "Rendez-vous sur la Br=C3=BCcke demain =C3=A0 9 h.\r\n",

    "From: Tanaka <tanaka@example.jp>\r\nTo: alice@example.org\r\n"
    "Subject: =?utf-8?b?5p2x5Lqs44Gu5Lya6K2w?=\r\nDate: Wed, 2 Jul 2025 09:30:00 +0900\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n"
    "--alt\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
    "\xe4\xbc\x9a\xe8\xad\xb0\xe3\x81\xaf\xe6\x9d\xb1\xe4\xba\xac\xe3\x81\xa7\xe3\x81\x99\xe3\x80\x82\r\n"
    "--alt\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>HTML</p>\r\n--alt--\r\n",

    "From: Bob <bob@example.org>\r\nTo: alice@example.org, carol@example.org\r\n"
    "Subject: report \r\n =?utf-8?b?w6l0w6k=?=\r\nDate: Thu, 3 Jul 2025 08:00:00 +0000\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"mix\"\r\n\r\n"
    "--mix\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html><style>p{}</style><p>Voir le &amp;amp; rapport</p></html>\r\n"
    "--mix\r\nContent-Type: application/pdf; name=\"rapport (2025).pdf\"\r\n"
    "Content-Disposition: attachment; filename=\"rapport (2025).pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    "JVBERi0xLjQK\r\n--mix--\r\n",

    "From: Bob <bob@example.org>\r\nTo: alice@example.org\r\nSubject: Rapport mensuel\r\n"
    "Date: Fri, 4 Jul 2025 12:00:00 +0200\r\nMIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
    "Une r\xc3\xa9union est pr\xc3\xa9vue.\r\n",

    "From: =?iso-8859-1?q?J=FCrgen?= <juergen@example.de>\r\nTo: alice@example.org\r\n"
    "Subject: =?iso-8859-1?q?Die_Br=FCcke?=\r\nDate: Sat, 5 Jul 2025 18:00:00 +0200\r\nMIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
    "Gr=FC=DFe aus Berlin.\r\n",

    "From: carol@example.org\r\nTo: alice@example.org\r\nSubject: Hello\r\n"
    "Date: Sun, 6 Jul 2025 07:00:00 +0000\r\n\r\nJust ASCII.\r\n",
};
// Six messages. The steps below index FUids by positions 0 to 5, matching this array.
constexpr int kMessageCount = int(std::size(kMessages));

QString Yes(bool AValue)
{
    // French words keep the rows in the same language as the expected table.
    return AValue ? QStringLiteral("oui") : QStringLiteral("non");
}

QString HeaderRow(const TImapMessageHeader &AHeader)
{
    QStringList marks;
    if (AHeader.Seen)
        marks << QStringLiteral("lu");
    if (AHeader.Flagged)
        marks << QStringLiteral("suivi");
    if (AHeader.Deleted)
        marks << QStringLiteral("supprimé");
    if (AHeader.HasAttachment)
        marks << QStringLiteral("pièce jointe");
    if (!AHeader.Categories.isEmpty())
        marks << QStringLiteral("catégories ") + AHeader.Categories;
    return AHeader.Subject + QStringLiteral(" | ") + AHeader.FromAddress + QStringLiteral(" | ") + AHeader.ToAddress
           + QStringLiteral(" | ") + AHeader.DateHeader + (marks.isEmpty() ? QString() : QStringLiteral(" | ") + marks.join(u", "))
           + (AHeader.SizeBytes > 0 ? QString() : QStringLiteral(" | sans taille"));
}

// Runs the whole scenario on one server and collects one row per operation. The steps share state,
// so their order in Run matters: Folders sets FParent and FChild, AppendAndPages fills FUids and
// FSubjectByUid, and the later steps use them. The move steps also assume the flags set before
// them.
class TScenario
{
public:
    explicit TScenario(const TServerAccess &AServer) : FServer(AServer) {}

    TTable Run()
    {
        // Each mode uses a short session of its own. The main session, on implicit TLS, starts
        // only afterwards.
        ConnectInEveryMode();
        FClient = Session(true, false);
        FClient->Connect();
        Folders();
        AppendAndPages();
        Searches();
        FlagsAndCategories();
        MovesAndDeletes();
        RenameAndDeleteSelected();
        FClient->Logout();
        return FTable;
    }

private:
    std::unique_ptr<TImapClient> Session(bool AImplicitTls, bool AStartTls)
    {
        // Implicit TLS selects TlsPort. Both other modes go to PlainPort, differing only in
        // AStartTls.
        return std::make_unique<TImapClient>(QStringLiteral("127.0.0.1"),
                                             AImplicitTls ? FServer.TlsPort : FServer.PlainPort, AImplicitTls,
                                             AStartTls, FServer.Login, FServer.Password);
    }

    // One row: the operation's result, or the error it raised.
    void Row(const QString &AOperation, const std::function<QString()> &AAction)
    {
        QString result;
        // Only Exception is caught. Any other exception leaves Run and the test. A caught one
        // becomes an "ERREUR" row and the scenario goes on, though later steps may then lack the
        // state it was to build.
        try {
            result = AAction();
        } catch (const Exception &e) {
            result = QStringLiteral("ERREUR ") + e.ClassName() + QStringLiteral(" ") + e.Message();
        }
        FTable.append({AOperation, result});
    }

    // UIDs differ between servers, so results are shown as subjects, sorted so the server's result
    // order does not matter. A UID not recorded at selection appears as "?" followed by the UID.
    QString SubjectsOf(const QStringList &AUids)
    {
        QStringList subjects;
        for (const QString &uid : AUids)
            subjects << FSubjectByUid.value(uid, QStringLiteral("?") + uid);
        std::sort(subjects.begin(), subjects.end());
        return subjects.join(QStringLiteral(" ; "));
    }

    // An ATo of 0 reads to the last message, as in the row "page 2 (4:*)".
    QString Page(qint32 AFrom, qint32 ATo)
    {
        QStringList rows;
        for (const TImapMessageHeader &h : FClient->FetchMessageList(AFrom, ATo, false))
            rows << HeaderRow(h);
        return rows.join(QStringLiteral("\n"));
    }

    void ConnectInEveryMode()
    {
        const struct
        {
            const char *Name;
            bool Implicit, StartTls;
        } modes[] = {{"connexion TLS implicite", true, false},
                     {"connexion STARTTLS", false, true},
                     {"connexion sans TLS", false, false}};
        for (const auto &mode : modes) {
            // TLS is judged from the client's debug log, not from the mode asked for. Noop checks
            // that the session works before Logout, and LoggedIn must be false afterwards.
            Row(U(mode.Name), [&] {
                auto client = Session(mode.Implicit, mode.StartTls);
                client->Connect();
                const bool tls = client->DebugLog().join(u'\n').contains(U("Négociation TLS réussie"));
                client->Noop();
                const QString state = QStringLiteral("connecté ") + Yes(client->LoggedIn()) + QStringLiteral(", TLS ") + Yes(tls);
                client->Logout();
                return state + QStringLiteral(", déconnecté ") + Yes(!client->LoggedIn());
            });
        }
    }

    void Folders()
    {
        Row(U("dossiers spéciaux"), [&] {
            return FClient->FindSentFolderName() + QStringLiteral(" ") + FClient->FindTrashFolderName()
                   + QStringLiteral(" ") + FClient->FindJunkFolderName();
        });
        Row(U("création (noms en UTF-7 modifié)"), [&] {
            QString delimiter;
            // The delimiter is taken from the INBOX entry. If INBOX is not listed, it stays empty
            // and the child name is the parent name joined directly to the leaf.
            for (const TImapFolder &f : FClient->ListFolders()) {
                if (f.Name.compare(QLatin1String("INBOX"), Qt::CaseInsensitive) == 0)
                    delimiter = f.Delimiter;
            }
            // The name holds "&", a space and a character outside the BMP, and the child holds
            // accented and CJK text. Each part is encoded separately so the delimiter stays
            // unencoded.
            FParent = TImapClient::ImapUtf7Encode(U("Réunions & projets \xF0\x9F\x98\x80"));
            FChild = FParent + delimiter + TImapClient::ImapUtf7Encode(U("Été 東京"));
            FClient->CreateFolder(FParent);
            FClient->CreateFolder(FChild);
            return QStringLiteral("séparateur ") + delimiter;
        });
        Row(QStringLiteral("liste"), [&] {
            QStringList found;
            for (const TImapFolder &f : FClient->ListFolders()) {
                // Only the two created folders are reported, decoded, with their leaf name and
                // child mark, then sorted so the listing order of the server is irrelevant.
                if (f.Name == FParent || f.Name == FChild)
                    found << TImapClient::ImapUtf7Decode(f.Name) + QStringLiteral(" (feuille ") + LeafFolderName(f)
                                 + QStringLiteral(", enfants ") + Yes(f.HasChildren) + QStringLiteral(")");
            }
            found.sort();
            return found.join(QStringLiteral(" ; "));
        });
    }

    void AppendAndPages()
    {
        Row(QStringLiteral("ajout (APPEND)"), [&] {
            int withUid = 0;
            for (int i = 0; i < kMessageCount; ++i) {
                // All messages get the same internal date. Only the last, "Hello", is appended
                // with the seen flag set.
                const QString uid = FClient->AppendMessage(QStringLiteral("INBOX"), kMessages[i], i == kMessageCount - 1,
                                                           QStringLiteral("01-Jul-2025 10:00:00 +0000"));
                withUid += uid.isEmpty() ? 0 : 1;
            }
            return QStringLiteral("%1 messages, %2 avec APPENDUID").arg(kMessageCount).arg(withUid);
        });
        Row(U("sélection"), [&] {
            const TImapFolderStatus status = FClient->SelectFolder(QStringLiteral("INBOX"));
            // FUids keeps sequence order, and the later steps take FUids[i] as the message
            // kMessages[i] appended in that position. The subjects recorded here are the ones
            // SubjectsOf uses for the rest of the run.
            for (const TImapMessageHeader &h : FClient->FetchMessageList(1, 0, false)) {
                FSubjectByUid.insert(h.Uid, h.Subject);
                FUids << h.Uid;
            }
            // UIDVALIDITY is shown only as present or absent, and the UIDs only as a count of
            // distinct values, so no server-specific number enters the row.
            return QStringLiteral("%1 messages, UIDVALIDITY %2, %3 UID distincts")
                .arg(status.ExistsCount)
                .arg(status.UidValidity.isEmpty() ? QStringLiteral("absente") : QStringLiteral("présente"))
                .arg(QSet<QString>(FUids.begin(), FUids.end()).size());
        });
        Row(QStringLiteral("page 1 (1:3)"), [&] { return Page(1, 3); });
        Row(U("page 2 (4:*)"), [&] { return Page(4, 0); });
        Row(U("aperçus"), [&] {
            QStringList previews;
            for (const TImapMessageHeader &h : FClient->FetchMessageList(1, 0, true))
                previews << h.BodyPreview;
            return previews.join(QStringLiteral("\n"));
        });
        // Only the third message has an attachment, so the expected count is 1.
        Row(U("pièces jointes (structure seule)"), [&] {
            int marked = 0;
            for (const auto &pair : FClient->FetchAttachmentFlags(FUids.join(u',')))
                marked += pair.second ? 1 : 0;
            return QString::number(marked);
        });
        Row(U("contenu brut"), [&] {
            // FUids[2] is the multipart message, which must come back byte for byte, then cut to
            // its first 40 bytes.
            const QByteArray whole = FClient->FetchMessageMimeBytes(FUids[2], QString(), 0);
            const QByteArray head = FClient->FetchMessageMimeBytes(FUids[2], QString(), 40);
            return QStringLiteral("identique ") + Yes(whole == kMessages[2]) + QStringLiteral(", début ")
                   + Yes(head == kMessages[2].left(40));
        });
    }

    void Searches()
    {
        // Each search is mapped through SubjectsOf, so only subjects, sorted, reach the table.
        const struct
        {
            const char *Name;
            std::function<QStringList()> Search;
        } searches[] = {
            {"recherche sujet/expéditeur « réunion »", [&] { return FClient->SearchSubjectFromUids(U("réunion")); }},
            {"recherche sujet/expéditeur « 東京 »", [&] { return FClient->SearchSubjectFromUids(U("東京")); }},
            {"recherche sujet/expéditeur « Jürgen »", [&] { return FClient->SearchSubjectFromUids(U("Jürgen")); }},
            {"recherche texte « Brücke »", [&] { return FClient->SearchTextUids(U("Brücke")); }},
            {"recherche texte « réunion »", [&] { return FClient->SearchTextUids(U("réunion")); }},
            {"recherche texte « rapport »", [&] { return FClient->SearchTextUids(QStringLiteral("rapport")); }},
            {"critères SEEN", [&] { return FClient->SearchUidsByCriteria(QStringLiteral("SEEN")); }},
            {"critères SUBJECT « été » NOT SEEN",
             [&] { return FClient->SearchUidsByCriteria(U("SUBJECT \"été\" NOT SEEN")); }},
        };
        for (const auto &s : searches)
            Row(U(s.Name), [&] { return SubjectsOf(s.Search()); });
    }

    void FlagsAndCategories()
    {
        Row(QStringLiteral("drapeaux"), [&] {
            // Message 0 becomes seen, 1 flagged, and 5 ("Hello", appended seen) unseen.
            FClient->SetSeen(FUids[0], true);
            FClient->SetFlagged(FUids[1], true);
            FClient->SetSeen(FUids[5], false);
            return Page(1, 0);
        });
        Row(U("catégories"), [&] {
            // Message 1 gets "Privé" and loses it again, so the keyword search must find only
            // message 0.
            FClient->SetCategoryKeyword(FUids[0], QStringLiteral("Suivi client"), true);
            FClient->SetCategoryKeyword(FUids[0], U("Privé"), true);
            FClient->SetCategoryKeyword(FUids[1], U("Privé"), true);
            FClient->SetCategoryKeyword(FUids[1], U("Privé"), false);
            const QString page = Page(1, 2);
            const QString found = SubjectsOf(FClient->SearchUidsByCriteria(
                QStringLiteral("KEYWORD ") + TImapClient::EncodeCategoryKeyword(U("Privé"))));
            return page + QStringLiteral("\nrecherche : ") + found;
        });
    }

    void MovesAndDeletes()
    {
        Row(U("déplacement (COPYUID)"), [&] {
            // FUids[3] is "Rapport mensuel". Five messages remain in INBOX afterwards.
            const QString newUid = FClient->MoveMessageGetUid(FUids[3], FChild);
            const qint32 left = FClient->SelectFolder(QStringLiteral("INBOX")).ExistsCount;
            FClient->SelectFolder(FChild);
            const QList<TImapMessageHeader> moved = FClient->FetchMessagesByUidSet(newUid, false);
            return QStringLiteral("nouvel UID ") + Yes(!newUid.isEmpty()) + QStringLiteral(", ") + QString::number(left)
                   + QStringLiteral(" restent, arrivé : ") + (moved.isEmpty() ? QString() : moved[0].Subject);
        });
        Row(U("déplacement groupé"), [&] {
            FClient->SelectFolder(QStringLiteral("INBOX"));
            // The UIDs are given in descending order (FUids[4] then FUids[2]). The arrival row
            // lists the new UIDs in the order returned, which the expected text fixes as the order
            // given.
            const QStringList newUids = FClient->MoveMessagesGetUids({FUids[4], FUids[2]}, FParent);
            const qint32 left = FClient->SelectFolder(QStringLiteral("INBOX")).ExistsCount;
            FClient->SelectFolder(FParent);
            QStringList arrived;
            for (const QString &uid : newUids) {
                // An empty new UID is fetched as "0", which matches no message and shows as "?".
                const QList<TImapMessageHeader> h = FClient->FetchMessagesByUidSet(uid.isEmpty() ? QStringLiteral("0") : uid, false);
                arrived << (h.isEmpty() ? QStringLiteral("?") : h[0].Subject);
            }
            return QString::number(left) + QStringLiteral(" restent, arrivés dans l'ordre : ") + arrived.join(QStringLiteral(" ; "));
        });
        Row(U("suppression avec expunge"), [&] {
            FClient->SelectFolder(QStringLiteral("INBOX"));
            // Removes "Hello", leaving messages 0 and 1.
            FClient->DeleteMessage(FUids[5], true);
            return QString::number(FClient->SelectFolder(QStringLiteral("INBOX")).ExistsCount) + QStringLiteral(" restent");
        });
        Row(U("marque supprimé puis expunge"), [&] {
            // Marking without expunge shows "supprimé" on message 1 in the page. The second call
            // with expunge then leaves 1 message.
            FClient->DeleteMessages({FUids[1]}, false);
            const QString marked = Page(1, 0);
            FClient->DeleteMessages({FUids[1]}, true);
            return marked + QStringLiteral("\n") + QString::number(FClient->SelectFolder(QStringLiteral("INBOX")).ExistsCount)
                   + QStringLiteral(" restent");
        });
    }

    void RenameAndDeleteSelected()
    {
        Row(U("renommage du dossier sélectionné"), [&] {
            FClient->SelectFolder(FChild);
            // The character right after FParent in FChild is the delimiter, which is reused for
            // the new leaf. That leaf holds "&" and parentheses, which the encoding must escape.
            FRenamed = FParent + FChild.mid(FParent.size(), 1) + TImapClient::ImapUtf7Encode(U("Archivé (2025) & été"));
            FClient->RenameFolder(FChild, FRenamed);
            // Noop checks that the session survives renaming the folder it has selected.
            FClient->Noop();
            QStringList names;
            for (const TImapFolder &f : FClient->ListFolders())
                names << f.Name;
            return QStringLiteral("ancien listé ") + Yes(names.contains(FChild)) + QStringLiteral(", nouveau listé ")
                   + Yes(names.contains(FRenamed)) + QStringLiteral(", connecté ") + Yes(FClient->LoggedIn());
        });
        Row(U("suppression du dossier sélectionné"), [&] {
            // The renamed folder holds the one moved message. After it is deleted while selected,
            // the expected row shows an empty selection and a connected session.
            const qint32 count = FClient->SelectFolder(FRenamed).ExistsCount;
            FClient->DeleteFolder(FRenamed);
            const QString state = QString::number(count) + QStringLiteral(" message(s), connecté ") + Yes(FClient->LoggedIn())
                                  + QStringLiteral(", sélection « ") + FClient->SelectedFolder() + U(" »");
            FClient->Noop();
            const qint32 inbox = FClient->SelectFolder(QStringLiteral("INBOX")).ExistsCount;
            return state + QStringLiteral(", puis INBOX : ") + QString::number(inbox);
        });
        Row(U("suppression d'un dossier non sélectionné"), [&] {
            // INBOX is selected here. The deletion must remove the parent and leave no name
            // starting with it, and the selection must stay INBOX.
            FClient->DeleteFolder(FParent);
            QStringList left;
            for (const TImapFolder &f : FClient->ListFolders()) {
                if (f.Name.startsWith(FParent))
                    left << f.Name;
            }
            return QStringLiteral("restants : %1, sélection %2").arg(left.size()).arg(FClient->SelectedFolder());
        });
    }

    TServerAccess FServer;
    std::unique_ptr<TImapClient> FClient;
    TTable FTable;
    // Encoded names: the parent, its child, and the child's new name after the rename.
    QString FParent, FChild, FRenamed;
    // INBOX UIDs in sequence order, as recorded at selection.
    QStringList FUids;
    // Subjects of the INBOX UIDs recorded at selection. UIDs given in other folders after moves
    // are not in it.
    QMap<QString, QString> FSubjectByUid;
};

// Fixed texts checked against Dovecot's rows by operation name. Rows not listed here, such as
// "page 2", "critères SEEN", "drapeaux", "catégories" and "marque supprimé puis expunge", are only
// required to match between the two servers.
const TTable kExpected = {
    {U("connexion TLS implicite"), U("connecté oui, TLS oui, déconnecté oui")},
    {U("connexion STARTTLS"), U("connecté oui, TLS oui, déconnecté oui")},
    {U("connexion sans TLS"), U("connecté oui, TLS non, déconnecté oui")},
    {U("dossiers spéciaux"), U("Sent Trash Junk")},
    {U("création (noms en UTF-7 modifié)"), U("séparateur /")},
    {U("liste"), U("Réunions & projets \xF0\x9F\x98\x80 (feuille Réunions & projets \xF0\x9F\x98\x80, enfants oui) ; "
                   "Réunions & projets \xF0\x9F\x98\x80/Été 東京 (feuille Été 東京, enfants non)")},
    {U("ajout (APPEND)"), U("6 messages, 6 avec APPENDUID")},
    {U("sélection"), U("6 messages, UIDVALIDITY présente, 6 UID distincts")},
    {U("page 1 (1:3)"),
     U("Réunion de service | Renée Martin <renee@example.org> | alice@example.org | Tue, 1 Jul 2025 10:00:00 +0200\n"
       "東京の会議 | Tanaka <tanaka@example.jp> | alice@example.org | Wed, 2 Jul 2025 09:30:00 +0900\n"
       "report  été | Bob <bob@example.org> | alice@example.org, carol@example.org | Thu, 3 Jul 2025 08:00:00 +0000 | "
       "pièce jointe")},
    {U("aperçus"), U("Rendez-vous sur la Brücke demain à 9 h.\n会議は東京です。\nVoir le & rapport\n"
                     "Une réunion est prévue.\nGrüße aus Berlin.\nJust ASCII.")},
    {U("pièces jointes (structure seule)"), U("1")},
    {U("contenu brut"), U("identique oui, début oui")},
    {U("recherche sujet/expéditeur « réunion »"), U("Réunion de service")},
    {U("recherche sujet/expéditeur « 東京 »"), U("東京の会議")},
    {U("recherche sujet/expéditeur « Jürgen »"), U("Die Brücke")},
    {U("recherche texte « Brücke »"), U("Die Brücke ; Réunion de service")},
    {U("recherche texte « réunion »"), U("Rapport mensuel ; Réunion de service")},
    {U("critères SUBJECT « été » NOT SEEN"), U("report  été")},
    {U("déplacement (COPYUID)"), U("nouvel UID oui, 5 restent, arrivé : Rapport mensuel")},
    {U("déplacement groupé"), U("3 restent, arrivés dans l'ordre : Die Brücke ; report  été")},
    {U("suppression avec expunge"), U("2 restent")},
    {U("renommage du dossier sélectionné"), U("ancien listé non, nouveau listé oui, connecté oui")},
    {U("suppression du dossier sélectionné"), U("1 message(s), connecté oui, sélection «  », puis INBOX : 1")},
    {U("suppression d'un dossier non sélectionné"), U("restants : 0, sélection INBOX")},
};

class ImapServersTest : public ::testing::Test
{
protected:
    // Each test installs its own manual clock as the global clock and removes it afterwards.
    void SetUp() override { SetGlobalClock(&FClock); }
    void TearDown() override { SetGlobalClock(nullptr); }
    TManualClock FClock;
};

TEST_F(ImapServersTest, SameScenarioGivesTheSameTableOnDovecotAndCyrus)
{
    // A missing Cyrus fails the test with a hint instead of skipping it.
    ASSERT_TRUE(CyrusJmapServer::Available()) << "Cyrus is not installed (scripts/install-deps.sh)";
    // Declared before both servers, the trust scope outlives them and is destroyed last.
    TestPki::ScopedTrust trust;
    DovecotServer dovecot;
    CyrusJmapServer cyrus;
    cyrus.AddUser(QStringLiteral("alice"));

    // The two scenarios run one after the other with the same login. Each builds its own table.
    const TTable onDovecot =
        TScenario({QStringLiteral("Dovecot"), dovecot.ImapPort(), dovecot.ImapsPort(), QStringLiteral("alice"),
                   QStringLiteral("secret")})
            .Run();
    const TTable onCyrus = TScenario({QStringLiteral("Cyrus"), cyrus.ImapPort(), cyrus.ImapsPort(),
                                      QStringLiteral("alice"), QStringLiteral("secret")})
                               .Run();

    // A Markdown table, with newlines turned into <br>. The Cyrus cell says "(idem)" when the
    // whole row, name and result, equals Dovecot's, and "(absent)" where one table is shorter.
    std::cout << "| opération | Dovecot | Cyrus |\n|---|---|---|\n";
    for (qsizetype i = 0; i < std::max(onDovecot.size(), onCyrus.size()); ++i) {
        const QString op = i < onDovecot.size() ? onDovecot[i].first : onCyrus[i].first;
        auto cell = [](const TTable &ATable, qsizetype AIndex) {
            QString text = AIndex < ATable.size() ? ATable[AIndex].second : QStringLiteral("(absent)");
            return text.replace(u'\n', QStringLiteral("<br>")).toStdString();
        };
        std::cout << "| " << op.toStdString() << " | " << cell(onDovecot, i) << " | "
                  << (i < onCyrus.size() && i < onDovecot.size() && onCyrus[i] == onDovecot[i] ? std::string("(idem)")
                                                                                               : cell(onCyrus, i))
                  << " |\n";
    }

    // Equal sizes are required before the row-by-row comparison, which indexes both tables.
    ASSERT_EQ(onDovecot.size(), onCyrus.size());
    for (qsizetype i = 0; i < onDovecot.size(); ++i) {
        EXPECT_EQ(onCyrus[i].first, onDovecot[i].first);
        EXPECT_EQ(onCyrus[i].second.toStdString(), onDovecot[i].second.toStdString()) << onDovecot[i].first.toStdString();
        // Only Dovecot rows are checked for errors. A Cyrus error still fails the equality check
        // above it.
        EXPECT_FALSE(onDovecot[i].second.startsWith(QStringLiteral("ERREUR"))) << onDovecot[i].first.toStdString();
    }
    for (const auto &[operation, expected] : kExpected) {
        // Rows are found by operation name, so the order of kExpected is free. A missing row fails
        // the assertion.
        const auto row = std::find_if(onDovecot.begin(), onDovecot.end(), [&](const auto &r) { return r.first == operation; });
        ASSERT_NE(row, onDovecot.end()) << operation.toStdString();
        EXPECT_EQ(row->second.toStdString(), expected.toStdString()) << operation.toStdString();
    }
}

} // namespace
