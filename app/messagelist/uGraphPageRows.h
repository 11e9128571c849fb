#pragma once
// Rows of Microsoft 365 pages without widgets: a Graph message page as list
// rows, an archive header as a row, the count of a page's messages that pass
// the client-side filters, and the page label.

#include "uJsonUtils.h"
#include "uListFilters.h"
#include "uMessageRow.h"

#include <QString>

class TMailboxEntry;
struct TEwsMessageHeader;

// The fields a Graph page is asked for.
extern const QString kGraphPageSelect;

// The rows of the "value" array of a Graph message page, for AEntry.
TMessageRows GraphJsonToRows(const TJson &AJson, TMailboxEntry *AEntry);
// The "@odata.nextLink" of a page, empty when there is none (or it is not a string).
QString GraphNextLink(const TJson &AJson);
// The messages of one page of the filtered-total count ("categories", "isRead",
// "flag", "attachments") that pass the category, attachment and follow-up choices.
int CountGraphPassing(const TJson &AJson, const TListFilters &AFilters);

// One archive header as a row; AFolderName is set in search results only.
TMessageRow EwsHeaderToRow(const TEwsMessageHeader &AHeader, TMailboxEntry *AEntry, const QString &AFolderName);

// "Page n" without a total; otherwise "page/pages - total courriel(s)", the
// total written "n+" when its count stopped at its limit.
QString PageInfoText(int ATotal, bool ATruncated, int APage, int APageSize);
