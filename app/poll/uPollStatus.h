#pragma once
// What the main window shows of the unread poll besides the account tree: the
// status panel (the last background-send status, the time of the last cycle
// in dark red while an account is in error, the countdown to the next cycle),
// the account status dialog opened by a click on the poll text, and the
// reconnect actions that bring offline accounts back into polling.

#include "uMainController.h"

#include <QRect>

class QMouseEvent;
class QPainter;
class TMailboxEntry;

class TPollStatus : public TMainController
{
public:
    TPollStatus(TfrmMain &AMain, TMainState &AState);

    // Wires the countdown timer and the status panel's drawing and mouse.
    void Setup();

    void tmrCountdownTimer();
    void StatusBar1DrawPanel(QPainter &APainter, const QRect &ARect);
    void StatusBar1MouseDown(QMouseEvent *AEvent);
    void StatusBar1MouseMove(QMouseEvent *AEvent);
    void ShowPollStatusDialog();
    void ReconnectAccount(TMailboxEntry *AEntry);
    void ReconnectAllOfflineAccounts();

    // Where the poll text was last drawn (panel coordinates); empty without one.
    QRect FPollStatusRect;
};
