// "Gérer les calendriers": accounts, their calendars, the placeholder of an
// account without any, and a tick that activates and shows a calendar.

#include "ProfileTest.h"
#include "QtTestApp.h"
#include "uAppSettings.h"
#include "uCalendarPicker.h"
#include "uImapClient.h"

#include <QListWidget>
#include <QTest>

TOLV_QT_TEST_APPLICATION();

namespace {

class CalendarPicker : public ProfileTest {};

TEST_F(CalendarPicker, PlaceholderAndTicks)
{
    AppSettings::CalendarActivatedIds.Set(QStringLiteral("ann@x.fr|c2"));
    AppSettings::CalendarCheckedMailboxes.Set(QString());
    TMailboxEntry ann;
    ann.Email = QStringLiteral("ann@x.fr");
    ann.DisplayLabel = QStringLiteral("Ann (Microsoft 365)");
    ann.Calendars.Set({{QStringLiteral("c1"), QStringLiteral("Calendrier"), true},
                       {QStringLiteral("c2"), QStringLiteral("Projets"), false}});
    ann.CalendarsLoaded.store(true);
    TMailboxEntry bob;
    bob.Email = QStringLiteral("bob@y.fr");
    bob.DisplayLabel = QStringLiteral("bob@y.fr (IMAP)");
    bob.ImapClient = std::make_unique<TImapClient>(QStringLiteral("127.0.0.1"), 1, true, false, QString(), QString());
    TMailboxEntry hidden;
    hidden.DisplayLabel = QStringLiteral("hidden");
    hidden.RestApiDisabled.store(true);
    const QList<TMailboxEntry *> mailboxes{&ann, &bob, &hidden};

    TfrmCalendarPicker form(&mailboxes);
    form.LoadAccounts();
    form.show();
    ASSERT_EQ(form.lstAccounts->count(), 2);
    ASSERT_EQ(form.clbCalendars->count(), 2);
    EXPECT_EQ(form.clbCalendars->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(form.clbCalendars->item(1)->checkState(), Qt::Checked);
    // Filling the list changed nothing.
    EXPECT_EQ(AppSettings::CalendarCheckedMailboxes.Get(), QString());

    form.clbCalendars->item(0)->setCheckState(Qt::Checked);
    EXPECT_EQ(AppSettings::CalendarActivatedIds.Get(), QStringLiteral("ann@x.fr|c2;ann@x.fr|c1"));
    EXPECT_EQ(AppSettings::CalendarCheckedMailboxes.Get(), QStringLiteral("ann@x.fr|c1"));
    // TOLV_SCREENSHOT_DIR=folder keeps a picture of the window (run under Xvfb to see it).
    if (const QString dir = qEnvironmentVariable("TOLV_SCREENSHOT_DIR"); !dir.isEmpty())
        form.grab().save(dir + QStringLiteral("/calendar-picker.png"));

    // An account without a CalDAV address: discovered in the background,
    // then the disabled placeholder, which a click leaves alone.
    form.lstAccounts->setCurrentRow(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.Loading(); }, 10000));
    ASSERT_EQ(form.clbCalendars->count(), 1);
    QListWidgetItem *placeholder = form.clbCalendars->item(0);
    EXPECT_EQ(placeholder->text(), QStringLiteral("(Aucun calendrier disponible pour ce compte)"));
    EXPECT_FALSE(placeholder->flags() & Qt::ItemIsEnabled);
    EXPECT_TRUE(bob.CalendarsLoaded.load());
    if (const QString dir = qEnvironmentVariable("TOLV_SCREENSHOT_DIR"); !dir.isEmpty())
        form.grab().save(dir + QStringLiteral("/calendar-picker-empty.png"));
    const QString before = AppSettings::CalendarActivatedIds.Get();
    placeholder->setCheckState(Qt::Checked);
    EXPECT_EQ(AppSettings::CalendarActivatedIds.Get(), before);
}

} // namespace
