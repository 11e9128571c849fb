#pragma once
// The status bar's one owner-drawn panel: it shows a text, and whoever owns
// the drawing (the poll status) may paint it instead.

#include <QString>
#include <QWidget>

#include <functional>

class QPainter;

class TStatusPanel : public QWidget
{
    Q_OBJECT
public:
    explicit TStatusPanel(QWidget *AParent = nullptr);

    void SetText(const QString &AText);
    QString Text() const { return FText; }

    // Paints the panel in place of the plain text; empty: the text is drawn.
    std::function<void(QPainter &, const QRect &)> OnDrawPanel;
    // Mouse handlers of the panel (clicks and hover of the poll status).
    std::function<void(QMouseEvent *)> OnMouseDown;
    std::function<void(QMouseEvent *)> OnMouseMove;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseMoveEvent(QMouseEvent *AEvent) override;

private:
    QString FText;
};
