#pragma once
// The filter bar above the message list: the four combo boxes and what a
// change does, the follow-up items per account kind, the category names and
// colours (the master list of a Microsoft 365 account, and names met in
// rows), the client-side filtering of Graph pages, and the filtered UID list
// of an IMAP or JMAP folder.

#include "uJsonUtils.h"
#include "uListFilters.h"
#include "uMainController.h"
#include "uMessageRow.h"

#include <QString>
#include <cstdint>

class TMailboxEntry;

class TMainListFilters : public TMainController
{
public:
    TMainListFilters(TfrmMain &AMain, TMainState &AState);

    // FilterChanged becomes the handler of the four combo boxes (user choices only).
    void Connect();

    // The choices of the combo boxes now.
    TListFilters Current() const;
    void FilterChanged();
    void ResetListFilters();
    void UpdateFlagFilterChoices(TMailboxEntry *AEntry);
    bool IsListFilterActive() const;
    int FlagFilterChoice() const;
    QString GraphReadFilter() const;
    // The IMAP search criteria of the choices for the selected account.
    QString ImapSearchCriteria() const;
    void BuildImapFilteredUidList(TMailboxEntry *AEntry);
    // Registers the rows' category names and keeps the rows that pass the
    // category, attachment and follow-up choices.
    void FilterGraphRows(TMessageRows &ARows, bool AIsSearch);

    void ApplyMasterCategories(const TJson *AJson, const QString &AError);
    void LoadMasterCategories();
    void RegisterCategoryNames(const QString &ACategories);
};
