/*
 * Builds the recurrence dialog's widgets in code and moves values between them and a
 * TRecurrencePickerState. State reads every control into that plain struct and SetState writes it
 * back. Rule conversion and checking are left to LoadRecurrencePicker and
 * BuildRecurrenceFromPicker, which are fed the series start date kept at construction. Execute
 * creates the dialog, loads the initial rule, runs it modally and rebuilds the rule after OK,
 * since btnOKClick only checks it. UpdatePatternPanels keeps only the chosen frequency's panel
 * visible.
 */
#include "uRecurrencePicker.h"

#include "uMessageBox.h"
#include "uDialogStyle.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <memory>

namespace {

// Combo items, whose index is what State and SetState store: kIndexes runs in TRecWeekIndex order
// with "dernier" at 4, and kWeekdays and kBoxDays run Monday first, the picker's day convention.
const char *const kIndexes[] = {"1er", "2e", "3e", "4e", "dernier"};
const char *const kWeekdays[] = {"lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi", "dimanche"};
const char *const kBoxDays[] = {"Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi", "Samedi", "Dimanche"};

// Creates a named, fixed-width combo filled from the first ACount strings of AItems, read as
// UTF-8.
QComboBox *Combo(QWidget *AParent, const char *AName, const char *const *AItems, int ACount, int AWidth)
{
    auto *c = new QComboBox(AParent);
    c->setObjectName(QLatin1String(AName));
    c->clear();
    for (int i = 0; i < ACount; ++i)
        c->addItem(QString::fromUtf8(AItems[i]));
    c->setFixedWidth(AWidth);
    return c;
}

// Line edit with an initial Latin-1 text and a fixed width; State reads its text raw, and the text
// is only checked on OK.
QLineEdit *Edit(QWidget *AParent, const char *AName, const char *AText, int AWidth)
{
    auto *e = new QLineEdit(QString::fromLatin1(AText), AParent);
    e->setObjectName(QLatin1String(AName));
    e->setFixedWidth(AWidth);
    return e;
}

// Each of these helpers sets the object name so the widget can be found with findChild.
QRadioButton *Radio(QWidget *AParent, const char *AName, const QString &AText)
{
    auto *r = new QRadioButton(AText, AParent);
    r->setObjectName(QLatin1String(AName));
    return r;
}

QLabel *Label(QWidget *AParent, const char *AName, const QString &AText)
{
    auto *l = new QLabel(AText, AParent);
    l->setObjectName(QLatin1String(AName));
    return l;
}

} // namespace

TfrmRecurrencePicker::TfrmRecurrencePicker(QWidget *AOwner, const QDate &ASeriesStartDate)
    : QDialog(AOwner), FSeriesStartDate(ASeriesStartDate)
{
    setObjectName(QStringLiteral("frmRecurrencePicker"));
    setWindowTitle(QStringLiteral("Répétition"));
    setFont(QFont(QStringLiteral("Segoe UI"), 9));
    // The root layout has no margins and holds the padded body above the button panel.
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto *body = new QWidget(this);
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(8, 8, 8, 8);
    col->setSpacing(10);
    root->addWidget(body);

    auto *rgPatternType = new QGroupBox(QStringLiteral("Fréquence"), body);
    rgPatternType->setObjectName(QStringLiteral("rgPatternType"));
    auto *patternRow = new QHBoxLayout(rgPatternType);
    // Button ids 0 to 3 equal the TPickerFrequency values, the order State and SetState rely on.
    auto *patternGroup = new QButtonGroup(this);
    const char *const patterns[] = {"Quotidien", "Hebdomadaire", "Mensuel", "Annuel"};
    for (int i = 0; i < 4; ++i) {
        rbPattern[i] = Radio(rgPatternType, "rbPattern", QString::fromUtf8(patterns[i]));
        // Replaces the shared name given by Radio with an indexed one, rbPattern0 to rbPattern3.
        rbPattern[i]->setObjectName(QStringLiteral("rbPattern%1").arg(i));
        patternGroup->addButton(rbPattern[i], i);
        patternRow->addWidget(rbPattern[i]);
    }
    // Weekly by default, matching the default of TRecurrencePickerState.
    rbPattern[1]->setChecked(true);
    // Only a user click emits idClicked, so code that changes the selection calls
    // UpdatePatternPanels itself.
    connect(patternGroup, &QButtonGroup::idClicked, this, [this] { UpdatePatternPanels(); });
    col->addWidget(rgPatternType);

    auto *intervalRow = new QHBoxLayout();
    intervalRow->addWidget(Label(body, "lblIntervalCaption", QStringLiteral("Tous les :")));
    edtInterval = Edit(body, "edtInterval", "1", 50);
    intervalRow->addWidget(edtInterval);
    lblIntervalUnit = Label(body, "lblIntervalUnit", QStringLiteral("semaine(s)"));
    intervalRow->addWidget(lblIntervalUnit);
    intervalRow->addStretch();
    col->addLayout(intervalRow);

    pnlWeekly = new QWidget(body);
    pnlWeekly->setObjectName(QStringLiteral("pnlWeekly"));
    auto *weekGrid = new QGridLayout(pnlWeekly);
    weekGrid->setContentsMargins(0, 0, 0, 0);
    for (int k = 0; k < 7; ++k) {
        chkDow[k] = new QCheckBox(QString::fromUtf8(kBoxDays[k]), pnlWeekly);
        chkDow[k]->setObjectName(QStringLiteral("chkDow%1").arg(k));
        // Four columns: Lundi to Jeudi on row 0 and Vendredi to Dimanche on row 1; k = 5 lands on
        // row 1, column 1.
        weekGrid->addWidget(chkDow[k], k / 4, k % 4);
    }
    col->addWidget(pnlWeekly);

    pnlMonthly = new QWidget(body);
    pnlMonthly->setObjectName(QStringLiteral("pnlMonthly"));
    auto *monthGrid = new QGridLayout(pnlMonthly);
    monthGrid->setContentsMargins(0, 0, 0, 0);
    // A group of its own keeps the two monthly radios exclusive between themselves only, apart
    // from the yearly pair.
    auto *monthGroup = new QButtonGroup(pnlMonthly);
    rbMonthlyDayOfMonth = Radio(pnlMonthly, "rbMonthlyDayOfMonth", QStringLiteral("Le jour"));
    rbMonthlyNthWeekday = Radio(pnlMonthly, "rbMonthlyNthWeekday", QStringLiteral("Le"));
    monthGroup->addButton(rbMonthlyDayOfMonth);
    monthGroup->addButton(rbMonthlyNthWeekday);
    rbMonthlyDayOfMonth->setChecked(true);
    edtMonthlyDayOfMonth = Edit(pnlMonthly, "edtMonthlyDayOfMonth", "1", 50);
    cboMonthlyIndex = Combo(pnlMonthly, "cboMonthlyIndex", kIndexes, 5, 70);
    cboMonthlyWeekday = Combo(pnlMonthly, "cboMonthlyWeekday", kWeekdays, 7, 110);
    monthGrid->addWidget(rbMonthlyDayOfMonth, 0, 0);
    monthGrid->addWidget(edtMonthlyDayOfMonth, 0, 1);
    monthGrid->addWidget(Label(pnlMonthly, "lblMonthlyDayOfMonthSuffix", QStringLiteral("du mois")), 0, 2);
    monthGrid->addWidget(rbMonthlyNthWeekday, 1, 0);
    monthGrid->addWidget(cboMonthlyIndex, 1, 1);
    monthGrid->addWidget(cboMonthlyWeekday, 1, 2);
    monthGrid->setColumnStretch(3, 1);
    col->addWidget(pnlMonthly);

    pnlYearly = new QWidget(body);
    pnlYearly->setObjectName(QStringLiteral("pnlYearly"));
    auto *yearGrid = new QGridLayout(pnlYearly);
    yearGrid->setContentsMargins(0, 0, 0, 0);
    QStringList months;
    // Twelve names in month order, so combo index 0 is the first month, as State stores it.
    for (int m = 1; m <= 12; ++m)
        months << FrenchMonthName(m);
    cboYearlyMonth = new QComboBox(pnlYearly);
    cboYearlyMonth->setObjectName(QStringLiteral("cboYearlyMonth"));
    cboYearlyMonth->addItems(months);
    cboYearlyMonth->setFixedWidth(130);
    auto *yearGroup = new QButtonGroup(pnlYearly);
    rbYearlyDayOfMonth = Radio(pnlYearly, "rbYearlyDayOfMonth", QStringLiteral("Le jour"));
    rbYearlyNthWeekday = Radio(pnlYearly, "rbYearlyNthWeekday", QStringLiteral("Le"));
    yearGroup->addButton(rbYearlyDayOfMonth);
    yearGroup->addButton(rbYearlyNthWeekday);
    rbYearlyDayOfMonth->setChecked(true);
    edtYearlyDayOfMonth = Edit(pnlYearly, "edtYearlyDayOfMonth", "1", 50);
    cboYearlyIndex = Combo(pnlYearly, "cboYearlyIndex", kIndexes, 5, 70);
    cboYearlyWeekday = Combo(pnlYearly, "cboYearlyWeekday", kWeekdays, 7, 110);
    yearGrid->addWidget(Label(pnlYearly, "lblYearlyMonthCaption", QStringLiteral("Mois :")), 0, 0);
    yearGrid->addWidget(cboYearlyMonth, 0, 1, 1, 2);
    yearGrid->addWidget(rbYearlyDayOfMonth, 1, 0);
    yearGrid->addWidget(edtYearlyDayOfMonth, 1, 1);
    yearGrid->addWidget(rbYearlyNthWeekday, 2, 0);
    yearGrid->addWidget(cboYearlyIndex, 2, 1);
    yearGrid->addWidget(cboYearlyWeekday, 2, 2);
    yearGrid->setColumnStretch(3, 1);
    col->addWidget(pnlYearly);

    pnlRange = new QGroupBox(QStringLiteral("Fin"), body);
    pnlRange->setObjectName(QStringLiteral("pnlRange"));
    auto *rangeGrid = new QGridLayout(pnlRange);
    auto *rangeGroup = new QButtonGroup(pnlRange);
    rbEndNever = Radio(pnlRange, "rbEndNever", QStringLiteral("Jamais"));
    rbEndAfter = Radio(pnlRange, "rbEndAfter", QStringLiteral("Après"));
    rbEndOnDate = Radio(pnlRange, "rbEndOnDate", QStringLiteral("Le"));
    for (QRadioButton *r : {rbEndNever, rbEndAfter, rbEndOnDate})
        rangeGroup->addButton(r);
    rbEndNever->setChecked(true);
    edtEndAfterCount = Edit(pnlRange, "edtEndAfterCount", "10", 50);
    dtEndOnDate = new QDateEdit(pnlRange);
    dtEndOnDate->setObjectName(QStringLiteral("dtEndOnDate"));
    dtEndOnDate->setCalendarPopup(true);
    dtEndOnDate->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    rangeGrid->addWidget(rbEndNever, 0, 0);
    rangeGrid->addWidget(rbEndAfter, 1, 0);
    rangeGrid->addWidget(edtEndAfterCount, 1, 1);
    rangeGrid->addWidget(Label(pnlRange, "lblEndAfterSuffix", QStringLiteral("occurrence(s)")), 1, 2);
    rangeGrid->addWidget(rbEndOnDate, 2, 0);
    rangeGrid->addWidget(dtEndOnDate, 2, 1, 1, 2);
    rangeGrid->setColumnStretch(3, 1);
    col->addWidget(pnlRange);
    col->addStretch();

    auto *pnlButtons = new QWidget(this);
    pnlButtons->setObjectName(QStringLiteral("pnlButtons"));
    pnlButtons->setFixedHeight(48);
    auto *buttons = new QHBoxLayout(pnlButtons);
    buttons->addStretch();
    auto *btnOK = new QPushButton(QStringLiteral("OK"), pnlButtons);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setFixedSize(80, 28);
    btnOK->setDefault(true);
    auto *btnCancel = new QPushButton(QStringLiteral("Annuler"), pnlButtons);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setFixedSize(80, 28);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    root->addWidget(pnlButtons);
    // OK goes through btnOKClick, which may keep the dialog open; Cancel rejects at once.
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    ApplyDialogStyle(this, pnlButtons);
    resize(460, 350);
    // Shows the weekly panel and "semaine(s)" for the initial selection.
    UpdatePatternPanels();
}

void TfrmRecurrencePicker::UpdatePatternPanels()
{
    // Falls back to weekly (1) when no radio is checked. f also indexes units, so f = 2 gives
    // "mois"; daily has no panel of its own.
    int f = 1;
    for (int i = 0; i < 4; ++i)
        if (rbPattern[i]->isChecked())
            f = i;
    pnlWeekly->setVisible(f == pfWeekly);
    pnlMonthly->setVisible(f == pfMonthly);
    pnlYearly->setVisible(f == pfYearly);
    static const char *const units[] = {"jour(s)", "semaine(s)", "mois", "an(s)"};
    lblIntervalUnit->setText(QString::fromUtf8(units[f]));
}

TRecurrencePickerState TfrmRecurrencePicker::State() const
{
    TRecurrencePickerState s;
    // Frequency keeps its default when no radio is checked.
    for (int i = 0; i < 4; ++i)
        if (rbPattern[i]->isChecked())
            s.Frequency = static_cast<TPickerFrequency>(i);
    // Texts are copied as typed; only BuildRecurrenceFromPicker parses the numbers.
    s.Interval = edtInterval->text();
    for (int k = 0; k < 7; ++k)
        s.Days[k] = chkDow[k]->isChecked();
    s.MonthlyNthWeekday = rbMonthlyNthWeekday->isChecked();
    s.MonthlyDayOfMonth = edtMonthlyDayOfMonth->text();
    s.MonthlyIndex = cboMonthlyIndex->currentIndex();
    s.MonthlyWeekday = cboMonthlyWeekday->currentIndex();
    s.YearlyMonth = cboYearlyMonth->currentIndex();
    s.YearlyNthWeekday = rbYearlyNthWeekday->isChecked();
    s.YearlyDayOfMonth = edtYearlyDayOfMonth->text();
    s.YearlyIndex = cboYearlyIndex->currentIndex();
    s.YearlyWeekday = cboYearlyWeekday->currentIndex();
    // "After" wins over "on date", and when neither is checked the result is "never".
    s.Range = rbEndAfter->isChecked() ? prkAfter : rbEndOnDate->isChecked() ? prkOnDate : prkNever;
    s.EndAfterCount = edtEndAfterCount->text();
    s.EndOnDate = dtEndOnDate->date();
    return s;
}

void TfrmRecurrencePicker::SetState(const TRecurrencePickerState &AState)
{
    // AState.Frequency indexes the radios directly, so it must be one of the four values.
    rbPattern[AState.Frequency]->setChecked(true);
    edtInterval->setText(AState.Interval);
    for (int k = 0; k < 7; ++k)
        chkDow[k]->setChecked(AState.Days[k]);
    (AState.MonthlyNthWeekday ? rbMonthlyNthWeekday : rbMonthlyDayOfMonth)->setChecked(true);
    edtMonthlyDayOfMonth->setText(AState.MonthlyDayOfMonth);
    cboMonthlyIndex->setCurrentIndex(AState.MonthlyIndex);
    cboMonthlyWeekday->setCurrentIndex(AState.MonthlyWeekday);
    cboYearlyMonth->setCurrentIndex(AState.YearlyMonth);
    (AState.YearlyNthWeekday ? rbYearlyNthWeekday : rbYearlyDayOfMonth)->setChecked(true);
    edtYearlyDayOfMonth->setText(AState.YearlyDayOfMonth);
    cboYearlyIndex->setCurrentIndex(AState.YearlyIndex);
    cboYearlyWeekday->setCurrentIndex(AState.YearlyWeekday);
    (AState.Range == prkAfter ? rbEndAfter : AState.Range == prkOnDate ? rbEndOnDate : rbEndNever)->setChecked(true);
    edtEndAfterCount->setText(AState.EndAfterCount);
    dtEndOnDate->setDate(AState.EndOnDate);
    // setChecked does not emit idClicked, so the panels and the unit label are refreshed here.
    UpdatePatternPanels();
}

void TfrmRecurrencePicker::LoadRule(const TRecurrenceRule &AInitial)
{
    // The series start date fills whatever the rule leaves unset.
    SetState(LoadRecurrencePicker(AInitial, FSeriesStartDate));
}

bool TfrmRecurrencePicker::BuildRule(TRecurrenceRule &ARule, QString &AMessage) const
{
    return BuildRecurrenceFromPicker(State(), FSeriesStartDate, ARule, AMessage);
}

void TfrmRecurrencePicker::btnOKClick()
{
    // The rule is built only to validate it. On failure the message is shown and the dialog stays
    // open for correction; Execute rebuilds the rule after accept.
    TRecurrenceRule rule;
    QString message;
    if (BuildRule(rule, message))
        accept();
    else
        ShowMessageDialog(message, mtError, {mbOK});
}

bool TfrmRecurrencePicker::Execute(QWidget *AOwner, const TRecurrenceRule &AInitial, const QDate &ASeriesStartDate,
                                   TRecurrenceRule &AResult)
{
    // Owned here and deleted on every return.
    std::unique_ptr<TfrmRecurrencePicker> form(new TfrmRecurrencePicker(AOwner, ASeriesStartDate));
    form->LoadRule(AInitial);
    if (form->exec() != QDialog::Accepted)
        return false;
    QString message;
    // The controls hold the same state that passed the check when OK accepted, so this build
    // succeeds again and fills AResult.
    return form->BuildRule(AResult, message);
}
