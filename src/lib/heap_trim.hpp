#pragma once
// Gives memory freed after a large piece of work (a listing of 100,000 files, its answer to
// the page) back to the system. glibc keeps freed memory in each thread's arena for reuse, so
// without this the process stays at its peak long after the work is done.
#include <cstddef>
#include <cstdint>

namespace pallwyn {

// Answers, listings and the like of at least this many bytes call trim_heap_soon.
inline constexpr std::size_t kTrimAfterBytes = 8u << 20;

// Fixes glibc's thresholds, once, before the threads start. By default both move up with the
// largest block freed: after a 20 MB answer has been freed, blocks that size come from the
// threads' arenas instead of their own mappings, and each arena keeps up to twice that at its
// top, which malloc_trim does not reach outside the main arena. Fixed, blocks of a mebibyte
// and more get mappings of their own, returned whole when freed, and the arenas give back
// what lies free at their tops.
void tune_heap();

// Runs malloc_trim on a short-lived thread of its own (it walks every arena, which takes a
// while on a large heap); at most one at a time, a call meanwhile is folded into it.
void trim_heap_soon();

// How many times trim_heap_soon has been called (for tests).
std::uint64_t heap_trims_requested();

}  // namespace pallwyn
