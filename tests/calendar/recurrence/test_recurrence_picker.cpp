// The recurrence dialog's window: panels per frequency, the range panel
// under the visible one, a rule loaded and given back, and a refused entry
// that keeps the dialog open.

#include "ScriptedDialogs.h"
#include "uRecurrencePicker.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Wednesday 6 March 2024, the event start the dialog is opened with.
const QDate kStart(2024, 3, 6);

TEST(RecurrencePicker, PanelsFollowTheFrequency)
{
    TfrmRecurrencePicker form(nullptr, kStart);
    TRecurrenceRule rule = DefaultRecurrenceRule();
    rule.PatternType = rptWeekly;
    // Flags 0 and 3, Sunday and Wednesday, show up as boxes 6 and 2 below, because the boxes run
    // Monday first.
    rule.DaysOfWeek[0] = rule.DaysOfWeek[3] = true;
    rule.RangeType = rrtNoEnd;
    form.LoadRule(rule);
    form.show();
    // Lets the show and its layout take effect before visibility and positions are read.
    QApplication::processEvents();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Répétition"));
    EXPECT_TRUE(form.chkDow[6]->isChecked());
    EXPECT_TRUE(form.chkDow[2]->isChecked());
    EXPECT_EQ(form.chkDow[6]->text(), QStringLiteral("Dimanche"));
    const char *const shots[] = {"quotidien", "hebdomadaire", "mensuel", "annuel"};
    const char *const units[] = {"jour(s)", "semaine(s)", "mois", "an(s)"};
    // The pattern buttons run daily, weekly, monthly, yearly; the unit label and the one visible
    // panel follow the button clicked.
    for (int f = 0; f < 4; ++f) {
        QTest::mouseClick(form.rbPattern[f], Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_EQ(form.lblIntervalUnit->text(), QString::fromUtf8(units[f]));
        EXPECT_EQ(form.pnlWeekly->isVisible(), f == 1);
        EXPECT_EQ(form.pnlMonthly->isVisible(), f == 2);
        EXPECT_EQ(form.pnlYearly->isVisible(), f == 3);
        // The range panel sits 10 pixels under the visible pattern panel.
        QWidget *visible = f == 1 ? form.pnlWeekly : f == 2 ? form.pnlMonthly : f == 3 ? form.pnlYearly : nullptr;
        if (visible) {
            // QRect::bottom() is the last pixel row (top + height - 1), so adding 1 gives the
            // panel's lower edge and 10 more gives the range panel's top.
            EXPECT_EQ(form.pnlRange->y(), visible->geometry().bottom() + 1 + 10) << shots[f];
        }
        // TOLV_SCREENSHOT_DIR=folder keeps a picture of each layout (run under Xvfb to see it).
        if (const QString dir = qEnvironmentVariable("TOLV_SCREENSHOT_DIR"); !dir.isEmpty())
            form.grab().save(QStringLiteral("%1/recurrence-%2.png").arg(dir, QLatin1String(shots[f])));
    }
}

TEST(RecurrencePicker, ExecuteGivesTheRuleBackAndRefusalsKeepItOpen)
{
    // Records each message box instead of showing it and answers it with the preset result.
    TScriptedDialogs dialogs;
    TRecurrenceRule lastFriday = DefaultRecurrenceRule();
    lastFriday.PatternType = rptRelativeMonthly;
    lastFriday.WeekIndex = rwiLast;
    lastFriday.WeekIndexDayOfWeek = 5;
    lastFriday.RangeType = rrtNumbered;
    lastFriday.NumberOfOccurrences = 4;
    lastFriday.RangeStartDate = kStart;

    // First OK with a bad interval: the message, and the dialog stays; then
    // the interval is mended and OK closes it.
    int shown = 0;
    // Queued before Execute, this runs once the picker's modal loop is running, so the active
    // modal widget is the picker.
    QTimer::singleShot(0, [&] {
        auto *form = dynamic_cast<TfrmRecurrencePicker *>(QApplication::activeModalWidget());
        // An ASSERT inside the lambda only leaves the lambda; Execute is still running.
        ASSERT_TRUE(form);
        ++shown;
        EXPECT_TRUE(form->rbPattern[2]->isChecked());
        EXPECT_TRUE(form->rbMonthlyNthWeekday->isChecked());
        EXPECT_EQ(form->cboMonthlyIndex->currentText(), QStringLiteral("dernier"));
        EXPECT_EQ(form->cboMonthlyWeekday->currentText(), QStringLiteral("vendredi"));
        // "zéro" is not a whole number, so OK must be refused.
        form->edtInterval->setText(QStringLiteral("zéro"));
        // Answers the error message in advance so that the click does not block.
        dialogs.AnswerResult(mrOk);
        QTest::mouseClick(form->findChild<QPushButton *>(QStringLiteral("btnOK")), Qt::LeftButton);
        // After the refusal the picker is still open.
        EXPECT_TRUE(form->isVisible());
        form->edtInterval->setText(QStringLiteral("1"));
        QTest::mouseClick(form->findChild<QPushButton *>(QStringLiteral("btnOK")), Qt::LeftButton);
    });
    TRecurrenceRule result;
    // Execute returns true and fills result once OK is accepted.
    ASSERT_TRUE(TfrmRecurrencePicker::Execute(nullptr, lastFriday, kStart, result));
    EXPECT_EQ(shown, 1);
    // Loading the rule into the controls and reading them back yields the same rule.
    EXPECT_EQ(result, lastFriday);
    // Only the refused OK produced a message; the second OK produced none.
    ASSERT_EQ(dialogs.Asked().size(), 1u);
    EXPECT_EQ(dialogs.Asked()[0].Text,
              QStringLiteral("L'intervalle de répétition doit être un nombre entier égal ou supérieur à 1."));
    EXPECT_EQ(dialogs.Asked()[0].DlgType, mtError);

    // Cancel gives nothing.
    QTimer::singleShot(0, [] {
        if (QWidget *w = QApplication::activeModalWidget())
            QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("btnCancel")), Qt::LeftButton);
    });
    // Cancel makes Execute return false.
    EXPECT_FALSE(TfrmRecurrencePicker::Execute(nullptr, lastFriday, kStart, result));
}

} // namespace
