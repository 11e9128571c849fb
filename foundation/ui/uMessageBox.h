/*
 * Declares the program's message dialog and what it works with: the dialog kinds, the buttons, a
 * bit-mask set of buttons and the integer modal results. A dialog is filled either by Setup, from
 * a button set and a default button, or by SetupChoices, from a caption list and a result list
 * with a default index and a cancel index. ShowCentered then runs it and returns an int result.
 * The accessors expose the built widgets so tests can check the layout.
 */
#pragma once
// The program's own modal message dialog: every message, warning, error and
// question goes through it (French captions, accent strip by kind, Ctrl+C).

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Each enumerator's value is its bit index in TMsgDlgButtons, so mbYes is bit 0 and mbClose is bit
// 11. The list must stay below 32 entries to fit the unsigned mask.
enum TMsgDlgBtn {
    mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore,
    mbAll, mbNoToAll, mbYesToAll, mbHelp, mbClose
};

// A set of buttons, as a bit mask indexed by TMsgDlgBtn.
class TMsgDlgButtons
{
public:
    TMsgDlgButtons() = default;
    // Sets one bit per listed button: {mbOK, mbCancel} sets bits 2 and 3, so FBits is 12. A
    // repeated button sets the same bit again and changes nothing.
    TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> buttons)
    {
        for (TMsgDlgBtn b : buttons)
            FBits |= 1u << b;
    }
    // With FBits at 12, Contains(mbCancel) shifts right by 3 and reads 1, while Contains(mbYes)
    // reads 0.
    bool Contains(TMsgDlgBtn b) const { return (FBits >> b) & 1u; }

private:
    unsigned FBits = 0;
};

// Modal results of the buttons.
enum : int {
    mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
    mrYes = 6, mrNo = 7, mrClose = 8, mrAll = 12, mrNoToAll = 13, mrYesToAll = 14
};

QString MsgDlgButtonCaption(TMsgDlgBtn b);
int MsgDlgButtonResult(TMsgDlgBtn b);

class TfrmMessageBox : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmMessageBox(QWidget *parent = nullptr);

    void Setup(const QString &message, TMsgDlgType kind, TMsgDlgButtons buttons, TMsgDlgBtn defaultButton);
    void SetupChoices(const QString &message, TMsgDlgType kind, const QStringList &captions,
                      const QList<int> &results, int defaultIndex, int cancelIndex);
    int ShowCentered();
    int ScaleValue(int n) const;

    // Read by tests and by callers that inspect the layout.
    const QList<QPushButton *> &Buttons() const { return FButtons; }
    int CancelResult() const { return FCancelResult; }
    bool UsesScrollBox() const { return FScrollBox != nullptr; }
    QPlainTextEdit *ScrollBox() const { return FScrollBox; }
    QLabel *MessageLabel() const { return lblMessage; }
    QWidget *AccentPanel() const { return pnlAccent; }
    QWidget *BottomPanel() const { return pnlBottom; }
    QLabel *IconImage() const { return imgIcon; }
    // Overrides the work-area height used for the 60 % rule (tests only).
    void SetWorkAreaHeightForTests(int h) { FWorkAreaHeightOverride = h; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void SetupIcon(TMsgDlgType kind);
    int CreateButtons(const QStringList &captions, const QList<int> &results, int defaultIndex, int cancelIndex);
    int WorkAreaHeight() const;

    QWidget *pnlAccent = nullptr;
    QLabel *imgIcon = nullptr;
    QLabel *lblMessage = nullptr;
    QWidget *pnlBottom = nullptr;
    QPlainTextEdit *FScrollBox = nullptr;
    QList<QPushButton *> FButtons;
    QString FMessageText;
    int FCancelResult = 0;
    int FWorkAreaHeightOverride = 0;
};

// Unless given, helpContext is 0 and the default button is mbHelp.
int ShowMessageDialog(const QString &message, TMsgDlgType kind, TMsgDlgButtons buttons, int helpContext = 0,
                      TMsgDlgBtn defaultButton = mbHelp);
int ShowChoiceDialog(const QString &message, TMsgDlgType kind, const QStringList &captions,
                     const QList<int> &results, int defaultIndex, int cancelIndex);
int ShowInfoMessage(const QString &message);
