#pragma once
// A structural check of an OLE compound file before any of it is read: every
// sector chain (allocation tables, directory, mini stream, each stream) stays
// inside the file, never loops or crosses another, and is long enough for the
// size its directory entry announces; the directory tree has no cycle, a
// bounded depth and a bounded number of entries per storage. A file that
// passes can be read without surprises.

#include <QString>

// True when AFileName holds a sound compound file; otherwise false with a
// short English description of the first problem in AProblem (for logs and
// tests, not for the user).
bool CheckCompoundFile(const QString &AFileName, QString &AProblem);
