#pragma once
// The collected addresses of the profile: every recipient of a sent message
// with how often and when it was used, searched by the recipient
// autocomplete and edited by the collected-addresses dialog.
//
// The one list of the process is read from the settings ("Contacts" /
// "Collected") at its first use and written back after every change. When
// synchronisation is on (App/"CollectedSync" not "0"), every change is
// pushed to the organisation server through the push runner: the push waits
// 3 s, so that changes made meanwhile travel with it, then sends the whole
// list; the server's answer, and the lists the sign-in and the rights check
// receive, are merged in. Deletions travel as deletion marks.
//
// The answer to our own push is merged without pushing again, even when the
// server lacks some of our entries: the whole list was just sent, and a
// server that drops an entry would otherwise get a push every 3 s forever.
//
// Threads: every operation may be called from any thread. The list and the
// push-pending flag are guarded by one lock, taken before the configuration
// database's.

#include "uCollectedContactsRules.h"

#include <QList>
#include <QString>

// Records one use of the address (an invalid one is ignored), saves, and
// schedules a push.
void RecordCollectedAddress(const QString &AName, const QString &AEmail);
// The best live matches of the term, at most AMax.
QList<TCollectedContact> SearchCollectedContacts(const QString &ATerm, int AMax);
// Every live entry, by name.
QList<TCollectedContactInfo> ListCollectedContacts();
// False for an invalid address; otherwise records it as one use.
bool AddCollectedContact(const QString &AName, const QString &AEmail);
// Renames or re-addresses one entry; false with the message to show.
bool EditCollectedContact(const QString &AOldEmail, const QString &AName, const QString &ANewEmail,
                          QString &AError);
void DeleteCollectedContact(const QString &AEmail);
void ClearCollectedContacts();

bool IsCollectedSyncEnabled();
// Writes "1" or "0"; turning it on schedules a push.
void SetCollectedSyncEnabled(bool AEnabled);
// One push of the whole list after the wait, unless one is already waiting
// or synchronisation is off.
void ScheduleCollectedPush();
// Merges a server's list (the JSON array text of "collectedContacts") and
// pushes back when the server is behind. Callers check IsCollectedSyncEnabled.
void MergeCollectedContacts(const QString &AJson);

// The list as loaded (the same for every caller once read) and its saving,
// which prunes first.
void LoadCollectedContacts();
void SaveCollectedContacts();
// The current time as Unix seconds (the global clock's, UTC).
qint64 UnixNowUtc();

// Forgets the loaded list and a waiting push's flag: the next operation
// reads the settings again (a change of profile, tests).
void ResetCollectedContactsState();
// The push's wait, 3000 ms; tests shorten it.
void SetCollectedPushDelayMs(int AMs);
