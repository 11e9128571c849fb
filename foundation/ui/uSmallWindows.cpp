/*
 * Builds the small shared windows and the badge image. The about box and the folder-path popup are
 * modal dialogs assembled entirely in their constructors. ShowAboutBox and ShowPath each make one
 * on the stack, run exec and let it be destroyed on return. In the anonymous namespace, Label
 * makes styled labels, TTextThenLink places a text and its link on one or two lines, and
 * CentreOnScreen positions the finished about box. MakeBadgeImage paints two circles over a loaded
 * icon, and MakeBadgeIcon wraps the result.
 */
#include "uSmallWindows.h"

#include "uAppInfo.h"
#include "uDialogStyle.h"
#include "uIconLoader.h"
#include "uUrlSafety.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Centres by the widget's current size inside the primary screen's available area, so it must run
// after the final size is set. For example, a 560x276 window in a 1920x1040 area at the origin
// gets its top-left corner at (679, 381). Without a primary screen nothing moves.
void CentreOnScreen(QWidget *w)
{
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
    }
}

// The colour goes through the palette's WindowText role, and callers may still replace the font
// afterwards.
QLabel *Label(QWidget *parent, const QString &text, int pixelSize, bool bold, const QColor &colour)
{
    auto *l = new QLabel(text, parent);
    QFont f(QStringLiteral("Segoe UI"));
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    return l;
}

// A text followed by its link: on one line when both fit the row's width,
// else the link on the line below. Neither is ever cut, whatever the font.
class TTextThenLink : public QWidget
{
public:
    // Both labels are reparented to this widget, which has no layout of its own, so Place
    // positions them by hand. The height-for-width policy lets the parent layout ask for the
    // two-line height when the row is narrow.
    TTextThenLink(QLabel *AText, QLabel *ALink, QWidget *AParent) : QWidget(AParent), FText(AText), FLink(ALink)
    {
        FText->setParent(this);
        FLink->setParent(this);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    QSize sizeHint() const override
    {
        const QSize t = FText->sizeHint(), l = FLink->sizeHint();
        return {t.width() + Gap() + l.width(), std::max(t.height(), l.height())};
    }
    QSize minimumSizeHint() const override
    {
        const QSize t = FText->sizeHint(), l = FLink->sizeHint();
        // A width of 0 never fits one line unless both labels are empty, so the minimum is the
        // wider label over the stacked height.
        return {std::max(t.width(), l.width()), heightForWidth(0)};
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int AWidth) const override
    {
        const QSize t = FText->sizeHint(), l = FLink->sizeHint();
        // Example: a 200-pixel text, a 4-pixel space and a 150-pixel link fit on one line from a
        // width of 354. At a width of 300 the height becomes both heights plus kLineGap.
        return OneLine(AWidth) ? std::max(t.height(), l.height()) : t.height() + kLineGap + l.height();
    }

protected:
    void resizeEvent(QResizeEvent *) override { Place(); }
    bool event(QEvent *AEvent) override
    {
        // A label's font or text changed.
        if (AEvent->type() == QEvent::LayoutRequest) {
            // Because the labels are placed by hand, their changed hints must be passed up to the
            // enclosing layout before Place repositions them at the current width.
            updateGeometry();
            Place();
        }
        return QWidget::event(AEvent);
    }

private:
    static constexpr int kLineGap = 2;

    int Gap() const { return FText->fontMetrics().horizontalAdvance(QLatin1Char(' ')); }
    bool OneLine(int AWidth) const
    {
        return FText->sizeHint().width() + Gap() + FLink->sizeHint().width() <= AWidth;
    }
    void Place()
    {
        // Each label keeps exactly its size hint and is never stretched. The text stays at the
        // top-left, and only the link moves, either one space after the text or kLineGap pixels
        // below it.
        const QSize t = FText->sizeHint(), l = FLink->sizeHint();
        FText->setGeometry(0, 0, t.width(), t.height());
        if (OneLine(width()))
            FLink->setGeometry(t.width() + Gap(), 0, l.width(), l.height());
        else
            FLink->setGeometry(0, t.height() + kLineGap, l.width(), l.height());
    }

    QLabel *FText;
    QLabel *FLink;
};

} // namespace

// Builds a white, fixed-size window of three stacked bands: a 5-pixel accent strip, the logo
// beside a text column, and a button band. The final 560x276 size is set before CentreOnScreen
// reads it.
TfrmAbout::TfrmAbout(QWidget *AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("À propos de Tolvane"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto *strip = new QWidget(this);
    strip->setFixedHeight(5);
    strip->setAutoFillBackground(true);
    pal = strip->palette();
    pal.setColor(QPalette::Window, kDialogAccentColour);
    strip->setPalette(pal);
    root->addWidget(strip);

    auto *body = new QHBoxLayout;
    body->setContentsMargins(24, 20, 24, 12);
    body->setSpacing(20);
    auto *logo = new QLabel(this);
    logo->setFixedSize(80, 80);
    // A missing logo resource leaves an empty 80x80 label instead of failing the whole box.
    try {
        logo->setPixmap(QPixmap::fromImage(
            LoadScaledResourceImage(QStringLiteral("ICO_APP_LOGO"), 80, 80, Qt::white)));
    } catch (const EResNotFound &) {
    }
    body->addWidget(logo, 0, Qt::AlignTop);

    auto *text = new QVBoxLayout;
    text->setSpacing(4);
    auto *name = Label(this, QStringLiteral("Tolvane"), 26, false, QColor(32, 33, 36));
    QFont nameFont = name->font();
    nameFont.setFamily(QStringLiteral("Segoe UI Semibold"));
    nameFont.setWeight(QFont::DemiBold);
    name->setFont(nameFont);
    text->addWidget(name);
    text->addWidget(Label(this, QStringLiteral("Solution de messagerie multi-comptes"), 14, false, QColor(110, 110, 110)));
    lblVersion = Label(this, QStringLiteral("Version ") + GAppVersion() + QStringLiteral(" (R)"), 13, true,
                       kDialogAccentColour);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    text->addWidget(lblVersion);
    text->addSpacing(10);
    auto *more = Label(this, QStringLiteral("Informations complémentaires sur"), 13, false, QColor(32, 33, 36));
    lblLink = Label(this, QString(), 13, false, QColor(0, 102, 204));
    lblLink->setObjectName(QStringLiteral("lblLink"));
    lblLink->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(kMakerWebUrl.toHtmlEscaped()));
    lblLink->setTextFormat(Qt::RichText);
    lblLink->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    lblLink->setCursor(Qt::PointingHandCursor);
    lblLink->setToolTip(kMakerWebUrl);
    // The handler ignores the activated href and always opens the constant address. It goes
    // through OpenUrlSafely, so the scheme rules and the optional lookup still apply.
    connect(lblLink, &QLabel::linkActivated, this, [](const QString &) { OpenUrlSafely(kMakerWebUrl); });
    text->addWidget(new TTextThenLink(more, lblLink, this));
    text->addStretch(1);
    body->addLayout(text, 1);
    root->addLayout(body, 1);

    auto *bottom = new QWidget(this);
    bottom->setAutoFillBackground(true);
    pal = bottom->palette();
    pal.setColor(QPalette::Window, kDialogButtonBandColour);
    bottom->setPalette(pal);
    auto *buttons = new QHBoxLayout(bottom);
    buttons->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("Fermer"), bottom);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(close);
    root->addWidget(bottom);

    setFixedSize(560, 276);
    CentreOnScreen(this);
}

void ShowAboutBox()
{
    TfrmAbout box;
    box.exec();
}

TfrmFolderPathPopup::TfrmFolderPathPopup(QWidget *AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("frmFolderPathPopup"));
    setWindowTitle(QStringLiteral("Chemin du dossier"));
    auto *root = new QVBoxLayout(this);
    root->addWidget(new QLabel(QStringLiteral("Chemin du dossier :"), this));
    edtPath = new QLineEdit(this);
    edtPath->setObjectName(QStringLiteral("edtPath"));
    edtPath->setReadOnly(true);
    edtPath->installEventFilter(this);
    root->addWidget(edtPath);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *copy = new QPushButton(QStringLiteral("Copier"), this);
    copy->setObjectName(QStringLiteral("btnCopy"));
    copy->setAutoDefault(false);
    connect(copy, &QPushButton::clicked, this, &TfrmFolderPathPopup::CopyPath);
    auto *close = new QPushButton(QStringLiteral("Fermer"), this);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(copy);
    buttons->addWidget(close);
    root->addLayout(buttons);
    resize(460, 110);
}

void TfrmFolderPathPopup::ShowPath(const QString &APath)
{
    // The popup is parented to whichever window is active, which may be none. The path is already
    // on the clipboard before the window shows.
    TfrmFolderPathPopup popup(QApplication::activeWindow());
    popup.edtPath->setText(APath);
    QGuiApplication::clipboard()->setText(APath);
    if (QWidget *owner = popup.parentWidget())
        popup.move(owner->frameGeometry().center() - QPoint(popup.width() / 2, popup.height() / 2));
    popup.exec();
}

void TfrmFolderPathPopup::showEvent(QShowEvent *AEvent)
{
    QDialog::showEvent(AEvent);
    edtPath->setFocus();
    edtPath->selectAll();
}

bool TfrmFolderPathPopup::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // A double click would normally select a single word of the path. Here it selects the whole
    // path and is consumed by returning true.
    if (AWatched == edtPath && AEvent->type() == QEvent::MouseButtonDblClick) {
        edtPath->selectAll();
        return true;
    }
    return QDialog::eventFilter(AWatched, AEvent);
}

void TfrmFolderPathPopup::CopyPath()
{
    // Clicking the button took focus away, so focus and the full selection are given back to the
    // path field.
    QGuiApplication::clipboard()->setText(edtPath->text());
    edtPath->setFocus();
    edtPath->selectAll();
}

QImage MakeBadgeImage(const QString &AIconResourceName, int ACx, int ACy)
{
    if (ACx <= 0 || ACy <= 0)
        return QImage();
    QImage img;
    try {
        img = LoadScaledResourceImage(AIconResourceName, ACx, ACy, Qt::transparent);
    } catch (const EResNotFound &) {
        return QImage();
    }
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The badge diameter is 0.6 of the width, and the ring width m is never under 0.7 pixel. At
    // 36x36, d is 21.6 and m is 1.0, so the outer circle spans 14.4 to 36 on both axes and touches
    // the corner. The inner circle spans 15.4 to 35, which leaves a 1-pixel ring.
    const double d = 0.6 * ACx;
    const double m = std::max(0.7, ACx / 36.0);
    p.setBrush(QColor(255, 255, 255));
    p.drawEllipse(QRectF(ACx - d, ACy - d, d, d));
    p.setBrush(QColor(0xFF, 0x00, 0x39));
    p.drawEllipse(QRectF(ACx - d + m, ACy - d + m, d - 2 * m, d - 2 * m));
    p.end();
    return img;
}

QIcon MakeBadgeIcon(const QString &AIconResourceName, int ACx, int ACy)
{
    const QImage img = MakeBadgeImage(AIconResourceName, ACx, ACy);
    return img.isNull() ? QIcon() : QIcon(QPixmap::fromImage(img));
}
