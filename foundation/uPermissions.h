#pragma once
// The organisation's per-mailbox restrictions: read-only calendars (all, or
// per calendar name), sending forbidden, mail hidden. Kept as two settings
// ("MailboxRestrictions" and "ImapRestrictions" of section "App") and as an
// in-memory map; every query may be called from any thread.
//
// Lock order: the restrictions lock before the configuration database lock.

#include "uJsonUtils.h"

#include <QList>
#include <QString>
#include <QStringList>

enum TCalendarRight { crNone, crRead, crFull };

struct TCalendarRule {
    QString Name; // trimmed and lower-cased, or "*" for every calendar
    TCalendarRight Right = crFull;
};

struct TRestriction {
    bool CalendarReadOnly = false;
    bool SendDenied = false;
    bool MailHidden = false;
    QList<TCalendarRule> Rules; // in stored order
};

struct TRegisteredCalendar {
    QString Name;
    bool IsDefault = false;
};

// Trimmed of blanks and control characters, lower-cased.
QString NormalizeAddress(const QString &AAddress);

// Keeping the restrictions (organisation code). True when the stored text changed.
bool ApplyMailboxRestrictions(const TJson *AAnswer);
bool ApplyAccountRestrictions(const TJson *AImapAccounts, const TJson *AJmapAccounts);
void ClearRestrictions();
void ReloadRestrictions();

// Building blocks of the stored form.
QString EncodeCalendarRules(const TJson *ARules);
QString FormatRestrictionLine(const QString &AAddress, bool ACalendarReadOnly, bool ASendDenied, bool AMailHidden,
                              const QString &ARules);
QString JoinRestrictionLines(QStringList ALines);
bool StoreSettingIfChanged(const QString &AKey, const QString &AText);
QList<TCalendarRule> DecodeCalendarRules(const QString &AText);
QString FormEncodeName(const QString &AName);
QString FormDecodeName(const QString &AText);

// Queries and run-time registration (any thread).
bool IsMailboxHidden(const QString &AAddress);
void DenySendFrom(const QString &AAddress);
bool CanSendFrom(const QString &AAddress);
TCalendarRight GetCalendarRight(const QString &AAddress, const QString &ACalendarName);
void RegisterCalendar(const QString &AAddress, const QString &ACalendarId, const QString &ACalendarName,
                      bool AIsDefault);
bool CanWriteCalendar(const QString &AAddress, const QString &ACalendarId);
bool CanWriteDefaultCalendar(const QString &AAddress);
QString CalendarUrlPath(const QString &AUrl);
bool CanWriteCalendarUrl(const QString &AAddress, const QString &AUrl);
bool HasWritableCalendar(const QString &AAddress);

// Forgets the run-time facts (registered calendars, run-time send denials) and
// the loaded map; for tests and for a change of profile.
void ResetRestrictionState();
