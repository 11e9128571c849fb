#pragma once
// The program's one modal input dialog: a caption, one or more prompts each
// with a single-line edit box, and "OK" / "Annuler".

#include <QDialog>
#include <QList>
#include <QStringList>

class QLineEdit;
class QPushButton;
class QWidget;

class TfrmInputBox : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmInputBox(QWidget *parent = nullptr);

    void Setup(const QString &caption, const QStringList &prompts, const QStringList &values, bool password);
    QString Value(int index) const;
    void PlaceOnScreen();
    int ScaleValue(int n) const { return n; }

    const QList<QLineEdit *> &Edits() const { return FEdits; }
    QPushButton *OkButton() const { return btnOk; }
    QPushButton *CancelButton() const { return btnCancel; }

private:
    QWidget *pnlAccent = nullptr;
    QWidget *pnlBottom = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;
    QList<QLineEdit *> FEdits;
};

// True when confirmed with "OK"; each value with a prompt of the same position
// then holds its edit's text. On cancel the values are left as they were.
bool InputQueryMulti(const QString &caption, const QStringList &prompts, QStringList &values);
bool InputQueryText(const QString &caption, const QString &prompt, QString &value);
// The value is the typed text on "OK" and empty otherwise.
bool InputQueryPassword(const QString &caption, const QString &prompt, QString &value);
