/*
 * Gives dialogs a common look and placement. ApplyDialogStyle paints the form and its plain panels
 * in the palette's base colour, the button panel in the band colour, then calls AddAccentStrip.
 * PlaceDialogOnScreen centres a dialog on the active window, or on the primary screen, and clamps
 * it into the available area. AddOkCancelBand builds the right-aligned OK and Annuler band. Each
 * AddAccentStrip call inserts one more strip and grows the form.
 */
#include "uDialogStyle.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QFrame>
#include <QGroupBox>
#include <QLayout>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace {

void SetBackground(QWidget *w, const QColor &colour)
{
    // Without auto-fill the widget does not paint its Window colour, and the palette change would
    // not show.
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
}

bool IsPanel(QWidget *w)
{
    // Plain container widgets and frames play the part of panels.
    return qobject_cast<QFrame *>(w) != nullptr || w->metaObject() == &QWidget::staticMetaObject;
}

} // namespace

QWidget *AddAccentStrip(QWidget *form)
{
    const int height = 5;
    auto *strip = new QWidget(form);
    strip->setObjectName(QStringLiteral("pnlAccentStrip"));
    SetBackground(strip, kDialogAccentColour);
    strip->setFixedHeight(height);

    if (auto *box = qobject_cast<QBoxLayout *>(form->layout())) {
        // Layout-managed dialogs: the strip becomes the first row, edge to edge.
        box->insertWidget(0, strip);
        // The form grows by the strip's height so the existing rows keep their size.
        form->resize(form->width(), form->height() + height);
        return strip;
    }
    // Absolutely placed dialogs: everything moves down by the strip's height.
    for (QObject *child : form->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        if (w && w != strip && !w->isWindow())
            w->move(w->x(), w->y() + height);
    }
    strip->setGeometry(0, 0, form->width(), height);
    form->resize(form->width(), form->height() + height);
    // Raised so it stays above children moved into the top rows.
    strip->raise();
    return strip;
}

void ApplyDialogStyle(QWidget *form, QWidget *buttonPanel)
{
    // Base, the text-field background, becomes the body colour; Button is the colour that filled
    // panels are compared against.
    const QColor window = QApplication::palette().color(QPalette::Base);
    const QColor buttonFace = QApplication::palette().color(QPalette::Button);
    SetBackground(form, window);

    for (QWidget *w : form->findChildren<QWidget *>()) {
        // Skipped: the button panel (coloured below), anything not counted as a panel, and group
        // boxes, which keep their own look.
        if (w == buttonPanel || !IsPanel(w) || qobject_cast<QGroupBox *>(w))
            continue;
        // A panel that paints nothing already shows the body colour.
        if (w->autoFillBackground() && w->palette().color(QPalette::Window) == buttonFace)
            SetBackground(w, window);
    }
    if (buttonPanel)
        SetBackground(buttonPanel, kDialogButtonBandColour);
    AddAccentStrip(form);
}

void PlaceDialogOnScreen(QWidget *dialog)
{
    QWidget *active = QApplication::activeWindow();
    QRect area;
    if (QScreen *screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    const int w = dialog->width();
    const int h = dialog->height();
    QPoint pos;
    // The active window is used only if it is another visible, non-minimised window; the clamp
    // area then becomes that window's screen.
    if (active && active != dialog && active->isVisible() && !active->isMinimized()) {
        const QRect g = active->frameGeometry();
        // Example: an active frame at 100,100 sized 800x600 and a 400x300 dialog give the position
        // 300,250.
        pos = QPoint(g.left() + (g.width() - w) / 2, g.top() + (g.height() - h) / 2);
        if (QScreen *s = active->screen())
            area = s->availableGeometry();
    } else {
        pos = QPoint(area.left() + (area.width() - w) / 2, area.top() + (area.height() - h) / 2);
    }
    if (!area.isEmpty()) {
        // The max keeps the clamp range valid when the dialog is larger than the area. For area
        // 0..1919 and w = 2000, the upper bound is max(0, -81) = 0, so x = 0.
        pos.setX(std::clamp(pos.x(), area.left(), std::max(area.left(), area.right() - w)));
        pos.setY(std::clamp(pos.y(), area.top(), std::max(area.top(), area.bottom() - h)));
    }
    dialog->move(pos);

    bool mainVisible = false;
    // Only non-dialog top-level windows count as the main window here.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top != dialog && top->isVisible() && !qobject_cast<QDialog *>(top))
            mainVisible = true;
    // With no such window showing, the dialog stays on top so other windows cannot hide it.
    if (!mainVisible)
        dialog->setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

QWidget *AddOkCancelBand(QWidget *AForm, QBoxLayout *ALayout, QPushButton *&AOk, QPushButton *&ACancel)
{
    auto *band = new QWidget(AForm);
    band->setObjectName(QStringLiteral("pnlButtons"));
    auto *buttons = new QHBoxLayout(band);
    buttons->setContentsMargins(12, 8, 12, 8);
    // The stretch in front pushes both buttons to the right edge.
    buttons->addStretch(1);
    AOk = new QPushButton(QStringLiteral("OK"), band);
    AOk->setObjectName(QStringLiteral("btnOK"));
    AOk->setDefault(true);
    ACancel = new QPushButton(QStringLiteral("Annuler"), band);
    ACancel->setObjectName(QStringLiteral("btnCancel"));
    // Cancel must not become the default when focused, so Enter keeps going to OK.
    ACancel->setAutoDefault(false);
    buttons->addWidget(AOk);
    buttons->addWidget(ACancel);
    // The band is appended as the last item of the given layout; connecting the buttons' clicks is
    // left to the caller.
    ALayout->addWidget(band);
    return band;
}
