// The sender line and the "Modèles..." menu of the compose window: an IMAP
// or JMAP window changes its sending address among the account's own and
// its aliases, the signature following the new address's default; the menu
// inserts a stored quick part at the caret.

#include "ServiceCommon.h"
#include "GraphClient.h"
#include "uAppSettings.h"
#include "uComposeMail.h"
#include "uEditorHost.h"
#include "uException.h"
#include "uHtmlPrepare.h"
#include "uMailboxTypes.h"
#include "uPermissions.h"
#include "uEditorScript.h"
#include "uJsonUtils.h"
#include "uMessageBox.h"
#include "uQuickParts.h"

#include <QApplication>
#include <algorithm>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

namespace {

const QString kSwitchErrorPrefix = QStringLiteral("Erreur lors du changement d'expéditeur : ");

const QString kNoQuickParts = QStringLiteral("Aucun modèle enregistré - voir Application > Gestion des modèles");

} // namespace

// Enabling the sender list and wiring its signal together means a choice can only reach
// cboFromChange once the body is loaded and there is a second line to pick.
void TfrmCompose::ConnectSenderAndQuickParts()
{
    cboFrom->setEnabled(FBodyLoaded && cboFrom->count() > 1);
    // QComboBox::activated fires only on a user's choice, so the programmatic re-selections in
    // this file do not come back here.
    connect(cboFrom, &QComboBox::activated, this, [this] { cboFromChange(); });
    btnQuickParts->setEnabled(true);
    connect(btnQuickParts, &QPushButton::clicked, this, &TfrmCompose::btnQuickPartsClick);
}

// Prefers the default signature stored for AKey, picked for the reply or forward context; when
// AKey has none, the signature now selected stays, and with no valid selection both outputs are
// empty.
void TfrmCompose::SignatureDefaultFor(const QString &AKey, QString &AOutKey, QString &AOutName) const
{
    const QString name = DefaultSignatureName(ReadComposeSignatureSet(AKey), FIsReplyOrForwardContext);
    if (!name.isEmpty()) {
        AOutKey = AKey;
        AOutName = name;
        return;
    }
    const int index = cboSignature->currentIndex();
    // currentIndex is -1 when nothing is selected, and an index past FSignatureLines is treated
    // the same way.
    const bool chosen = index >= 0 && index < FSignatureLines.size();
    AOutKey = chosen ? FSignatureLines[index].AddressKey : QString();
    AOutName = chosen ? FSignatureLines[index].SigName : QString();
}

void TfrmCompose::cboFromChange()
{
    const int index = cboFrom->currentIndex();
    // FSwitchingFrom blocks a second choice while a switch is still in progress.
    if (FSwitchingFrom || index < 0 || index >= FFromLines.size())
        return;
    // Before the body is loaded, the list is put back on the line of the sender now in effect; the
    // flag keeps that re-selection from counting as a new choice.
    if (!FBodyLoaded) {
        // The body is not read before the editor shows it: the line stays.
        FSwitchingFrom = true;
        cboFrom->setCurrentIndex(FindFromIndex(FFromLines, FUserEmail, FCurrentFromAlias));
        FSwitchingFrom = false;
        return;
    }
    const TFromLine &line = FFromLines[index];
    // Addresses compare ignoring case, so picking "Bob@x" while the window holds "bob@x" with the
    // same alias changes nothing and returns.
    const bool mailboxChanged = line.EntryEmail.compare(FUserEmail, Qt::CaseInsensitive) != 0;
    if (!mailboxChanged && line.Alias.compare(FCurrentFromAlias, Qt::CaseInsensitive) == 0)
        return;
    // Only Graph windows call the server; other kinds just record the alias and pick the signature
    // again.
    if (FKind != TComposeKind::Graph) {
        FCurrentFromAlias = line.Alias;
        RechooseSignature();
        return;
    }
    if (!FEditorHost)
        return;
    // The wait cursor, the flag and the disabled list stay in place until SwitchGraphSender ends,
    // on success and on failure alike.
    BeginWaitCursor();
    FSwitchingFrom = true;
    cboFrom->setEnabled(false);
    // The callback runs later, so it holds a copy of the line rather than a reference into
    // FFromLines.
    const TFromLine chosen = line;
    // A QPointer becomes null once the window is destroyed, so the callback can tell before
    // touching it.
    QPointer<TfrmCompose> self(this);
    PrepareHtmlForSendAsync(*FEditorHost, [self, chosen, mailboxChanged](const TPreparedHtml &AHtml) {
        // A window closed meanwhile makes no draft in the other mailbox.
        if (self && !self->FClosed)
            self->SwitchGraphSender(chosen, mailboxChanged, AHtml);
    });
}

void TfrmCompose::RechooseSignature()
{
    QString key, name;
    // The signature default is looked up by the mailbox address and the alias together.
    SignatureDefaultFor(ComposeSignatureKey(FUserEmail, FCurrentFromAlias), key, name);
    FillSignatureList(key, name);
    UpdateSignatureDisplayAsync();
}

// When the mailbox changes, builds a new draft in the target mailbox from the prepared HTML,
// carries the attachments over, deletes the old draft and adopts the new one; then sets the
// draft's sender. Any std::exception removes a draft made along the way, reports the failure and
// puts the list back on the sender still in effect.
void TfrmCompose::SwitchGraphSender(const TFromLine &ALine, bool AMailboxChanged, const TPreparedHtml &AHtml)
{
    // createdId and createdIn name a new draft that the catch must delete; they are emptied once
    // the window adopts it.
    QString createdId;
    TGraphClient *createdIn = nullptr;
    try {
        if (!AHtml.Ok)
            throw Exception(kEditorContentUnreadable);
        const TComposeMailboxList *list = FAccounts ? FAccounts() : nullptr;
        TMailboxEntry *entry = nullptr;
        // IMAP entries are skipped, and because the loop does not stop at a match, the last
        // matching entry is the one used.
        if (list)
            for (const auto &e : *list)
                if (e && !e->IsImapAccount() && e->Email.compare(ALine.EntryEmail, Qt::CaseInsensitive) == 0)
                    entry = e.get();
        if (!entry || !entry->Client)
            throw Exception(QStringLiteral("la boîte n'existe plus."));
        if (AMailboxChanged) {
            // The old client, address and draft are kept before FUserEmail and FDraftId are
            // overwritten further down.
            TGraphClient *oldClient = GraphClient();
            const QString oldEmail = FUserEmail, oldDraft = FDraftId;
            TGraphClient &client = *entry->Client;
            const TGraphJsonPtr created = client.CreateDraftMessage(entry->Email, edtSubject->text());
            // A null response and a response without "id" both leave the id empty, which counts as
            // failure.
            createdId = created ? JsonStr(created.get(), QStringLiteral("id"), QString()) : QString();
            if (createdId.isEmpty())
                throw Exception(QStringLiteral("Création du nouveau brouillon échouée."));
            // Set only once the id exists, so the catch deletes only a draft that was really
            // created.
            createdIn = &client;
            client.UpdateDraftMessage(entry->Email, createdId, edtSubject->text(), AHtml.Html, RecipientAddresses(0),
                                      RecipientAddresses(1), RecipientAddresses(2), chkHighImportance->isChecked(),
                                      chkDeliveryReceipt->isChecked(), chkReadReceipt->isChecked());
            // Each image upload warning is shown and the switch goes on.
            for (const QString &warning : ::UploadInlineImages(client, entry->Email, createdId, AHtml.Images))
                ShowInfoMessage(warning);
            // Every attachment of the draft goes along, those only the
            // server lists (a forward's) included, before the old draft goes.
            QList<TComposeAttachment> tiles = FAttachments;
            if (oldClient)
                CarryAttachmentTiles(tiles, CopyDraftAttachments(*oldClient, oldEmail, oldDraft, client, entry->Email,
                                                                 createdId));
            else if (std::any_of(tiles.cbegin(), tiles.cend(), [](const TComposeAttachment &a) { return !a.IsWebLink; }))
                throw Exception(QStringLiteral("la boîte du brouillon n'existe plus : ses pièces jointes ne peuvent "
                                               "pas être recopiées."));
            if (oldClient) {
                try {
                    oldClient->DeleteMessage(oldEmail, oldDraft);
                } catch (...) {
                    // Left in the former mailbox's drafts.
                }
            }
            // The local file follows the draft's new name.
            DeleteLocalDraftFile();
            FLastAutosaveSnapshot.clear();
            FUserEmail = entry->Email;
            FDraftId = createdId;
            FAttachments = tiles;
            RebuildAttachmentList();
            // From here the catch no longer deletes this draft, even if setting the sender below
            // fails.
            createdId.clear(); // the window's own draft now
        }
        // An empty alias sends as the mailbox's own address; FUserEmail and FDraftId are already
        // the new ones when the mailbox changed.
        entry->Client->SetDraftFromAddress(FUserEmail, FDraftId, ALine.Alias.isEmpty() ? entry->Email : ALine.Alias);
        FCurrentFromAlias = ALine.Alias;
        RechooseSignature();
        chkReadReceipt->setChecked(GetMailboxDefaultReadReceipt(ALine.EntryEmail));
    } catch (const std::exception &e) {
        // A draft made in the new mailbox for a switch that failed goes again.
        if (createdIn && !createdId.isEmpty()) {
            try {
                createdIn->DeleteMessage(ALine.EntryEmail, createdId);
            } catch (...) {
                // Left in that mailbox's drafts.
            }
        }
        ShowInfoMessage(kSwitchErrorPrefix + ServiceFailureText(e));
        // The flag is still set here, so this re-selection is not taken as a new switch.
        cboFrom->setCurrentIndex(FindFromIndex(FFromLines, FUserEmail, FCurrentFromAlias));
    }
    // Reached after success and after a handled failure, releasing what cboFromChange set.
    FSwitchingFrom = false;
    cboFrom->setEnabled(true);
    EndWaitCursor();
}

void TfrmCompose::btnQuickPartsClick()
{
    // Reloaded on every click so that edits to the stored parts show up; the cache is what the
    // menu items index into.
    FQuickPartsMenuCache = LoadQuickParts();
    if (FQuickPartsMenuCache.isEmpty()) {
        ShowInfoMessage(kNoQuickParts);
        return;
    }
    // The former menu is deleted before a new one is built; deleting a null pointer does nothing
    // on the first click.
    delete FQuickPartsMenu;
    FQuickPartsMenu = new QMenu(this);
    FQuickPartsMenu->setObjectName(QStringLiteral("QuickPartsMenu"));
    for (int i = 0; i < FQuickPartsMenuCache.size(); ++i) {
        QString caption = FQuickPartsMenuCache[i].Name;
        // Doubling '&' keeps Qt from taking it as a shortcut marker: "R&D" is shown as "R&D"
        // rather than "RD".
        caption.replace(u'&', QStringLiteral("&&"));
        QAction *item = FQuickPartsMenu->addAction(caption);
        // Each item captures only its index, which is checked against the cache again when
        // clicked.
        connect(item, &QAction::triggered, this, [this, i] { QuickPartMenuItemClick(i); });
    }
    // Opens just below the button's left edge.
    FQuickPartsMenu->popup(btnQuickParts->mapToGlobal(btnQuickParts->rect().bottomLeft()));
}

void TfrmCompose::QuickPartMenuItemClick(int AIndex)
{
    // A stale index, no editor, or an editor that is not ready yet makes the click do nothing.
    if (AIndex < 0 || AIndex >= FQuickPartsMenuCache.size() || !FEditorHost || !FEditorHost->Ready())
        return;
    // The HTML is sent as a JSON-quoted string, so quotes and line breaks in it cannot break the
    // script call.
    FEditorHost->ExecJS(QStringLiteral("InsertSignatureHtml(") + JsonQuote(FQuickPartsMenuCache[AIndex].Html)
                        + QStringLiteral(")"));
}
