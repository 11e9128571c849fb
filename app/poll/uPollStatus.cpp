/*
 * Runs the status bar's poll part. Each countdown tick lowers the shared seconds counter and
 * resets the panel text. Painting lays out the send status, the poll status and the panel text
 * through LayoutStatusPanel and keeps the poll rectangle, which the mouse handlers use for the
 * hand cursor and for opening the status dialog. The dialog lists the visible accounts and calls
 * back the reconnect methods, which clear an account's offline state and reset the Graph and EWS
 * breakers.
 */
#include "uPollStatus.h"

#include "EwsClient.h"
#include "GraphClient.h"
#include "uMain.h"
#include "uMailboxTypes.h"
#include "uPollStatusDialog.h"
#include "uPollStatusLogic.h"
#include "uStatusPanel.h"
#include "uUnreadPoll.h"

#include <QCheckBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

namespace {

// Pen colour for send and poll errors.
const QColor kDarkRed(204, 0, 0);

} // namespace

TPollStatus::TPollStatus(TfrmMain &AMain, TMainState &AState) : TMainController(AMain, AState) {}

void TPollStatus::Setup()
{
    // Every status bar hook is set here, so Setup must run before the bar paints or takes mouse
    // input.
    QObject::connect(Main.tmrCountdown, &QTimer::timeout, &Main, [this] { tmrCountdownTimer(); });
    Main.StatusBar1->OnDrawPanel = [this](QPainter &p, const QRect &r) { StatusBar1DrawPanel(p, r); };
    Main.StatusBar1->OnMouseDown = [this](QMouseEvent *e) { StatusBar1MouseDown(e); };
    Main.StatusBar1->OnMouseMove = [this](QMouseEvent *e) { StatusBar1MouseMove(e); };
}

void TPollStatus::tmrCountdownTimer()
{
    // The count stands still while a check runs and stops at zero, but the text is refreshed on
    // every tick, so the busy and offline states show at once.
    if (!S.FUnreadCheckBusy && S.FSecondsUntilUnreadCheck > 0)
        --S.FSecondsUntilUnreadCheck;
    Main.StatusBar1->SetText(
        PollCountdownText(S.FUnreadCheckBusy, Main.UnreadPoll().IsOffline(), S.FSecondsUntilUnreadCheck));
}

void TPollStatus::StatusBar1DrawPanel(QPainter &APainter, const QRect &ARect)
{
    TStatusPanel *panel = Main.StatusBar1;
    const QPalette &pal = panel->palette();
    APainter.setFont(panel->font());
    APainter.fillRect(ARect, pal.color(QPalette::Window));
    const QFontMetrics fm(panel->font());
    const QString pollText = Main.UnreadPoll().PollStatusText();
    const QString sendText = S.FSendStatusText;

    TStatusPanelInputs in;
    in.Panel = ARect;
    in.TextWidth = fm.horizontalAdvance(panel->Text());
    in.PollWidth = pollText.isEmpty() ? 0 : fm.horizontalAdvance(pollText);
    in.SeparatorWidth = fm.horizontalAdvance(kPollStatusSeparator);
    in.SendWidth = sendText.isEmpty() ? 0 : fm.horizontalAdvance(sendText);
    // The undo button or the calendar-panel check box limits the send status
    // when it lies left of the panel; in this window both sit on its right.
    in.SendLeftLimit = ARect.left() + 2;
    // The undo button is used when visible; otherwise the calendar check box is used, if it is
    // visible.
    QWidget *limiter = Main.btnUndo->isVisible() ? static_cast<QWidget *>(Main.btnUndo)
                                                 : static_cast<QWidget *>(Main.chkMailUpcoming);
    if (limiter && limiter->isVisible()) {
        // The limiter's right edge in panel coordinates, both widgets mapped through the window,
        // plus a 12-pixel gap. Example: a limiter ending at window x 300, with the panel starting
        // at 100, gives 212.
        const int right = limiter->mapTo(panel->window(), QPoint(limiter->width(), 0)).x() -
                          panel->mapTo(panel->window(), QPoint(0, 0)).x() + 12;
        // Used only when it falls strictly inside the panel; otherwise the default of 2 pixels
        // from the panel's left edge stays.
        if (right > ARect.left() && right < ARect.right())
            in.SendLeftLimit = right;
    }
    const TStatusPanelLayout layout = LayoutStatusPanel(in);

    const QColor textColor = pal.color(QPalette::WindowText);
    const int flags = Qt::AlignVCenter | Qt::TextSingleLine;
    if (layout.DrawSend) {
        APainter.setPen(S.FSendStatusError ? kDarkRed : textColor);
        // The send text is elided on the right only when its rectangle is narrower than the text's
        // full width.
        const QString shown = layout.SendRect.width() >= in.SendWidth
                                  ? sendText
                                  : fm.elidedText(sendText, Qt::ElideRight, layout.SendRect.width());
        APainter.drawText(layout.SendRect, flags | Qt::AlignRight, shown);
        APainter.setPen(textColor);
        APainter.drawText(QRect(layout.SendSeparatorX, ARect.top(), in.SeparatorWidth, ARect.height()),
                          flags | Qt::AlignLeft, kPollStatusSeparator);
    }
    // Stored on every paint for the mouse handlers, even when no poll text is drawn; the handlers
    // therefore check for empty text themselves.
    FPollStatusRect = layout.PollRect;
    if (!pollText.isEmpty()) {
        APainter.setPen(Main.UnreadPoll().PollStatusErrors() ? kDarkRed : textColor);
        APainter.drawText(layout.PollRect, flags | Qt::AlignLeft, pollText);
        APainter.setPen(textColor);
        APainter.drawText(QRect(layout.PollSeparatorX, ARect.top(), in.SeparatorWidth, ARect.height()),
                          flags | Qt::AlignLeft, kPollStatusSeparator);
    }
    APainter.setPen(textColor);
    APainter.drawText(QRect(layout.TextX, ARect.top(), ARect.right() - layout.TextX + 1, ARect.height()),
                      flags | Qt::AlignLeft, panel->Text());
}

void TPollStatus::StatusBar1MouseMove(QMouseEvent *AEvent)
{
    const bool over = !Main.UnreadPoll().PollStatusText().isEmpty() &&
                      FPollStatusRect.contains(AEvent->position().toPoint());
    Main.StatusBar1->setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TPollStatus::StatusBar1MouseDown(QMouseEvent *AEvent)
{
    if (AEvent->button() != Qt::LeftButton || Main.UnreadPoll().PollStatusText().isEmpty())
        return;
    // Only a left press inside the poll rectangle opens the dialog; before the first paint the
    // rectangle is empty and nothing opens.
    if (FPollStatusRect.contains(AEvent->position().toPoint()))
        ShowPollStatusDialog();
}

void TPollStatus::ShowPollStatusDialog()
{
    // The dialog gets the two reconnect methods as callbacks and runs modally through exec, so
    // this returns only when it closes.
    TfrmPollStatus dialog(
        &Main, [this](TMailboxEntry *entry) { ReconnectAccount(entry); }, [this] { ReconnectAllOfflineAccounts(); });
    for (const auto &owned : S.FMailboxes) {
        TMailboxEntry *entry = owned.get();
        // Hidden accounts get no row.
        if (entry->MailHidden())
            continue;
        TPollStatusRowInputs in;
        in.IsImap = entry->IsImapAccount();
        in.IsJmap = entry->IsJmapAccount;
        in.HasGraphClient = entry->Client != nullptr;
        in.HasEwsClient = entry->EwsClient != nullptr;
        in.RestApiDisabled = entry->RestApiDisabled.load();
        in.PollOffline = entry->PollOffline.load();
        in.PollFailStreak = entry->PollFailStreak.load();
        in.UnreadCount = entry->UnreadCount.load();
        const QDateTime lastOk = entry->PollLastOk.Get();
        // The last success is shown in local time; an invalid time is passed on as an invalid
        // QDateTime.
        dialog.AddRow({Main.MailboxDisplayName(entry) + QStringLiteral(" <") + entry->Email + QLatin1Char('>'),
                       PollStatusTypeText(in), PollStatusStateText(in),
                       PollLastOkText(lastOk.isValid() ? lastOk.toLocalTime() : QDateTime()), entry->PollLastError.Get()},
                      entry, PollRowInError(in));
    }
    dialog.FitColumns();
    dialog.exec();
}

void TPollStatus::ReconnectAccount(TMailboxEntry *AEntry)
{
    if (!AEntry)
        return;
    // Clearing the offline flag and the failure streak lets the next poll try the account again.
    // The breakers are reset without naming any account, not only for this one.
    AEntry->PollOffline = false;
    AEntry->PollFailStreak = 0;
    ResetGraphBreakers();
    ResetEwsBreakers();
    Main.Log(QStringLiteral("Reconnexion du compte : ") + AEntry->Email);
    Main.RefreshAccountCaptions();
    Main.RefreshUnreadCount();
}

void TPollStatus::ReconnectAllOfflineAccounts()
{
    for (const auto &owned : S.FMailboxes) {
        // Only offline accounts are changed; an online account with a failure streak keeps it.
        if (!owned->PollOffline.load())
            continue;
        owned->PollOffline = false;
        owned->PollFailStreak = 0;
    }
    ResetGraphBreakers();
    ResetEwsBreakers();
    Main.Log(QStringLiteral("Reconnexion de tous les comptes hors ligne."));
    Main.RefreshAccountCaptions();
    Main.RefreshUnreadCount();
}
