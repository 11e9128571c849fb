#pragma once
// The organisation pieces of the main window, installed by the program at
// start-up: the sign-in dialog, the rights check (hourly, forced, at start),
// its lock-out test and log sink, the directory check, and the signature and
// quick part stores that take the organisation's copies. Also takes the
// Microsoft endpoints the installation names in app.ini ([Microsoft]
// GraphRoot, LoginRoot, ExchangeRoot; https only), since the tenants the
// organisation hands out are reached there, and stops the checks still
// running when the application's loop ends.

struct TMainServices;

void InstallOrganisation(TMainServices &AServices);

// The Microsoft endpoints of app.ini (an empty or refused value keeps the
// public cloud's).
void ApplyInstallationMicrosoftEndpoints();
