#pragma once
// The per-user layout of installed versions, and every change made to it.
//
//   ~/.local/lib/tolvane/versions/<version>/   one whole version (bin/tolvane,
//                                              the file "version", ...)
//   ~/.local/lib/tolvane/current -> versions/<version>
//   ~/.local/lib/tolvane/.update.lock          flock(2) lock of whoever changes it
// and the desktop entry starts current/bin/tolvane.
//
// Its writers are the program's installer and its finish (uUpdateInstaller),
// its start (ClearInterruptedInstall) and scripts/install-version.sh, which
// has the built program place itself (--install-version). Each holds the
// lock while it changes the layout and keeps one rule: the folder "current"
// names is never removed, written into, renamed or exchanged away, whatever
// its name; it is looked up again before any folder is touched.
//
// - A new copy is made in a folder of its own, "versions/<v>.partial.XXXXXX",
//   a name nothing else uses.
// - When the version's folder is the one "current" names, the new copy
//   stands in: "current" names it while that folder is replaced by a copy of
//   it (hard links), then names the version's folder again, and the stand-in
//   goes.
// - "current" changes only by rename(2) of "current.new" over it.
//
// So "current" names a whole version at every moment. A cut at any step
// leaves beside it what TidyLayout mends or clears: "current" left on a
// whole stand-in becomes its version's folder again by the same steps.
//
// Widget-free: errors come back as French texts.

#include "uInstallLayout.h"

#include <QString>
#include <QStringList>
#include <functional>

// Called with the name of each step of a change once it is done.
using TUpdateStepHook = std::function<void(const char *AStep)>;

// A version text as a folder name: digits and dots only.
bool IsVersionName(const QString &AVersion);

// A version folder that can run: its program and its "version" file.
bool IsCompleteVersion(const QString &AVersionDir);

// The "version" file of a folder, trimmed ("" when it has none).
QString VersionOfFolder(const QString &AVersionDir);

// The name of the folder of versions/ that "current" names ("" when none).
QString CurrentFolderName(const TUpdateLayout &ALayout);

// The version a copy's folder stands for ("2.0" for "2.0.partial" or
// "2.0.partial.Ab12Cd"), "" for any other name.
QString StandInVersion(const QString &AFolderName);

// The steps below are taken by the holder of the layout's lock.

// "current" left on a stand-in: a whole one becomes its version's folder
// again ("removed", "copied", "switched", "cleared"); an incomplete one gives
// way to its version's folder when that one is whole ("switched"). Then
// "current.new", copies never put in place and versions half removed go,
// never the folder "current" names nor a link.
void TidyLayout(const TUpdateLayout &ALayout, const TUpdateStepHook &AStep = {});

// A new, empty folder for a copy of AVersion ("" when it cannot be made).
QString NewVersionCopyFolder(const TUpdateLayout &ALayout, const QString &AVersion);

// Puts the whole copy ACopy (made by NewVersionCopyFolder) in the place of
// versions/AVersion. When "current" names that folder the copy stands in
// ("stand-in", then the steps of a mend), and "current" ends on the version's
// folder; otherwise an older folder of that version goes ("removed"), the
// copy is renamed into place ("placed") and, with ASwitch, "current" names it
// ("switched"). "" or the error; the copy is left to the caller.
QString PlaceVersionCopy(const TUpdateLayout &ALayout, const QString &ACopy, const QString &AVersion, bool ASwitch,
                         const TUpdateStepHook &AStep = {});

// "current" names versions/AName from here on: a link "current.new" is made
// ("linked"), then renamed over "current" in one step. "" or the error.
QString PointCurrent(const TUpdateLayout &ALayout, const QString &AName, const TUpdateStepHook &AStep = {});

// Removes a folder of versions/ (a link only unlinked) unless "current"
// names it; false when it was kept.
bool RemoveUnlessCurrent(const TUpdateLayout &ALayout, const QString &AFolder);

// scripts/install-version.sh: the program AProgramDir/tolvane (with its
// spelling dictionaries "qtwebengine_dictionaries" when built) becomes
// version AVersion of the layout and "current" names it. Waits up to AWaitMs
// for another writer's lock (AOnWait told once); tidies first ("cleared"),
// makes the copy ("staged", its "version" file written last), then places it.
QString InstallBuiltProgram(const TUpdateLayout &ALayout, const QString &AProgramDir, const QString &AVersion,
                            int AWaitMs, const std::function<void()> &AOnWait = {},
                            const TUpdateStepHook &AStep = {});

// The built program's "--install-version PROGRAM_DIR VERSION" (AArgs without
// the program's own name): installs for the user whose HOME is set, says the
// outcome on the standard streams and returns the exit status.
int InstallVersionCommand(const QStringList &AArgs, const TUpdateStepHook &AStep = {});
