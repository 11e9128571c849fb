#pragma once
// Marks of the program's start, read by the start-up benchmark
// (bench/demo-startup.sh). When the environment variable TOLV_STARTUP_TRACE
// names a file, every mark appends one line to it: the wall-clock time in
// milliseconds since the epoch, a space and the mark's name. Without the
// variable a mark does nothing. Callable from any thread.

void StartupMark(const char *AName);
