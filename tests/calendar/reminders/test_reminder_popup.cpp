// The reminder window: snooze minutes by unit, dismissing one or all (items
// without account never reported), one swatch per colour, the stay-on-top
// option stored and read back (a failed save of it told, the choice kept for
// the run), never above a modal window (dropped in place
// while one is open, back once the last one closes), hidden when empty, and
// new items shown without taking the focus (on a real X server).

#include "QtTestApp.h"
#include "ScriptedDialogs.h"
#include "TestXDisplay.h"
#include "uCalReminderPopup.h"
#include "uDataStore.h"
#include "uMailboxTypes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>
#include <QWindow>

TOLV_QT_TEST_APPLICATION();

namespace {

class ReminderPopup : public ::testing::Test
{
protected:
    std::unique_ptr<TfrmCalReminderPopup> Make()
    {
        auto popup = std::make_unique<TfrmCalReminderPopup>(
            [this](const QString &s, const QString &k, const QString &d) { return Settings.value(s + '/' + k, d); },
            [this](const QString &s, const QString &k, const QString &v) {
                if (DiskFull)
                    throw EDatabaseError(QStringLiteral("Erreur de base de données : database or disk is full"));
                Settings.insert(s + '/' + k, v);
            });
        popup->OnSnoozeItem = [this](const TCalReminderItem &AItem, int AMinutes) {
            Reported << QStringLiteral("snooze %1 %2").arg(AItem.Subject).arg(AMinutes);
        };
        popup->OnDismissItem = [this](const TCalReminderItem &AItem) { Reported << QStringLiteral("dismiss ") + AItem.Subject; };
        popup->OnOpenEvent = [this](TMailboxEntry *, const QString &AId) { Reported << QStringLiteral("open ") + AId; };
        return popup;
    }
    TCalReminderItem Item(const char *ASubject, QColor AColor, bool AWithAccount = true)
    {
        TCalReminderItem item;
        item.Mailbox = AWithAccount ? &Ann : nullptr;
        item.Subject = QString::fromUtf8(ASubject);
        item.EventId = item.Subject + QStringLiteral("-id");
        item.StartLocal = QDateTime(QDate(2026, 1, 15), QTime(9, 30));
        item.Color = AColor;
        return item;
    }
    static void Select(TfrmCalReminderPopup &APopup, int ARow)
    {
        APopup.lvReminders->setCurrentItem(APopup.lvReminders->topLevelItem(ARow));
    }

    QHash<QString, QString> Settings;
    bool DiskFull = false; // every write fails
    QStringList Reported;
    TMailboxEntry Ann;
};

TEST_F(ReminderPopup, SnoozeUnitsAndTheList)
{
    Ann.Email = QStringLiteral("ann@x.fr");
    auto popup = Make();
    EXPECT_EQ(popup->windowTitle(), QStringLiteral("Rappels"));
    EXPECT_FALSE(popup->btnDismissAll->isEnabled());
    popup->AddItems({Item("Revue", Qt::red), Item("Point", Qt::blue), Item("Café", Qt::red), Item("Revue", Qt::red)});
    EXPECT_TRUE(popup->isVisible());
    // The same item twice is listed twice; one swatch per colour.
    EXPECT_EQ(popup->lvReminders->topLevelItemCount(), 4);
    EXPECT_EQ(popup->SwatchCount(), 2);
    QTreeWidgetItem *first = popup->lvReminders->topLevelItem(0);
    EXPECT_EQ(first->text(1), QStringLiteral("15/01/2026 09:30"));
    EXPECT_EQ(first->text(2), QStringLiteral("(calendrier par defaut)"));
    EXPECT_EQ(first->text(3), QStringLiteral("ann@x.fr"));
    EXPECT_FALSE(popup->btnSnooze->isEnabled());
    EXPECT_TRUE(popup->btnDismissAll->isEnabled());

    const struct
    {
        int Value, Unit;
        QString Report;
    } cases[] = {{2, 1, QStringLiteral("snooze Revue 120")}, {3, 2, QStringLiteral("snooze Point 4320")},
                 {5, 0, QStringLiteral("snooze Café 5")}};
    for (const auto &c : cases) {
        Reported.clear();
        Select(*popup, 0);
        EXPECT_TRUE(popup->btnSnooze->isEnabled());
        popup->seSnoozeValue->setValue(c.Value);
        popup->cboSnoozeUnit->setCurrentIndex(c.Unit);
        popup->btnSnooze->click();
        EXPECT_EQ(Reported, QStringList{c.Report});
    }
    Select(*popup, 0);
    popup->btnOpen->click();
    EXPECT_EQ(Reported.last(), QStringLiteral("open Revue-id"));
    EXPECT_EQ(popup->lvReminders->topLevelItemCount(), 1); // opening keeps the item
    popup->btnDismiss->click();
    EXPECT_EQ(Reported.last(), QStringLiteral("dismiss Revue"));
    EXPECT_TRUE(popup->Items().isEmpty());
    EXPECT_FALSE(popup->isVisible()); // hidden once empty
}

TEST_F(ReminderPopup, DismissAllSkipsItemsWithoutAccountAndCloseKeepsItems)
{
    auto popup = Make();
    popup->AddItems({Item("Revue", Qt::red), Item("Orphelin", Qt::green, false), Item("Point", Qt::blue)});
    popup->close();
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(popup->Items().size(), 3); // the close box only hides
    popup->AddItems({});
    EXPECT_FALSE(popup->isVisible());
    popup->AddItems({Item("Café", Qt::red)});
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->lvReminders->topLevelItemCount(), 4);

    // Snoozing or dismissing an item without account reports nothing.
    Select(*popup, 1);
    popup->btnDismiss->click();
    EXPECT_TRUE(Reported.isEmpty());
    popup->btnDismissAll->click();
    EXPECT_EQ(Reported, (QStringList{QStringLiteral("dismiss Revue"), QStringLiteral("dismiss Point"),
                                     QStringLiteral("dismiss Café")}));
    EXPECT_TRUE(popup->Items().isEmpty());
    EXPECT_FALSE(popup->isVisible());
}

TEST_F(ReminderPopup, StayOnTopStoredAndReadBack)
{
    {
        auto popup = Make();
        EXPECT_TRUE(popup->chkStayOnTop->isChecked()); // default "1"
        EXPECT_TRUE(popup->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(Settings.isEmpty()); // loading the option writes nothing
        popup->AddItems({Item("Revue", Qt::red)});
        popup->chkStayOnTop->click();
        EXPECT_EQ(Settings.value(QStringLiteral("CalendarReminder/StayOnTop")), QStringLiteral("0"));
        EXPECT_FALSE(popup->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(popup->isVisible());
    }
    auto next = Make();
    EXPECT_FALSE(next->chkStayOnTop->isChecked());
    EXPECT_FALSE(next->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(ReminderPopup, StayOnTopThatCannotBeSavedIsToldAndHolds)
{
    TScriptedDialogs dialogs;
    dialogs.AnswerAllWith(mrOk);
    auto popup = Make();
    popup->AddItems({Item("Revue", Qt::red)});
    DiskFull = true;
    popup->chkStayOnTop->click();
    EXPECT_EQ(dialogs.Messages(), QStringList{QStringLiteral("Enregistrement des options impossible : Erreur de base "
                                                             "de données : database or disk is full")});
    EXPECT_FALSE(popup->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_TRUE(Settings.isEmpty());
}

// Counts the times a window is hidden: a window hidden and shown again is
// mapped anew, and may come over the dialog the user is answering.
class HideCounter : public QObject
{
public:
    int Hides = 0;
    bool eventFilter(QObject *, QEvent *AEvent) override
    {
        Hides += AEvent->type() == QEvent::Hide ? 1 : 0;
        return false;
    }
};

bool OnTop(const QWidget &AWindow)
{
    const bool widget = AWindow.windowFlags() & Qt::WindowStaysOnTopHint;
    // The native window must agree with the widget.
    const bool native = !AWindow.windowHandle() || (AWindow.windowHandle()->flags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(widget, native);
    return widget;
}

TEST_F(ReminderPopup, NeverAboveAModalWindow)
{
    const struct
    {
        const char *Name;
        bool Option;
        bool ShownBeforeTheDialog; // else the reminder comes while the dialog is open
    } cases[] = {{"shown, then a dialog", true, true},
                 {"a dialog, then a reminder", true, false},
                 {"option off", false, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Settings.insert(QStringLiteral("CalendarReminder/StayOnTop"), c.Option ? QStringLiteral("1") : QStringLiteral("0"));
        auto popup = Make();
        HideCounter hides;
        popup->installEventFilter(&hides);
        QDialog dialog, inner;
        dialog.setWindowModality(Qt::ApplicationModal);
        inner.setWindowModality(Qt::ApplicationModal);
        if (c.ShownBeforeTheDialog) {
            popup->AddItems({Item("Revue", Qt::red)});
            EXPECT_EQ(OnTop(*popup), c.Option);
            dialog.show();
        } else {
            popup->AddItems({Item("Revue", Qt::red)});
            popup->close(); // hidden, its native window kept
            dialog.show();
            popup->AddItems({Item("Point", Qt::blue)});
        }
        ASSERT_TRUE(popup->isVisible());
        EXPECT_FALSE(OnTop(*popup));
        // A second dialog over the first, then closed: the first still blocks.
        inner.show();
        EXPECT_FALSE(OnTop(*popup));
        inner.hide();
        EXPECT_FALSE(OnTop(*popup));
        dialog.hide();
        EXPECT_EQ(OnTop(*popup), c.Option);
        EXPECT_TRUE(popup->isVisible());
        EXPECT_EQ(hides.Hides, c.ShownBeforeTheDialog ? 0 : 1); // only the close box hid it
        EXPECT_EQ(popup->chkStayOnTop->isChecked(), c.Option); // the option itself is untouched
        popup->removeEventFilter(&hides);
    }
}

TEST_F(ReminderPopup, ParentlessAndShownWithoutActivating)
{
    auto popup = Make();
    EXPECT_EQ(popup->parentWidget(), nullptr);
    EXPECT_TRUE(popup->isWindow());
    EXPECT_TRUE(popup->testAttribute(Qt::WA_ShowWithoutActivating));
    // That the active window keeps the focus is seen on a real X server.
    TestXDisplay display;
    QByteArray output;
    const int code = display.Run(QStringLiteral(TOLV_REMINDER_POPUP_PROBE), {}, {}, &output);
    EXPECT_EQ(code, 0) << output.toStdString();
    EXPECT_TRUE(output.contains("kept")) << output.toStdString();
}

} // namespace
