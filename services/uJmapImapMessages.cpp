// JMAP account behind the mail-session interface: header lists, searches,
// reading, marks, copy, move, delete, append, drafts and sending.

#include "uJmapImapAdapter.h"

#include <QDateTime>
#include <QSet>

namespace {

// FetchMessageList never asks for more than this many headers.
constexpr int PageLimit = 500;          // headers of one FetchMessageList at most
constexpr int QueryPage = 500;          // ids asked per Email/query of a search
// Checked after each page, so a search stops once 50000 ids are collected.
constexpr int QueryAllLimit = 50000;    // ids of one search at most

// Indexed by month-1, only after ImapDateDigits has checked the month is 1..12.
const char *const MonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

TJmapJson KeywordCondition(const QString &AKeyword, bool AHas)
{
    // Builds a one-member JMAP filter: hasKeyword when AHas is true, notKeyword otherwise.
    return TJmapJson{{AHas ? "hasKeyword" : "notKeyword", AKeyword.toStdString()}};
}

// "dd-Mon-yyyy hh:mm:ss" of the fixed fields of a JMAP date; '' when unreadable.
QString ImapDateDigits(const QString &AText)
{
    // Same 19-character minimum as IsoToUnixSeconds. Year 0 and day 0 are refused, and the time
    // characters at 11..18 are copied unchecked. Month 3 with day 5 gives "05-Mar-".
    if (AText.size() <= 18)
        return QString();
    bool okY = false, okM = false, okD = false;
    const int year = AText.mid(0, 4).toInt(&okY);
    const int month = AText.mid(5, 2).toInt(&okM);
    const int day = AText.mid(8, 2).toInt(&okD);
    if (!okY || !okM || !okD || year == 0 || day == 0 || month < 1 || month > 12)
        return QString();
    return QString::asprintf("%.2d-%s-%.4d ", day, MonthNames[month - 1], year) + AText.mid(11, 8);
}

} // namespace

// ---------------------------------------------------------------------------
// Conversions

bool IsJmapSystemKeyword(const QString &AKeyword)
{
    static const QStringList names = {
        QStringLiteral("junk"),      QStringLiteral("nonjunk"),   QStringLiteral("notjunk"),
        QStringLiteral("phishing"),  QStringLiteral("forwarded"), QStringLiteral("mdnsent"),
        QStringLiteral("sent"),      QStringLiteral("submitted"), QStringLiteral("draft"),
        QStringLiteral("answered"),  QStringLiteral("seen"),      QStringLiteral("flagged"),
        QStringLiteral("recent"),    QStringLiteral("deleted")};
    // Entries have no "$", so this catches bare forms such as "Junk" or "NonJunk"; "$"-prefixed
    // keywords are already skipped by JmapKeywordCategories.
    return names.contains(AKeyword.toLower());
}

QStringList JmapKeywordCategories(const QStringList &AKeywords)
{
    QStringList result;
    for (const QString &k : AKeywords) {
        // Empty, "$"-prefixed and system keywords never become categories, and a keyword that
        // decodes to an empty name is dropped too.
        if (k.isEmpty() || k.startsWith(QLatin1Char('$')) || IsJmapSystemKeyword(k))
            continue;
        const QString name = TImapClient::DecodeCategoryKeyword(k);
        if (!name.isEmpty())
            result.append(name);
    }
    return result;
}

QString JmapDateToImapDate(const QString &AText)
{
    const QString digits = ImapDateDigits(AText);
    // Always appends "+0000", whatever offset the text carries.
    return digits.isEmpty() ? QString() : digits + QStringLiteral(" +0000");
}

QString JmapSentAtToImapDate(const QString &AText)
{
    const QString digits = ImapDateDigits(AText);
    if (digits.isEmpty())
        return QString();
    // After the seconds: an optional fraction, then "Z" or "+hh:mm" / "-hh:mm".
    qsizetype pos = 19;
    // Position 19 is the character right after the seconds.
    if (pos < AText.size() && AText.at(pos) == QLatin1Char('.')) {
        ++pos;
        while (pos < AText.size() && AText.at(pos).isDigit())
            ++pos;
    }
    QString zone = QStringLiteral("+0000");
    const QString rest = AText.mid(pos);
    // "-05:30" becomes "-0530". "Z", a missing offset, or an hour of 24 or more or minutes of 60
    // or more leave "+0000".
    if (rest.size() >= 6 && (rest.at(0) == QLatin1Char('+') || rest.at(0) == QLatin1Char('-'))
        && rest.at(3) == QLatin1Char(':')) {
        bool okH = false, okM = false;
        const int h = rest.mid(1, 2).toInt(&okH);
        const int m = rest.mid(4, 2).toInt(&okM);
        if (okH && okM && h < 24 && m < 60)
            zone = rest.left(1) + QString::asprintf("%.2d%.2d", h, m);
    }
    return digits + QLatin1Char(' ') + zone;
}

TImapMessageHeader TJmapImapAdapter::HeaderFromEmail(const TJmapEmailFull &AEmail) const
{
    TImapMessageHeader h;
    h.Uid = AEmail.Id;
    h.Seen = AEmail.Seen;
    h.Flagged = AEmail.Flagged;
    // Never reported deleted, since removal takes a message out of the mailbox at once.
    h.Deleted = false;
    h.SizeBytes = AEmail.Size;
    h.InternalDate = JmapDateToImapDate(AEmail.ReceivedAt);
    h.Subject = AEmail.Subject;
    h.FromAddress = AEmail.FromText;
    h.ToAddress = AEmail.ToText;
    // Falls back to the received date when the message has no sent date.
    h.DateHeader = AEmail.SentAt.isEmpty() ? h.InternalDate : JmapSentAtToImapDate(AEmail.SentAt);
    h.HasAttachment = AEmail.HasAttachment;
    h.BodyPreview = AEmail.Preview;
    h.Categories = JmapKeywordCategories(AEmail.Keywords).join(QStringLiteral("; "));
    return h;
}

// ---------------------------------------------------------------------------
// Import and removal that keep messages shared by several mailboxes

QString TJmapImapAdapter::ImportInto(const QString &ABlobId, const QString &AMailboxId, const QStringList &AKeywords,
                                     const QString &AReceivedAt)
{
    // Empty keywords are skipped. The message is imported into this one mailbox only, under
    // creation id "i0" within call "im".
    TJmapJson keywords = TJmapJson::object();
    for (const QString &k : AKeywords)
        if (!k.isEmpty())
            keywords[k.toStdString()] = true;
    TJmapJson email = {{"blobId", ABlobId.toStdString()},
                       {"mailboxIds", {{AMailboxId.toStdString(), true}}},
                       {"keywords", keywords}};
    if (!AReceivedAt.isEmpty())
        email["receivedAt"] = AReceivedAt.toStdString();
    TJmapJson args = {{"accountId", FJmap->AccountId().toStdString()}, {"emails", {{"i0", std::move(email)}}}};
    const TJmapJson responses =
        FJmap->Call(TJmapJson::array({TJmapJson::array({"Email/import", std::move(args), "im"})}));
    const TJmapJson &result = TJmapClient::FindResponse(responses, QStringLiteral("im"));

    // Returns result[set]["i0"] when both are objects, otherwise null.
    auto entry = [&](const char *set) -> const TJmapJson * {
        auto it = result.find(set);
        if (it == result.end() || !it->is_object())
            return nullptr;
        auto e = it->find("i0");
        return e != it->end() && e->is_object() ? &*e : nullptr;
    };
    // A created entry with an empty id falls through to the notCreated check and, failing that, to
    // the final throw.
    if (const TJmapJson *created = entry("created")) {
        const QString id = JsonMemberText(created, QStringLiteral("id"));
        if (!id.isEmpty())
            return id;
    }
    // Any refusal other than "alreadyExists" with an existing id throws the server's type and
    // description.
    if (const TJmapJson *refused = entry("notCreated")) {
        const QString type = JsonMemberText(refused, QStringLiteral("type"));
        const QString existing = JsonMemberText(refused, QStringLiteral("existingId"));
        if (type != u"alreadyExists" || existing.isEmpty())
            throw EJmapError(QStringLiteral("Le serveur a refusé l'opération : ") + type + QLatin1Char(' ')
                             + JsonMemberText(refused, QStringLiteral("description")) + QStringLiteral(" (notCreated)"));
        // The patch sets single members, so the existing message gains this mailbox and the
        // keywords while keeping its other mailboxes and keywords.
        TJmapJson patch = {{"mailboxIds/" + AMailboxId.toStdString(), true}};
        for (auto it = keywords.begin(); it != keywords.end(); ++it)
            patch["keywords/" + it.key()] = true;
        TJmapJson update = {{"accountId", FJmap->AccountId().toStdString()},
                            {"update", {{existing.toStdString(), std::move(patch)}}}};
        FJmap->RunSet(QStringLiteral("Email/set"), std::move(update), QString());
        return existing;
    }
    // Reached when the response has neither entry for "i0".
    throw EJmapError(QStringLiteral("Le serveur n'a pas renvoyé l'identifiant de l'objet créé."));
}

QHash<QString, QSet<QString>> TJmapImapAdapter::MailboxesOf(const QStringList &AIds)
{
    TJmapJson ids = TJmapJson::array();
    for (const QString &id : AIds)
        ids.push_back(id.toStdString());
    TJmapJson args = {{"accountId", FJmap->AccountId().toStdString()},
                      {"ids", std::move(ids)},
                      {"properties", {"id", "mailboxIds"}}};
    // Asks only for id and mailboxIds in one Email/get with call id "mb".
    const TJmapJson responses = FJmap->Call(TJmapJson::array({TJmapJson::array({"Email/get", std::move(args), "mb"})}));
    const TJmapJson &result = TJmapClient::FindResponse(responses, QStringLiteral("mb"));
    QHash<QString, QSet<QString>> found;
    if (auto list = result.find("list"); list != result.end() && list->is_array())
        for (const TJmapJson &item : *list) {
            if (!item.is_object())
                continue;
            auto boxes = item.find("mailboxIds");
            // A message the server did not return, or whose mailboxIds is not an object, is left
            // out of the result.
            if (boxes == item.end() || !boxes->is_object())
                continue;
            // The entry is created even if no mailbox is true, leaving an empty set.
            QSet<QString> &in = found[JsonMemberText(&item, QStringLiteral("id"))];
            for (auto b = boxes->begin(); b != boxes->end(); ++b)
                if (b->is_boolean() && b->get<bool>())
                    in.insert(QString::fromStdString(b.key()));
        }
    return found;
}

void TJmapImapAdapter::RemoveFromMailbox(const QStringList &AIds, const QString &AMailboxId)
{
    if (AIds.isEmpty())
        return;
    const std::string mailbox = AMailboxId.toStdString();
    QStringList destroy;
    TJmapJson update = TJmapJson::object();
    // MailboxesOf is asked 100 ids at a time, but every update and destroy is gathered and sent
    // once after the loop.
    for (qsizetype from = 0; from < AIds.size(); from += 100) {
        const QStringList chunk = AIds.mid(from, 100);
        // Messages found in other mailboxes only (moved away since the list
        // was read) are left where they are.
        QSet<QString> shared;
        QSet<QString> elsewhere;
        const QHash<QString, QSet<QString>> boxes = MailboxesOf(chunk);
        for (auto b = boxes.begin(); b != boxes.end(); ++b) {
            // Example: a in {M,X}, b in {X}, c in {M}, removed from M: a only loses M, b is
            // untouched, c is destroyed. An id missing from the answer, or with an empty set, is
            // destroyed too.
            const bool here = b->contains(AMailboxId);
            if (here && b->size() > 1)
                shared.insert(b.key());
            else if (!here && !b->isEmpty())
                elsewhere.insert(b.key());
        }
        for (const QString &id : chunk) {
            if (elsewhere.contains(id))
                continue;
            if (shared.contains(id))
                update[id.toStdString()] = TJmapJson{{"mailboxIds/" + mailbox, nullptr}};
            else
                destroy.append(id);
        }
    }
    // Updates run before destruction.
    if (!update.empty())
        FJmap->RunSet(QStringLiteral("Email/set"),
                      TJmapJson{{"accountId", FJmap->AccountId().toStdString()}, {"update", std::move(update)}},
                      QString());
    if (!destroy.isEmpty())
        FJmap->DestroyEmails(destroy);
}

// ---------------------------------------------------------------------------
// Lists and searches

QStringList TJmapImapAdapter::QueryAllIds(const TJmapJson &AFilter)
{
    QStringList result;
    int position = 0;
    for (;;) {
        int total = 0;
        // The filter is copied each page because QueryEmails takes ownership. Example: with a
        // total of 1200, pages start at 0, 500 and 1000, and 1200 ids come back.
        const QStringList ids =
            FJmap->QueryEmails(std::make_unique<TJmapJson>(AFilter), position, QueryPage, true, total);
        result.append(ids);
        position += int(ids.size());
        if (ids.isEmpty() || position >= total || position >= QueryAllLimit)
            break;
    }
    return result;
}

QList<TImapMessageHeader> TJmapImapAdapter::FetchMessageList(qint32 AFromSeq, qint32 AToSeq, bool)
{
    const qint32 from = qMax(AFromSeq, 1);
    // Sequence numbers become query positions: AFromSeq 1 and AToSeq 20 read 20 ids from position
    // 0. An AToSeq of 0 or less asks for 500. AFromSeq 10 with AToSeq 5 gives a count of -4, so
    // the result is empty. The preview flag is ignored.
    qint64 count = AToSeq > 0 ? qint64(AToSeq) - from + 1 : PageLimit;
    if (count < 1)
        return {};
    count = qMin<qint64>(count, PageLimit);
    int total = 0;
    const QStringList ids =
        FJmap->QueryEmails(InMailboxFilter(SelectedMailboxId()), from - 1, int(count), true, total);
    QList<TImapMessageHeader> result;
    if (ids.isEmpty())
        return result;
    for (const TJmapEmailFull &e : FJmap->GetEmails(ids))
        result.append(HeaderFromEmail(e));
    return result;
}

QList<TImapMessageHeader> TJmapImapAdapter::FetchMessagesByUidSet(const QString &AUidSet, bool)
{
    // Ranges are refused because ids are not ordered numbers; only comma lists are read, with
    // blanks and empty pieces dropped.
    if (AUidSet.contains(QLatin1Char(':')))
        throw EJmapError(QStringLiteral("Plage d'identifiants non prise en charge pour JMAP."));
    QStringList ids;
    for (const QString &piece : AUidSet.split(QLatin1Char(','))) {
        const QString id = piece.trimmed();
        if (!id.isEmpty())
            ids.append(id);
    }
    QList<TImapMessageHeader> result;
    if (ids.isEmpty())
        return result;
    for (const TJmapEmailFull &e : FJmap->GetEmails(ids))
        result.append(HeaderFromEmail(e));
    return result;
}

QStringList TJmapImapAdapter::SearchTextUids(const QString &AQuery)
{
    // Text and inMailbox share one condition object, so both must hold.
    return QueryAllIds(TJmapJson{{"inMailbox", SelectedMailboxId().toStdString()}, {"text", AQuery.toStdString()}});
}

QStringList TJmapImapAdapter::SearchSubjectFromUids(const QString &AQuery)
{
    const std::string q = AQuery.toStdString();
    // Matches the selected mailbox and then either the subject or the sender.
    return QueryAllIds(TJmapJson{
        {"operator", "AND"},
        {"conditions",
         TJmapJson::array({TJmapJson{{"inMailbox", SelectedMailboxId().toStdString()}},
                           TJmapJson{{"operator", "OR"},
                                     {"conditions", TJmapJson::array({TJmapJson{{"subject", q}},
                                                                      TJmapJson{{"from", q}}})}}})}});
}

QStringList TJmapImapAdapter::SearchUidsByCriteria(const QString &ACriteria)
{
    TJmapJson conditions = TJmapJson::array({TJmapJson{{"inMailbox", SelectedMailboxId().toStdString()}}});
    // Tokens compare case-insensitively, and KEYWORD takes the next token in lower case. "UNSEEN
    // keyword Foo" gives inMailbox AND notKeyword $seen AND hasKeyword foo. A trailing KEYWORD is
    // refused, and empty criteria match the whole mailbox.
    const QStringList tokens = ACriteria.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    auto refuse = [](const QString &token) {
        return EJmapError(QStringLiteral("Critère de recherche non pris en charge pour JMAP : ") + token);
    };
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QString token = tokens[i].toUpper();
        if (token == u"ALL")
            continue;
        else if (token == u"SEEN")
            conditions.push_back(KeywordCondition(QStringLiteral("$seen"), true));
        else if (token == u"UNSEEN")
            conditions.push_back(KeywordCondition(QStringLiteral("$seen"), false));
        else if (token == u"FLAGGED")
            conditions.push_back(KeywordCondition(QStringLiteral("$flagged"), true));
        else if (token == u"UNFLAGGED")
            conditions.push_back(KeywordCondition(QStringLiteral("$flagged"), false));
        else if (token == u"HASATTACHMENT")
            conditions.push_back(TJmapJson{{"hasAttachment", true}});
        else if (token == u"NOATTACHMENT")
            conditions.push_back(TJmapJson{{"hasAttachment", false}});
        else if (token == u"KEYWORD" && i + 1 < tokens.size())
            conditions.push_back(KeywordCondition(tokens[++i].toLower(), true));
        else
            throw refuse(tokens[i]);
    }
    return QueryAllIds(TJmapJson{{"operator", "AND"}, {"conditions", std::move(conditions)}});
}

// ---------------------------------------------------------------------------
// Reading and marks

QStringList TJmapImapAdapter::FindMessageCopies(const QString &AMessageId, qint64 ASize)
{
    // Ids rejected by IsPrintableAsciiId give an empty list without any request.
    if (!IsPrintableAsciiId(AMessageId))
        return {};
    const QStringList ids = QueryAllIds(TJmapJson{
        {"operator", "AND"},
        {"conditions", TJmapJson::array({TJmapJson{{"inMailbox", SelectedMailboxId().toStdString()}},
                                         TJmapJson{{"header", {"Message-ID", AMessageId.toStdString()}}}})}});
    QStringList found;
    if (ids.isEmpty())
        return found;
    // Matching sizes exactly narrows the header matches to identical copies.
    for (const TJmapEmailFull &e : FJmap->GetEmails(ids))
        if (e.Size == ASize)
            found.append(e.Id);
    return found;
}

bool TJmapImapAdapter::MessageExists(const QString &AUid)
{
    // An empty id gives false before the selection is checked.
    if (AUid.isEmpty())
        return false;
    // A message taken out of the folder may live on in others: only the
    // selected folder counts.
    const QString mailbox = SelectedMailboxId();
    // False when the server no longer has the message or it has left the selected mailbox. Throws
    // when nothing is selected.
    return MailboxesOf({AUid}).value(AUid).contains(mailbox);
}

QString TJmapImapAdapter::MessageBlobId(const QString &AUid, TJmapEmailFull *AEmail)
{
    const QList<TJmapEmailFull> emails = FJmap->GetEmails({AUid});
    // A missing message and a message without a blob both throw.
    if (emails.isEmpty() || emails.first().BlobId.isEmpty())
        throw EJmapError(QStringLiteral("Message JMAP introuvable : ") + AUid);
    if (AEmail)
        *AEmail = emails.first();
    return emails.first().BlobId;
}

QByteArray TJmapImapAdapter::FetchMessageMimeBytes(const QString &AUid, const QString &, qint32 AMaxBytes)
{
    // The section is ignored and the whole blob downloaded. AMaxBytes of 0 or less keeps
    // everything.
    QByteArray data = FJmap->DownloadBlob(MessageBlobId(AUid));
    if (AMaxBytes > 0 && data.size() > AMaxBytes)
        data.truncate(AMaxBytes);
    return data;
}

void TJmapImapAdapter::SetSeen(const QString &AUid, bool AValue)
{
    FJmap->SetEmailKeyword(AUid, QStringLiteral("$seen"), AValue);
}

void TJmapImapAdapter::SetFlagged(const QString &AUid, bool AValue)
{
    FJmap->SetEmailKeyword(AUid, QStringLiteral("$flagged"), AValue);
}

void TJmapImapAdapter::SetCategoryKeyword(const QString &AUid, const QString &ACategoryName, bool AValue)
{
    // The name is lowered before encoding, so "Work" and "work" set the same keyword.
    FJmap->SetEmailKeyword(AUid, EncodeCategoryKeyword(ACategoryName.toLower()), AValue);
}

// ---------------------------------------------------------------------------
// Copy, move, delete, append

QString TJmapImapAdapter::CopyMessageGetUid(const QString &AUid, const QString &ADestFolder)
{
    TJmapEmailFull source;
    // A copy imports the same blob with the source's keywords and received date. When the server
    // answers alreadyExists, the source itself gains the destination and its own id is returned.
    // No folder needs to be selected.
    const QString blobId = MessageBlobId(AUid, &source);
    const QString destId = MailboxIdOfPath(ADestFolder);
    return ImportInto(blobId, destId, source.Keywords, source.ReceivedAt);
}

void TJmapImapAdapter::CopyMessage(const QString &AUid, const QString &ADestFolder)
{
    (void)CopyMessageGetUid(AUid, ADestFolder);
}

QString TJmapImapAdapter::MoveMessageGetUid(const QString &AUid, const QString &ADestFolder)
{
    const QString fromId = SelectedMailboxId();
    // The message keeps its id, which is returned as the new uid.
    FJmap->MoveEmail(AUid, fromId, MailboxIdOfPath(ADestFolder));
    return AUid;
}

void TJmapImapAdapter::MoveMessage(const QString &AUid, const QString &ADestFolder)
{
    (void)MoveMessageGetUid(AUid, ADestFolder);
}

QStringList TJmapImapAdapter::MoveMessagesGetUids(const QStringList &AUids, const QString &ADestFolder)
{
    if (AUids.isEmpty())
        return {};
    const QString fromId = SelectedMailboxId();
    // Returns the input ids unchanged as the ids in the destination.
    FJmap->MoveEmails(AUids, fromId, MailboxIdOfPath(ADestFolder));
    return AUids;
}

void TJmapImapAdapter::DeleteMessage(const QString &AUid, bool)
{
    try {
        // An error mentioning "notFound" is swallowed, so deleting a message that is already gone
        // succeeds. AExpunge is ignored.
        RemoveFromSelected({AUid});
    } catch (const EJmapError &e) {
        if (!e.Message().contains(QStringLiteral("notFound")))
            throw;
    }
}

void TJmapImapAdapter::RemoveFromSelected(const QStringList &AIds)
{
    if (AIds.isEmpty())
        return;
    QString selected;
    {
        std::lock_guard<std::mutex> guard(FLock);
        // The id is copied under the lock, and the requests run without it.
        selected = FSelectedId;
    }
    // With no folder selected, messages are destroyed outright instead of being taken out of one
    // mailbox.
    if (selected.isEmpty())
        FJmap->DestroyEmails(AIds);
    else
        RemoveFromMailbox(AIds, selected);
}

void TJmapImapAdapter::DeleteMessages(const QStringList &AUids, bool)
{
    RemoveFromSelected(AUids);
}

QString TJmapImapAdapter::AppendMessage(const QString &AFolderName, const QByteArray &AMimeBytes, bool ASeenFlag,
                                        const QString &AInternalDate)
{
    QString receivedAt;
    QDateTime when;
    // An empty or unparsable date omits receivedAt.
    if (!AInternalDate.isEmpty() && ParseRfc2822Date(AInternalDate, when))
        receivedAt = UnixSecondsToIso(when.toSecsSinceEpoch());
    // The folder is resolved before the upload, so an unknown folder throws before any bytes are
    // sent.
    const QString mailboxId = MailboxIdOfPath(AFolderName);
    const QString blobId = FJmap->UploadBlob(AMimeBytes);
    QStringList keywords;
    if (ASeenFlag)
        keywords.append(QStringLiteral("$seen"));
    return ImportInto(blobId, mailboxId, keywords, receivedAt);
}

// ---------------------------------------------------------------------------
// Drafts and sending

QString TJmapImapAdapter::SaveDraft(const QString &APreviousId, const QByteArray &AMime)
{
    const QString drafts = FindDraftsFolderName();
    if (drafts.isEmpty())
        throw EJmapError(QStringLiteral("Dossier \"Brouillons\" introuvable sur ce compte JMAP."));
    const QString mailboxId = MailboxIdOfPath(drafts);
    const QString blobId = FJmap->UploadBlob(AMime);
    // The previous draft is removed only after the new one exists. If the import answered
    // alreadyExists with that same id, nothing is removed.
    const QString id = ImportInto(blobId, mailboxId, {QStringLiteral("$draft"), QStringLiteral("$seen")}, QString());
    if (!APreviousId.isEmpty() && APreviousId != id) {
        try {
            RemoveFromMailbox({APreviousId}, mailboxId);
        } catch (const Exception &) {
            // The new draft is kept; a stale copy is only clutter.
        }
    }
    return id;
}

void TJmapImapAdapter::DiscardDraft(const QString &ADraftId)
{
    if (ADraftId.isEmpty())
        return;
    const QString drafts = FindDraftsFolderName();
    // Without a drafts folder, the draft is destroyed; otherwise it only leaves the drafts folder,
    // so copies elsewhere survive.
    if (drafts.isEmpty())
        FJmap->DestroyEmail(ADraftId);
    else
        RemoveFromMailbox({ADraftId}, MailboxIdOfPath(drafts));
}

void TJmapImapAdapter::SendMime(const QString &AFromAddress, const QStringList &ARecipients, const QByteArray &AMime)
{
    if (ARecipients.isEmpty())
        throw EJmapError(QStringLiteral("Aucun destinataire."));
    const QList<TJmapIdentity> identities = FJmap->GetIdentities();
    if (identities.isEmpty())
        throw EJmapError(QStringLiteral("Aucune identité d'envoi n'est définie sur ce compte JMAP."));

    const qsizetype at = AFromAddress.indexOf(QLatin1Char('@'));
    // The domain keeps its "@", so a From of "name@dom" gives "@dom", which matches an identity
    // "*@dom" through mid(1).
    const QString domain = at < 0 ? QString() : AFromAddress.mid(at).toLower();
    TJmapIdentity chosen = identities.first();
    for (const TJmapIdentity &identity : identities) {
        // An exact address match wins and ends the loop. A wildcard match is kept, but the loop
        // goes on, so a later exact match replaces it and a later wildcard match overrides an
        // earlier one. With no match, the first identity is used.
        if (identity.Email.compare(AFromAddress, Qt::CaseInsensitive) == 0) {
            chosen = identity;
            break;
        }
        if (!domain.isEmpty() && identity.Email.startsWith(QLatin1Char('*'))
            && identity.Email.mid(1).compare(domain, Qt::CaseInsensitive) == 0)
            chosen = identity;
    }

    const QString sent = FindSentFolderName();
    if (sent.isEmpty())
        throw EJmapError(QStringLiteral("Dossier \"Eléments envoyés\" introuvable sur ce compte JMAP."));
    const QString mailboxId = MailboxIdOfPath(sent);
    const QString blobId = FJmap->UploadBlob(AMime);
    // The copy goes into the sent folder before submission, so a refused submission can take it
    // out again.
    const QString id = ImportInto(blobId, mailboxId, {QStringLiteral("$draft"), QStringLiteral("$seen")}, QString());
    try {
        FJmap->SubmitEmail(chosen.Id, id, AFromAddress, ARecipients);
    } catch (...) {
        try {
            // Errors while taking the copy out are ignored, so the submission's own exception is
            // the one rethrown.
            RemoveFromMailbox({id}, mailboxId);
        } catch (...) {
        }
        throw;
    }
}
