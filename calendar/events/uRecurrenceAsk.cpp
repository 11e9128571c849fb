/*
 * Builds and runs the modal question of whether an action applies to one occurrence of a recurring
 * event or to the whole series. BuildOccurrenceOrSeriesDialog returns a heap dialog that the
 * caller owns; each button ends it with mrYes or mrNo through done(). AskOccurrenceOrSeries maps
 * those codes to its flag. The ResolveRecurrenceTarget that takes an owner hands that question, as
 * a callable, to the overload that takes one.
 */
#include "uRecurrenceAsk.h"

#include "uMessageBox.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <memory>

QDialog *BuildOccurrenceOrSeriesDialog(QWidget *AOwner, const QString &ASubject)
{
    auto *dlg = new QDialog(AOwner);
    dlg->setObjectName(QStringLiteral("dlgOccurrenceOrSeries"));
    dlg->setWindowTitle(QStringLiteral("Evenement récurrent"));
    dlg->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                        Qt::WindowCloseButtonHint);
    if (AOwner && AOwner->window())
        dlg->setFont(AOwner->window()->font());
    dlg->setFixedSize(380, 120);

    auto *label = new QLabel(dlg);
    label->setObjectName(QStringLiteral("lblQuestion"));
    label->setWordWrap(true);
    label->setGeometry(12, 12, 356, 40);
    // Plain text, so markup characters in the subject are shown as typed rather than parsed.
    label->setTextFormat(Qt::PlainText);
    label->setText(QLatin1Char('"') + ASubject + QLatin1Char('"') +
                   QStringLiteral(" fait partie d'une série récurrente. ") +
                   QStringLiteral("Agir sur cette occurrence seulement, ou sur toute la série ?"));

    auto *one = new QPushButton(QStringLiteral("Cette occurrence"), dlg);
    one->setObjectName(QStringLiteral("btnOccurrence"));
    one->setGeometry(60, 76, 140, 28);
    // Off so this button never becomes the default when it gains focus; Enter stays on "Toute la
    // série".
    one->setAutoDefault(false);
    QObject::connect(one, &QPushButton::clicked, dlg, [dlg] { dlg->done(mrYes); });

    auto *all = new QPushButton(QStringLiteral("Toute la série"), dlg);
    all->setObjectName(QStringLiteral("btnSeries"));
    all->setGeometry(210, 76, 110, 28);
    all->setDefault(true);
    QObject::connect(all, &QPushButton::clicked, dlg, [dlg] { dlg->done(mrNo); });
    all->setFocus();
    return dlg;
}

bool AskOccurrenceOrSeries(QWidget *AOwner, const QString &ASubject, bool &AWholeSeries)
{
    // Reset first so a closed window, which returns neither code, leaves the flag false.
    AWholeSeries = false;
    // The unique_ptr deletes the dialog on each of the three returns.
    std::unique_ptr<QDialog> dlg(BuildOccurrenceOrSeriesDialog(AOwner, ASubject));
    const int r = dlg->exec();
    if (r == mrYes)
        return true;
    if (r == mrNo) {
        AWholeSeries = true;
        return true;
    }
    return false;
}

bool ResolveRecurrenceTarget(QWidget *AOwner, const QString &AEventId, const QString &AItemType,
                             const QString &ASeriesMasterId, const QString &ASubject, QString &ATargetId,
                             bool &AIsSeries)
{
    return ResolveRecurrenceTarget(
        [AOwner](const QString &ASubj, bool &AWhole) { return AskOccurrenceOrSeries(AOwner, ASubj, AWhole); },
        AEventId, AItemType, ASeriesMasterId, ASubject, ATargetId, AIsSeries);
}
