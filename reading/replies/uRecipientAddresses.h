#pragma once
// Recipient texts turned into addresses, and which of an account's own
// addresses (its main address and its aliases) a message concerns. Used by
// the reply commands, the reading pane's "Reçu sur" address and recipients
// row, and the move and copy of messages. Pure computations on texts and
// bytes (GraphReplyAlias excepted, which asks Graph).
//
// Address texts: a bare address, a display name followed by the address in
// angle brackets, or lists of either joined by ";" or ",". A mailbox's address
// is the bracketed part that closes it: brackets inside a quoted display name
// or followed by more text of the same mailbox do not count, so a display
// name written as "<boss@corp.example>" (quoted, or in an encoded word that
// has not been decoded yet) never poses as the address. Extract addresses
// before decoding encoded words. A list gives its first mailbox. Addresses
// compare without regard to ASCII letter case.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include "uJsonUtils.h"

class TMailboxEntry;

// The address of the first mailbox of AText, or empty when it has no at sign
// or begins with one.
QString AddressFromDisplayText(const QString &AText);

// The bracketed address of the first mailbox, or the trimmed text when there
// is none (no at-sign test).
QString AngleAddress(const QString &AText);

// Display name and address of the first mailbox; a mailbox without a name
// takes its address as the name, a bare text holding an at sign is taken as
// the address.
void SplitNameAndAddress(const QString &AText, QString &AName, QString &AAddress);

// The mailboxes of a list, split at the ";" and "," that stand outside quotes
// and brackets; each piece trimmed, empty pieces dropped.
QStringList SplitAddressList(const QString &AText);

// The first alias (in the account's order) that is one of the addresses of
// AToText or ACcText; else the account's main address; empty without entry.
QString PickAliasInText(const TMailboxEntry *AEntry, const QString &AToText, const QString &ACcText);
QString PickAliasInText(const QString &AEmail, const QStringList &AAliases, const QString &AToText,
                        const QString &ACcText);

// A header's value from the header block of a raw message (unfolded, trimmed,
// encoded words left as they are); empty when the header block lacks it.
// 8-bit bytes are read as UTF-8, or as Windows-1252 when they do not look
// like UTF-8.
QString RawHeaderValue(const QByteArray &AMime, const QString &AName);

// The address a message was delivered to: "Delivered-To", "X-Original-To" or
// "Envelope-To"; else an alias named in "To"; else the first address of "To";
// else the account's address.
QString DeliveredToAddress(const TMailboxEntry *AEntry, const QByteArray &AMime);
QString DeliveredToAddress(const QString &AEmail, const QStringList &AAliases, const QByteArray &AMime);

// The alias a Graph reply should be sent from: the first alias (in the
// account's order) found among the "toRecipients", then the "ccRecipients" of
// the message; empty when none is.
QString PickAliasInGraphRecipients(const QStringList &AAliases, const TJson &AMessage);
// Same, reading the message's recipients from Graph; any failure gives empty.
QString GraphReplyAlias(const TMailboxEntry *AEntry, const QString &AMsgId);

// ARecipients (";"-separated) without the account's own addresses; pieces
// made of a name and a bracketed address are compared whole and kept.
QString RemoveOwnAddresses(const TMailboxEntry *AEntry, const QString &ARecipients);
QString RemoveOwnAddresses(const QString &AEmail, const QStringList &AAliases, const QString &ARecipients);

// The reading pane's "Destinataires" row: shown when To or Cc holds an address
// that is not the account's (main, alias, or the "Reçu sur" address); the
// text is To, then "Cc : " and Cc, with quotes around names removed.
struct TRecipientsRow
{
    bool Shown = false;
    QString Text;
};
TRecipientsRow PreviewRecipientsRow(const TMailboxEntry *AEntry, const QString &AToText, const QString &ACcText,
                                    const QString &AReceivedOn);
TRecipientsRow PreviewRecipientsRow(const QString &AEmail, const QStringList &AAliases, const QString &AToText,
                                    const QString &ACcText, const QString &AReceivedOn);

// An ISO 8601 text read as a UTC date-time; an invalid QDateTime when empty
// or unreadable.
QDateTime IsoToDateTimeOrZero(const QString &AIsoDate);
