#pragma once
// Waiting for another process of the user to end (restart, data wipe).

#include "uClock.h"

#include <QtGlobal>

// True while the process exists and has not ended (a zombie has ended).
bool IsProcessAlive(qint64 APid);

// Waits, checking every APollMs of the clock, until the process has ended or
// ATimeoutMs have passed. True when it has ended (or never existed).
bool WaitForProcessEnd(qint64 APid, qint64 ATimeoutMs, TClock &AClock, qint64 APollMs = 250);
