#pragma once
// Timing log of network work: "durees.csv" in the current profile's folder,
// one line per HTTP exchange, IMAP command or SMTP step while the log is on.
//
//   qint64 t0 = PerfStart();
//   ... work ...
//   PerfLogWrite("IMAP", "SELECT", "user imap.example.org", t0, "OK", -1);
//
//   THttpResponse r = TimedHttp("Graph", "GET messages", url,
//                               [&] { return client.Execute(request); }, -1);
//
// Any thread may call everything here. Writing and clearing never raise: a
// failure only loses the line.

#include "uHttpClient.h"

#include <QString>
#include <atomic>
#include <functional>

// The switch, off at start; the main window sets it from the setting "PerfLog"
// of section "App" and from its menu entry. Read without a lock.
extern std::atomic<bool> PerfLogEnabled;

// Sets the switch; switching off also deletes both files (ClearPerfLog).
void SetPerfLogEnabled(bool on);

// A time stamp of the monotonic high-resolution counter.
qint64 PerfStart();
// Whole milliseconds (truncated) since the time stamp.
qint64 PerfElapsedMs(qint64 start);

// CurrentProfileDir() joined with "durees.csv".
QString PerfLogFilePath();

// ";" becomes ",", CR and LF each become one space.
QString PerfCsvField(const QString &value);

// The URL without query, fragment and user information, with path segments
// longer than 24 characters replaced by "<id>" unless they hold an address.
QString NormalizeUrlForLog(const QString &url);

// Appends one line when the log is on. waitMs < 0 leaves the wait field empty.
void PerfLogWrite(const QString &source, const QString &operation, const QString &target, qint64 start,
                  const QString &result, qint64 waitMs);

// Runs work, timed, and writes one line with "OK" and target, or with
// "ERREUR <class>" and errorTarget before raising the same exception again.
// Anything thrown that is not an Exception passes through without a line.
void TimedStep(const QString &source, const QString &operation, const QString &target,
               const QString &errorTarget, const std::function<void()> &work);

// Runs request, timed, and writes one line with "HTTP <status>", or with
// "ERREUR <class>" before raising the same exception again. Anything thrown
// that is not an Exception passes through without a line.
THttpResponse TimedHttp(const QString &source, const QString &operation, const QString &url,
                        const std::function<THttpResponse()> &request, qint64 waitMs = -1);

// Deletes "durees.csv" and "durees-precedent.csv" of the current profile.
void ClearPerfLog();

// Size above which the next line first moves the log to "durees-precedent.csv".
constexpr qint64 PerfLogMaxSize = 5242880;
