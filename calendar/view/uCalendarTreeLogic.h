#pragma once
// The calendar tree's rules without widgets: which accounts and calendars
// it lists, which are checked (the App list "CalendarCheckedMailboxes"), the
// order of its lines, the account colours of the fixed palette and the
// colour a calendar's events are drawn in. Colours are TColor values
// (0x00BBGGRR), as the colour settings store them. QtCore only; no state.

#include "uMailboxTypes.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// One line of the tree: an activated calendar of an account.
struct TCalTreeLine
{
    TMailboxEntry *Mailbox = nullptr; // not owned
    QString Address;                  // the account's address as stored
    QString CalendarId;
    QString Name;
    QString AccountName;              // the account's name as the tree shows it
    bool IsDefault = false;
    bool Checked = false;

    // "[X] " or "[ ] ", the calendar's name, " (", the account's name, ")".
    QString Text() const;
};

// An account offered to the tree, with its loaded calendars.
struct TCalTreeAccount
{
    TMailboxEntry *Mailbox = nullptr;
    QString Address;
    QString AccountName;
    QList<TCalendarInfo> Calendars;
};

// "[X] " for a checked line, "[ ] " otherwise: four characters.
QString CalendarCheckPrefix(bool AChecked);

// True when one key of the activated list (";"-separated, compared exactly)
// begins with the address and "|": only such accounts are shown and loaded.
bool AccountHasActivatedCalendar(const QString &AAddress, const QString &AActivatedIds);

// The checked list read: "address|id" entries as keys, bare addresses (the
// account's default calendar) apart; blanks trimmed, an entry with more
// than one "|" taken as its first two parts.
struct TCheckedCalendarSets
{
    QSet<QString> Keys;
    QSet<QString> Addresses;
};
TCheckedCalendarSets ReadCheckedCalendarSetting(const QString &ASetting);

// The lines of every activated calendar of the accounts, checked by key, or
// by a bare address for the account's default calendar, sorted by text.
QList<TCalTreeLine> BuildCalendarTreeLines(const QList<TCalTreeAccount> &AAccounts, const QString &ACheckedSetting);
// The setting written from the checked lines: "address|id" for each, in order.
QString CheckedCalendarSetting(const QList<TCalTreeLine> &ALines);
// The order of the tree's lines: French collation of their texts.
bool CalendarTreeTextLess(const QString &A, const QString &B);

// The twelve account colours.
constexpr int kCalendarPaletteSize = 12;
int CalendarPaletteColor(int AIndex); // AIndex modulo 12
// Colours of the accounts given in order (each counted once, compared
// exactly): the palette's colours from the first on, round and round.
QHash<QString, int> CalendarAccountColors(const QStringList &AAddresses);
// The colour of a calendar's events: its own colour choice when that reads
// as a colour, else its account's colour, else kNoCalendarColor (the
// button-face colour of the system).
int CalendarColorValue(const QString &AAddress, const QString &ACalendarId, const QHash<QString, int> &AAccountColors);
