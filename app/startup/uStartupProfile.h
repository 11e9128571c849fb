#pragma once
// Opening the chosen profile at start, and what follows when it cannot be
// opened: the profile's folder, its instance lock, its configuration database
// read whole, then the main window. A profile that fails is told (which
// profile and why), its lock and database are let go, and the profile dialog
// follows, so that the user can open, create, rename or delete a profile;
// choosing the same profile again tells the same again.

#include <QString>
#include <functional>

enum class TStartupProfileOutcome {
    Opened,            // the profile is this process's and its window was made
    RunningElsewhere,  // another process runs it: that one was shown
    Quit,              // the user left the profile dialog
};

// Opens AProfile (and, after a failure, the profiles the dialog gives) for
// this process: CurrentProfileName, its folder, its lock, a prune of its
// temporary folder, its database, then AOpenWindow. Any exception of those
// steps is caught here; none reaches the caller.
TStartupProfileOutcome OpenStartupProfile(QString AProfile, const std::function<void()> &AOpenWindow);

// "Le profil "<name>" ne peut pas être ouvert : <reason>" with a long name
// or reason shortened in their middle (a window cannot show a megabyte).
QString ProfileOpenFailureText(const QString &AProfile, const QString &AReason);
