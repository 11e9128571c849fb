#pragma once
// The program's desktop registration for its file types and "mailto" links:
// a desktop entry "tolvane.desktop" in the user's applications folder and
// "Added Associations" in the user's mimeapps.list, so that "Open with"
// offers the program. A default application is never set: the user chooses
// it in the desktop's settings.

#include <QString>
#include <QStringList>

// "tolvane.desktop".
QString DesktopEntryId();
// <user data location>/applications/tolvane.desktop.
QString DesktopEntryPath();
// <user config location>/mimeapps.list.
QString MimeAppsListPath();

// The media types of the registered kinds, in the order of the extensions
// ".eml", ".msg", ".vcf"/".vcard", ".ics", then "x-scheme-handler/mailto".
QStringList RegisteredMimeTypes();

// One argument of an Exec line, quoted by the desktop-entry rules (and then
// escaped as a string value).
QString DesktopExecQuote(const QString &AArgument);
// The desktop entry starting AExecutable.
QString DesktopEntryText(const QString &AExecutable);

// mimeapps.list text with ADesktopId added to (or removed from) the "Added
// Associations" of AMimeTypes; every other group, line and comment is kept.
QString AddMimeAssociations(const QString &AListText, const QString &ADesktopId, const QStringList &AMimeTypes);
QString RemoveMimeAssociations(const QString &AListText, const QString &ADesktopId);

// Writes the desktop entry for AExecutable (the running program when empty)
// and the associations, then refreshes the desktop's cache. False with the
// reason in AError when a write fails (what was written before stays).
bool RegisterFileAssociations(QString &AError, const QString &AExecutable = QString());

// Deletes our desktop entry and our associations; missing ones are no error.
void RemoveShellRegistration();
