// The status lines of background sends and the module's counter and hook.

#include "uComposeSendLogic.h"

#include <gtest/gtest.h>

TEST(SendRules, Label)
{
    // Subjects are trimmed before measuring. A blank subject becomes "(sans objet)". Up to 40
    // characters are kept whole, while 45 characters left after trimming are cut to 40 followed by
    // "...".
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Compte rendu"), QStringLiteral("« Compte rendu »")},
        {QStringLiteral("   "), QStringLiteral("« (sans objet) »")},
        {QString(), QStringLiteral("« (sans objet) »")},
        {QString(40, u'é'), QStringLiteral("« ") + QString(40, u'é') + QStringLiteral(" »")},
        {QStringLiteral("  ") + QString(45, u'x') + QStringLiteral("  "),
         QStringLiteral("« ") + QString(40, u'x') + QStringLiteral("... »")},
    };
    for (const auto &[subject, label] : cases)
        EXPECT_EQ(SendLabel(subject), label) << subject.toStdString();
}

// The pending-send counter is shared by the module, so this test must start from zero and bring it
// back to zero.
TEST(SendRules, TwoOverlappingSends)
{
    // Each line as the completion writes it, the counter still counting
    // the send that ends.
    const QTime t(9, 5);
    const QString a = SendLabel(QStringLiteral("Premier")), b = SendLabel(QStringLiteral("Second"));
    ASSERT_EQ(PendingBackgroundSendCount(), 0);
    // RaisePendingSends returns the new count. With 2 pending, the started line names the number
    // of messages.
    EXPECT_EQ(SendStartedLine(RaisePendingSends(), a), QStringLiteral("Envoi en cours : « Premier »"));
    EXPECT_EQ(SendStartedLine(RaisePendingSends(), b), QStringLiteral("Envoi en cours (2 messages) : « Second »"));
    // The count passed here still includes the send that ends. With 2 pending, the line reports
    // the 1 other send still running.
    EXPECT_EQ(SendSucceededLine(t, a, PendingBackgroundSendCount()),
              QStringLiteral("Envoyé à 09:05 : « Premier » (1 envoi(s) en cours)"));
    EXPECT_EQ(LowerPendingSends(), 1);
    // With a count of 1, only the ending send is left, so no suffix is added.
    EXPECT_EQ(SendSucceededLine(t, b, PendingBackgroundSendCount()), QStringLiteral("Envoyé à 09:05 : « Second »"));
    EXPECT_EQ(LowerPendingSends(), 0);
    EXPECT_EQ(LowerPendingSends(), 0); // never below zero
    EXPECT_EQ(SendFailedLine(QTime(17, 42), a), QStringLiteral("Échec de l'envoi à 17:42 : « Premier »"));
}

TEST(SendRules, StatusHook)
{
    NotifySendStatus(QStringLiteral("sans crochet"), false); // no hook: nothing happens
    QStringList seen;
    // The hook gets the text, the error flag and the detail. QString::arg on a bool prints 0 or 1,
    // which is why the expected lines read "|0|" and "|1|".
    SetComposeSendStatusHook([&](const QString &text, bool isError, const QString &detail) {
        seen << QStringLiteral("%1|%2|%3").arg(text).arg(isError).arg(detail);
    });
    NotifySendStatus(QStringLiteral("Envoi en cours : « a »"), false);
    NotifySendStatus(QStringLiteral("Échec"), true, QStringLiteral("550 refusé"));
    // An empty hook switches delivery off again, so "après" is not recorded.
    SetComposeSendStatusHook({});
    NotifySendStatus(QStringLiteral("après"), false);
    EXPECT_EQ(seen, QStringList({QStringLiteral("Envoi en cours : « a »|0|"), QStringLiteral("Échec|1|550 refusé")}));
}
