/*
 * Builds the program's message dialog without a layout manager. Setup turns a set of standard
 * buttons into captions and result codes, chooses the default and the cancel answer, and hands
 * over to SetupChoices. SetupChoices colours the accent strip, picks the icon, creates the buttons
 * and computes every position and the fixed window size from the text. A message taller than 60%
 * of the work area, or holding a word wider than the text column, is shown in a read-only
 * scrolling box instead of the label. Ctrl+C copies the title and the message, and Esc and the
 * close box give the cancel button's result.
 */
#include "uMessageBox.h"

#include "uDialogService.h"

#include "uDialogStyle.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <cmath>

namespace {

// One row of kButtons: the standard button, its caption and the code the dialog returns when it is
// clicked.
struct TButtonInfo {
    TMsgDlgBtn Button;
    const char *Caption;
    int Result;
};

// In display order: the order of the enumeration.
const TButtonInfo kButtons[] = {
    {mbYes, "Oui", mrYes},
    {mbNo, "Non", mrNo},
    {mbOK, "OK", mrOk},
    {mbCancel, "Annuler", mrCancel},
    {mbAbort, "Abandonner", mrAbort},
    {mbRetry, "Réessayer", mrRetry},
    {mbIgnore, "Ignorer", mrIgnore},
    {mbAll, "Tout", mrAll},
    {mbNoToAll, "Non pour tout", mrNoToAll},
    {mbYesToAll, "Oui pour tout", mrYesToAll},
    {mbHelp, "Aide", mrNone},
    {mbClose, "Fermer", mrClose},
};

// The default accent and the button band colour; the values match kDialogAccentColour and
// kDialogButtonBandColour in uDialogStyle.h.
const QColor kAccentColour(184, 146, 8);
const QColor kButtonBand(244, 244, 244);

QString KindTitle(TMsgDlgType kind)
{
    switch (kind) {
    case mtWarning: return QStringLiteral("Avertissement");
    case mtError: return QStringLiteral("Erreur");
    case mtInformation: return QStringLiteral("Information");
    case mtConfirmation: return QStringLiteral("Confirmation");
    case mtCustom: break;
    }
    const QString title = QGuiApplication::applicationDisplayName();
    // Custom messages take the application's display name as title, with a fixed fallback when
    // none is set.
    return title.isEmpty() ? QStringLiteral("Tolvane") : title;
}

QColor KindColour(TMsgDlgType kind)
{
    switch (kind) {
    case mtWarning: return QColor(224, 138, 0);
    case mtError: return QColor(192, 57, 43);
    // Information, confirmation and custom messages share the default accent; only warnings and
    // errors get their own colour.
    default: return kAccentColour;
    }
}

QFont PixelFont(int pixels)
{
    QFont f = QApplication::font();
    f.setPixelSize(pixels);
    return f;
}

} // namespace

QString MsgDlgButtonCaption(TMsgDlgBtn b)
{
    // The enumerator is used as the table index, so kButtons must stay in enumeration order.
    return QString::fromUtf8(kButtons[b].Caption);
}

int MsgDlgButtonResult(TMsgDlgBtn b)
{
    // mbHelp maps to mrNone, so Help yields no distinct answer.
    return kButtons[b].Result;
}

TfrmMessageBox::TfrmMessageBox(QWidget *parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Message"));
    setFont(PixelFont(12));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QApplication::palette().color(QPalette::Base));
    setPalette(pal);

    pnlAccent = new QWidget(this);
    pnlAccent->setAutoFillBackground(true);
    pnlAccent->setObjectName(QStringLiteral("pnlAccent"));

    imgIcon = new QLabel(this);
    imgIcon->setGeometry(ScaleValue(24), ScaleValue(26), ScaleValue(32), ScaleValue(32));

    lblMessage = new QLabel(this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lblMessage->setFont(PixelFont(13));
    lblMessage->setWordWrap(true);
    lblMessage->setTextFormat(Qt::PlainText);
    lblMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    pnlBottom = new QWidget(this);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    pnlBottom->setAutoFillBackground(true);
    QPalette bottom = pnlBottom->palette();
    bottom.setColor(QPalette::Window, kButtonBand);
    pnlBottom->setPalette(bottom);

    resize(ScaleValue(480), ScaleValue(150));
}

int TfrmMessageBox::ScaleValue(int n) const
{
    // Sizes are device-independent pixels: Qt applies the screen's scale factor.
    return n;
}

void TfrmMessageBox::Setup(const QString &message, TMsgDlgType kind, TMsgDlgButtons buttons,
                           TMsgDlgBtn defaultButton)
{
    // mbHelp stands for "no default yet", since Help is never shown as a button.
    TMsgDlgBtn def = mbHelp;
    if (defaultButton != mbHelp && buttons.Contains(defaultButton)) {
        def = defaultButton;
    } else {
        // Without a usable requested default, the first present of OK, Yes, Retry, Abort, All, Yes
        // to all and Close becomes the default. A set holding none of these gets no default
        // button.
        for (TMsgDlgBtn b : {mbOK, mbYes, mbRetry, mbAbort, mbAll, mbYesToAll, mbClose})
            if (buttons.Contains(b)) {
                def = b;
                break;
            }
    }

    QStringList captions;
    QList<int> results;
    QList<TMsgDlgBtn> shown;
    // Buttons follow table order, not the caller's order, and Help is always left out.
    for (const TButtonInfo &info : kButtons) {
        if (info.Button == mbHelp || !buttons.Contains(info.Button))
            continue;
        captions << QString::fromUtf8(info.Caption);
        results << info.Result;
        shown << info.Button;
    }
    // indexOf gives the place in the shown row: with Yes, No and Cancel, Yes is index 0 and Cancel
    // index 2.
    const int defaultIndex = def == mbHelp ? -1 : int(shown.indexOf(def));

    int cancelIndex = -1;
    // The first present of Cancel, No, OK and Close gives the cancel answer. With Yes and No, No
    // answers Esc. With Yes alone there is none, so Esc and the close box do nothing.
    for (TMsgDlgBtn b : {mbCancel, mbNo, mbOK, mbClose})
        if (buttons.Contains(b)) {
            cancelIndex = int(shown.indexOf(b));
            break;
        }

    SetupChoices(message, kind, captions, results, defaultIndex, cancelIndex);
}

void TfrmMessageBox::SetupIcon(TMsgDlgType kind)
{
    if (kind == mtCustom) {
        imgIcon->hide();
        return;
    }
    // Information is the starting pick, so any kind not listed below shows the information icon.
    QStyle::StandardPixmap sp = QStyle::SP_MessageBoxInformation;
    switch (kind) {
    case mtWarning: sp = QStyle::SP_MessageBoxWarning; break;
    case mtError: sp = QStyle::SP_MessageBoxCritical; break;
    case mtConfirmation: sp = QStyle::SP_MessageBoxQuestion; break;
    default: break;
    }
    const QIcon icon = style()->standardIcon(sp, nullptr, this);
    const QPixmap pix = icon.pixmap(ScaleValue(32), ScaleValue(32));
    // When the style has no such icon the image is hidden, and the text then starts at the left
    // margin.
    if (pix.isNull()) {
        imgIcon->hide();
        return;
    }
    imgIcon->setPixmap(pix);
    imgIcon->setGeometry(ScaleValue(24), ScaleValue(26), ScaleValue(32), ScaleValue(32));
    imgIcon->show();
}

int TfrmMessageBox::CreateButtons(const QStringList &captions, const QList<int> &results, int defaultIndex,
                                  int cancelIndex)
{
    const int gap = ScaleValue(8);
    const int margin = ScaleValue(24);
    // Reset, so the dialog refuses Esc and closing unless a valid cancel index sets it below.
    FCancelResult = 0;
    int rowWidth = 2 * margin;
    const QFontMetrics fm(font());
    const int buttonHeight = ScaleValue(32);

    for (int i = 0; i < captions.size(); ++i) {
        auto *button = new QPushButton(captions[i], pnlBottom);
        // With auto-default off, only the button marked default below answers Enter, whichever
        // button has the focus.
        button->setAutoDefault(false);
        const int result = i < results.size() ? results[i] : mrNone;
        // The width is the caption's advance plus 32, never under 88. A 40-pixel caption gets an
        // 88-pixel button, and a 70-pixel caption gets 102.
        const int width = std::max(ScaleValue(88), fm.horizontalAdvance(captions[i]) + ScaleValue(32));
        button->resize(width, buttonHeight);
        // The result is stored on the button so the cancel answer can be read back from it below.
        button->setProperty("modalResult", result);
        // The filter lets the dialog catch Ctrl+C while a button has the focus.
        button->installEventFilter(this);
        connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
        FButtons << button;
        // The row width counts both 24-pixel margins and an 8-pixel gap between buttons: two
        // 88-pixel buttons give 48 + 88 + 8 + 88 = 232.
        rowWidth += width + (i > 0 ? gap : 0);
    }

    if (defaultIndex >= 0 && defaultIndex < FButtons.size()) {
        FButtons[defaultIndex]->setDefault(true);
        FButtons[defaultIndex]->setFocus();
    }
    if (cancelIndex >= 0 && cancelIndex < FButtons.size())
        FCancelResult = FButtons[cancelIndex]->property("modalResult").toInt();
    return rowWidth;
}

int TfrmMessageBox::WorkAreaHeight() const
{
    // A positive override replaces the screen's height; with no primary screen a fixed 768 is
    // used.
    if (FWorkAreaHeightOverride > 0)
        return FWorkAreaHeightOverride;
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().height() : 768;
}

void TfrmMessageBox::SetupChoices(const QString &message, TMsgDlgType kind, const QStringList &captions,
                                  const QList<int> &results, int defaultIndex, int cancelIndex)
{
    FMessageText = message;
    setWindowTitle(KindTitle(kind));
    QPalette accent = pnlAccent->palette();
    accent.setColor(QPalette::Window, KindColour(kind));
    pnlAccent->setPalette(accent);
    SetupIcon(kind);

    const int rowWidth = CreateButtons(captions, results, defaultIndex, cancelIndex);
    // The window is at least 480 wide and widens to fit a longer button row.
    const int clientWidth = std::max(ScaleValue(480), rowWidth);
    const int accentHeight = ScaleValue(5);
    const int bottomHeight = ScaleValue(56);

    const int top = ScaleValue(26);
    const bool iconShown = !imgIcon->isHidden();
    // With the icon, the text starts 20 pixels right of it (24 + 32 + 20 = 76); without it, at 28.
    // A 480-pixel window with the icon leaves 480 - 76 - 28 = 376 for the text.
    const int left = iconShown ? imgIcon->x() + imgIcon->width() + ScaleValue(20) : ScaleValue(28);
    const int textWidth = clientWidth - left - ScaleValue(28);

    lblMessage->setText(message);
    const int labelHeight = lblMessage->heightForWidth(textWidth);
    lblMessage->setGeometry(left, accentHeight + top, textWidth, labelHeight);

    // The text may take up to 60% of the work area: 600 pixels on a 1000-pixel area.
    const int maxTextHeight = WorkAreaHeight() * 6 / 10;
    bool needsBox = labelHeight > maxTextHeight;
    if (!needsBox) {
        const QFontMetrics fm(lblMessage->font());
        static const QRegularExpression kBlanks(QStringLiteral("[ \\t\\r\\n]+"));
        // A single word wider than the column cannot wrap in the label, so it also sends the text
        // to the scrolling box.
        for (const QString &piece : message.split(kBlanks, Qt::SkipEmptyParts))
            if (fm.horizontalAdvance(piece) > textWidth) {
                needsBox = true;
                break;
            }
    }

    int textHeight = labelHeight;
    if (needsBox) {
        FScrollBox = new QPlainTextEdit(this);
        FScrollBox->setFrameShape(QFrame::NoFrame);
        FScrollBox->setFont(lblMessage->font());
        FScrollBox->setReadOnly(true);
        // Click focus keeps Tab moving between the buttons, while the box can still be clicked to
        // select text; Tab leaves the box instead of being typed.
        FScrollBox->setFocusPolicy(Qt::ClickFocus);
        FScrollBox->setTabChangesFocus(true);
        FScrollBox->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        // Breaking anywhere lets an over-long word split across lines instead of needing a
        // horizontal scroll bar.
        FScrollBox->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        FScrollBox->setPlainText(message);
        FScrollBox->moveCursor(QTextCursor::Start);
        QPalette boxPal = FScrollBox->palette();
        // The box's Base colour is set to the dialog's Window colour, so it blends into the body.
        boxPal.setColor(QPalette::Base, palette().color(QPalette::Window));
        FScrollBox->setPalette(boxPal);
        FScrollBox->installEventFilter(this);

        const QFontMetrics fm(FScrollBox->font());
        // A full line pitch per line (the glyph height alone would cut the last line).
        const int lineHeight = fm.lineSpacing();
        const int margins = 2 * int(FScrollBox->document()->documentMargin());
        // The wrap width leaves room for the document margin on both sides and for a vertical
        // scroll bar, so the line count is not short when the bar appears.
        const int wrapWidth = textWidth - 2 * int(FScrollBox->document()->documentMargin())
                              - FScrollBox->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        // The 1 << 24 height leaves the measurement practically unbounded, so only the width
        // limits it.
        const QRect needed = fm.boundingRect(QRect(0, 0, std::max(1, wrapWidth), 1 << 24),
                                             Qt::TextWordWrap | Qt::TextWrapAnywhere, message);
        // The measured height is rounded up to whole lines: 130 pixels at a 16-pixel pitch count
        // as 9 lines.
        const int lines = std::max(1, (needed.height() + fm.lineSpacing() - 1) / fm.lineSpacing());
        const int wanted = lines * lineHeight + margins + ScaleValue(4);
        // The box grows to fit the text plus 4 pixels of slack, but stops at the 60% limit.
        const int boxHeight = std::min(maxTextHeight, wanted);
        FScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The vertical bar is shown only when the lines and margins alone exceed the limit.
        FScrollBox->setVerticalScrollBarPolicy(lines * lineHeight + margins > maxTextHeight ? Qt::ScrollBarAlwaysOn
                                                                                  : Qt::ScrollBarAlwaysOff);
        FScrollBox->setGeometry(left, accentHeight + top, textWidth, boxHeight);
        lblMessage->hide();
        textHeight = boxHeight;
    }

    if (iconShown) {
        imgIcon->move(imgIcon->x(), accentHeight + top);
        // The body is at least as tall as the 32-pixel icon, so a one-line message still clears
        // it.
        textHeight = std::max(textHeight, imgIcon->height());
    }

    // Example: a 20-pixel label with the icon gives 5 + 26 + 32 + 26 + 56 = 145 pixels.
    const int clientHeight = accentHeight + top + textHeight + top + bottomHeight;
    setFixedSize(clientWidth, clientHeight);
    pnlAccent->setGeometry(0, 0, clientWidth, accentHeight);
    pnlBottom->setGeometry(0, clientHeight - bottomHeight, clientWidth, bottomHeight);

    // Right-align the button row inside the bottom band.
    const int gap = ScaleValue(8);
    const int margin = ScaleValue(24);
    // Buttons are placed from right to left with 8 pixels between them. The last one ends 24
    // pixels from the edge, so the row stays right-aligned when the window is wider than the row.
    int x = std::max(rowWidth, clientWidth) - margin;
    for (int i = int(FButtons.size()) - 1; i >= 0; --i) {
        QPushButton *b = FButtons[i];
        x -= b->width();
        // Each button is centred in the 56-pixel band, so a 32-pixel button sits 12 pixels down.
        b->move(x, (bottomHeight - b->height()) / 2);
        x -= gap;
    }

    // Custom messages, such as ShowInfoMessage's, come up silently; every other kind beeps.
    if (kind != mtCustom)
        QApplication::beep();
}

int TfrmMessageBox::ShowCentered()
{
    // Placement happens before exec, which shows the dialog and blocks until it is answered.
    PlaceDialogOnScreen(this);

    return exec();
}

void TfrmMessageBox::keyPressEvent(QKeyEvent *event)
{
    const auto mods = event->modifiers();
    // Ctrl+C without Alt copies; any other key goes to QDialog's handling of Enter and Esc.
    if (event->key() == Qt::Key_C && (mods & Qt::ControlModifier) && !(mods & Qt::AltModifier)) {
        if (QClipboard *cb = QGuiApplication::clipboard())
            cb->setText(windowTitle() + QStringLiteral("\r\n\r\n") + FMessageText);
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TfrmMessageBox::eventFilter(QObject *watched, QEvent *event)
{
    // The dialog sees Ctrl+C before its buttons and its text box do.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const auto mods = key->modifiers();
        if (key->key() == Qt::Key_C && (mods & Qt::ControlModifier) && !(mods & Qt::AltModifier)) {
            // The key is handled by the dialog's own copy and consumed, so a text box's copy,
            // which takes only the selection, never runs.
            keyPressEvent(key);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmMessageBox::closeEvent(QCloseEvent *event)
{
    // A zero cancel result means there is no cancel answer, so the close box is refused.
    if (FCancelResult == 0) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TfrmMessageBox::reject()
{
    // Esc and the close box answer like the cancel button; without one they do nothing.
    if (FCancelResult != 0)
        QDialog::done(FCancelResult);
}

int ShowMessageDialog(const QString &message, TMsgDlgType kind, TMsgDlgButtons buttons, int /*helpContext*/,
                      TMsgDlgBtn defaultButton)
{
    return DialogService().MessageDialog(message, kind, buttons, defaultButton);
}

int ShowChoiceDialog(const QString &message, TMsgDlgType kind, const QStringList &captions,
                     const QList<int> &results, int defaultIndex, int cancelIndex)
{
    return DialogService().ChoiceDialog(message, kind, captions, results, defaultIndex, cancelIndex);
}

int ShowInfoMessage(const QString &message)
{
    // An OK-only custom message with no icon and no beep; mbHelp leaves Setup to make OK the
    // default.
    return ShowMessageDialog(message, mtCustom, {mbOK}, 0, mbHelp);
}
