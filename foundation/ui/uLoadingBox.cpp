/*
 * Keeps at most one loading box alive through a guarded global pointer. ShowLoadingBox creates,
 * places and paints the box when none exists. HideLoadingBox hides and deletes it, and
 * CurrentLoadingBox reports it. The box is a frameless tool window: a backdrop whose 1-pixel
 * layout margin shows as a border, a white panel, a 6-pixel accent bar and a centred, word-wrapped
 * label.
 */
#include "uLoadingBox.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScreen>

namespace {

// QPointer turns null by itself when the box is destroyed, so a box deleted by other means reads
// as none shown.
QPointer<TfrmLoading> gLoadingBox;

constexpr int kBoxWidth = 300;
constexpr int kBoxHeight = 76;

// Setting the Window colour and turning auto-fill on makes the widget paint that colour behind its
// children.
QPalette Filled(QWidget *w, const QColor &c)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c);
    w->setAutoFillBackground(true);
    w->setPalette(pal);
    return pal;
}

} // namespace

TfrmLoading::TfrmLoading()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                           | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("frmLoading"));
    setWindowTitle(QStringLiteral("Chargement"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(kBoxWidth, kBoxHeight);
    Filled(this, QColor(166, 166, 166)); // shows as the 1-pixel frame

    auto *outer = new QHBoxLayout(this);
    // The 1-pixel margin leaves the box's own colour visible around the white panel, forming the
    // border.
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(0);
    auto *panel = new QWidget(this);
    Filled(panel, Qt::white);
    outer->addWidget(panel);

    auto *row = new QHBoxLayout(panel);
    // A zero left margin puts the accent bar flush against the border; 8 pixels keep the text off
    // the right edge.
    row->setContentsMargins(0, 0, 8, 0);
    row->setSpacing(8);
    auto *accent = new QWidget(panel);
    accent->setObjectName(QStringLiteral("pnlAccent"));
    accent->setFixedWidth(6);
    Filled(accent, QColor(184, 146, 8));
    row->addWidget(accent);

    lblMessage = new QLabel(panel);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lblMessage->setAlignment(Qt::AlignCenter);
    lblMessage->setWordWrap(true);
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(15);
    lblMessage->setFont(font);
    QPalette pal = lblMessage->palette();
    pal.setColor(QPalette::WindowText, QColor(32, 33, 36));
    lblMessage->setPalette(pal);
    // Stretch 1 gives the label all the width left after the bar and the spacing.
    row->addWidget(lblMessage, 1);
}

void TfrmLoading::SetMessage(const QString &AText)
{
    lblMessage->setText(AText);
}

QString TfrmLoading::Message() const
{
    return lblMessage->text();
}

void ShowLoadingBox(QWidget *AOwnerForm, const QString &AMessage)
{
    // A second call while a box is up returns at once, so the first message stays.
    if (gLoadingBox)
        return;
    auto *box = new TfrmLoading;
    gLoadingBox = box;
    box->SetMessage(AMessage);
    QRect area;
    // Example: an owner frame at (100, 100) sized 800 x 600 puts the 300 x 76 box at (350, 362).
    if (AOwnerForm)
        area = AOwnerForm->frameGeometry();
    else if (QScreen *screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    box->move(area.left() + (area.width() - box->width()) / 2, area.top() + (area.height() - box->height()) / 2);
    box->show();
    // The caller usually goes on working on this thread: paint now.
    box->repaint();
}

void HideLoadingBox()
{
    if (!gLoadingBox)
        return;
    // The pointer is cleared before deletion, so the guard already reads none shown while the box
    // is torn down.
    TfrmLoading *box = gLoadingBox;
    gLoadingBox = nullptr;
    box->hide();
    // The box has no parent, so nothing else frees it; it is deleted here at once.
    delete box;
}

TfrmLoading *CurrentLoadingBox()
{
    return gLoadingBox;
}
