#pragma once
// The event view: one calendar event shown read-only (subject, times,
// place, organiser, recurrence, attendees, and the description in the
// message view: script off, remote content blocked unless allowed, links to
// the safe opener). "Modifier" hands over to the event editor; a click on
// an attendee of a Microsoft 365 event writes them a new message. An
// independent window, registered among the open windows.

#include "uEventEditLogic.h"
#include "uJsonUtils.h"
#include "uMainServices.h"

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;
class TMailboxEntry;
class TMessageView;

class TfrmEventDetail : public QWidget
{
    Q_OBJECT
public:
    TfrmEventDetail(const TMainServices::TMailboxList *AMailboxes, QWidget *AParent = nullptr);
    ~TfrmEventDetail() override;

    void SetIdentity(const QString &AUserEmail, const QString &AEventId, const QString &ACalendarId,
                     TMailboxEntry *AEntry);
    void SetCalDavOccurrence(const QDateTime &AOccurrenceStartLocal);
    void LoadFromJson(const TJson &AEvent);

    QString UserEmail() const { return FUserEmail; }
    QString EventId() const { return FEventId; }
    TMessageView *View() const { return FView; }
    // Runs after the editor opened from here saved (the main window's reload).
    std::function<void()> OnSaved;
    // Writes a new message from the account to an address (Microsoft 365).
    std::function<void(TMailboxEntry *AEntry, const QString &AAddress)> OnNewMail;

    void btnEditEventClick();
    void AttendeeLabelClick(const QString &AText);

    QLabel *lblSubject = nullptr, *lblStart = nullptr, *lblEnd = nullptr, *lblLocation = nullptr,
           *lblOrganizer = nullptr, *lblRepeats = nullptr, *lblRepeatsCaption = nullptr;
    QWidget *pnlAttendees = nullptr;
    QPushButton *btnEditEvent = nullptr;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    bool AccountStillOpen() const;

    const TMainServices::TMailboxList *FMailboxes = nullptr;
    TMailboxEntry *FMailboxEntry = nullptr;
    QString FUserEmail, FEventId, FCalendarId, FGraphItemType, FSeriesMasterId;
    QDateTime FOccurrenceStartLocal;
    QVBoxLayout *FAttendeeRows = nullptr;
    TMessageView *FView = nullptr;
};

// The event windows the services make, and their part of the open-windows
// snapshot. AOnSaved: the main window's reload after an edit.
void InstallEventWindows(TMainServices &AServices);
