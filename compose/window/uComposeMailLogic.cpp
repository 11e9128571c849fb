#include "uComposeMailLogic.h"

#include "uJsonUtils.h"
#include "uMailboxTypes.h"

#include <QRegularExpression>
#include <QUuid>
#include <mutex>

const QString kQuoteMarker = QStringLiteral("-------- Message d'origine --------");

namespace {

QString EntryCaption(const TMailboxEntry &AEntry)
{
    // Falls back to the address when the entry has no label.
    return AEntry.DisplayLabel.isEmpty() ? AEntry.Email : AEntry.DisplayLabel;
}

void AddEntryLines(QList<TFromLine> &ALines, const TMailboxEntry &AEntry)
{
    // The entry's own line comes first with an empty alias, then one line per alias. For example,
    // a@x with alias b@x gives the lines "a@x" and "    b@x (alias de a@x)".
    ALines.append({AEntry.Email, QString(), EntryCaption(AEntry)});
    for (const QString &alias : AEntry.Aliases)
        ALines.append({AEntry.Email, alias, AliasLineCaption(alias, AEntry.Email)});
}

// The lock guards only the swap and the copy of the reader; the reader itself is called outside
// it.
std::mutex GSignatureReaderLock;
TComposeSignatureReader GSignatureReader;

} // namespace

// ---- Sender lines -------------------------------------------------------------------

QString AliasLineCaption(const QString &AAlias, const QString &AAddress)
{
    return QStringLiteral("    %1 (alias de %2)").arg(AAlias, AAddress);
}

QList<TFromLine> GraphFromLines(const TComposeMailboxList &AMailboxes,
                                const std::function<bool(const QString &)> &ACanSend)
{
    QList<TFromLine> lines;
    for (const auto &entry : AMailboxes)
        if (entry && !entry->IsImapAccount() && ACanSend(entry->Email))
            AddEntryLines(lines, *entry);
    return lines;
}

QList<TFromLine> AccountFromLines(const TMailboxEntry &AEntry)
{
    QList<TFromLine> lines;
    AddEntryLines(lines, AEntry);
    return lines;
}

int FindFromIndex(const QList<TFromLine> &ALines, const QString &AEmail, const QString &AAlias)
{
    // The first match wins. Because the alias is compared as well, an empty alias matches only an
    // entry's own line.
    for (int i = 0; i < ALines.size(); ++i)
        if (ALines[i].EntryEmail.compare(AEmail, Qt::CaseInsensitive) == 0
            && ALines[i].Alias.compare(AAlias, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// ---- Opening ------------------------------------------------------------------------

QString StripFolderCounter(const QString &ALabel)
{
    // Only a counter at the very end is removed, along with the spaces before it: "Inbox (3/120)"
    // gives "Inbox", while "Inbox (3)" stays as it is.
    static const QRegularExpression counter(QStringLiteral("\\s*\\(\\d+/\\d+\\)$"));
    QString label = ALabel;
    return label.remove(counter);
}

QString QuotedStartHtml(const QString &AQuotedBodyHtml)
{
    // The marker is HTML-escaped before it is placed into the body.
    return QStringLiteral("<p><br></p><p>") + HtmlEscape(kQuoteMarker) + QStringLiteral("</p>") + AQuotedBodyHtml
           + QStringLiteral("<p><br></p>");
}

bool IsReplyOrForwardContext(bool AGraph, bool AResumeDraft, const QString &AQuotedBodyHtml)
{
    // A resumed Microsoft 365 draft counts as a new message, even when it holds a quoted body.
    if (AGraph && AResumeDraft)
        return false;
    return !AQuotedBodyHtml.trimmed().isEmpty();
}

QString NewLocalDraftId()
{
    // A braced UUID has 38 characters; removing its four dashes leaves 34.
    return QUuid::createUuid().toString(QUuid::WithBraces).remove(u'-');
}

// ---- Closing ------------------------------------------------------------------------

TComposeCloseActions ComposeCloseActions(TComposeKind AKind, bool AKeepDraft)
{
    TComposeCloseActions actions;
    // Set for every kind. For JMAP with AKeepDraft false, only the local file is deleted.
    actions.DeleteLocalFile = true;
    actions.DeleteServerDraft = AKind == TComposeKind::Graph && !AKeepDraft;
    return actions;
}

// ---- Signatures -----------------------------------------------------------------------

void SetComposeSignatureReader(TComposeSignatureReader AReader)
{
    std::lock_guard<std::mutex> lock(GSignatureReaderLock);
    GSignatureReader = std::move(AReader);
}

TComposeSignatureSet ReadComposeSignatureSet(const QString &AKey)
{
    TComposeSignatureReader reader;
    {
        std::lock_guard<std::mutex> lock(GSignatureReaderLock);
        // The reader is copied under the lock and called outside it. A slow reader therefore never
        // holds the lock, and a reader that calls SetComposeSignatureReader does not deadlock.
        reader = GSignatureReader;
    }
    return reader ? reader(AKey) : TComposeSignatureSet();
}

QString ComposeSignatureKey(const QString &AAddress, const QString &AAlias)
{
    // For example, ("a@x", "b@x") gives "a@x|b@x", and ("a@x", "") gives "a@x".
    return AAlias.isEmpty() ? AAddress : AAddress + u'|' + AAlias;
}

QList<TSignatureLine> SignatureLines(const TComposeMailboxList &AMailboxes, const TComposeSignatureReader &ARead)
{
    QList<TSignatureLine> lines{{QString(), QString(), QStringLiteral("Pas de signature")}};
    const auto add = [&](const QString &AKey, const QString &ALabel) {
        for (const TComposeSignatureItem &item : ARead(AKey).Items)
            lines.append({AKey, item.Name, QStringLiteral("%1 (%2)").arg(item.Name, ALabel)});
    };
    for (const auto &entry : AMailboxes) {
        if (!entry)
            continue;
        // The address's own signatures come first, labelled with the address; then each alias's
        // signatures, labelled with the alias.
        add(ComposeSignatureKey(entry->Email), entry->Email);
        for (const QString &alias : entry->Aliases)
            add(ComposeSignatureKey(entry->Email, alias), alias);
    }
    return lines;
}

int SignatureLineIndex(const QList<TSignatureLine> &ALines, const QString &AKey, const QString &AName)
{
    if (AName.isEmpty())
        return 0;
    // The search starts at 1 to skip the placeholder. Name and key are both compared ignoring
    // case.
    for (int i = 1; i < ALines.size(); ++i)
        if (ALines[i].SigName.compare(AName, Qt::CaseInsensitive) == 0
            && ALines[i].AddressKey.compare(AKey, Qt::CaseInsensitive) == 0)
            return i;
    return 0;
}

QString DefaultSignatureName(const TComposeSignatureSet &ASet, bool AReplyOrForward)
{
    return AReplyOrForward ? ASet.DefaultReplyFwdName : ASet.DefaultNewName;
}

QString SignatureHtml(const TComposeSignatureSet &ASet, const QString &AName)
{
    // Returns the first item whose name matches, ignoring case. An empty name returns empty unless
    // an item itself has an empty name.
    for (const TComposeSignatureItem &item : ASet.Items)
        if (item.Name.compare(AName, Qt::CaseInsensitive) == 0)
            return item.Html;
    return QString();
}
