#pragma once
// The question asked before an event of a series is edited or deleted.

#include "uRecurrence.h"

class QWidget;

// Modal: "Cette occurrence" gives true with AWholeSeries false, "Toute la
// série" (the default button) true with AWholeSeries true; closing the window
// gives false.
bool AskOccurrenceOrSeries(QWidget *AOwner, const QString &ASubject, bool &AWholeSeries);

// ResolveRecurrenceTarget with the question above.
bool ResolveRecurrenceTarget(QWidget *AOwner, const QString &AEventId, const QString &AItemType,
                             const QString &ASeriesMasterId, const QString &ASubject, QString &ATargetId,
                             bool &AIsSeries);

// The question's window, built and not shown (for AskOccurrenceOrSeries and
// for tests that look at it or click its buttons).
class QDialog;
QDialog *BuildOccurrenceOrSeriesDialog(QWidget *AOwner, const QString &ASubject);
