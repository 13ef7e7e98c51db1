#pragma once
// The crash hook: every fatal failure appends a record to "crash.log" in the data
// directory, then the default behaviour follows (message on stderr, abort or signal).
#include <filesystem>
#include <string_view>

namespace pallwyn {

inline constexpr std::string_view kProgramVersion = "0.16.0";

// Installs std::set_terminate and the fatal-signal handlers. Call once, from the setup step.
void install_crash_hook(const std::filesystem::path& crash_log);

// Appends one record ("=== Pallwyn 0.16.0 — unix <secs> ===", where and what failed, the
// backtrace of the calling thread). Does nothing before the hook is installed.
// Async-signal-safe: it only formats into a fixed buffer and writes.
void write_crash_record(std::string_view where, std::string_view message);

}  // namespace pallwyn
