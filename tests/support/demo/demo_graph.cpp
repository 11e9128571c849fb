#include "demo_graph.h"

#include "HttpsFixture.h"
#include "demo_contacts.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <memory>
#include <mutex>

namespace {

using TJson = nlohmann::ordered_json;

std::string S(const QString &AText) { return AText.toStdString(); }

struct TFolder
{
    const char *Id;
    const char *Name;
};

const TFolder kFolders[] = {
    {"inbox", "Boîte de réception"},   {"drafts", "Brouillons"},
    {"sentitems", "Éléments envoyés"}, {"deleteditems", "Éléments supprimés"},
    {"junkemail", "Courrier indésirable"},
};

struct TMessage
{
    QString Id;
    QString Mailbox;
    QString Folder;
    QString FromName, FromAddress;
    QString Subject;
    QString Body;  // paragraphs separated by "\n"
    QString BodyHtml; // a message written in the program: its own HTML
    QString To;       // the recipients' addresses, "; " between them
    QDateTime Received;
    bool Read = false;
    bool Flagged = false;
    QStringList Categories;
};

QString Html(const QString &ABody)
{
    QString html = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>");
    for (const QString &p : ABody.split(QLatin1Char('\n')))
        html += QStringLiteral("<p>") + p.toHtmlEscaped() + QStringLiteral("</p>");
    return html + QStringLiteral("</body></html>");
}

QString Iso(const QDateTime &AWhen)
{
    return AWhen.toUTC().toString(Qt::ISODate);
}

QByteArray Encoded(const QString &AText)
{
    return "=?UTF-8?B?" + AText.toUtf8().toBase64() + "?=";
}

class TDemoMailbox
{
public:
    TDemoMailbox(const TDemoTenant &ATenant) : FTenant(ATenant)
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QString mailbox = FTenant.Mailbox;
        const auto add = [&](const char *AFolder, const char *AName, const char *AAddress, const char *ASubject,
                             const char *ABody, int AHoursAgo, bool ARead, bool AFlagged = false,
                             QStringList ACategories = {}) {
            TMessage m;
            m.Id = QStringLiteral("msg-%1").arg(FMessages.size() + 1);
            m.Mailbox = mailbox.toLower();
            m.Folder = QLatin1String(AFolder);
            m.FromName = QString::fromUtf8(AName);
            m.FromAddress = QLatin1String(AAddress);
            m.Subject = QString::fromUtf8(ASubject);
            m.Body = QString::fromUtf8(ABody);
            m.Received = now.addSecs(-3600LL * AHoursAgo);
            m.Read = ARead;
            m.Flagged = AFlagged;
            m.Categories = std::move(ACategories);
            FMessages.append(m);
        };
        add("inbox", "Claire Dubois", "claire.dubois@tolvane.test", "Comité de direction : ordre du jour",
            "Bonjour,\nVoici l'ordre du jour du comité de jeudi : budget, recrutements, site de Lyon.\nBonne journée,\n"
            "Claire",
            2, false, true);
        add("inbox", "Service RH", "rh@tolvane.test", "Entretiens annuels : le calendrier",
            "Bonjour,\nLes entretiens annuels se tiendront du 3 au 21 du mois prochain.\nLe service RH", 5, true);
        add("inbox", "Marc Lefèvre", "marc.lefevre@tolvane.test", "Budget : premiers chiffres",
            "Bonjour,\nLes premiers chiffres du budget sont dans le dossier partagé. Les frais de déplacement "
            "baissent de 8 %.\nMarc",
            26, false, false, {QStringLiteral("Finances")});
        add("inbox", "Sophie Bernard", "sophie.bernard@tolvane.test", "Visite du site de Lyon",
            "Bonjour,\nLa visite du site de Lyon est confirmée pour mardi, départ à 7 h 30 gare de Lyon.\nSophie", 50,
            true);
        add("inbox", "Informatique", "informatique@tolvane.test", "Maintenance planifiée samedi",
            "Bonjour,\nLa messagerie sera indisponible samedi de 6 h à 8 h pour maintenance.\nL'équipe informatique",
            80, true);
        add("sentitems", "Direction", "direction@tolvane.test", "RE: Comité de direction : ordre du jour",
            "Merci Claire, ajoutons le point sur les locaux.", 1, true);
        mailbox = FTenant.Secretariat;
        add("inbox", "Claire Dubois", "claire.dubois@tolvane.test", "Salle du comité de jeudi",
            "Bonjour,\nPouvez-vous réserver la salle Opéra jeudi de 9 h à 11 h pour le comité ?\nMerci,\nClaire", 3,
            false);
        add("inbox", "Agence Rivoli", "contact@agence-rivoli.test", "Déplacement à Lyon : billets",
            "Bonjour,\nVous trouverez les billets du déplacement à Lyon dans votre espace.\nL'agence", 30, true);
    }

    TFixtureResponse Token() const
    {
        return TFixtureResponse::Json(200, R"({"token_type":"Bearer","expires_in":3600,"access_token":"demo-graph"})");
    }

    TFixtureResponse Graph(const TFixtureRequest &ARequest)
    {
        // /graph/v1.0/users[/<mailbox>/<resource>...]
        const QStringList parts = ARequest.Path.split(QLatin1Char('/'), Qt::SkipEmptyParts).mid(2);
        std::lock_guard<std::mutex> l(FLock);
        if (parts.value(0) != QLatin1String("users"))
            return Refused(ARequest);
        if (parts.size() == 1)
            return Json(Users());
        const QString mailbox = parts.value(1).toLower();
        if (mailbox != FTenant.Mailbox.toLower() && mailbox != FTenant.Secretariat.toLower())
            return Missing();
        const QStringList rest = parts.mid(2);
        const QString what = rest.value(0);
        if (ARequest.Method == QLatin1String("GET")) {
            if (what == QLatin1String("mailFolders") && rest.size() == 1)
                return Json(List(Folders(mailbox)));
            if (what == QLatin1String("mailFolders") && rest.size() == 2)
                return FolderById(mailbox, rest[1]);
            if (what == QLatin1String("mailFolders") && rest.value(2) == QLatin1String("messages"))
                return Json(Messages(mailbox, rest[1], ARequest.QueryValue(QStringLiteral("$filter"))));
            if (what == QLatin1String("messages") && rest.size() == 2)
                return ById(mailbox, rest[1], [this](const TMessage &m) { return Json(Full(m)); });
            if (what == QLatin1String("messages") && rest.value(2) == QLatin1String("$value"))
                return ById(mailbox, rest[1], [this](const TMessage &m) {
                    return TFixtureResponse::Text(200, Mime(m), "message/rfc822");
                });
            return Json(List(TJson::array()));
        }
        if (ARequest.Method == QLatin1String("PATCH") && what == QLatin1String("messages") && rest.size() == 2) {
            const TJson change = TJson::parse(ARequest.Body.toStdString(), nullptr, false);
            for (TMessage &m : FMessages)
                if (m.Id == rest[1] && m.Mailbox == mailbox) {
                    if (change.is_object() && change.contains("isRead") && change["isRead"].is_boolean())
                        m.Read = change["isRead"].get<bool>();
                    if (change.is_object() && change.contains("flag") && change["flag"].is_object())
                        m.Flagged = change["flag"].value("flagStatus", "") == "flagged";
                    if (m.Folder == QLatin1String("drafts"))
                        UpdateDraft(m, change);
                    return Json(Full(m));
                }
            return Missing();
        }
        if (what == QLatin1String("messages"))
            return Drafts(ARequest, mailbox, rest);
        return Refused(ARequest);
    }

private:
    // Messages written in the program: a new draft, its files, its sending
    // (to the sent items, as the sender's own message), its filing and its
    // deletion.
    TFixtureResponse Drafts(const TFixtureRequest &ARequest, const QString &AMailbox, const QStringList &ARest)
    {
        const QString &method = ARequest.Method;
        if (method == QLatin1String("POST") && ARest.size() == 1) {
            const TJson body = TJson::parse(ARequest.Body.toStdString(), nullptr, false);
            TMessage m;
            m.Id = QStringLiteral("draft-%1").arg(++FDraftIds);
            m.Mailbox = AMailbox;
            m.Folder = QStringLiteral("drafts");
            m.FromName = OwnerName(m);
            m.FromAddress = AMailbox;
            m.Received = QDateTime::currentDateTimeUtc();
            m.Read = true;
            UpdateDraft(m, body);
            FMessages.append(m);
            return TFixtureResponse::Json(201, QByteArray::fromStdString(Full(m).dump()));
        }
        TMessage *m = nullptr;
        for (TMessage &candidate : FMessages)
            if (candidate.Id == ARest.value(1) && candidate.Mailbox == AMailbox)
                m = &candidate;
        if (!m)
            return Missing();
        const QString action = ARest.value(2);
        if (method == QLatin1String("DELETE") && ARest.size() == 2) {
            FMessages.removeIf([&](const TMessage &AOne) { return AOne.Id == ARest[1] && AOne.Mailbox == AMailbox; });
            return TFixtureResponse::Text(204, QByteArray());
        }
        if (method == QLatin1String("POST") && action == QLatin1String("attachments") && ARest.size() == 3)
            return TFixtureResponse::Json(201, R"({"id":"att-)" + QByteArray::number(++FAttachmentIds) + R"("})");
        if (method == QLatin1String("DELETE") && action == QLatin1String("attachments"))
            return TFixtureResponse::Text(204, QByteArray());
        if (method == QLatin1String("POST") && action == QLatin1String("send") && m->Folder == QLatin1String("drafts")) {
            m->Folder = QStringLiteral("sentitems");
            m->Received = QDateTime::currentDateTimeUtc();
            return TFixtureResponse::Text(202, QByteArray());
        }
        if (method == QLatin1String("POST") && action == QLatin1String("move")) {
            const TJson body = TJson::parse(ARequest.Body.toStdString(), nullptr, false);
            const QString target = body.is_object() ? QString::fromStdString(body.value("destinationId", "")) : QString();
            for (const TFolder &f : kFolders)
                if (target.compare(QLatin1String(f.Id), Qt::CaseInsensitive) == 0
                    || target.compare(FolderId(AMailbox, QLatin1String(f.Id)), Qt::CaseInsensitive) == 0) {
                    m->Folder = QLatin1String(f.Id);
                    return TFixtureResponse::Json(201, QByteArray::fromStdString(Full(*m).dump()));
                }
            return Missing();
        }
        return Refused(ARequest);
    }

    static void UpdateDraft(TMessage &AMessage, const TJson &AChange)
    {
        if (!AChange.is_object())
            return;
        if (AChange.contains("subject") && AChange["subject"].is_string())
            AMessage.Subject = QString::fromStdString(AChange["subject"].get<std::string>());
        if (AChange.contains("body") && AChange["body"].is_object())
            AMessage.BodyHtml = QString::fromStdString(AChange["body"].value("content", ""));
        if (AChange.contains("toRecipients") && AChange["toRecipients"].is_array()) {
            QStringList to;
            for (const TJson &r : AChange["toRecipients"])
                if (r.is_object() && r.contains("emailAddress") && r["emailAddress"].is_object())
                    to << QString::fromStdString(r["emailAddress"].value("address", ""));
            AMessage.To = to.join(QStringLiteral("; "));
        }
        QString text = AMessage.BodyHtml;
        text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
        AMessage.Body = text.simplified();
    }

    static TFixtureResponse Json(const TJson &AValue)
    {
        return TFixtureResponse::Json(200, QByteArray::fromStdString(AValue.dump()));
    }
    static TJson List(TJson AValue)
    {
        return TJson{{"value", std::move(AValue)}};
    }
    static TFixtureResponse Missing()
    {
        return TFixtureResponse::Json(404, R"({"error":{"code":"ErrorItemNotFound","message":"Élément introuvable."}})");
    }
    static TFixtureResponse Refused(const TFixtureRequest &)
    {
        return TFixtureResponse::Json(
            403, R"({"error":{"code":"ErrorAccessDenied","message":"Opération non disponible dans la démonstration."}})");
    }

    template <class F>
    TFixtureResponse ById(const QString &AMailbox, const QString &AId, F AAnswer)
    {
        for (const TMessage &m : FMessages)
            if (m.Id == AId && m.Mailbox == AMailbox)
                return AAnswer(m);
        return Missing();
    }

    TJson Users() const
    {
        return List(TJson::array(
            {{{"displayName", "Direction générale"},
              {"mail", S(FTenant.Mailbox)},
              {"userPrincipalName", S(FTenant.Mailbox)},
              {"proxyAddresses", TJson::array({S(QStringLiteral("SMTP:") + FTenant.Mailbox)})}},
             {{"displayName", "Secrétariat de direction"},
              {"mail", S(FTenant.Secretariat)},
              {"userPrincipalName", S(FTenant.Secretariat)},
              {"proxyAddresses", TJson::array({S(QStringLiteral("SMTP:") + FTenant.Secretariat)})}},
             // Not on the allow-list: the program does not show it.
             {{"displayName", "Stagiaire"},
              {"mail", "stagiaire@tolvane.test"},
              {"userPrincipalName", "stagiaire@tolvane.test"},
              {"proxyAddresses", TJson::array({"SMTP:stagiaire@tolvane.test"})}}}));
    }

    // The folder ids of the second mailbox differ from the first one's, as
    // Graph's own ids of two mailboxes do.
    QString FolderId(const QString &AMailbox, const QString &AFolder) const
    {
        return AMailbox == FTenant.Mailbox.toLower() ? AFolder : QStringLiteral("s-") + AFolder;
    }

    TJson Folder(const QString &AMailbox, const TFolder &AFolder) const
    {
        int total = 0, unread = 0;
        for (const TMessage &m : FMessages)
            if (m.Mailbox == AMailbox && m.Folder == QLatin1String(AFolder.Id)) {
                ++total;
                unread += m.Read ? 0 : 1;
            }
        return TJson{{"id", S(FolderId(AMailbox, QLatin1String(AFolder.Id)))},
                     {"displayName", AFolder.Name},
                     {"parentFolderId", "msgfolderroot"},
                     {"childFolderCount", 0},
                     {"totalItemCount", total},
                     {"unreadItemCount", unread}};
    }

    TJson Folders(const QString &AMailbox) const
    {
        TJson out = TJson::array();
        for (const TFolder &f : kFolders)
            out.push_back(Folder(AMailbox, f));
        return out;
    }

    // AId names the folder by its id or by its well-known name ("inbox").
    bool IsFolder(const QString &AMailbox, const QString &AId, const QString &AFolder) const
    {
        return AId.compare(AFolder, Qt::CaseInsensitive) == 0 ||
               AId.compare(FolderId(AMailbox, AFolder), Qt::CaseInsensitive) == 0;
    }

    TFixtureResponse FolderById(const QString &AMailbox, const QString &AId) const
    {
        for (const TFolder &f : kFolders)
            if (IsFolder(AMailbox, AId, QLatin1String(f.Id)))
                return Json(Folder(AMailbox, f));
        return Missing();
    }

    TJson Row(const TMessage &AMessage) const
    {
        QString preview = AMessage.Body;
        preview.replace(QLatin1Char('\n'), QLatin1Char(' '));
        TJson categories = TJson::array();
        for (const QString &c : AMessage.Categories)
            categories.push_back(S(c));
        return TJson{{"id", S(AMessage.Id)},
                     {"subject", S(AMessage.Subject)},
                     {"from", {{"emailAddress", {{"name", S(AMessage.FromName)}, {"address", S(AMessage.FromAddress)}}}}},
                     {"receivedDateTime", S(Iso(AMessage.Received))},
                     {"bodyPreview", S(preview.left(255))},
                     {"isRead", AMessage.Read},
                     {"categories", categories},
                     {"conversationId", S(QStringLiteral("conv-") + AMessage.Subject.section(QLatin1Char(':'), -1).trimmed())},
                     {"importance", "normal"},
                     {"parentFolderId", S(FolderId(AMessage.Mailbox, AMessage.Folder))},
                     {"flag", {{"flagStatus", AMessage.Flagged ? "flagged" : "notFlagged"}}},
                     {"attachments", TJson::array()}};
    }

    TJson Messages(const QString &AMailbox, const QString &AFolder, const QString &AFilter) const
    {
        const bool unreadOnly = AFilter.contains(QLatin1String("isRead eq false"));
        QList<const TMessage *> found;
        for (const TMessage &m : FMessages)
            if (m.Mailbox == AMailbox && IsFolder(AMailbox, AFolder, m.Folder) && (!unreadOnly || !m.Read))
                found.append(&m);
        std::sort(found.begin(), found.end(), [](const TMessage *a, const TMessage *b) { return a->Received > b->Received; });
        TJson rows = TJson::array();
        for (const TMessage *m : found)
            rows.push_back(Row(*m));
        TJson out = TJson::object();
        out["@odata.count"] = rows.size();
        out["value"] = rows;
        return out;
    }

    TJson Full(const TMessage &AMessage) const
    {
        TJson m = Row(AMessage);
        TJson to = TJson::array();
        if (AMessage.To.isEmpty())
            to.push_back({{"emailAddress", {{"name", S(OwnerName(AMessage))}, {"address", S(AMessage.Mailbox)}}}});
        for (const QString &address : AMessage.To.split(QStringLiteral("; "), Qt::SkipEmptyParts))
            to.push_back({{"emailAddress", {{"name", S(address)}, {"address", S(address)}}}});
        m["toRecipients"] = to;
        m["ccRecipients"] = TJson::array();
        m["bccRecipients"] = TJson::array();
        m["sentDateTime"] = S(Iso(AMessage.Received));
        m["hasAttachments"] = false;
        m["internetMessageId"] = S(QStringLiteral("<%1@tolvane.test>").arg(AMessage.Id));
        m["body"] = {{"contentType", "html"}, {"content", S(AMessage.BodyHtml.isEmpty() ? Html(AMessage.Body) : AMessage.BodyHtml)}};
        return m;
    }

    QString OwnerName(const TMessage &AMessage) const
    {
        return AMessage.Mailbox == FTenant.Mailbox.toLower() ? QStringLiteral("Direction générale")
                                                             : QStringLiteral("Secrétariat de direction");
    }

    QByteArray Mime(const TMessage &AMessage) const
    {
        const QString date =
            QLocale::c().toString(AMessage.Received.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")) +
            QStringLiteral(" +0000");
        QByteArray out;
        out += "From: " + Encoded(AMessage.FromName) + " <" + AMessage.FromAddress.toUtf8() + ">\r\n";
        out += "To: " + Encoded(OwnerName(AMessage)) + " <" + AMessage.Mailbox.toUtf8() + ">\r\n";
        out += "Subject: " + Encoded(AMessage.Subject) + "\r\n";
        out += "Date: " + date.toUtf8() + "\r\n";
        out += "Message-ID: <" + AMessage.Id.toUtf8() + "@tolvane.test>\r\n";
        out += "MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
        const QByteArray body = (AMessage.BodyHtml.isEmpty() ? Html(AMessage.Body) : AMessage.BodyHtml).toUtf8().toBase64();
        for (qsizetype at = 0; at < body.size(); at += 76)
            out += body.mid(at, 76) + "\r\n";
        return out;
    }

    TDemoTenant FTenant;
    std::mutex FLock;
    QList<TMessage> FMessages;
    int FAttachmentIds = 0;
    int FDraftIds = 0;
};

} // namespace

void ServeDemoTenant(HttpsFixture &AWeb, const TDemoTenant &ATenant)
{
    // The handlers share the mailbox; it goes with the last of them.
    const auto box = std::make_shared<TDemoMailbox>(ATenant);
    const auto contacts = std::make_shared<TDemoContacts>(AWeb.Url(QStringLiteral("/graph/v1.0")),
                                                          QStringList{ATenant.Mailbox, ATenant.Secretariat});
    AWeb.On(QStringLiteral("POST"), QStringLiteral("/login/*"), [box](const TFixtureRequest &) { return box->Token(); });
    AWeb.On(QStringLiteral("*"), QStringLiteral("/graph/*"), [box, contacts](const TFixtureRequest &r) {
        // /graph/v1.0/users/<mailbox>/contacts...
        const QStringList parts = r.Path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (parts.size() > 4 && parts[2] == QLatin1String("users") && parts[4] == QLatin1String("contacts"))
            return contacts->Graph(r, parts[3], parts.mid(4));
        return box->Graph(r);
    });
    AWeb.On(QStringLiteral("POST"), QStringLiteral("/ews/EWS/Exchange.asmx"),
            [contacts](const TFixtureRequest &r) { return contacts->Ews(r); });
}
