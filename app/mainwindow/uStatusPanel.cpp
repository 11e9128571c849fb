/*
 * A status-bar widget that draws its text or hands painting and mouse events to owner callbacks.
 */
#include "uStatusPanel.h"

#include <QMouseEvent>
#include <QPainter>

TStatusPanel::TStatusPanel(QWidget *AParent) : QWidget(AParent)
{
    // Without tracking, mouseMoveEvent would fire only while a button is held, which would leave
    // no hover.
    setMouseTracking(true);
    setMinimumHeight(fontMetrics().height() + 6);
}

void TStatusPanel::SetText(const QString &AText)
{
    // The same text again causes no repaint.
    if (AText == FText)
        return;
    FText = AText;
    update();
}

QSize TStatusPanel::sizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(FText) + 12, fontMetrics().height() + 6);
}

void TStatusPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // An owner painter replaces the text entirely and gets the whole rectangle.
    if (OnDrawPanel) {
        OnDrawPanel(p, rect());
        return;
    }
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(rect().adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, FText);
}

void TStatusPanel::mousePressEvent(QMouseEvent *AEvent)
{
    // The owner's callback runs first, then the base class handling.
    if (OnMouseDown)
        OnMouseDown(AEvent);
    QWidget::mousePressEvent(AEvent);
}

void TStatusPanel::mouseMoveEvent(QMouseEvent *AEvent)
{
    if (OnMouseMove)
        OnMouseMove(AEvent);
    QWidget::mouseMoveEvent(AEvent);
}
