#pragma once
// Paths joined and made absolute as text. To Qt a path that starts with ":"
// names one of the program's compiled-in resources: QDir::filePath,
// QDir::absoluteFilePath and QFileInfo::isAbsolute take such a name for a
// whole path of its own (a file ":x" under a folder comes back as ":x"),
// and the system then takes it from the working directory. Names that come
// from outside (archives, URLs, command lines, request files) are joined and
// judged here instead.

#include <QString>

// AFolder + "/" + AName, AName taken as it is (a name or a relative path).
QString PathInFolder(const QString &AFolder, const QString &AName);

// True when the system takes APath as absolute: it starts with "/".
bool IsSystemAbsolutePath(const QString &APath);

// APath cleaned, taken from the working directory when not absolute.
QString SystemAbsolutePath(const QString &APath);
