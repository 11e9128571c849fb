/*
 * Supplies the shared frame of the contact windows. The constructor sets the object name,
 * delete-on-close and the font. MakeButtonPanel and then AddButton build the bottom band in call
 * order. ShowCentred sizes, styles, centres, shows and registers the window, and the destructor
 * unregisters it.
 */
#include "uContactWindow.h"

#include "uDialogStyle.h"
#include "uWindowRegistry.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>

TContactWindow::TContactWindow(const QString &AObjectName) : QDialog(nullptr)
{
    setObjectName(AObjectName);
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(QFont(QStringLiteral("Segoe UI"), 9));
}

TContactWindow::~TContactWindow()
{
    UnregisterOpenWindow(this);
}

QWidget *TContactWindow::MakeButtonPanel()
{
    pnlButtons = new QWidget(this);
    pnlButtons->setObjectName(QStringLiteral("pnlButtons"));
    pnlButtons->setFixedHeight(48);
    FButtonRow = new QHBoxLayout(pnlButtons);
    FButtonRow->setContentsMargins(12, 8, 12, 8);
    FButtonRow->setSpacing(8);
    return pnlButtons;
}

QPushButton *TContactWindow::AddButton(const QString &ACaption, const QString &AName)
{
    auto *button = new QPushButton(ACaption, pnlButtons);
    button->setObjectName(AName);
    button->setMinimumSize(96, 30);
    button->setAutoDefault(false);
    FButtonRow->addWidget(button);
    return button;
}

void TContactWindow::ShowCentred(int AClientWidth, int AClientHeight)
{
    resize(AClientWidth, AClientHeight);
    ApplyDialogStyle(this, pnlButtons);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Centres on the primary screen's available area: for a 1920 by 1040 area at the origin
        // and a 460 by 218 window, left = (1920 - 460) / 2 = 730 and top = (1040 - 218) / 2 = 411.
        move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
    }
    show();
    RegisterOpenWindow(this);
}

void TContactWindow::SavedAndClose(const TContactSavedEvent &AOnSaved)
{
    if (AOnSaved)
        AOnSaved();
    close();
}
