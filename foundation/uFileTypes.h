#pragma once
// The program's desktop registration for its file types and "mailto" links:
// a desktop entry of its own, hidden from the menu, in the user's
// applications folder and "Added Associations" in the user's mimeapps.list,
// so that "Open with" offers the program. A default application is never
// set: the user chooses it in the desktop's settings.
//
// The menu entry "tolvane.desktop" is the installation's
// (scripts/install-user.sh): the registration neither writes nor removes it.
// Earlier versions registered under that name; their associations are
// taken over by the registration and removed with it.

#include <QString>
#include <QStringList>

// "tolvane-handler.desktop".
QString DesktopEntryId();
// <user data location>/applications/tolvane-handler.desktop.
QString DesktopEntryPath();
// "tolvane.desktop", the installation's menu entry.
QString InstalledDesktopEntryId();
// <user config location>/mimeapps.list.
QString MimeAppsListPath();

// The media types of the registered kinds, in the order of the extensions
// ".eml", ".msg", ".vcf"/".vcard", ".ics", then "x-scheme-handler/mailto".
QStringList RegisteredMimeTypes();

// One argument of an Exec line by the desktop-entry rules, escaped as a
// string value: quoted only when it holds a reserved character (a space,
// quotes, a backslash, "$", ";"...), so that launchers that take the first
// word as it is (xdg-open without a desktop environment) find the program;
// "%" doubled.
QString DesktopExecQuote(const QString &AArgument);
// The registration's desktop entry starting AExecutable.
QString DesktopEntryText(const QString &AExecutable);

// mimeapps.list text with ADesktopId added to (or removed from) the "Added
// Associations" of AMimeTypes; every other group, line and comment is kept.
QString AddMimeAssociations(const QString &AListText, const QString &ADesktopId, const QStringList &AMimeTypes);
QString RemoveMimeAssociations(const QString &AListText, const QString &ADesktopId);

// Writes the desktop entry and the associations, then refreshes the
// desktop's cache. The entry starts AExecutable (the running program when
// empty) by the path it starts itself with (ProgramPathToStart): an installed
// program's stays valid across its updates. False with the reason in AError
// when a write fails (what was written before stays).
bool RegisterFileAssociations(QString &AError, const QString &AExecutable = QString());

// Deletes the registration's desktop entry and its associations (those of
// earlier versions included); the installation's menu entry stays. Missing
// ones are no error.
void RemoveShellRegistration();
