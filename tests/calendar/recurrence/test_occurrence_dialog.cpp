// The question asked before an event of a series is changed: its window and
// what each way of closing it answers.

#include "QtTestApp.h"
#include "uMessageBox.h"
#include "uRecurrenceAsk.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <functional>

TOLV_QT_TEST_APPLICATION();

namespace {

// Runs AAct on the question once it is shown, then returns what it answered.
bool Answer(const std::function<void(QDialog *)> &AAct, bool &AWhole, int &AShown)
{
    // A zero-delay timer fires only on a later pass of the event loop, so it is queued before the
    // blocking call below and runs while the question's window waits for an answer.
    QTimer::singleShot(0, [&] {
        // Matching on both visibility and the object name keeps any other top-level window from
        // being acted on; the return after the first match makes AAct run at most once.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible() &&
                                                      d->objectName() == QLatin1String("dlgOccurrenceOrSeries")) {
                // The count lets the caller check that exactly one question window was found and
                // acted on; it stays 0 when none matched.
                ++AShown;
                AAct(d);
                return;
            }
    });
    // The subject is quoted in the question's text, and AWhole is written only through this call.
    return AskOccurrenceOrSeries(nullptr, QStringLiteral("Comité"), AWhole);
}

TEST(OccurrenceDialog, LayoutAndAnswers)
{
    // The window is built without being run, so its layout can be read directly; with a null
    // parent the unique_ptr is its only owner.
    std::unique_ptr<QDialog> dlg(BuildOccurrenceOrSeriesDialog(nullptr, QStringLiteral("Comité de suivi")));
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Evenement récurrent"));
    EXPECT_EQ(dlg->size(), QSize(380, 120));
    auto *label = dlg->findChild<QLabel *>(QStringLiteral("lblQuestion"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), QStringLiteral("\"Comité de suivi\" fait partie d'une série récurrente. "
                                            "Agir sur cette occurrence seulement, ou sur toute la série ?"));
    auto *one = dlg->findChild<QPushButton *>(QStringLiteral("btnOccurrence"));
    auto *all = dlg->findChild<QPushButton *>(QStringLiteral("btnSeries"));
    ASSERT_TRUE(one && all);
    // The buttons share row 76 and height 28; the first ends at 60 + 140 = 200 and the second
    // starts at 210, leaving 10 pixels between them.
    EXPECT_EQ(one->geometry(), QRect(60, 76, 140, 28));
    EXPECT_EQ(all->geometry(), QRect(210, 76, 110, 28));
    // Being the default button is why Return answers "the series" in the cases below.
    EXPECT_TRUE(all->isDefault());
    dlg->show();
    // TOLV_SCREENSHOT_DIR=folder keeps a picture of the window (run under Xvfb to see it).
    if (const QString dir = qEnvironmentVariable("TOLV_SCREENSHOT_DIR"); !dir.isEmpty())
        dlg->grab().save(dir + QStringLiteral("/occurrence-or-series.png"));
    // This window has the same object name and is still visible, so it must be destroyed before
    // Answer searches the top-level windows.
    dlg.reset();

    // Result is what the call returns; Whole is what AWhole must hold afterwards.
    struct Case { const char *What; std::function<void(QDialog *)> Act; bool Result; bool Whole; };
    const Case cases[] = {
        {"this occurrence",
         [](QDialog *d) { QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("btnOccurrence")), Qt::LeftButton); },
         true, false},
        {"the series",
         [](QDialog *d) { QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("btnSeries")), Qt::LeftButton); },
         true, true},
        {"Enter takes the default", [](QDialog *d) { QTest::keyClick(d, Qt::Key_Return); }, true, true},
        {"Escape", [](QDialog *d) { QTest::keyClick(d, Qt::Key_Escape); }, false, false},
        {"closed", [](QDialog *d) { d->close(); }, false, false},
    };
    for (const Case &c : cases) {
        // Starting from the opposite of the expected value makes a run that never writes AWhole
        // fail the check below.
        bool whole = !c.Whole;
        int shown = 0;
        EXPECT_EQ(Answer(c.Act, whole, shown), c.Result) << c.What;
        EXPECT_EQ(shown, 1) << c.What;
        EXPECT_EQ(whole, c.Whole) << c.What;
    }

    // The widget form of the target choice asks the same question.
    QString target;
    bool series = false;
    // Unlike Answer, this search has no name filter: it clicks btnSeries in every visible dialog.
    QTimer::singleShot(0, [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible())
                QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("btnSeries")), Qt::LeftButton);
    });
    // Type "occurrence" makes the resolution ask; the series click turns the target into the
    // master id and sets series.
    EXPECT_TRUE(ResolveRecurrenceTarget(nullptr, QStringLiteral("occ"), QStringLiteral("occurrence"),
                                        QStringLiteral("master"), QStringLiteral("x"), target, series));
    EXPECT_EQ(target, QStringLiteral("master"));
    EXPECT_TRUE(series);
}

} // namespace
