#pragma once
// A file replaced whole or not at all.
//
// QSaveFile alone does not promise it: what write() kept in its buffer is
// written only when the file is closed, and a failure there (a full disk) is
// not seen by commit(), which then puts an empty or cut file in the old one's
// place. Here the buffer is flushed and the data synced to disk before the
// commit; on any failure the writing is cancelled, the temporary file goes
// and the old file stays byte for byte.
//
// Widget-free; the reasons are French texts holding the system's own.

#include <QFileDevice>
#include <QString>

#include <optional>

class QByteArray;
class QSaveFile;

// Commits AFile, opened and written by the caller, once all it holds is on
// disk. False, with the reason in AError, when the file already met an
// error, when its data cannot be flushed or synced (the writing is then
// cancelled), or when the commit itself fails.
bool CommitWhole(QSaveFile &AFile, QString *AError = nullptr);

// Replaces (or creates) APath with ABytes through a QSaveFile and
// CommitWhole; APermissions, when given, are the new file's. False, with the
// reason in AError, on any failure: the old file is then left as it was and
// no temporary file stays beside it.
bool WriteFileWhole(const QString &APath, const QByteArray &ABytes, QString *AError = nullptr,
                    std::optional<QFileDevice::Permissions> APermissions = std::nullopt);
