// The please-wait box, the new-mail badge, the folder path window and the
// about box.
#include "QtTestApp.h"
#include "uAppInfo.h"
#include "uIconLoader.h"
#include "uLoadingBox.h"
#include "uSmallWindows.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

TOLV_QT_TEST_APPLICATION();

namespace {

// Whether the active window stays is a matter of the window system: the
// offscreen platform activates every window it shows, so that part is checked
// under a real X server (the program's process tests).
TEST(LoadingBox, SecondShowKeepsTheFirstTextAndTheBoxAsksNotToBeActivated)
{
    QWidget typing;
    typing.setGeometry(100, 100, 600, 400);
    typing.show();

    ShowLoadingBox(&typing, QStringLiteral("Fermeture propre en cours, veuillez patienter..."));
    TfrmLoading *box = CurrentLoadingBox();
    ASSERT_NE(box, nullptr);
    ShowLoadingBox(nullptr, QStringLiteral("Autre chose"));
    EXPECT_EQ(CurrentLoadingBox(), box);
    EXPECT_EQ(box->Message(), QStringLiteral("Fermeture propre en cours, veuillez patienter..."));
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->size(), QSize(300, 76));
    EXPECT_TRUE(box->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(box->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_LE((box->geometry().center() - typing.frameGeometry().center()).manhattanLength(), 2)
        << "centred over its form";
    EXPECT_EQ(box->focusPolicy(), Qt::NoFocus);

    HideLoadingBox();
    EXPECT_EQ(CurrentLoadingBox(), nullptr);
    HideLoadingBox(); // nothing shown: nothing happens
    ShowLoadingBox(nullptr, QStringLiteral("Chargement"));
    ASSERT_NE(CurrentLoadingBox(), nullptr);
    EXPECT_EQ(CurrentLoadingBox()->Message(), QStringLiteral("Chargement"));
    HideLoadingBox();
}

TEST(BadgeIcon, RedDotInAWhiteRingOnlyInTheBottomRightCorner)
{
    for (int size : {16, 32}) {
        const QImage plain = LoadScaledResourceImage(QStringLiteral("MAINICON"), size, size, Qt::transparent);
        const QImage badge = MakeBadgeImage(QStringLiteral("MAINICON"), size, size);
        ASSERT_FALSE(badge.isNull()) << size;
        ASSERT_EQ(badge.size(), QSize(size, size));
        const double d = 0.6 * size;
        const int centre = int(size - d / 2);
        EXPECT_EQ(badge.pixelColor(centre, centre).rgba(), QColor(0xFF, 0x00, 0x39).rgba()) << size;
        int changed = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                if (badge.pixel(x, y) == plain.pixel(x, y))
                    continue;
                ++changed;
                EXPECT_GE(x + 1, size - d) << size << " " << x << "," << y;
                EXPECT_GE(y + 1, size - d) << size << " " << x << "," << y;
            }
        EXPECT_GT(changed, int(d * d / 2)) << size;
        // The white ring between the red dot and the icon, on the dot's row.
        const int ringX = int(size - d);
        const QColor ring = badge.pixelColor(ringX, centre);
        EXPECT_GT(ring.green(), plain.pixelColor(ringX, centre).green()) << size << ": lighter than the icon there";
        EXPECT_FALSE(MakeBadgeIcon(QStringLiteral("MAINICON"), size, size).isNull());
    }
    EXPECT_TRUE(MakeBadgeImage(QStringLiteral("NO_SUCH_ICON"), 16, 16).isNull());
    EXPECT_TRUE(MakeBadgeIcon(QStringLiteral("NO_SUCH_ICON"), 16, 16).isNull());
    EXPECT_TRUE(MakeBadgeImage(QStringLiteral("MAINICON"), 0, 16).isNull());
    EXPECT_FALSE(LoadPngResource(QStringLiteral("ZZ_APP_LOGO_NEWMAIL")).isNull()) << "the fallback icon exists";
}

TEST(FolderPathPopup, LeavesThePathOnTheClipboardEvenWhenClosedAtOnce)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("avant"));
    const QString path = QStringLiteral("moi@example.org / Boîte de réception / Projets");
    QString shownText, selected;
    QTimer::singleShot(0, [&] {
        auto *popup = qobject_cast<TfrmFolderPathPopup *>(QApplication::activeModalWidget());
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(popup->windowTitle(), QStringLiteral("Chemin du dossier"));
        shownText = popup->edtPath->text();
        selected = popup->edtPath->selectedText();
        popup->reject();
    });
    TfrmFolderPathPopup::ShowPath(path);
    EXPECT_EQ(shownText, path);
    EXPECT_EQ(selected, path) << "shown with all its text selected";
    EXPECT_EQ(QGuiApplication::clipboard()->text(), path);
}

TEST(AboutBox, NameVersionAndMakerAddress)
{
    TfrmAbout about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("À propos de Tolvane"));
    EXPECT_EQ(about.size(), QSize(560, 276));
    EXPECT_EQ(about.lblVersion->text(), QStringLiteral("Version ") + GAppVersion() + QStringLiteral(" (R)"));
    EXPECT_TRUE(about.lblLink->text().contains(kMakerWebUrl));
    EXPECT_EQ(about.lblLink->toolTip(), kMakerWebUrl);
}

// "Informations complémentaires sur" shows whole with the address after it,
// on the same line or the next, at the box's own font and at larger ones.
TEST(AboutBox, TheMoreInformationTextShowsWholeWithItsLinkAfterIt)
{
    const QString moreText = QStringLiteral("Informations complémentaires sur");
    for (const int pixels : {0, 16, 22}) {
        SCOPED_TRACE(pixels ? QStringLiteral("%1 px").arg(pixels).toStdString() : std::string("the box's font"));
        TfrmAbout about;
        QLabel *more = nullptr;
        for (QLabel *label : about.findChildren<QLabel *>())
            if (label->text() == moreText)
                more = label;
        ASSERT_NE(more, nullptr);
        if (pixels)
            for (QLabel *label : {more, about.lblLink}) {
                QFont font = label->font();
                font.setPixelSize(pixels);
                label->setFont(font);
            }
        about.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
        QCoreApplication::processEvents();

        const auto inBox = [&](QLabel *ALabel) { return QRect(ALabel->mapTo(&about, QPoint(0, 0)), ALabel->size()); };
        const QRect textRect = inBox(more), linkRect = inBox(about.lblLink);
        EXPECT_GE(more->contentsRect().width(), more->fontMetrics().horizontalAdvance(moreText));
        EXPECT_GE(about.lblLink->contentsRect().width(), about.lblLink->fontMetrics().horizontalAdvance(kMakerWebUrl));
        EXPECT_TRUE(about.rect().contains(textRect) && about.rect().contains(linkRect))
            << textRect.right() << " " << linkRect.right() << " / " << about.width();
        const bool sameLine = linkRect.top() == textRect.top() && linkRect.left() > textRect.right();
        EXPECT_TRUE(sameLine || linkRect.top() > textRect.bottom());
        EXPECT_TRUE(more->isVisible() && about.lblLink->isVisible());
    }
}

} // namespace
