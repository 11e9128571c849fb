#pragma once
// Named HTML signatures per sending address, and their exchange with the
// organisation server. Widget-free: the signatures dialog and the compose
// window read and write them through these functions.
//
// Every address has its own set, stored in settings section "Signatures"
// under its signature key (the address, or address + "|" + alias). The value
// is Base64 of the UTF-8 bytes of the set's JSON text
//   {"items": [{"name", "html"}...], "defaultNew": name, "defaultReplyFwd": name}
// written in pure ASCII (\u escapes), the Base64 in lines of 76 characters
// separated by CR LF; a set without items is an empty value. Older values
// holding plain HTML read as one signature "Signature", default for both
// kinds of message.
//
// Each change is pushed to the organisation server ("pushSignature", the
// whole set's JSON text); the server's sets, at sign-in and at each rights
// check, are written key by key over the local ones.

#include "uJsonUtils.h"

#include <QList>
#include <QString>

struct TSignatureItem
{
    QString Name; // unique within its set, ignoring case
    QString Html;
};

struct TSignatureSet
{
    QList<TSignatureItem> Items; // in the order the user created them
    QString DefaultNewName;      // name of an item, empty for none
    QString DefaultReplyFwdName;
};

extern const QString kSignaturesSection; // "Signatures"

// The address for a mailbox's own address, address + "|" + alias for an alias.
QString SignatureKey(const QString &AAddress, const QString &AAlias = QString());

// The set stored under AKey (a missing key is then stored empty).
TSignatureSet LoadSignatureSet(const QString &AKey);
// Stores AJson under AKey as described above; an empty AJson stores an empty
// value. Any thread (through the settings store's lock).
void SaveSignatureSetText(const QString &AKey, const QString &AJson);
// The set's JSON text; empty for a set without items.
QString SignatureSetToJson(const TSignatureSet &ASet);
// Reads a stored value; never fails. Empty: an empty set. A decoded object
// with an "items" array: its items (elements that are not objects skipped,
// missing members empty) and its defaults. Anything else: one item
// "Signature" holding the whole text (the decoded text, or the value itself
// when it is not Base64 of UTF-8), default for both kinds.
TSignatureSet ParseSignatureSet(const QString &AText);

// Index of the first item named AName ignoring case; -1 for none or an empty name.
int IndexOfSignature(const QList<TSignatureItem> &AItems, const QString &AName);
// The HTML of the item named AName (ignoring case); empty when none.
QString SignatureHtmlByName(const TSignatureSet &ASet, const QString &AName);

// A name for a pasted copy of AName that no item of AItems has: AName, else
// AName + " (copie)", else "AName (copie 2)", "AName (copie 3)"...
QString FreeSignatureName(const QList<TSignatureItem> &AItems, const QString &AName);

// {"deviceToken", "pushSignature": {"address": AAddressKey, "html": AJson}},
// in the background; nothing without a device token or server address.
void PushSignatureAsync(const QString &AAddressKey, const QString &AJson);
// AJson is a JSON object {key: stored text}: each member with a non-empty
// name and a string value is stored with SaveSignatureSetText; other members
// are skipped, keys the server does not list are left as they are, nothing is
// pushed back. Anything but an object does nothing. Any thread.
void ApplyServerSignatures(const QString &AJson);
// The answer's "signatures" member, when the answer is an object holding it.
void ApplySignaturesFromResponse(const TJson &AResponse);
