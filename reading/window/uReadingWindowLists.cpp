// The message window's lists: its attachments and inline images, the rows of
// its contacts section, and the account the window's message belongs to.

#include "uReadingWindow.h"

#include "GraphClient.h"
#include "uDataStore.h"
#include "uJsonUtils.h"
#include "uMailboxTypes.h"
#include "uReadingLogic.h"
#include "uReadingWindowLogic.h"
#include "uRecipientAddresses.h"
#include "uTextDecode.h"

#include <QTreeWidget>

// Clears the stored attachment entries together with their rows, so that row i of each list keeps
// matching entry i of its vector. BuildVirtualFilesForSelection depends on that match.
void TfrmMailDetail::ClearAttachmentLists()
{
    FAttachments.clear();
    FInlineAttachments.clear();
    lvAttachments->clear();
    lvInlineAttachments->clear();
}

void TfrmMailDetail::AddAttachment(const TAttachmentInfo &AInfo)
{
    // The inline flag picks both the widget and the vector, and the row is added together with the
    // entry, which keeps row and vector indexes aligned. The size column is whole KiB rounded up,
    // so 1025 bytes shows as "2 Ko".
    QTreeWidget *list = AInfo.IsInline ? lvInlineAttachments : lvAttachments;
    (AInfo.IsInline ? FInlineAttachments : FAttachments).append(AInfo);
    new QTreeWidgetItem(list, {AInfo.Name, AttachmentSizeText(AInfo.Size), AInfo.ContentType});
}

void TfrmMailDetail::ClearContacts()
{
    lvContacts->clear();
}

void TfrmMailDetail::AddContactRow(const TMessageContactRow &ARow)
{
    new QTreeWidgetItem(lvContacts, {ARow.Identity, ARow.Address, ARow.Position});
}

// The contacts widget is the only store of the rows. They are read back from columns 0 to 2, the
// order AddContactRow writes them in.
QList<TMessageContactRow> TfrmMailDetail::ContactRows() const
{
    QList<TMessageContactRow> rows;
    for (int i = 0; i < lvContacts->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = lvContacts->topLevelItem(i);
        rows.append({item->text(0), item->text(1), item->text(2)});
    }
    return rows;
}

// Each Graph recipient needs an emailAddress object or it is skipped. Quotes are stripped from the
// name, and the address stands in when the name is empty. For example, name "\"Ann\"" with address
// a@b gives the row Ann, a@b.
void TfrmMailDetail::AddGraphRecipientRows(const TJson &ARecipients, const QString &APosition)
{
    if (!ARecipients.is_array())
        return;
    for (const TJson &r : ARecipients) {
        if (!r.is_object() || !r.contains("emailAddress") || !r["emailAddress"].is_object())
            continue;
        const TJson &e = r["emailAddress"];
        const QString address = JsonStr(e, QStringLiteral("address"), QString());
        QString name = StripNameQuotes(JsonStr(e, QStringLiteral("name"), QString()));
        if (name.isEmpty())
            name = address;
        AddContactRow({name, address, APosition});
    }
}

TMailboxEntry *FindMailDetailAccount(const TMailDetailAccounts *AAccounts, const QString &AEmail, bool AImap)
{
    // A missing accounts object, a missing Mailboxes callback or a null list from it all mean no
    // account.
    const TComposeMailboxList *list = AAccounts && AAccounts->Mailboxes ? AAccounts->Mailboxes() : nullptr;
    if (!list || AEmail.isEmpty())
        return nullptr;
    // The first entry that has the same kind (IMAP or not) and the same address, compared ASCII
    // case-insensitively, wins.
    for (const auto &entry : *list)
        if (entry && entry->IsImapAccount() == AImap && SameTextAscii(entry->Email, AEmail))
            return entry.get();
    return nullptr;
}

TMailboxEntry *TfrmMailDetail::FindOwnMailbox() const
{
    return FindMailDetailAccount(FAccounts.get(), FUserEmail, FIsImap);
}

const TComposeMailboxList *TfrmMailDetail::MailboxList() const
{
    return FAccounts && FAccounts->Mailboxes ? FAccounts->Mailboxes() : nullptr;
}

TGraphClient *TfrmMailDetail::GraphClient() const
{
    const TMailboxEntry *entry = FindOwnMailbox();
    return entry ? entry->Client : nullptr;
}

TEwsClient *TfrmMailDetail::EwsClientOf() const
{
    const TMailboxEntry *entry = FindOwnMailbox();
    return entry ? entry->EwsClient : nullptr;
}

void TfrmMailDetail::AddSelfContactRowIfAbsent(const QString &ADeliveredTo)
{
    const TMailboxEntry *own = FindOwnMailbox();
    // Nothing is added without an own mailbox or while the contacts list is still empty.
    // SelfContactRow marks "no row" with an empty Position.
    if (!own || lvContacts->topLevelItemCount() == 0)
        return;
    const TMessageContactRow row = SelfContactRow(ContactRows(), own->Email, own->Aliases, ADeliveredTo);
    if (!row.Position.isEmpty())
        AddContactRow(row);
}
