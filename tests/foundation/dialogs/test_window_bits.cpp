/*
 * Tests the open-window registry, the dialog style helpers and the resource icon loaders against
 * fixed expected values. The registry test checks that a listener set with SetOpenWindowsChanged
 * fires on each register and unregister call except a repeated registration, and that the list
 * keeps its order and its entries with no listener set. The style tests check the accent strip
 * placed above a form, the panels it repaints and the layout row it takes, and the icon tests
 * check image sizes, image list counts, pixel colours and the exception for an unknown resource
 * name.
 */
#include "uDialogStyle.h"
#include "uIconLoader.h"
#include "uWindowRegistry.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

TEST(WindowRegistry, NotifiesOnEveryChangeButNotForADoubleRegistration)
{
    // The registry is shared global state, so this test expects no earlier test to have left a
    // window in it, and it unregisters both windows before it returns.
    EXPECT_TRUE(GetOpenWindows().isEmpty());
    int calls = 0;
    SetOpenWindowsChanged([&] { ++calls; });
    QWidget a, b, never;
    RegisterOpenWindow(&a);
    RegisterOpenWindow(&b);
    // Registering a window that is already listed adds no entry and fires no notification, so
    // calls stays at 2.
    RegisterOpenWindow(&a);
    EXPECT_EQ(calls, 2);
    ASSERT_EQ(GetOpenWindows().size(), 2);
    EXPECT_EQ(GetOpenWindows()[0].Form, &a);
    EXPECT_EQ(GetOpenWindows()[1].Form, &b);
    EXPECT_TRUE(GetOpenWindows()[0].CreatedAt.isValid());

    UnregisterOpenWindow(&never);
    // Unregistering a window that was never registered still fires the listener, even though the
    // list does not change.
    EXPECT_EQ(calls, 3) << "an unknown window still notifies";
    UnregisterOpenWindow(&a);
    EXPECT_EQ(calls, 4);
    ASSERT_EQ(GetOpenWindows().size(), 1);

    // An empty function clears the listener; later changes still update the list, but calls stays
    // at 4.
    SetOpenWindowsChanged({});
    RegisterOpenWindow(&a);
    EXPECT_EQ(GetOpenWindows().size(), 2) << "the list is kept without a listener";
    UnregisterOpenWindow(&a);
    UnregisterOpenWindow(&b);
    EXPECT_EQ(calls, 4);
}

TEST(DialogStyle, StripOnTopPanelsRepaintedExceptOwnColours)
{
    QWidget form;
    form.resize(300, 200);
    const QColor buttonFace = QApplication::palette().color(QPalette::Button);
    auto *faced = new QWidget(&form);
    faced->setGeometry(0, 10, 300, 40);
    faced->setAutoFillBackground(true);
    QPalette pal = faced->palette();
    pal.setColor(QPalette::Window, buttonFace);
    faced->setPalette(pal);
    auto *own = new QWidget(&form);
    own->setGeometry(0, 60, 300, 40);
    own->setAutoFillBackground(true);
    pal.setColor(QPalette::Window, QColor(10, 120, 10));
    own->setPalette(pal);
    auto *buttons = new QWidget(&form);
    buttons->setGeometry(0, 150, 300, 50);

    ApplyDialogStyle(&form, buttons);
    // The strip adds 5 pixels to the form: a height of 200 becomes 205, and the faced panel moves
    // down from y 10 to 15.
    EXPECT_EQ(form.height(), 205);
    // A panel filled with the palette's button colour is repainted with the base colour, while a
    // panel with its own colour keeps it.
    EXPECT_EQ(faced->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Base));
    EXPECT_EQ(own->palette().color(QPalette::Window), QColor(10, 120, 10));
    EXPECT_EQ(buttons->palette().color(QPalette::Window), QColor(244, 244, 244));
    EXPECT_EQ(faced->y(), 15) << "the layout keeps its size below the strip";
    // The strip is found by its object name, and it must cover the full width at the top with a
    // height of 5.
    auto *strip = form.findChild<QWidget *>("pnlAccentStrip");
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->geometry(), QRect(0, 0, 300, 5));
    EXPECT_EQ(strip->palette().color(QPalette::Window), QColor(184, 146, 8));
}

TEST(DialogStyle, StripInLayoutDialogsIsTheFirstRow)
{
    QWidget form;
    auto *layout = new QVBoxLayout(&form);
    layout->addWidget(new QWidget);
    AddAccentStrip(&form);
    auto *strip = form.findChild<QWidget *>("pnlAccentStrip");
    ASSERT_NE(strip, nullptr);
    // In a form with a layout, the strip is inserted as the first layout item instead of being
    // placed by geometry.
    EXPECT_EQ(layout->itemAt(0)->widget(), strip);
}

TEST(Icons, LogoScaledOnBackgroundShowsTheBackgroundInTransparentCorners)
{
    const QImage img = LoadScaledResourceImage("ICO_APP_LOGO", 64, 64, QColor(128, 128, 128));
    EXPECT_EQ(img.size(), QSize(64, 64));
    // The corner pixel takes the background colour given to the loader, while a pixel inside the
    // logo differs from it.
    EXPECT_EQ(QColor(img.pixel(0, 0)), QColor(128, 128, 128));
    EXPECT_NE(QColor(img.pixel(32, 8)), QColor(128, 128, 128));
}

TEST(Icons, ListsAndMissingNames)
{
    EXPECT_EQ(LoadPngResource("ICO_FOLDER").size(), QSize(24, 24));
    EXPECT_EQ(LoadFolderImageList().Count(), 2);
    EXPECT_EQ(CreateToolbarImageList().Count(), 15);
    EXPECT_EQ(CreateMessageToolbarImages().Count(), 6);
    EXPECT_EQ(CreateSaveImage().Count(), 1);
    const QImage cross = CreateCloseImage().Image(0).toImage();
    EXPECT_EQ(QColor(cross.pixel(12, 12)).red(), 170);
    // An unknown resource name throws EResNotFound rather than returning an empty image.
    EXPECT_THROW(LoadPngResource("ICO_DOES_NOT_EXIST"), EResNotFound);
}

} // namespace
