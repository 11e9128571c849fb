#pragma once
// The user's shared data as the organisation server hands it back, at
// sign-in and with each "update" of the rights check: signatures, mailbox
// display names, quick parts, collected addresses and the upload settings.
//
// The stores of signatures, quick parts and collected addresses belong to
// composition; the program connects them through TOrgSharedDataHooks at
// start-up. A hook left empty drops its member. Mailbox names and the upload
// settings are written here.
//
// A change of the grants ends in one restart of the program, through the
// restart hook (RestartApplication by default; tests record it instead).
// QtCore only; the appliers run on the user-interface thread.

#include "uJsonUtils.h"

#include <QString>
#include <functional>

struct TOrgSharedDataHooks
{
    // The "signatures" object's JSON text {address key: signature-set JSON text}.
    std::function<void(const QString &AJson)> ApplyServerSignatures;
    // The "quickParts" array's JSON text; replaces the stored list.
    std::function<void(const QString &AJson)> ApplyServerQuickParts;
    // Whether collected addresses follow the user, and the merge of the
    // server's "collectedContacts" array (JSON text). Both are needed.
    std::function<bool()> IsCollectedSyncEnabled;
    std::function<void(const QString &AJson)> MergeCollectedContacts;
};

void SetOrgSharedDataHooks(const TOrgSharedDataHooks &AHooks);
TOrgSharedDataHooks OrgSharedDataHooks();

// The shared members of one answer. A JSON text is empty when its member is
// missing or null; the threshold and the upload address keep the defaults
// given when their member is missing.
struct TOrgSharedData
{
    QString SignaturesJson;
    QString MailboxNamesJson;
    QString QuickPartsJson;
    QString CollectedContactsJson;
    int ThresholdMB = 0;
    QString UploadUrl;
};

TOrgSharedData SharedDataFromAnswer(const TJson &AAnswer, int ADefaultThresholdMB, const QString &ADefaultUploadUrl);
// The JSON text of a member, "" when it is missing or null.
QString MemberJsonText(const TJson &AObject, const char *AName);

// In this order: signatures, mailbox names, quick parts, collected addresses
// (only while their sync is on), upload settings. Empty texts are skipped.
void ApplyOrgSharedData(const TOrgSharedData &AData);

// The large-attachment threshold (megabytes, kept within 0 to 2000) and the
// web-space upload address. Nothing when both equal the values in force;
// otherwise both are taken and stored (App/LargeAttachmentThresholdMB,
// App/AuthUploadServerUrl). An upload address that is neither empty nor
// https is not taken: the one in force stays.
void ApplyUploadSettings(int AThresholdMB, const QString &AUploadUrl);

// Restarts the program with the message (information box first).
void RequestOrgRestart(const QString &AMessage);
// Tests: replaces the restart (nullptr: RestartApplication again).
void SetOrgRestartHook(std::function<void(const QString &AMessage)> AHook);
