#pragma once
// The single please-wait box shown while the user-interface thread is busy
// (closing, slow operations). It never takes the focus: the window the user
// is typing in stays active. User-interface thread only.

#include <QString>
#include <QWidget>

class QLabel;

class TfrmLoading : public QWidget
{
    Q_OBJECT
public:
    TfrmLoading();
    void SetMessage(const QString &AText);
    QString Message() const;

private:
    QLabel *lblMessage = nullptr;
};

// Shows the box with the message, centred over AOwnerForm (or the screen),
// painted at once. Does nothing while a box is shown (the first text stays).
void ShowLoadingBox(QWidget *AOwnerForm, const QString &AMessage);
// Hides and frees the box; nothing when none is shown.
void HideLoadingBox();
// The box shown now, nullptr when none.
TfrmLoading *CurrentLoadingBox();
