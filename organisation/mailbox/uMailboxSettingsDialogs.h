#pragma once
// The main window's way to the server-side settings of a Microsoft 365
// mailbox: its inbox rules, its automatic replies and its recoverable deleted
// messages.

struct TMainServices;

// Puts the rules list, the automatic-replies dialog and the recovery of
// deleted messages into the main window's services.
void InstallMailboxSettingsDialogs(TMainServices &AServices);
