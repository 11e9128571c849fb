/*
 * Emulates the Graph mail service for the demo tenant's two mailboxes over one in-memory list of
 * messages, and wires it, together with TDemoContacts, into the HTTPS fixture. Graph checks the
 * path and mailbox, takes the lock and hands the request to Route. Route picks message rules,
 * automatic replies, Read for GET or Write for the rest; after a successful change Save runs, and
 * outside mail is delivered once the lock is released. Read builds JSON for folders, message rows,
 * full messages, MIME and attachments, and Search imitates Graph's $search. The DemoTenantText
 * helpers convert between JSON and Qt values and build the shared error answers.
 */
#include "demo_graph.h"

#include "HttpsFixture.h"
#include "demo_contacts.h"
#include "demo_tenant.h"

#include "uMimeBuilder.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <memory>

using namespace DemoTenantText;

namespace {

struct TFolderName
{
    const char *Id;
    const char *Name;
};

// The five folders every mailbox shows, in the order folder lists give them. Id is both the stored
// folder name and, for the first mailbox, the Graph id.
const TFolderName kFolders[] = {
    {"inbox", "Boîte de réception"},   {"drafts", "Brouillons"},
    {"sentitems", "Éléments envoyés"}, {"deleteditems", "Éléments supprimés"},
    {"junkemail", "Courrier indésirable"},
};

// True when the parameter is present at all, even with an empty value.
bool HasQuery(const TFixtureRequest &ARequest, const char *AName)
{
    return std::any_of(ARequest.Query.begin(), ARequest.Query.end(),
                       [&](const QPair<QString, QString> &q) { return q.first == QLatin1String(AName); });
}

// The words of a text as the search compares them: runs of letters and
// digits, in lower case and without accents.
QStringList SearchWords(const QString &AText)
{
    QStringList words;
    QString word;
    // Decomposition splits an accented letter into its base and a non-spacing mark, and the mark
    // is skipped: "Lefèvre" gives "lefevre". Any other non-alphanumeric character ends a word, so
    // "l'ordre" gives "l" and "ordre", and an address splits at "." and "@".
    for (const QChar c : AText.normalized(QString::NormalizationForm_D)) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        if (c.isLetterOrNumber()) {
            word += c.toLower();
        } else if (!word.isEmpty()) {
            words << word;
            word.clear();
        }
    }
    if (!word.isEmpty())
        words << word;
    return words;
}

// The text of a $search value: between its quotes, with \" and \\ read back.
QString SearchText(const QString &AValue)
{
    const QString v = AValue.trimmed();
    // An unquoted value is used as it is, only trimmed.
    if (v.size() < 2 || !v.startsWith(QLatin1Char('"')) || !v.endsWith(QLatin1Char('"')))
        return v;
    QString out;
    for (qsizetype i = 1; i + 1 < v.size(); ++i) {
        // A backslash is dropped and the character after it is kept, unless that character is the
        // closing quote. So the value "a\"b", quotes included, gives a"b, while "a\" keeps its
        // backslash and gives a\.
        if (v[i] == QLatin1Char('\\') && i + 2 < v.size())
            ++i;
        out += v[i];
    }
    return out;
}

// Whether the phrase's words come in that order among AWords, each the
// start of a word there.
bool HoldsPhrase(const QStringList &AWords, const QStringList &APhrase)
{
    // Tries each start position where the phrase still fits. The words must follow one another
    // with no gap, and each phrase word need only begin its word. Example: in "premiers chiffres
    // du budget", [premiers, chif] matches but [budg, prem] does not.
    for (qsizetype at = 0; at + APhrase.size() <= AWords.size(); ++at) {
        qsizetype n = 0;
        while (n < APhrase.size() && AWords[at + n].startsWith(APhrase[n]))
            ++n;
        if (n == APhrase.size())
            return true;
    }
    return false;
}

} // namespace

namespace DemoTenantText {

std::string S(const QString &AText) { return AText.toStdString(); }

// Empty unless AObject is an object whose AName member is a string.
QString Q(const TDemoMailbox::TJson &AObject, const char *AName)
{
    if (!AObject.is_object() || !AObject.contains(AName) || !AObject[AName].is_string())
        return QString();
    return QString::fromStdString(AObject[AName].get<std::string>());
}

TDemoMailbox::TJson Strings(const QStringList &AList)
{
    TDemoMailbox::TJson out = TDemoMailbox::TJson::array();
    for (const QString &s : AList)
        out.push_back(S(s));
    return out;
}

// Non-string items are skipped; an absent or non-array member gives an empty list.
QStringList StringsOf(const TDemoMailbox::TJson &AObject, const char *AName)
{
    QStringList out;
    if (AObject.is_object() && AObject.contains(AName) && AObject[AName].is_array())
        for (const TDemoMailbox::TJson &s : AObject[AName])
            if (s.is_string())
                out << QString::fromStdString(s.get<std::string>());
    return out;
}

TFixtureResponse Json(int AStatus, const TDemoMailbox::TJson &AValue)
{
    return TFixtureResponse::Json(AStatus, QByteArray::fromStdString(AValue.dump()));
}

TFixtureResponse Missing()
{
    return TFixtureResponse::Json(404, R"({"error":{"code":"ErrorItemNotFound","message":"Élément introuvable."}})");
}

TFixtureResponse Refused()
{
    return TFixtureResponse::Json(
        403, R"({"error":{"code":"ErrorAccessDenied","message":"Opération non disponible dans la démonstration."}})");
}

// Graph-style 400 ErrorInvalidRequest carrying the given message.
TFixtureResponse BadRequest(const char *AMessage)
{
    return Json(400, TDemoMailbox::TJson{{"error", {{"code", "ErrorInvalidRequest"}, {"message", AMessage}}}});
}

// Converted to UTC first so that the ISO string ends in Z.
QString Iso(const QDateTime &AWhen)
{
    return AWhen.toUTC().toString(Qt::ISODate);
}

QString Html(const QString &ABody)
{
    // Each line of the plain body becomes an escaped paragraph; an empty line gives an empty
    // paragraph.
    QString html = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>");
    for (const QString &p : ABody.split(QLatin1Char('\n')))
        html += QStringLiteral("<p>") + p.toHtmlEscaped() + QStringLiteral("</p>");
    return html + QStringLiteral("</body></html>");
}

QString PlainOf(const QString &AHtml)
{
    QString text = AHtml;
    // Style, script and head blocks are removed with their content first; otherwise their text
    // would survive the tag removal below.
    text.remove(QRegularExpression(QStringLiteral("<(style|script|head)\\b[^>]*>.*?</\\1>"),
                                   QRegularExpression::DotMatchesEverythingOption |
                                       QRegularExpression::CaseInsensitiveOption));
    text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    // &amp; is decoded last so that an escaped entity such as &amp;lt; ends as the text &lt; and
    // not as <.
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    // Collapses the whitespace runs left behind by the tags into single spaces and trims the ends.
    return text.simplified();
}

QByteArray EncodedWord(const QString &AText)
{
    // Encodes the whole text as one RFC 2047 base64 encoded-word in UTF-8, for headers that hold
    // accented names.
    return "=?UTF-8?B?" + AText.toUtf8().toBase64() + "?=";
}

} // namespace DemoTenantText

// A tenant with a state file reloads its messages. Without one, or when Load fails, the samples
// are seeded and written out at once.
TDemoMailbox::TDemoMailbox(const TDemoTenant &ATenant, const QString &AUploadRoot)
    : FTenant(ATenant), FUploadRoot(AUploadRoot)
{
    if (FTenant.StateFile.isEmpty() || !Load()) {
        SeedSamples();
        Save();
    }
}

void TDemoMailbox::SeedSamples()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QString mailbox = FTenant.Mailbox.toLower();
    // Appends one sample to whichever mailbox the variable names at the time of the call. The
    // variable is captured by reference, so reassigning it below moves the later samples to the
    // secretariat. Sent items are addressed to the first sample sender, all others to the mailbox
    // itself.
    const auto add = [&](const char *AFolder, const char *AName, const char *AAddress, const char *ASubject,
                         const char *ABody, int AHoursAgo, bool ARead, bool AFlagged = false,
                         QStringList ACategories = {}) {
        TTenantMessage m;
        m.Id = NewMessageId();
        m.Mailbox = mailbox;
        m.Folder = QLatin1String(AFolder);
        m.FromName = QString::fromUtf8(AName);
        m.FromAddress = QLatin1String(AAddress);
        m.Subject = QString::fromUtf8(ASubject);
        m.Body = QString::fromUtf8(ABody);
        // Received is counted back from now in hours, so the samples always look recent and keep
        // their order.
        m.Received = now.addSecs(-3600LL * AHoursAgo);
        m.Read = ARead;
        m.Flagged = AFlagged;
        m.Categories = std::move(ACategories);
        m.To = {m.Folder == QLatin1String("sentitems") ? QStringLiteral("claire.dubois@tolvane.test") : mailbox};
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
        "Bonjour,\nLa messagerie sera indisponible samedi de 6 h à 8 h pour maintenance.\nL'équipe informatique", 80,
        true);
    add("sentitems", "Direction", "direction@tolvane.test", "RE: Comité de direction : ordre du jour",
        "Merci Claire, ajoutons le point sur les locaux.", 1, true);
    mailbox = FTenant.Secretariat.toLower();
    add("inbox", "Claire Dubois", "claire.dubois@tolvane.test", "Salle du comité de jeudi",
        "Bonjour,\nPouvez-vous réserver la salle Opéra jeudi de 9 h à 11 h pour le comité ?\nMerci,\nClaire", 3,
        false);
    add("inbox", "Agence Rivoli", "contact@agence-rivoli.test", "Déplacement à Lyon : billets",
        "Bonjour,\nVous trouverez les billets du déplacement à Lyon dans votre espace.\nL'agence", 30, true);
}

// Any POST under /login gets the same bearer token; no credential is examined.
TFixtureResponse TDemoMailbox::Token() const
{
    return TFixtureResponse::Json(200, R"({"token_type":"Bearer","expires_in":3600,"access_token":"demo-graph"})");
}

TFixtureResponse TDemoMailbox::Graph(const TFixtureRequest &ARequest)
{
    // /graph/v1.0/users[/<mailbox>/<resource>...]
    const QStringList parts = ARequest.Path.split(QLatin1Char('/'), Qt::SkipEmptyParts).mid(2);
    // Once the first two parts (graph and the version) are dropped,
    // "/graph/v1.0/users/<mailbox>/messages/7" gives [users, <mailbox>, messages, 7].
    if (parts.value(0) != QLatin1String("users"))
        return Refused();
    // /users alone lists the tenant's users, whatever the method.
    if (parts.size() == 1)
        return Json(200, Users());
    // Mailboxes are compared and stored in lower case; any address outside the tenant gets 404.
    const QString mailbox = parts.value(1).toLower();
    if (!IsTenantMailbox(mailbox))
        return Missing();
    QList<TTenantOutgoing> outgoing;
    TFixtureResponse answer;
    {
        std::lock_guard<std::mutex> l(FLock);
        // Route sets changed, and Save runs only then, still under the lock.
        bool changed = false;
        answer = Route(ARequest, mailbox, parts.mid(2), changed, outgoing);
        if (changed)
            Save();
    }
    // Delivery talks to another server: not under the lock.
    for (const TTenantOutgoing &o : outgoing)
        if (FTenant.DeliverOutside)
            FTenant.DeliverOutside(o.From, o.Mime);
    return answer;
}

TFixtureResponse TDemoMailbox::Route(const TFixtureRequest &ARequest, const QString &AMailbox,
                                     const QStringList &ARest, bool &AChanged, QList<TTenantOutgoing> &AOutgoing)
{
    // Rules and mailbox settings are matched before the split on GET, so they handle their own
    // methods and report their own changes.
    const QString what = ARest.value(0);
    // mailFolders('inbox')/messageRules[/<id>]
    if (what.startsWith(QLatin1String("mailFolders(")) && ARest.value(1) == QLatin1String("messageRules"))
        return Rules(ARequest, AMailbox, ARest.mid(2), AChanged);
    if (what == QLatin1String("mailboxSettings") && ARest.size() == 1)
        return AutomaticReplies(ARequest, AMailbox, AChanged);
    if (ARequest.Method == QLatin1String("GET"))
        return Read(ARequest, AMailbox, ARest);
    const TFixtureResponse answer = Write(ARequest, AMailbox, ARest, AOutgoing);
    // Any 2xx answer from Write counts as a change to persist; other statuses leave the flag
    // false.
    AChanged = answer.Status >= 200 && answer.Status < 300;
    return answer;
}

TFixtureResponse TDemoMailbox::Read(const TFixtureRequest &ARequest, const QString &AMailbox,
                                    const QStringList &ARest)
{
    const QString what = ARest.value(0);
    if (what == QLatin1String("mailFolders") && ARest.size() == 1)
        return Json(200, TJson{{"value", Folders(AMailbox)}});
    if (what == QLatin1String("mailFolders") && ARest.size() == 2)
        return FolderById(AMailbox, ARest[1]);
    // mailFolders/<id>/messages lists a folder. With $search it becomes a search in that folder,
    // and /messages with $search searches the whole mailbox.
    const bool folderList = what == QLatin1String("mailFolders") && ARest.value(2) == QLatin1String("messages");
    if ((folderList || (what == QLatin1String("messages") && ARest.size() == 1)) && HasQuery(ARequest, "$search"))
        return Search(ARequest, AMailbox, folderList ? ARest[1] : QString());
    if (folderList)
        return Json(200, Messages(AMailbox, ARest[1], ARequest.QueryValue(QStringLiteral("$filter"))));
    // An unknown collection gets an empty list rather than 404.
    if (what != QLatin1String("messages") || ARest.size() < 2)
        return Json(200, TJson{{"value", TJson::array()}});
    // The message must belong to the mailbox in the path, so an id from the other mailbox gets
    // 404.
    const TTenantMessage *m = Find(AMailbox, ARest[1]);
    if (!m)
        return Missing();
    if (ARest.size() == 2)
        return Json(200, Full(*m));
    // $value returns the message's raw MIME.
    if (ARest[2] == QLatin1String("$value"))
        return TFixtureResponse::Text(200, MimeOf(*m), "message/rfc822");
    if (ARest[2] == QLatin1String("attachments")) {
        if (ARest.size() == 3) {
            TJson list = TJson::array();
            for (const TTenantAttachment &a : m->Attachments)
                list.push_back(AttachmentJson(a, true));
            return Json(200, TJson{{"value", list}});
        }
        // attachments/<id> gives the attachment JSON with its content, and attachments/<id>/$value
        // gives its bytes under its own content type. Any path parts after that are ignored.
        for (const TTenantAttachment &a : m->Attachments)
            if (a.Id == ARest[3]) {
                if (ARest.value(4) == QLatin1String("$value"))
                    return TFixtureResponse::Text(200, a.Data, a.ContentType.toUtf8());
                return Json(200, AttachmentJson(a, true));
            }
        return Missing();
    }
    return Json(200, TJson{{"value", TJson::array()}});
}

TDemoMailbox::TJson TDemoMailbox::Users() const
{
    // Three users, one of them outside the tenant's mailboxes. Graph requests on that one's
    // mailbox get 404 from IsTenantMailbox.
    return TJson{{"value", TJson::array(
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
          {"proxyAddresses", TJson::array({"SMTP:stagiaire@tolvane.test"})}}})}};
}

// The folder ids of the second mailbox differ from the first one's, as
// Graph's own ids of two mailboxes do.
QString TDemoMailbox::FolderId(const QString &AMailbox, const QString &AFolder) const
{
    // AMailbox arrives in lower case. Example: the inbox is "inbox" in the first mailbox and
    // "s-inbox" in the secretariat's.
    return AMailbox == FTenant.Mailbox.toLower() ? AFolder : QStringLiteral("s-") + AFolder;
}

TDemoMailbox::TJson TDemoMailbox::Folder(const QString &AMailbox, const char *AId, const char *AName) const
{
    // Both counts are recomputed from the message list on each call: the total in the folder and
    // the unread ones among them.
    int total = 0, unread = 0;
    for (const TTenantMessage &m : FMessages)
        if (m.Mailbox == AMailbox && m.Folder == QLatin1String(AId)) {
            ++total;
            unread += m.Read ? 0 : 1;
        }
    return TJson{{"id", S(FolderId(AMailbox, QLatin1String(AId)))},
                 {"displayName", AName},
                 {"parentFolderId", "msgfolderroot"},
                 {"childFolderCount", 0},
                 {"totalItemCount", total},
                 {"unreadItemCount", unread}};
}

TDemoMailbox::TJson TDemoMailbox::Folders(const QString &AMailbox) const
{
    TJson out = TJson::array();
    for (const TFolderName &f : kFolders)
        out.push_back(Folder(AMailbox, f.Id, f.Name));
    return out;
}

// AId names the folder by its id or by its well-known name ("inbox").
bool TDemoMailbox::IsFolder(const QString &AMailbox, const QString &AId, const QString &AFolder) const
{
    // For the first mailbox both comparisons test the same string; for the other mailbox, "Inbox"
    // and "s-inbox" both name the inbox.
    return AId.compare(AFolder, Qt::CaseInsensitive) == 0 ||
           AId.compare(FolderId(AMailbox, AFolder), Qt::CaseInsensitive) == 0;
}

// Maps an id or well-known name to the stored folder name, or to empty when it names none. The
// recoverable-items folder counts only when AWithRecoverable is set.
QString TDemoMailbox::FolderName(const QString &AMailbox, const QString &AId, bool AWithRecoverable) const
{
    for (const TFolderName &f : kFolders)
        if (IsFolder(AMailbox, AId, QLatin1String(f.Id)))
            return QLatin1String(f.Id);
    if (AWithRecoverable && IsFolder(AMailbox, AId, kRecoverable))
        return kRecoverable;
    return QString();
}

// Only the five listed folders can be fetched; the recoverable folder gets 404 here.
TFixtureResponse TDemoMailbox::FolderById(const QString &AMailbox, const QString &AId) const
{
    for (const TFolderName &f : kFolders)
        if (IsFolder(AMailbox, AId, QLatin1String(f.Id)))
            return Json(200, Folder(AMailbox, f.Id, f.Name));
    return Missing();
}

TDemoMailbox::TJson TDemoMailbox::Row(const TTenantMessage &AMessage) const
{
    // The preview is the plain body on one line, cut to 255 characters, so an HTML-only message
    // has an empty preview.
    QString preview = AMessage.Body;
    preview.replace(QLatin1Char('\n'), QLatin1Char(' '));
    TJson attachments = TJson::array();
    for (const TTenantAttachment &a : AMessage.Attachments)
        attachments.push_back({{"id", S(a.Id)}, {"isInline", a.Inline}});
    // conversationId uses the text after the subject's last colon. Both "RE: Comité de direction :
    // ordre du jour" and the original give conv-ordre du jour and so group together; a subject
    // with no colon is used whole. The extended property is listed only when LastVerb is non-zero,
    // with its value as a decimal string.
    return TJson{{"id", S(AMessage.Id)},
                 {"subject", S(AMessage.Subject)},
                 {"from", {{"emailAddress", {{"name", S(AMessage.FromName)}, {"address", S(AMessage.FromAddress)}}}}},
                 {"receivedDateTime", S(Iso(AMessage.Received))},
                 {"bodyPreview", S(preview.left(255))},
                 {"isRead", AMessage.Read},
                 {"categories", Strings(AMessage.Categories)},
                 {"conversationId",
                  S(QStringLiteral("conv-") + AMessage.Subject.section(QLatin1Char(':'), -1).trimmed())},
                 {"importance", AMessage.HighImportance ? "high" : "normal"},
                 {"parentFolderId", S(FolderId(AMessage.Mailbox, AMessage.Folder))},
                 {"flag", {{"flagStatus", AMessage.Flagged ? "flagged" : "notFlagged"}}},
                 {"attachments", attachments},
                 {"singleValueExtendedProperties",
                  AMessage.LastVerb ? TJson::array({{{"id", "Integer 0x1081"}, {"value", S(QString::number(AMessage.LastVerb))}}})
                                    : TJson::array()}};
}

TDemoMailbox::TJson TDemoMailbox::Messages(const QString &AMailbox, const QString &AFolder,
                                           const QString &AFilter) const
{
    // Only the unread clause is looked for in $filter; any other filter text is ignored. The
    // folder comes back whole, newest first, with @odata.count equal to the number of rows.
    const bool unreadOnly = AFilter.contains(QLatin1String("isRead eq false"));
    QList<const TTenantMessage *> found;
    for (const TTenantMessage &m : FMessages)
        if (m.Mailbox == AMailbox && IsFolder(AMailbox, AFolder, m.Folder) && (!unreadOnly || !m.Read))
            found.append(&m);
    std::sort(found.begin(), found.end(),
              [](const TTenantMessage *a, const TTenantMessage *b) { return a->Received > b->Received; });
    TJson rows = TJson::array();
    for (const TTenantMessage *m : found)
        rows.push_back(Row(*m));
    TJson out = TJson::object();
    out["@odata.count"] = rows.size();
    out["value"] = rows;
    return out;
}

// As Graph answers $search on messages: the messages whose sender (name or
// address), subject or body hold the words searched (in that order, each
// the start of a word; case and accents aside), newest first, $top of them;
// with no sorting or skipping of its own.
TFixtureResponse TDemoMailbox::Search(const TFixtureRequest &ARequest, const QString &AMailbox,
                                      const QString &AFolder) const
{
    // Checked before anything else; both spellings of $orderby are caught.
    for (const char *refused : {"$orderby", "$orderBy", "$skip"})
        if (HasQuery(ARequest, refused))
            return Json(400, TJson{{"error",
                                    {{"code", "BadRequest"},
                                     {"message", S(QStringLiteral("The query parameter '%1' is not supported with "
                                                                  "'$search'.")
                                                       .arg(QLatin1String(refused)))}}}});
    // Example: $search="Budget chiffres" reads as [budget, chiffres]. An empty or wordless value
    // leaves the phrase empty, and then nothing matches.
    const QStringList phrase = SearchWords(SearchText(ARequest.QueryValue(QStringLiteral("$search"))));
    const QString filter = ARequest.QueryValue(QStringLiteral("$filter"));
    const bool unreadOnly = filter.contains(QLatin1String("isRead eq false"));
    const bool readOnly = filter.contains(QLatin1String("isRead eq true"));
    bool ok = false;
    // $top falls back to 10 when it is missing, not a number or not positive.
    const int top = ARequest.QueryValue(QStringLiteral("$top")).toInt(&ok);
    QList<const TTenantMessage *> found;
    for (const TTenantMessage &m : FMessages) {
        if (m.Mailbox != AMailbox || phrase.isEmpty() || (unreadOnly && m.Read) || (readOnly && !m.Read))
            continue;
        // Over the mailbox: its folders, not the recoverable items.
        if (AFolder.isEmpty() ? FolderName(AMailbox, m.Folder, false).isEmpty() : !IsFolder(AMailbox, AFolder, m.Folder))
            continue;
        // An HTML-only message is searched on its text, with tags and entities removed.
        const QString body = m.Body.isEmpty() ? PlainOf(m.BodyHtml) : m.Body;
        // The sender's name and address form one field, so a phrase may run from the name into the
        // address. A phrase never spans two fields.
        for (const QString &field : {m.FromName + QLatin1Char(' ') + m.FromAddress, m.Subject, body})
            if (HoldsPhrase(SearchWords(field), phrase)) {
                found.append(&m);
                break;
            }
    }
    std::sort(found.begin(), found.end(),
              [](const TTenantMessage *a, const TTenantMessage *b) { return a->Received > b->Received; });
    TJson rows = TJson::array();
    for (const TTenantMessage *m : found)
        if (rows.size() < size_t(ok && top > 0 ? top : 10))
            rows.push_back(Row(*m));
    return Json(200, TJson{{"value", rows}});
}

TDemoMailbox::TJson TDemoMailbox::Full(const TTenantMessage &AMessage) const
{
    // Adds to the row fields what a single-message GET carries.
    TJson m = Row(AMessage);
    const auto recipients = [this](const QStringList &AAddresses) {
        TJson list = TJson::array();
        for (const QString &address : AAddresses) {
            // Tenant mailboxes get their owner's display name; any other address uses itself as
            // the name.
            const QString name = IsTenantMailbox(address) ? OwnerName(address) : address;
            list.push_back({{"emailAddress", {{"name", S(name)}, {"address", S(address)}}}});
        }
        return list;
    };
    m["toRecipients"] = recipients(AMessage.To);
    m["ccRecipients"] = recipients(AMessage.Cc);
    m["bccRecipients"] = recipients(AMessage.Bcc);
    // sentDateTime repeats the received time.
    m["sentDateTime"] = S(Iso(AMessage.Received));
    // Only non-inline attachments count, so a message carrying only inline images reports false.
    m["hasAttachments"] = std::any_of(AMessage.Attachments.begin(), AMessage.Attachments.end(),
                                      [](const TTenantAttachment &a) { return !a.Inline; });
    m["isDraft"] = AMessage.Folder == QLatin1String("drafts");
    m["internetMessageId"] = S(QStringLiteral("<%1@tolvane.test>").arg(AMessage.Id));
    // The body is always HTML; a plain sample body is wrapped by Html.
    m["body"] = {{"contentType", "html"},
                 {"content", S(AMessage.BodyHtml.isEmpty() ? Html(AMessage.Body) : AMessage.BodyHtml)}};
    return m;
}

TDemoMailbox::TJson TDemoMailbox::AttachmentJson(const TTenantAttachment &AAttachment, bool AWithContent) const
{
    // size is the byte count of the raw data. contentBytes holds that data in base64 and is sent
    // only with AWithContent.
    TJson a{{"@odata.type", "#microsoft.graph.fileAttachment"},
            {"id", S(AAttachment.Id)},
            {"name", S(AAttachment.Name)},
            {"contentType", S(AAttachment.ContentType)},
            {"size", AAttachment.Data.size()},
            {"isInline", AAttachment.Inline}};
    if (!AAttachment.ContentId.isEmpty())
        a["contentId"] = S(AAttachment.ContentId);
    if (AWithContent)
        a["contentBytes"] = AAttachment.Data.toBase64().toStdString();
    return a;
}

QString TDemoMailbox::OwnerName(const QString &AMailbox) const
{
    // Any address other than the first mailbox gets the secretariat's name; this file calls it
    // only with tenant mailboxes.
    return AMailbox.compare(FTenant.Mailbox, Qt::CaseInsensitive) == 0 ? QStringLiteral("Direction générale")
                                                                      : QStringLiteral("Secrétariat de direction");
}

bool TDemoMailbox::IsTenantMailbox(const QString &AAddress) const
{
    return AAddress.compare(FTenant.Mailbox, Qt::CaseInsensitive) == 0 ||
           AAddress.compare(FTenant.Secretariat, Qt::CaseInsensitive) == 0;
}

QByteArray TDemoMailbox::SampleMime(const TTenantMessage &AMessage) const
{
    // The C locale keeps day and month names in English, as the Date header requires, whatever the
    // system locale.
    const QString date = QLocale::c().toString(AMessage.Received.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")) +
                         QStringLiteral(" +0000");
    QByteArray out;
    out += "From: " + EncodedWord(AMessage.FromName) + " <" + AMessage.FromAddress.toUtf8() + ">\r\n";
    out += "To: " + EncodedWord(OwnerName(AMessage.Mailbox)) + " <" + AMessage.Mailbox.toUtf8() + ">\r\n";
    out += "Subject: " + EncodedWord(AMessage.Subject) + "\r\n";
    out += "Date: " + date.toUtf8() + "\r\n";
    out += "Message-ID: <" + AMessage.Id.toUtf8() + "@tolvane.test>\r\n";
    // Single-part HTML with a base64 body, whose encoded text is cut into 76-character lines.
    out += "MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    const QByteArray body = Html(AMessage.Body).toUtf8().toBase64();
    for (qsizetype at = 0; at < body.size(); at += 76)
        out += body.mid(at, 76) + "\r\n";
    return out;
}

QByteArray TDemoMailbox::MimeOf(const TTenantMessage &AMessage) const
{
    // Stored MIME comes first. A plain sample with no HTML and no attachments gets the hand-built
    // form, and anything else is assembled by BuildMimeMessage.
    if (!AMessage.Mime.isEmpty())
        return AMessage.Mime;
    if (AMessage.BodyHtml.isEmpty() && AMessage.Attachments.isEmpty())
        return SampleMime(AMessage);
    QList<TInlineImage> images;
    QList<TMimeAttachment> files;
    for (const TTenantAttachment &a : AMessage.Attachments) {
        // Only inline parts that have a Content-ID become embedded images; an inline part without
        // one goes out as an ordinary file.
        if (a.Inline && !a.ContentId.isEmpty())
            images.append({a.ContentId, a.ContentType, a.Data});
        else
            files.append({a.Name, a.ContentType, a.Data});
    }
    QByteArray mime = BuildMimeMessage(AMessage.FromAddress, AMessage.To.join(QStringLiteral("; ")),
                                       AMessage.Cc.join(QStringLiteral("; ")), AMessage.Subject,
                                       AMessage.BodyHtml.isEmpty() ? Html(AMessage.Body) : AMessage.BodyHtml, images,
                                       files, false, AMessage.HighImportance);
    // The sender's name with the address, as the tenant writes it.
    const QByteArray bare = "\r\nFrom: " + AMessage.FromAddress.toUtf8() + "\r\n";
    // The leading CRLF anchors the match at the start of a header line. The name is put in only
    // when there is one and it differs from the address.
    const qsizetype at = mime.indexOf(bare);
    if (at >= 0 && !AMessage.FromName.isEmpty() && AMessage.FromName != AMessage.FromAddress)
        mime.replace(at, bare.size(),
                     "\r\nFrom: " + EncodedWord(AMessage.FromName) + " <" + AMessage.FromAddress.toUtf8() + ">\r\n");
    return mime;
}

TTenantMessage *TDemoMailbox::Find(const QString &AMailbox, const QString &AId)
{
    // The id and the mailbox must both match.
    for (TTenantMessage &m : FMessages)
        if (m.Id == AId && m.Mailbox == AMailbox)
            return &m;
    return nullptr;
}

void ServeDemoTenant(HttpsFixture &AWeb, const TDemoTenant &ATenant)
{
    // The handlers share the mailbox; it goes with the last of them.
    const auto box = std::make_shared<TDemoMailbox>(ATenant, AWeb.Url(QStringLiteral("/graph-upload")));
    // Contacts get the Graph base for their delta links and the two tenant mailboxes, the first of
    // which is seeded with the full sample.
    const auto contacts = std::make_shared<TDemoContacts>(AWeb.Url(QStringLiteral("/graph/v1.0")),
                                                          QStringList{ATenant.Mailbox, ATenant.Secretariat});
    AWeb.On(QStringLiteral("POST"), QStringLiteral("/login/*"), [box](const TFixtureRequest &) { return box->Token(); });
    AWeb.On(QStringLiteral("*"), QStringLiteral("/graph/*"), [box, contacts](const TFixtureRequest &r) {
        // /graph/v1.0/users/<mailbox>/contacts...
        const QStringList parts = r.Path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // The parts are graph, v1.0, users, <mailbox>, contacts and so on. Contacts requests go to
        // TDemoContacts with the path from "contacts" on, and TDemoContacts does its own
        // case-insensitive mailbox lookup; all other Graph paths go to the mailbox.
        if (parts.size() > 4 && parts[2] == QLatin1String("users") && parts[4] == QLatin1String("contacts"))
            return contacts->Graph(r, parts[3], parts.mid(4));
        return box->Graph(r);
    });
    // Uploads go to the mailbox, whose upload root is this same /graph-upload URL.
    AWeb.On(QStringLiteral("PUT"), QStringLiteral("/graph-upload/*"),
            [box](const TFixtureRequest &r) { return box->Upload(r); });
    // EWS serves only distribution lists here, all through TDemoContacts.
    AWeb.On(QStringLiteral("POST"), QStringLiteral("/ews/EWS/Exchange.asmx"),
            [contacts](const TFixtureRequest &r) { return contacts->Ews(r); });
}
