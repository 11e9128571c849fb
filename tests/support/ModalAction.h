#pragma once
// Plays the user's part on the modal dialog that the code under test is about
// to open: ActOnModal<T>(act) waits (polling the event loop for up to about
// two seconds) for the active modal widget, a T, then runs act on it.
// Whatever happens inside act, the dialog is closed afterwards: a failed
// assertion in act ends the action early, and a dialog left open would keep
// the test waiting until its time-out. A dialog still open after act is a
// failure of its own.
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <gtest/gtest.h>

// TOLV_SCREENSHOT_DIR=folder keeps a picture of each dialog (run under Xvfb to see it).
inline void SaveModalScreenshot(QWidget *dialog, const QString &prefix)
{
    const QString dir = qEnvironmentVariable("TOLV_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    const QString test =
        QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()).replace('/', '_');
    dialog->grab().save(QStringLiteral("%1/%2%3.png").arg(dir, prefix, test));
}

template <typename TDialog>
void ActOnModal(std::function<void(TDialog *)> act, const QString &screenshotPrefix = QString(), int triesLeft = 100)
{
    QTimer::singleShot(triesLeft == 100 ? 0 : 20, [act, screenshotPrefix, triesLeft] {
        auto *dialog = qobject_cast<TDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            if (triesLeft > 0)
                ActOnModal<TDialog>(act, screenshotPrefix, triesLeft - 1);
            else
                ADD_FAILURE() << "the expected modal dialog did not open";
            return;
        }
        SaveModalScreenshot(dialog, screenshotPrefix);
        act(dialog);
        if (dialog->isVisible()) {
            ADD_FAILURE() << "the dialog was left open";
            static_cast<QDialog *>(dialog)->reject();
        }
    });
}
