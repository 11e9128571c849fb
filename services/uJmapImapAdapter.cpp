// JMAP account behind the mail-session interface: construction, session,
// the mailbox cache with its paths, counters and folder operations.

#include "uJmapImapAdapter.h"

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QTime>
#include <QTimeZone>

namespace {

// BuildMailboxPath gives up once the depth passes 12 and returns an empty path. The mailbox
// reached at depth 12 then starts the path itself, so a parent chain that loops, or runs deeper,
// yields a cut-off path instead of endless recursion.
constexpr int MaxPathDepth = 12;          // the walk up the parents stops there
// The loop only checks this before each round, and a round adds at most 100, so the count stays
// below 100100.
constexpr int EmptyFolderLimit = 100000;  // messages destroyed by one EmptyFolder at most
// Ids asked per Email/query in EmptyFolder; each round goes whole to RemoveFromMailbox, which
// batches by 100 as well.
constexpr int EmptyFolderRound = 100;

// Text of the EJmapError thrown by MailboxIdOfPath and SelectFolder for a path that matches no
// mailbox.
QString FolderNotFoundText(const QString &APath)
{
    return QStringLiteral("Dossier JMAP introuvable : ") + APath;
}

// Number at 1-based position APos, ALen characters; ADefault when not a number.
int FieldAt(const QString &AText, int APos, int ALen, int ADefault)
{
    // APos is 1-based, hence the -1. For "YYYY-MM-DDThh:mm:ss", position 6 with length 2 reads the
    // month field.
    bool ok = false;
    const int v = AText.mid(APos - 1, ALen).toInt(&ok);
    return ok ? v : ADefault;
}

} // namespace

// ---------------------------------------------------------------------------
// Construction

TJmapImapAdapter::TJmapImapAdapter(const QString &AJmapUrl, const QString &ALogin, const QString &APassword)
    : TImapClient(QString(), 0, false, false, ALogin, APassword),
      FJmap(std::make_unique<TJmapClient>(AJmapUrl, ALogin, APassword))
{
}

// Used only by CreateTwin. The base class gets an empty login and password; the requests go
// through the given client.
TJmapImapAdapter::TJmapImapAdapter(std::unique_ptr<TJmapClient> AJmap, const QString &ALogin,
                                   const QString &APassword)
    : TImapClient(QString(), 0, false, false, ALogin, APassword), FJmap(std::move(AJmap))
{
}

// Uses new rather than make_unique because the matching constructor is private.
std::unique_ptr<TJmapImapAdapter> TJmapImapAdapter::CreateTwin(const TJmapImapAdapter &ASource)
{
    return std::unique_ptr<TJmapImapAdapter>(
        new TJmapImapAdapter(ASource.FJmap->CreateTwin(), QString(), QString()));
}

TJmapImapAdapter::~TJmapImapAdapter() = default;

void TJmapImapAdapter::UseBearer(TJmapTokenFunc AGetToken)
{
    FJmap->UseBearer(std::move(AGetToken));
}

void TJmapImapAdapter::SetCaFile(const QString &APath)
{
    FJmap->SetCaFile(APath);
}

// ---------------------------------------------------------------------------
// Dates

qint64 TJmapImapAdapter::IsoToUnixSeconds(const QString &AText)
{
    // Needs at least 19 characters, the length of "YYYY-MM-DDThh:mm:ss". Fields are read by
    // position only, separators are not checked, and anything after the seconds (fraction, offset)
    // is ignored, so the time counts as UTC. Text that is too short or has an invalid date or time
    // gives 0.
    if (AText.size() <= 18)
        return 0;
    const QDate date(FieldAt(AText, 1, 4, 1970), FieldAt(AText, 6, 2, 1), FieldAt(AText, 9, 2, 1));
    const QTime time(FieldAt(AText, 12, 2, 0), FieldAt(AText, 15, 2, 0), FieldAt(AText, 18, 2, 0));
    if (!date.isValid() || !time.isValid())
        return 0;
    return QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
}

QString TJmapImapAdapter::UnixSecondsToIso(qint64 ASeconds)
{
    // Inverse of IsoToUnixSeconds. It feeds the "after" filter of GetUnseenCountFromUid and the
    // receivedAt of AppendMessage.
    return QDateTime::fromSecsSinceEpoch(ASeconds, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

// ---------------------------------------------------------------------------
// Session

void TJmapImapAdapter::UseXOAuth2(const QString &, const QString &)
{
}

void TJmapImapAdapter::Connect()
{
    FJmap->Connect();
    // Marks the session connected with no folder selected.
    SetSessionState(true, QString());
}

void TJmapImapAdapter::Logout()
{
    // Only the session state changes; no request is sent.
    SetSessionState(false, QString());
}

// ---------------------------------------------------------------------------
// Mailbox cache

void TJmapImapAdapter::RefreshMailboxes()
{
    // Fetching and naming run without FLock; the lock is taken only to swap in the results.
    const QList<TJmapMailbox> boxes = FJmap->GetMailboxes();

    // The level of each mailbox, unique among its siblings (without regard
    // to case). The inbox claims its level first.
    QStringList segments(boxes.size());
    QHash<QString, QSet<QString>> usedByParent;
    // A ParentId that is not among the fetched ids is grouped with the top level, matching
    // BuildMailboxPath, which then starts the path at that mailbox.
    QSet<QString> ids;
    for (const TJmapMailbox &m : boxes)
        ids.insert(m.Id);
    // Example: a top-level mailbox named "Inbox" finds "inbox" already used and becomes "Inbox
    // (2)". Two inbox-role mailboxes both get "INBOX", because the inbox segment is never
    // deduplicated.
    QList<qsizetype> order;
    for (qsizetype i = 0; i < boxes.size(); ++i)
        if (boxes[i].Role.compare(u"inbox", Qt::CaseInsensitive) == 0)
            order.append(i);
    for (qsizetype i = 0; i < boxes.size(); ++i)
        if (boxes[i].Role.compare(u"inbox", Qt::CaseInsensitive) != 0)
            order.append(i);
    for (const qsizetype i : order) {
        const TJmapMailbox &m = boxes[i];
        const QString group = ids.contains(m.ParentId) ? m.ParentId : QString();
        QSet<QString> &used = usedByParent[group];
        QString segment;
        if (m.Role.compare(u"inbox", Qt::CaseInsensitive) == 0) {
            segment = QStringLiteral("INBOX");
        } else {
            QString name = m.Name;
            // "/" is the path delimiter, so a name "a/b" becomes the segment "a-b".
            name.replace(QLatin1Char('/'), QLatin1Char('-'));
            segment = ImapUtf7Encode(name);
            // Each retry suffixes the original name. Siblings "Work", "work", "WORK" give "Work",
            // "work (2)", "WORK (3)": the third finds "work (2)" taken and moves on to 3. An empty
            // segment is neither deduplicated nor recorded.
            for (int n = 2; !segment.isEmpty() && used.contains(segment.toLower()); ++n)
                segment = ImapUtf7Encode(name + QStringLiteral(" (%1)").arg(n));
        }
        if (!segment.isEmpty())
            used.insert(segment.toLower());
        segments[i] = segment;
    }

    // FPaths must be rebuilt after FMailboxes and FSegments are replaced, because BuildMailboxPath
    // reads both. FPaths stays index-aligned with FMailboxes.
    std::lock_guard<std::mutex> guard(FLock);
    FMailboxes = boxes;
    FSegments = segments;
    FPaths.clear();
    for (const TJmapMailbox &m : FMailboxes)
        FPaths.append(BuildMailboxPath(m.Id, 0));
}

// Searches linearly at every level. A parent that is unknown, or lies beyond the depth limit,
// leaves this mailbox's segment as the whole path.
QString TJmapImapAdapter::BuildMailboxPath(const QString &AId, int ADepth) const
{
    if (ADepth > MaxPathDepth)
        return QString();
    qsizetype index = -1;
    for (qsizetype i = 0; i < FMailboxes.size(); ++i)
        if (FMailboxes[i].Id == AId) {
            index = i;
            break;
        }
    if (index < 0)
        return QString();
    const QString segment = FSegments.value(index);
    const QString &parentId = FMailboxes[index].ParentId;
    if (!parentId.isEmpty()) {
        const QString parentPath = BuildMailboxPath(parentId, ADepth + 1);
        if (!parentPath.isEmpty())
            return parentPath + QLatin1Char('/') + segment;
    }
    return segment;
}

std::optional<TJmapMailbox> TJmapImapAdapter::MailboxAtPath(const QString &APath, bool *AShared) const
{
    std::lock_guard<std::mutex> guard(FLock);
    // The first match is returned and every match is counted, so callers can refuse an ambiguous
    // path. Empty paths never match.
    qsizetype found = -1;
    int matches = 0;
    for (qsizetype i = 0; i < FPaths.size(); ++i)
        if (!FPaths[i].isEmpty() && FPaths[i].compare(APath, Qt::CaseInsensitive) == 0) {
            if (found < 0)
                found = i;
            ++matches;
        }
    if (AShared)
        *AShared = matches > 1;
    if (found < 0)
        return std::nullopt;
    // A copy is returned, so the caller can use it after the lock is released.
    return FMailboxes[found];
}

QString TJmapImapAdapter::MailboxIdOfPath(const QString &APath, bool AUnique)
{
    bool shared = false;
    std::optional<TJmapMailbox> mailbox = MailboxAtPath(APath, &shared);
    // Refreshes only on a miss; a cached path that still matches is used as it is.
    if (!mailbox) {
        RefreshMailboxes();
        mailbox = MailboxAtPath(APath, &shared);
    }
    if (!mailbox)
        throw EJmapError(FolderNotFoundText(APath));
    // Without AUnique, a shared path resolves to its first mailbox.
    if (AUnique && shared)
        throw EJmapError(
            QStringLiteral("Plusieurs dossiers JMAP répondent au chemin %1 : opération refusée.").arg(APath));
    return mailbox->Id;
}

void TJmapImapAdapter::SplitParentPath(const QString &APath, QString &AParent, QString &ALeaf)
{
    // Splits at the last slash: "A/B/C" gives parent "A/B" and leaf "C"; "C" gives an empty parent
    // and leaf "C".
    const qsizetype slash = APath.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) {
        AParent.clear();
        ALeaf = APath;
    } else {
        AParent = APath.left(slash);
        ALeaf = APath.mid(slash + 1);
    }
}

QString TJmapImapAdapter::PathOfRole(const QString &ARole)
{
    // Refreshes on every call. Roles compare case-insensitively, the first match wins, and the
    // result is empty when no mailbox has the role.
    RefreshMailboxes();
    std::lock_guard<std::mutex> guard(FLock);
    for (qsizetype i = 0; i < FMailboxes.size(); ++i)
        if (FMailboxes[i].Role.compare(ARole, Qt::CaseInsensitive) == 0)
            return FPaths[i];
    return QString();
}

QString TJmapImapAdapter::SelectedMailboxId() const
{
    std::lock_guard<std::mutex> guard(FLock);
    // Throws until SelectFolder has succeeded. Lists, searches and moves depend on it.
    if (FSelectedId.isEmpty())
        throw EJmapError(QStringLiteral("Aucun dossier JMAP sélectionné."));
    return FSelectedId;
}

std::unique_ptr<TJmapJson> TJmapImapAdapter::InMailboxFilter(const QString &AMailboxId)
{
    // Heap-allocated because QueryEmails takes its filter as a unique_ptr.
    return std::make_unique<TJmapJson>(TJmapJson{{"inMailbox", AMailboxId.toStdString()}});
}

qint64 TJmapImapAdapter::NewestReceivedUnix(const QString &AMailboxId)
{
    int total = 0;
    // Takes the first id of a one-element query and converts its ReceivedAt. An empty mailbox, a
    // missing email or an unreadable date gives 0, so UIDNEXT becomes 1.
    const QStringList ids = FJmap->QueryEmails(InMailboxFilter(AMailboxId), 0, 1, false, total);
    if (ids.isEmpty())
        return 0;
    const QList<TJmapEmailFull> emails = FJmap->GetEmails({ids.first()});
    return emails.isEmpty() ? 0 : IsoToUnixSeconds(emails.first().ReceivedAt);
}

// ---------------------------------------------------------------------------
// Folders and counters

QList<TImapFolder> TJmapImapAdapter::ListFolders()
{
    RefreshMailboxes();
    std::lock_guard<std::mutex> guard(FLock);
    QSet<QString> parents;
    // A mailbox has children when any mailbox names it as ParentId.
    for (const TJmapMailbox &m : FMailboxes)
        if (!m.ParentId.isEmpty())
            parents.insert(m.ParentId);
    QList<TImapFolder> result;
    for (qsizetype i = 0; i < FMailboxes.size(); ++i) {
        // Mailboxes with an empty path are left out; every listed folder is selectable.
        if (FPaths[i].isEmpty())
            continue;
        TImapFolder f;
        f.Name = FPaths[i];
        f.Delimiter = QStringLiteral("/");
        f.NoSelect = false;
        f.HasChildren = parents.contains(FMailboxes[i].Id);
        result.append(f);
    }
    return result;
}

TImapFolderStatus TJmapImapAdapter::SelectFolder(const QString &AFolderName)
{
    RefreshMailboxes();
    // Uniqueness is not required: a shared path selects its first mailbox.
    const std::optional<TJmapMailbox> mailbox = MailboxAtPath(AFolderName);
    if (!mailbox)
        throw EJmapError(FolderNotFoundText(AFolderName));
    {
        std::lock_guard<std::mutex> guard(FLock);
        // The id is stored before NewestReceivedUnix runs its query.
        FSelectedId = mailbox->Id;
    }
    TImapFolderStatus status;
    status.ExistsCount = mailbox->TotalEmails;
    status.RecentCount = 0;
    status.UidValidity = QStringLiteral("1");
    // Example: a newest message received at Unix time T gives UidNext T+1.
    status.UidNext = NewestReceivedUnix(mailbox->Id) + 1;
    SetSessionState(true, AFolderName);
    return status;
}

qint32 TJmapImapAdapter::GetUnseenCount(const QString &AFolderName)
{
    RefreshMailboxes();
    const std::optional<TJmapMailbox> mailbox = MailboxAtPath(AFolderName);
    // An unknown folder gives 0 instead of throwing.
    return mailbox ? mailbox->UnreadEmails : 0;
}

qint64 TJmapImapAdapter::GetUidNext(const QString &AFolderName)
{
    RefreshMailboxes();
    const std::optional<TJmapMailbox> mailbox = MailboxAtPath(AFolderName);
    // An unknown folder gives 1, the same as an empty one.
    return mailbox ? NewestReceivedUnix(mailbox->Id) + 1 : 1;
}

qint32 TJmapImapAdapter::GetUnseenCountFromUid(const QString &AFolderName, qint64 AFromUid)
{
    // Values below 1000000000 return 0 without any request.
    if (AFromUid < 1000000000)
        return 0;
    RefreshMailboxes();
    const std::optional<TJmapMailbox> mailbox = MailboxAtPath(AFolderName);
    if (!mailbox)
        return 0;
    const QString &id = mailbox->Id;
    // JMAP's "after" keeps messages received at or after the given time. Passing a UidNext of
    // newest+1 therefore counts unread messages strictly newer than that newest one.
    auto filter = std::make_unique<TJmapJson>(TJmapJson{
        {"operator", "AND"},
        {"conditions", TJmapJson::array({TJmapJson{{"inMailbox", id.toStdString()}},
                                         TJmapJson{{"notKeyword", "$seen"}},
                                         TJmapJson{{"after", UnixSecondsToIso(AFromUid).toStdString()}}})}});
    int total = 0;
    FJmap->QueryEmails(std::move(filter), 0, 1, true, total);
    // Only one id is asked for; the result is the total the query reports.
    return total;
}

QString TJmapImapAdapter::FindSentFolderName()
{
    return PathOfRole(QStringLiteral("sent"));
}

QString TJmapImapAdapter::FindTrashFolderName()
{
    return PathOfRole(QStringLiteral("trash"));
}

QString TJmapImapAdapter::FindJunkFolderName()
{
    return PathOfRole(QStringLiteral("junk"));
}

QString TJmapImapAdapter::FindDraftsFolderName()
{
    return PathOfRole(QStringLiteral("drafts"));
}

void TJmapImapAdapter::CreateFolder(const QString &AFolderName)
{
    QString parent, leaf;
    SplitParentPath(AFolderName, parent, leaf);
    const QString parentId = parent.isEmpty() ? QString() : MailboxIdOfPath(parent);
    // Paths carry modified-UTF-7 segments, so the leaf is decoded back to a mailbox name. A dash
    // is not turned back into "/". An unknown parent throws.
    FJmap->CreateMailbox(ImapUtf7Decode(leaf), parentId);
}

void TJmapImapAdapter::RenameFolder(const QString &AOldName, const QString &ANewName)
{
    QString parent, leaf;
    SplitParentPath(ANewName, parent, leaf);
    // The new parent is resolved first, so an unknown parent throws before the old path is checked
    // for uniqueness.
    const QString parentId = parent.isEmpty() ? QString() : MailboxIdOfPath(parent);
    const QString id = MailboxIdOfPath(AOldName, true);
    FJmap->RenameMailbox(id, ImapUtf7Decode(leaf), parentId);
}

void TJmapImapAdapter::DeleteFolder(const QString &AFolderName)
{
    FJmap->DestroyMailbox(MailboxIdOfPath(AFolderName, true));
}

qint32 TJmapImapAdapter::EmptyFolder(const QString &AFolderName)
{
    const QString id = MailboxIdOfPath(AFolderName, true);
    qint32 count = 0;
    QStringList previous;
    while (count < EmptyFolderLimit) {
        int total = 0;
        // Each round queries from position 0 because the previous round took its messages out.
        const QStringList ids = FJmap->QueryEmails(InMailboxFilter(id), 0, EmptyFolderRound, true, total);
        // The same ids again: the server kept them, asking again would not end.
        if (ids.isEmpty() || ids == previous)
            break;
        previous = ids;
        RemoveFromMailbox(ids, id);
        // Counts every id handed over, including ones that only left this mailbox. Example: 250
        // messages give rounds of 100, 100 and 50, then an empty query, for 250.
        count += qint32(ids.size());
    }
    return count;
}
