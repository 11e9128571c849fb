#pragma once
// The program's data root: the folder "Tolvmel" under the user's generic data
// location (XDG_DATA_HOME, else ~/.local/share). Profiles, their markers, the
// protection key and "app.ini" all live under it.

#include <QString>

// The data root (not created). Raises Exception when the system gives no
// data location; there is no fallback to a shared temporary folder.
QString DataRootDir();

// Creates the data root (and its parents) when missing, readable by the user
// only when it is new, and returns it. Raises Exception on failure.
QString EnsureDataRootDir();

// "app.ini" of the data root (the file need not exist).
QString AppIniFile();

// A value of "app.ini" in the data root (QSettings INI form), by "Group/Key";
// ADefault when the file or the value is missing. Built-in passwords, keys
// and server addresses of the installation are read from here.
QString AppIniValue(const QString &AGroupKey, const QString &ADefault);
