#pragma once
// Profiles and their folders. Every profile is one folder under
// ProfilesRootDir(); everything of a profile (the configuration database,
// the timing log, temporary and drafts folders, the browser's data) lives in
// it. Two marker files beside the profiles name the default profile and the
// profile to open at the next start.

#include "uDataRoot.h" // DataRootDir(), EnsureDataRootDir()

#include <QList>
#include <QString>

// <data root>/Profiles (not created).
QString ProfilesRootDir();

// The folder form of a profile name: trimmed of blanks and control characters,
// the characters " * / : < > ? \ | removed, trimmed again; empty gives "Profil".
QString SanitizeProfileName(const QString &AName);

// ProfilesRootDir() joined with the folder form of AName (not created).
// Raises Exception for a name whose folder form is "." or "..", which would
// leave the profiles folder.
QString ProfileDir(const QString &AName);

// The name of the profile in use; empty until start-up chooses one. Set once
// by start-up before background work starts; readable from any thread.
QString CurrentProfileName();
void SetCurrentProfileName(const QString &AName);

// ProfileDir(CurrentProfileName()), created with its parents on every call.
// With no profile name this is the folder "Profil". Raises on failure.
QString CurrentProfileDir();

// Names of the sub-folders of ProfilesRootDir(), sorted without regard to
// case; empty when the root does not exist.
QList<QString> ListProfiles();

// Moves the old profile's folder to the new name's folder. Raises
// "Le profil \"%s\" n'existe pas." / "Un profil porte déjà le nom \"%s\"."
// and passes errors of the move on.
void RenameProfileFolder(const QString &AOldName, const QString &ANewName);

// Deletes the profile's folder with its content when it exists.
void DeleteProfileFolder(const QString &AName);

// "Tolvane - <profile>", or "Tolvane" when no profile is set.
QString AppWindowCaption();

// Marker of the profile to open at the next start; read once, then removed.
QString PendingProfileFilePath();
void SetPendingProfile(const QString &AName);  // never raises
QString TakePendingProfile();                  // never raises; removes the file

// Marker of the default profile; an empty name removes it.
QString DefaultProfileFilePath();
QString GetDefaultProfile();                   // never raises
void SetDefaultProfile(const QString &AName);  // never raises
