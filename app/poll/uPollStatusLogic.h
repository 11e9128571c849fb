#pragma once
// What the poll status shows, as data: the countdown text of the status
// panel, the layout of the panel (send status, poll text, countdown, right-
// aligned), and the texts of one row of the account status dialog.
// QtCore only.

#include <QDateTime>
#include <QRect>
#include <QString>

// The separator drawn between the parts of the status panel.
extern const QString kPollStatusSeparator;

// "Relevé en cours..." while a cycle runs, else "Hors ligne - nouvelle
// tentative dans %ds" when offline, else "Relevé des comptes dans %ds".
QString PollCountdownText(bool ACycleRunning, bool AIsOffline, int ASeconds);

// "Dernier relevé hh:nn" of a local time.
QString PollStatusTextAt(const QTime &ALocalTime);

// Widths measured with the panel's font, in pixels; 0 when the part is absent.
struct TStatusPanelInputs
{
    QRect Panel;               // the panel's rectangle
    int TextWidth = 0;         // countdown text
    int PollWidth = 0;         // poll text (0: no poll text)
    int SeparatorWidth = 0;    // "   |   "
    int SendWidth = 0;         // send status (0: none)
    int SendLeftLimit = 0;     // left edge the send status may not cross
};

struct TStatusPanelLayout
{
    bool DrawSend = false;
    QRect SendRect;            // the send status is right-aligned in it
    int SendSeparatorX = 0;
    QRect PollRect;            // empty without a poll text
    int PollSeparatorX = 0;
    int TextX = 0;             // x of the countdown text
};

// Send status narrower than this (after clipping) is not drawn.
constexpr int kMinSendStatusWidth = 60;

TStatusPanelLayout LayoutStatusPanel(const TStatusPanelInputs &AIn);

// ---- One row of the account status dialog ----

struct TPollStatusRowInputs
{
    bool IsImap = false;         // IMAP or JMAP session
    bool IsJmap = false;
    bool HasGraphClient = false;
    bool HasEwsClient = false;
    bool RestApiDisabled = false;
    bool PollOffline = false;
    int PollFailStreak = 0;
    int UnreadCount = -1;
};

// "JMAP", "IMAP", "Microsoft 365" or "EWS".
QString PollStatusTypeText(const TPollStatusRowInputs &AIn);
// "Non concerné (boîte non éligible)", "Hors ligne - reconnexion manuelle",
// "En erreur (relevé %d/3)", "En attente du premier relevé" or "OK".
QString PollStatusStateText(const TPollStatusRowInputs &AIn);
// "dd/mm hh:nn" of the local time, "-" when never.
QString PollLastOkText(const QDateTime &ALocal);
// Offline or with a fail streak: drawn in dark red.
bool PollRowInError(const TPollStatusRowInputs &AIn);
