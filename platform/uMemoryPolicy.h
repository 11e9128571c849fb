#pragma once
// How the process's allocator keeps memory. The C library's allocator keeps
// freed blocks for reuse only up to a size it raises as blocks are freed, at
// most 32 MB; a larger block is taken from the system each time as fresh
// pages, each zeroed and mapped at its first touch, and given back when
// freed. A big mail's text is larger than that (a 20 MB mail decodes to a
// 40 MB text), so each HTML pass over it would pay the first touch of every
// page again, which on a virtual machine costs more than the pass itself.
// The program has every block taken from the heap, as smaller ones already
// are, and the heap gives back what is free at its top beyond 256 MB.

// Applied once, first thing in the program (and in the benchmarks, which
// measure the program's code). Nothing where the allocator has no such
// settings.
void ApplyProgramMemoryPolicy();

// Free memory at the top of the heap kept for reuse, in bytes.
constexpr long kHeapKeepLimitBytes = 256L * 1024 * 1024;
