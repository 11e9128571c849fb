/*
 * Pure helpers behind account loading and the account tree: they take plain values or entry
 * pointers and return captions, ordered lists, addresses or decisions, without touching any
 * widget. Captions are built in two steps. CaptionStateOf copies the entry's atomic counters and
 * the junk-count setting once. MailboxCaptionParts then turns that copy into name, count and junk
 * texts, so the painter reads one consistent snapshot. Mailbox and tenant sorts use
 * CompareTextAscii, so their order does not depend on the locale. FolderListSignature is the
 * exception: it sorts with a locale QCollator.
 */
#include "uAccountLogic.h"

#include "uAppSettings.h"
#include "uDataStore.h"
#include "uException.h"
#include "uMailboxTypes.h"

#include <QCollator>
#include <QUrl>

#include <algorithm>

namespace {

// Maps A-Z to a-z by adding 32, the ASCII gap between the cases ('A' 65 becomes 'a' 97). Every
// other code unit passes unchanged, including non-ASCII capitals such as 'É'.
QChar FoldAscii(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') ? QChar(char16_t(u + 32)) : c;
}

// Appended after the name when polling fails: kWarn for a failure streak, kOffline when the
// account is offline. Each starts with a space, like the count texts.
const QString kWarn = QStringLiteral(" \u26A0");
const QString kOffline = QStringLiteral(" \u26D4");

} // namespace

// Uses the message of the program's own Exception type when the dynamic type matches. Any other
// exception falls back to what(), read as UTF-8.
QString ExceptionText(const std::exception &AError)
{
    if (const auto *own = dynamic_cast<const Exception *>(&AError))
        return own->Message();
    return QString::fromUtf8(AError.what());
}

// Compares UTF-16 code units one by one after folding, and the first differing unit decides. When
// one text is a prefix of the other, the shorter sorts first. For example, "ab" against "AbC" is
// equal over two units, then 2 < 3 gives -1.
int CompareTextAscii(const QString &A, const QString &B)
{
    const qsizetype n = std::min(A.size(), B.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t a = FoldAscii(A[i]).unicode();
        const char16_t b = FoldAscii(B[i]).unicode();
        if (a != b)
            return a < b ? -1 : 1;
    }
    return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

// Loads each atomic field of the entry once, so the returned state is a plain copy that can be
// read without touching the entry again. The junk-count switch is read from the global setting at
// the time of the call.
TCaptionState CaptionStateOf(const TMailboxEntry &AEntry, const QString &AName)
{
    TCaptionState s;
    s.Name = AName;
    s.RestApiDisabled = AEntry.RestApiDisabled.load();
    s.PollOffline = AEntry.PollOffline.load();
    s.PollFailStreak = AEntry.PollFailStreak.load();
    s.UnreadCount = AEntry.UnreadCount.load();
    s.JunkUnreadCount = AEntry.JunkUnreadCount.load();
    s.ShowJunkUnreadCount = AppSettings::ShowJunkUnreadCount.load();
    return s;
}

TCaptionParts MailboxCaptionParts(const TCaptionState &AState)
{
    TCaptionParts p;
    p.Name = AState.Name;
    // A disabled account shows its name only: no warning, no count and no junk text.
    if (AState.RestApiDisabled)
        return p;
    // A poll failure replaces both counts, and offline wins over a failure streak. PollOffline
    // with streak 3 gives kOffline, while streak 3 alone gives kWarn; in neither case does a junk
    // text follow.
    p.Warning = AState.PollOffline || AState.PollFailStreak > 0;
    if (p.Warning) {
        p.Count = AState.PollOffline ? kOffline : kWarn;
        return p;
    }
    // A negative count, such as the -1 default of TCaptionState, shows " (?)" and zero shows
    // nothing. A count of 5 gives " (5)", drawn bold.
    if (AState.UnreadCount < 0)
        p.Count = QStringLiteral(" (?)");
    else if (AState.UnreadCount > 0)
        p.Count = QStringLiteral(" (%1)").arg(AState.UnreadCount);
    p.CountBold = AState.UnreadCount > 0;
    // The junk text needs both the setting and a positive count, so a negative junk count shows
    // nothing, unlike the unread count.
    if (AState.ShowJunkUnreadCount && AState.JunkUnreadCount > 0)
        p.Junk = QStringLiteral(" (%1)").arg(AState.JunkUnreadCount);
    return p;
}

// The plain-text form: the same parts joined, without the bold and colour flags.
QString MailboxCaptionText(const TCaptionState &AState)
{
    const TCaptionParts p = MailboxCaptionParts(AState);
    return p.Name + p.Count + p.Junk;
}

// When everything fits, the name keeps its full width; otherwise it gets what the counts leave,
// but never less than 24, so a narrow row can exceed AAvailable. With name 120, count 30, junk 20
// and available 150, the total 170 is over 150, giving 150-30-20 = 100; with available 60 the
// result is 24.
int MailboxNameWidth(int ANameWidth, int ACountWidth, int AJunkWidth, int AAvailable)
{
    if (ANameWidth + ACountWidth + AJunkWidth <= AAvailable)
        return ANameWidth;
    return std::max(24, AAvailable - ACountWidth - AJunkWidth);
}

// An empty text is never passed to SplitDelimitedText, so it always yields an empty list.
QStringList FavoriteListFromText(const QString &AText)
{
    return AText.isEmpty() ? QStringList() : SplitDelimitedText(AText);
}

QString FavoriteListText(const QStringList &AList)
{
    return JoinDelimitedText(AList);
}

bool ListHasAddress(const QStringList &AList, const QString &AEmail)
{
    return std::any_of(AList.begin(), AList.end(), [&](const QString &s) { return SameTextAscii(s, AEmail); });
}

QStringList InsertFavoriteInto(QStringList AList, const QString &AEmail, const QString &ABeforeEmail)
{
    // Dropping an address on itself leaves the order as it was.
    if (SameTextAscii(AEmail, ABeforeEmail))
        return AList;
    // Removing first means the address appears only once afterwards, and the search for
    // ABeforeEmail sees the list without it. For example, moving a before c in [a,b,c]: removal
    // gives [b,c], c is found at 1, and the result is [b,a,c].
    AList = RemoveFavoriteFrom(std::move(AList), AEmail);
    // The end of the list is the default, kept when ABeforeEmail is empty or absent.
    qsizetype at = AList.size();
    if (!ABeforeEmail.isEmpty()) {
        for (qsizetype i = 0; i < AList.size(); ++i) {
            if (SameTextAscii(AList[i], ABeforeEmail)) {
                at = i;
                break;
            }
        }
    }
    AList.insert(at, AEmail);
    return AList;
}

QStringList RemoveFavoriteFrom(QStringList AList, const QString &AEmail)
{
    // Walks backwards so that removeAt does not shift elements still to be checked. Every match is
    // removed, not only the first.
    for (qsizetype i = AList.size() - 1; i >= 0; --i)
        if (SameTextAscii(AList[i], AEmail))
            AList.removeAt(i);
    return AList;
}

QString JmapSendingAddress(const QString &AEmailAddress, const QString &ALogin, const QString &AJmapUrl,
                           bool &ADerived)
{
    // ADerived is set on every path; only a stored, non-blank address leaves it false.
    ADerived = false;
    const QString email = AEmailAddress.trimmed();
    if (!email.isEmpty())
        return email;
    ADerived = true;
    const QString login = ALogin.trimmed();
    // The "@" must be at index 1 or later, so at least one character comes before it.
    if (login.indexOf(QLatin1Char('@')) >= 1)
        return login;
    const QString host = QUrl(AJmapUrl.trimmed()).host();
    // With no host, an empty result tells the caller that nothing could be made, while ADerived
    // stays true.
    if (host.isEmpty())
        return QString();
    return login + QLatin1Char('@') + host;
}

QString JmapDerivedAddressLine(const QString &ADisplayName, const QString &AAddress)
{
    // An empty address selects the text saying that nothing could be derived. Both texts are in
    // French, like the rest of the interface.
    if (AAddress.isEmpty())
        return QStringLiteral("Compte JMAP \"") + ADisplayName
               + QStringLiteral("\" sans adresse d'envoi : aucune adresse déduite (l'URL JMAP n'a pas d'hôte). "
                                "Renseignez-la dans l'administration.");
    return QStringLiteral("Compte JMAP \"") + ADisplayName + QStringLiteral("\" sans adresse d'envoi : adresse déduite (")
           + AAddress + QStringLiteral("). Renseignez-la dans l'administration.");
}

QStringList TenantAliases(const QStringList &AProxyAddresses, const QString &AAddress)
{
    QStringList aliases;
    for (const QString &proxy : AProxyAddresses) {
        if (!proxy.startsWith(QLatin1String("smtp:"))) // the upper-case primary entry is not an alias
            continue;
        // mid(5) drops the five characters of "smtp:".
        const QString alias = proxy.mid(5);
        // Skipped: empty entries, the mailbox's own address, and aliases already collected (that
        // check is case-sensitive).
        if (alias.isEmpty() || SameTextAscii(alias, AAddress) || aliases.contains(alias))
            continue;
        if (alias.endsWith(QLatin1String(".onmicrosoft.com"), Qt::CaseInsensitive))
            continue;
        aliases.append(alias);
    }
    return aliases;
}

bool IsAllowedAddress(const QStringList &AAllowed, const QString &AEmail)
{
    // Same match as ListHasAddress, so an empty allow-list allows nothing.
    return ListHasAddress(AAllowed, AEmail);
}

QString FolderListSignature(const QList<TImapFolder> &AFolders)
{
    QStringList names;
    // Folders flagged NoSelect are left out, so a change to them alone keeps the signature.
    for (const TImapFolder &f : AFolders)
        if (!f.NoSelect)
            names.append(f.Name);
    // Locale collation with case ignored, so the same folders may give a different order, and thus
    // a different signature, under another locale.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(), [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    QString sig;
    // Every name, the last included, ends with CR LF, and no selectable folder gives an empty
    // string.
    for (const QString &n : names)
        sig += n + QStringLiteral("\r\n");
    return sig;
}

void SortMailboxes(std::vector<std::unique_ptr<TMailboxEntry>> &AMailboxes)
{
    // std::sort is not stable: labels equal under CompareTextAscii may end up in any order.
    std::sort(AMailboxes.begin(), AMailboxes.end(), [](const auto &a, const auto &b) {
        return CompareTextAscii(a->DisplayLabel, b->DisplayLabel) < 0;
    });
}

void SortTenants(std::vector<std::unique_ptr<TTenantConnection>> &ATenants)
{
    std::sort(ATenants.begin(), ATenants.end(),
              [](const auto &a, const auto &b) { return CompareTextAscii(a->Name, b->Name) < 0; });
}

QList<TAccountGroup> BuildAccountGroups(const TAccountTreeInputs &AIn)
{
    // Groups come out in a fixed order. Favourites come first when enabled, even if empty. Then
    // one group per tenant in input order, also kept when empty. IMAP and JMAP come last, each
    // only when it holds entries.
    QList<TAccountGroup> groups;
    // This filter drops disabled and hidden accounts; the IMAP/JMAP loop below checks MailHidden
    // only.
    auto shown = [](const TMailboxEntry *e) { return !e->RestApiDisabled.load() && !e->MailHidden(); };
    auto isFavorite = [&](const TMailboxEntry *e) {
        return AIn.FavoritesEnabled && ListHasAddress(AIn.Favorites, e->Email);
    };
    if (AIn.FavoritesEnabled) {
        TAccountGroup fav;
        fav.Kind = TAccountGroup::Favorites;
        fav.Caption = QStringLiteral("Favoris");
        // Favourites follow the user's saved order, not the mailbox order. An address with no
        // matching shown account is skipped, and a repeated address adds its account only once.
        for (const QString &address : AIn.Favorites) {
            auto it = std::find_if(AIn.Mailboxes.begin(), AIn.Mailboxes.end(),
                                   [&](const TMailboxEntry *e) { return SameTextAscii(e->Email, address); });
            if (it != AIn.Mailboxes.end() && shown(*it) && !fav.Entries.contains(*it))
                fav.Entries.append(*it);
        }
        groups.append(fav);
    }
    for (TTenantConnection *tenant : AIn.Tenants) {
        TAccountGroup g;
        g.Kind = TAccountGroup::Tenant;
        g.Caption = tenant->Name;
        // A favourite is listed under Favoris only, not again under its tenant, and a tenant
        // without a client gets no entries.
        for (TMailboxEntry *e : AIn.Mailboxes)
            if (tenant->Client && e->Client == tenant->Client.get() && shown(e) && !isFavorite(e))
                g.Entries.append(e);
        groups.append(g);
    }
    // Aggregate initialisation in member order: Kind, Caption, InContactsTree, Entries. The IMAP
    // group is thus kept out of the contacts tree.
    TAccountGroup imap{TAccountGroup::Imap, QStringLiteral("Comptes IMAP"), false, {}};
    TAccountGroup jmap{TAccountGroup::Jmap, QStringLiteral("Comptes JMAP"), true, {}};
    for (TMailboxEntry *e : AIn.Mailboxes) {
        // An entry reaches the JMAP group only if it also passes IsImapAccount; IsJmapAccount then
        // splits the two.
        if (!e->IsImapAccount() || e->MailHidden() || isFavorite(e))
            continue;
        (e->IsJmapAccount ? jmap : imap).Entries.append(e);
    }
    if (!imap.Entries.isEmpty())
        groups.append(imap);
    if (!jmap.Entries.isEmpty())
        groups.append(jmap);
    return groups;
}

bool AcceptMailboxDrop(const TMailboxDropInputs &AIn)
{
    // Each source has its own rule, and None refuses. Messages need a selection, a Graph client or
    // an IMAP folder, no EWS folder and an account under the cursor. Folders need an id, must not
    // be EWS and must land on an account. Accounts drop only on the favourites node or its
    // children.
    switch (AIn.Source) {
    case TMailboxDragSource::MessageList:
        return AIn.MessagesSelected && (AIn.SelectedHasGraphClient || AIn.CurrentFolderIsImap)
               && !AIn.CurrentFolderIsEws && AIn.TargetIsAccount;
    case TMailboxDragSource::FolderTree:
        return !AIn.DraggedFolderId.isEmpty() && !AIn.DraggedFolderIsEws && AIn.TargetIsAccount;
    case TMailboxDragSource::AccountTree:
        return AIn.DraggedIsAccount && AIn.TargetIsFavoritesTarget;
    case TMailboxDragSource::None:
        break;
    }
    return false;
}

TFirstRunStep FirstRunWizardStep(const QString &AWizardDone, const QString &AWizardStarted, bool AHasAccounts)
{
    // Only the exact text "1" counts as set. Done empty, started empty and accounts present gives
    // MarkDone; started "1" with accounts gives Show; with no accounts, the result is Show unless
    // the wizard is done.
    if (AWizardDone == QLatin1String("1"))
        return TFirstRunStep::Nothing;
    if (AHasAccounts && AWizardStarted != QLatin1String("1"))
        return TFirstRunStep::MarkDone;
    return TFirstRunStep::Show;
}
