#pragma once
// Gives memory freed after a large piece of work (a listing of 100,000 files, its answer to
// the page) back to the system. glibc keeps freed memory in each thread's arena for reuse, so
// without this the process stays at its peak long after the work is done.
#include <cstddef>

namespace pallwyn {

// Answers, listings and the like of at least this many bytes call trim_heap_soon.
inline constexpr std::size_t kTrimAfterBytes = 8u << 20;

// Runs malloc_trim on a short-lived thread of its own (it walks every arena, which takes a
// while on a large heap); at most one at a time, a call meanwhile is folded into it.
void trim_heap_soon();

}  // namespace pallwyn
