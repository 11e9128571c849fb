/*
 * Builds the modal input dialog by hand, without a layout manager. The constructor creates the
 * accent strip, the button band and the two buttons. Setup then places one label and edit per
 * prompt and fixes the window size around them. OK ends the dialog with result 1 and Annuler with
 * 2, and Value reads back what was typed. The free InputQuery functions do not build the dialog
 * here but go through DialogService, copying values in and out so the caller's data changes only
 * on confirmation.
 */
#include "uInputBox.h"

#include "uDialogService.h"

#include "uDialogStyle.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace {

QFont PixelFont(int pixels)
{
    QFont f = QApplication::font();
    f.setPixelSize(pixels);
    return f;
}

void Paint(QWidget *w, const QColor &c)
{
    // Auto-fill makes the widget paint its Window palette colour behind its children; without it
    // the colour set next would not show.
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c);
    w->setPalette(pal);
}

} // namespace

TfrmInputBox::TfrmInputBox(QWidget *parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Saisie"));
    setFont(PixelFont(12));
    Paint(this, QApplication::palette().color(QPalette::Base));
    // A provisional size; Setup replaces it with a fixed size computed from the prompts.
    resize(ScaleValue(440), ScaleValue(150));

    pnlAccent = new QWidget(this);
    Paint(pnlAccent, kDialogAccentColour);
    // The strip spans the current width for now; Setup sets it to the final client width.
    pnlAccent->setGeometry(0, 0, width(), ScaleValue(5));

    pnlBottom = new QWidget(this);
    Paint(pnlBottom, kDialogButtonBandColour);
    btnOk = new QPushButton(QStringLiteral("OK"), pnlBottom);
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Annuler"), pnlBottom);
    // Codes 1 and 2 are what exec returns for OK and Annuler.
    connect(btnOk, &QPushButton::clicked, this, [this] { done(1); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(2); });
}

void TfrmInputBox::Setup(const QString &caption, const QStringList &prompts, const QStringList &values,
                         bool password)
{
    setWindowTitle(caption);
    const int margin = ScaleValue(20);
    const int clientWidth = ScaleValue(440);
    const int width = clientWidth - 2 * margin;
    // Layout starts 16 pixels below the accent strip. Each row then moves y down by its label, a
    // 5-pixel gap, its edit and 12 more pixels.
    int y = ScaleValue(16) + pnlAccent->height();

    QWidget *previous = nullptr;
    for (int i = 0; i < prompts.size(); ++i) {
        auto *label = new QLabel(prompts[i], this);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        // The label's height follows its word-wrapped text at the edit width, but is never below
        // 15 pixels.
        label->setGeometry(margin, y, width, std::max(ScaleValue(15), label->heightForWidth(width)));

        auto *edit = new QLineEdit(this);
        if (password)
            edit->setEchoMode(QLineEdit::Password);
        // Prompts beyond the given values start empty; values beyond the prompts are ignored.
        if (i < values.size())
            edit->setText(values[i]);
        edit->setGeometry(margin, y + label->height() + ScaleValue(5), width, edit->sizeHint().height());
        // Tab moves through the edits in prompt order, then to OK and Annuler.
        if (previous)
            setTabOrder(previous, edit);
        previous = edit;
        FEdits << edit;
        y = edit->y() + edit->height() + ScaleValue(12);
    }
    if (previous) {
        setTabOrder(previous, btnOk);
        setTabOrder(btnOk, btnCancel);
    }

    const int bottomHeight = ScaleValue(56);
    // Example: one prompt with a 15-pixel label and an edit whose size hint is 22 high gives y =
    // 21 + 15 + 5 + 22 + 12 = 75, so the window is 75 + 6 + 56 = 137 pixels high.
    const int clientHeight = y + ScaleValue(6) + bottomHeight;
    setFixedSize(clientWidth, clientHeight);
    pnlAccent->setGeometry(0, 0, clientWidth, ScaleValue(5));
    pnlBottom->setGeometry(0, clientHeight - bottomHeight, clientWidth, bottomHeight);
    // OK and Annuler keep their distance to the right edge.
    btnCancel->setGeometry(clientWidth - ScaleValue(440 - 330), ScaleValue(13), ScaleValue(96), ScaleValue(30));
    // Annuler starts 110 pixels from the right edge and is 96 wide. OK starts 214 from the edge,
    // leaving an 8-pixel gap between them.
    btnOk->setGeometry(clientWidth - ScaleValue(440 - 226), ScaleValue(13), ScaleValue(96), ScaleValue(30));

    if (!FEdits.isEmpty()) {
        // The first edit gets the focus with its text selected, so typing replaces the given
        // value.
        FEdits.first()->setFocus();
        FEdits.first()->selectAll();
    }
}

QString TfrmInputBox::Value(int index) const
{
    // An index outside the edits gives an empty string instead of failing.
    return index >= 0 && index < FEdits.size() ? FEdits[index]->text() : QString();
}

void TfrmInputBox::PlaceOnScreen()
{
    PlaceDialogOnScreen(this);
}

bool InputQueryMulti(const QString &caption, const QStringList &prompts, QStringList &values)
{
    // The dialog works on a copy, so cancelling leaves the caller's values untouched.
    QStringList typed = values;
    if (!DialogService().InputQuery(caption, prompts, typed, false))
        return false;
    // Only positions with both a prompt and an existing value are written back, so the caller's
    // list never grows. value() turns a missing typed entry into an empty string.
    for (int i = 0; i < prompts.size() && i < values.size(); ++i)
        values[i] = typed.value(i);
    return true;
}

bool InputQueryText(const QString &caption, const QString &prompt, QString &value)
{
    // A one-element list, so the single value travels the multi-prompt path and is read back from
    // position 0.
    QStringList values{value};
    if (!InputQueryMulti(caption, {prompt}, values))
        return false;
    value = values.first();
    return true;
}

bool InputQueryPassword(const QString &caption, const QString &prompt, QString &value)
{
    // Starts from an empty list, so the edit is never prefilled with an earlier password.
    QStringList typed;
    if (DialogService().InputQuery(caption, {prompt}, typed, true)) {
        value = typed.value(0);
        return true;
    }
    // Also cleared on cancel, so no earlier text remains in value.
    value.clear();
    return false;
}
