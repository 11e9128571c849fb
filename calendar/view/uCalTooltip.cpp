#include "uCalTooltip.h"

#include <QFontMetrics>
#include <QLabel>

namespace {

constexpr int kTooltipWidth = 320;
constexpr int kLabelWidth = 304;

QLabel *TooltipLabel(QWidget *AParent, int ATop, int AHeight)
{
    auto *label = new QLabel(AParent);
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(8, ATop, kLabelWidth, AHeight);
    return label;
}

// The text cut with an ellipsis to the label's width.
void SetElided(QLabel *ALabel, const QString &AText)
{
    ALabel->setText(QFontMetrics(ALabel->font()).elidedText(AText, Qt::ElideRight, ALabel->width()));
}

} // namespace

TCalTooltipForm::TCalTooltipForm(QWidget *AOwner)
    : QWidget(AOwner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("FCalTooltip"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    // The window's frame colour shows as a one-pixel border around the client panel.
    setAutoFillBackground(true);
    QPalette framePalette = palette();
    framePalette.setColor(QPalette::Window, palette().color(QPalette::WindowText));
    setPalette(framePalette);
    FClient = new QWidget(this);
    FClient->setAutoFillBackground(true);
    QPalette clientPalette = FClient->palette();
    clientPalette.setColor(QPalette::Window, palette().color(QPalette::Base));
    clientPalette.setColor(QPalette::WindowText, palette().color(QPalette::Text));
    FClient->setPalette(clientPalette);
    FCalTooltipHeaderPanel = new QWidget(FClient);
    FCalTooltipHeaderPanel->setObjectName(QStringLiteral("FCalTooltipHeaderPanel"));
    FCalTooltipHeaderPanel->setAutoFillBackground(true);
    FCalTooltipTitleLabel = TooltipLabel(FCalTooltipHeaderPanel, 8, 18);
    FCalTooltipTitleLabel->setObjectName(QStringLiteral("FCalTooltipTitleLabel"));
    QFont bold = FCalTooltipTitleLabel->font();
    bold.setBold(true);
    FCalTooltipTitleLabel->setFont(bold);
    FCalTooltipAccountLabel = TooltipLabel(FClient, 40, 16);
    FCalTooltipAccountLabel->setObjectName(QStringLiteral("FCalTooltipAccountLabel"));
    FCalTooltipTimeLabel = TooltipLabel(FClient, 58, 16);
    FCalTooltipTimeLabel->setObjectName(QStringLiteral("FCalTooltipTimeLabel"));
    FCalTooltipLocationLabel = TooltipLabel(FClient, 76, 16);
    FCalTooltipLocationLabel->setObjectName(QStringLiteral("FCalTooltipLocationLabel"));
    FCalTooltipReminderLabel = TooltipLabel(FClient, 94, 16);
    FCalTooltipReminderLabel->setObjectName(QStringLiteral("FCalTooltipReminderLabel"));
    resize(kTooltipWidth, 100);
    // The native window exists from the start. create(), not winId(): winId()
    // marks the tooltip native, and the toolkit then turns every child of the
    // main window native too (menu bar, status bar, central area), which
    // the main window's OpenGL composition paints black once the web view
    // is in it.
    create();
    hide();
}

void TCalTooltipForm::SetTexts(const TCalTooltipTexts &ATexts, const QColor &AHeader, const QColor &ATitle)
{
    QPalette header = FCalTooltipHeaderPanel->palette();
    header.setColor(QPalette::Window, AHeader);
    FCalTooltipHeaderPanel->setPalette(header);
    QPalette title = FCalTooltipTitleLabel->palette();
    title.setColor(QPalette::WindowText, ATitle);
    FCalTooltipTitleLabel->setPalette(title);
    SetElided(FCalTooltipTitleLabel, ATexts.Title);
    SetElided(FCalTooltipAccountLabel, ATexts.Account);
    FCalTooltipTimeLabel->setText(ATexts.Time);
    FCalTooltipLocationLabel->setVisible(!ATexts.Location.isEmpty());
    FCalTooltipLocationLabel->move(8, ATexts.LocationTop);
    SetElided(FCalTooltipLocationLabel, ATexts.Location);
    FCalTooltipReminderLabel->setVisible(!ATexts.Reminder.isEmpty());
    FCalTooltipReminderLabel->move(8, ATexts.ReminderTop);
    FCalTooltipReminderLabel->setText(ATexts.Reminder);
    resize(kTooltipWidth, ATexts.Height);
}

void TCalTooltipForm::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    FClient->setGeometry(1, 1, width() - 2, height() - 2);
    FCalTooltipHeaderPanel->setGeometry(0, 0, FClient->width(), 32);
}
