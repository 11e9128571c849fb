#pragma once
// Quick parts: named blocks of formatted text that the user prepares once and
// inserts into any message. Widget-free: the quick parts dialog and the
// compose window's menu read and write them through these functions.
//
// Stored as one JSON array [{"name", "html"}...] in the user's order, in
// setting "QuickParts" of section "App", written in pure ASCII (\u escapes).
// Every change is pushed to the organisation server ("pushQuickParts", the
// stored text); the server's list, at sign-in and at each rights check,
// replaces the local one.

#include "uJsonUtils.h"

#include <QList>
#include <QString>

struct TQuickPart
{
    QString Name; // the menu caption and list entry; unique ignoring case
    QString Html;
};

// The list held by a JSON array text (elements that are not objects skipped,
// missing members empty); false, and nothing, for anything but an array.
bool QuickPartsFromJson(const QString &AJson, QList<TQuickPart> &AParts);
// The list as stored: the JSON array in pure ASCII.
QString QuickPartsToJson(const QList<TQuickPart> &AParts);

// The stored list; empty when the setting is missing (it is then stored
// empty) or holds anything but a JSON array.
QList<TQuickPart> LoadQuickParts();
// Stores the list and, with APush, sends that same text to the organisation server.
void SaveQuickParts(const QList<TQuickPart> &AParts, bool APush);
// {"deviceToken", "pushQuickParts": {"json": AJson}}, in the background;
// nothing without a device token or server address.
void PushQuickPartsAsync(const QString &AJson);
// Stores the server's list (a JSON array text) without pushing it back; an
// empty array empties the list; empty or other text changes nothing. Any thread.
void ApplyServerQuickParts(const QString &AJson);
// The answer's "quickParts" member, when the answer is an object holding it.
void ApplyQuickPartsFromResponse(const TJson &AResponse);
