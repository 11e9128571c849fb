/*
 * Drives the filter bar: Current reads the four combo boxes into a TListFilters, and every
 * filtering path starts from it. A user's choice reloads the current view under a loading box.
 * Graph pages are thinned on the client by FilterGraphRows, while an IMAP or JMAP folder gets its
 * matching UIDs from the server into the shared state (FImapFilteredUids and its flags). Category
 * names come from the account's master list and from rows as they are met, each getting a colour
 * in FCategoryColors and an item in the category box. The TfrmMain methods at the end forward to
 * this controller.
 */
#include "uListFilterBar.h"

#include "GraphClient.h"
#include "uMain.h"
#include "uMailboxTypes.h"
#include "uMessageListView.h"

#include <QComboBox>

TMainListFilters::TMainListFilters(TfrmMain &AMain, TMainState &AState) : TMainController(AMain, AState) {}

void TMainListFilters::Connect()
{
    // Only a choice of the user reloads: items set by code change nothing.
    for (QComboBox *combo : {Main.cboFilterCategory, Main.cboFilterRead, Main.cboFilterAttach, Main.cboFilterFlag})
        QObject::connect(combo, &QComboBox::activated, &Main, [this] { FilterChanged(); });
}

TListFilters TMainListFilters::Current() const
{
    TListFilters f;
    f.CategoryIndex = Main.cboFilterCategory->currentIndex();
    // Index 0 is "Toutes", so the name is read only when a category is chosen.
    if (f.CategoryIndex > 0)
        f.CategoryName = Main.cboFilterCategory->currentText();
    // currentIndex is -1 on an empty box; clamping turns that into "no filter".
    f.ReadIndex = std::max(0, Main.cboFilterRead->currentIndex());
    f.AttachIndex = std::max(0, Main.cboFilterAttach->currentIndex());
    f.FlagChoice = FlagFilterChoice();
    return f;
}

void TMainListFilters::FilterChanged()
{
    TMainServices &svc = Main.Services();
    // The filtered list shows from its first line.
    Main.lvMessages->scrollToTop();
    svc.ShowLoadingBox(&Main, QStringLiteral("Application du filtre..."));
    // If the reload throws, the box is hidden and the exception goes on.
    try {
        Main.ReloadCurrentView();
    } catch (...) {
        svc.HideLoadingBox();
        throw;
    }
    svc.HideLoadingBox();
}

void TMainListFilters::ResetListFilters()
{
    for (QComboBox *combo : {Main.cboFilterCategory, Main.cboFilterRead, Main.cboFilterAttach, Main.cboFilterFlag})
        combo->setCurrentIndex(0);
}

void TMainListFilters::UpdateFlagFilterChoices(TMailboxEntry *AEntry)
{
    // IMAP accounts cannot filter on "Terminé", so for them the item is removed, and the choice
    // goes back to index 0 when it was selected. For other accounts, or no account, it is put back
    // at position 2 if missing. FlagFilterChoice works from the item text, so the position does
    // not change what a choice means.
    QComboBox *combo = Main.cboFilterFlag;
    const QString complete = QStringLiteral("Terminé");
    const int at = combo->findText(complete);
    if (AEntry && AEntry->IsImapAccount()) {
        if (at >= 0) {
            if (combo->currentIndex() == at)
                combo->setCurrentIndex(0);
            combo->removeItem(at);
        }
    } else if (at < 0) {
        combo->insertItem(2, complete);
    }
}

bool TMainListFilters::IsListFilterActive() const
{
    return Current().IsActive();
}

int TMainListFilters::FlagFilterChoice() const
{
    return ::FlagFilterChoice(Main.cboFilterFlag->currentText());
}

QString TMainListFilters::GraphReadFilter() const
{
    return ::GraphReadFilter(Current());
}

QString TMainListFilters::ImapSearchCriteria() const
{
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    return ::ImapSearchCriteria(Current(), entry && entry->IsJmapAccount);
}

void TMainListFilters::BuildImapFilteredUidList(TMailboxEntry *AEntry)
{
    // The state is reset first, so an early return leaves an empty list tagged with the current
    // folder.
    S.FImapFilteredUids.clear();
    S.FImapFilteredTruncated = false;
    S.FImapFilteredFolder = S.FCurrentFolderId;
    const TListFilters filters = Current();
    if (filters.FlagChoice == 2 || !AEntry || !AEntry->ImapClient)
        return; // "Terminé" cannot be searched on IMAP
    QString criteria = ::ImapSearchCriteria(filters, AEntry->IsJmapAccount);
    // Without any criteria a UID list is still needed: "ALL" lists the whole folder.
    if (criteria.isEmpty())
        criteria = QStringLiteral("ALL");
    TImapClient &client = *AEntry->ImapClient;
    const QStringList uids = UidsNewestFirst(client.SearchUidsByCriteria(criteria), AEntry->IsJmapAccount);
    // JMAP filters attachments in the search itself; without an attachment choice every UID found
    // is kept.
    if (filters.AttachIndex == 0 || AEntry->IsJmapAccount) {
        S.FImapFilteredUids = uids;
        return;
    }
    // Attachments by header, at most 1000 UIDs examined, 100 at a time.
    constexpr int kChunk = 100, kLimit = 1000;
    QStringList kept;
    for (int from = 0; from < uids.size(); from += kChunk) {
        // With 2500 matching UIDs, ten chunks of 100 (the 1000 newest) are fetched; the rest is
        // dropped and the list marked truncated.
        if (from >= kLimit) {
            S.FImapFilteredTruncated = true;
            break;
        }
        const QStringList chunk = uids.mid(from, kChunk);
        QHash<QString, bool> hasAttachment;
        for (const TImapMessageHeader &h : client.FetchMessagesByUidSet(chunk.join(QLatin1Char(',')), false))
            hasAttachment.insert(h.Uid, h.HasAttachment);
        for (const QString &uid : chunk) {
            const auto it = hasAttachment.constFind(uid);
            // A UID the fetch did not return is left out.
            if (it != hasAttachment.constEnd() && AttachmentFilterPasses(filters, *it))
                kept.append(uid);
        }
    }
    S.FImapFilteredUids = kept;
}

void TMainListFilters::FilterGraphRows(TMessageRows &ARows, bool AIsSearch)
{
    const TListFilters filters = Current();
    TMessageRows kept;
    kept.reserve(ARows.size());
    for (TMessageRow &row : ARows) {
        // Names are registered before filtering, so categories of rows filtered out still reach
        // the category box.
        RegisterCategoryNames(row.Categories);
        if (!RowPassesClientFilters(filters, row))
            continue;
        // In a search, each row's folder name is looked up from its own parent folder id.
        if (AIsSearch && !row.ParentFolderId.isEmpty())
            row.FolderName = Main.FolderDisplayName(row.Mailbox, row.ParentFolderId);
        kept.append(std::move(row));
    }
    ARows = std::move(kept);
}

void TMainListFilters::ApplyMasterCategories(const TJson *AJson, const QString &AError)
{
    QComboBox *combo = Main.cboFilterCategory;
    // The box and the colours are rebuilt together, so names from an earlier account do not
    // linger.
    combo->clear();
    combo->addItem(QStringLiteral("Toutes"));
    S.FCategoryColors.clear();
    if (AJson) {
        // The window text colour is used for a category whose colour is not a preset.
        const uint32_t windowText = Main.palette().color(QPalette::WindowText).rgba();
        const auto value = AJson->is_object() ? AJson->find("value") : AJson->end();
        if (AJson->is_object() && value != AJson->end() && value->is_array()) {
            for (const TJson &cat : *value) {
                const QString name = JsonStr(cat, QStringLiteral("displayName"), QString());
                // Nameless and repeated categories are skipped.
                if (name.isEmpty() || S.FCategoryColors.contains(name))
                    continue;
                S.FCategoryColors.insert(
                    name, CategoryPresetColor(JsonStr(cat, QStringLiteral("color"), QString()), windowText));
                combo->addItem(name);
            }
        }
    } else if (!AError.isEmpty()) {
        Main.Log(QStringLiteral("Liste des categories indisponible (sera deduite des messages) : ") + AError);
    }
    // The names are added back in French collation order, with "Toutes" staying first.
    if (combo->count() > 1) {
        QStringList names;
        for (int i = 1; i < combo->count(); ++i)
            names.append(combo->itemText(i));
        SortCategoryNames(names);
        combo->clear();
        combo->addItem(QStringLiteral("Toutes"));
        combo->addItems(names);
    }
    // Set by code, this does not call FilterChanged, which listens only to activated.
    combo->setCurrentIndex(0);
}

void TMainListFilters::LoadMasterCategories()
{
    TMailboxEntry *entry = Main.SelectedMailboxEntry();
    // Without a client or address, the box is left with "Toutes" alone.
    if (!entry || !entry->Client || entry->Email.isEmpty()) {
        ApplyMasterCategories(nullptr, QString());
        return;
    }
    TGraphJsonPtr answer;
    QString error;
    // Either kind of exception becomes the error text, so a failed request still resets the box
    // and is logged instead of propagating.
    try {
        answer = entry->Client->GetMasterCategories(entry->Email);
    } catch (const Exception &e) {
        error = e.Message();
    } catch (const std::exception &e) {
        error = QString::fromLocal8Bit(e.what());
    }
    ApplyMasterCategories(answer.get(), error);
}

void TMainListFilters::RegisterCategoryNames(const QString &ACategories)
{
    if (ACategories.isEmpty())
        return;
    // New names are appended unsorted, each with a colour guessed from its name.
    for (const QString &name : SplitCategories(ACategories, false)) {
        if (S.FCategoryColors.contains(name))
            continue;
        S.FCategoryColors.insert(name, GuessCategoryColor(name));
        Main.cboFilterCategory->addItem(name);
    }
}

void TfrmMain::RegisterCategoryNames(const QString &ACategories) { FListFilters->RegisterCategoryNames(ACategories); }
void TfrmMain::LoadMasterCategories() { FListFilters->LoadMasterCategories(); }
void TfrmMain::ApplyMasterCategories(const TJson *ACatsRoot, const QString &ACatsErr)
{
    FListFilters->ApplyMasterCategories(ACatsRoot, ACatsErr);
}
void TfrmMain::ResetListFilters() { FListFilters->ResetListFilters(); }
void TfrmMain::UpdateFlagFilterChoices(TMailboxEntry *AEntry) { FListFilters->UpdateFlagFilterChoices(AEntry); }
bool TfrmMain::IsListFilterActive() const { return FListFilters->IsListFilterActive(); }
