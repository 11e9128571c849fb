/*
 * Declares the dialog class: the static Execute for callers, and the constructor and the steps
 * Execute chains. The widget pointers are public and set once by the constructor, while the
 * widgets themselves belong to the dialog through Qt parenting. The series start date is kept for
 * loading and building rules.
 */
#pragma once
// The recurrence dialog of the event editor: a rule shown as French controls,
// checked, and returned as a new rule.

#include "uRecurrencePickerLogic.h"

#include <QDialog>
#include <array>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QRadioButton;
class QWidget;

class TfrmRecurrencePicker : public QDialog
{
public:
    // Modal; true with AResult when the dialog closes with OK.
    static bool Execute(QWidget *AOwner, const TRecurrenceRule &AInitial, const QDate &ASeriesStartDate,
                        TRecurrenceRule &AResult);

    TfrmRecurrencePicker(QWidget *AOwner, const QDate &ASeriesStartDate);

    void LoadRule(const TRecurrenceRule &AInitial);
    bool BuildRule(TRecurrenceRule &ARule, QString &AMessage) const;
    TRecurrencePickerState State() const;
    void SetState(const TRecurrencePickerState &AState);
    void UpdatePatternPanels();
    void btnOKClick();

    // The index equals TPickerFrequency: 0 is daily and 3 is yearly.
    QRadioButton *rbPattern[4] = {};
    QLineEdit *edtInterval = nullptr;
    QLabel *lblIntervalUnit = nullptr;
    QWidget *pnlWeekly = nullptr;
    QWidget *pnlMonthly = nullptr;
    QWidget *pnlYearly = nullptr;
    QWidget *pnlRange = nullptr;
    // Monday first: chkDow[0] is Lundi.
    std::array<QCheckBox *, 7> chkDow{};
    QRadioButton *rbMonthlyDayOfMonth = nullptr;
    QRadioButton *rbMonthlyNthWeekday = nullptr;
    QLineEdit *edtMonthlyDayOfMonth = nullptr;
    QComboBox *cboMonthlyIndex = nullptr;
    QComboBox *cboMonthlyWeekday = nullptr;
    QComboBox *cboYearlyMonth = nullptr;
    QRadioButton *rbYearlyDayOfMonth = nullptr;
    QRadioButton *rbYearlyNthWeekday = nullptr;
    QLineEdit *edtYearlyDayOfMonth = nullptr;
    QComboBox *cboYearlyIndex = nullptr;
    QComboBox *cboYearlyWeekday = nullptr;
    QRadioButton *rbEndNever = nullptr;
    QRadioButton *rbEndAfter = nullptr;
    QRadioButton *rbEndOnDate = nullptr;
    QLineEdit *edtEndAfterCount = nullptr;
    QDateEdit *dtEndOnDate = nullptr;

private:
    // Given at construction; LoadRule uses it to fill unset rule fields, and BuildRule uses it as
    // the range start and for the end-date check.
    QDate FSeriesStartDate;
};
