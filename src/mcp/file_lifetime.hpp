#pragma once
// "mcp.json" holds the token in the clear and names a port: once the server that wrote it is
// gone, another local account may listen on that port. So the file goes with the process on
// SIGTERM, SIGINT and SIGHUP (as at log-out), a file left by a crash is removed at the next
// start, and a token that was written to such a file is replaced at the next start of the
// server (the note "mcp.stale" remembers that across runs).
#include <filesystem>
#include <string_view>

namespace pallwyn::mcp {

inline constexpr std::string_view kStaleNote = "mcp.stale";

// At start-up, before any server runs: a "mcp.json" in `data_dir` whose port no listener of
// this user holds is removed and the note is left. One a live server of ours holds (another
// instance on the same folder) stays.
void clear_stale_mcp_file(const std::filesystem::path& data_dir);

// Whether the stored token was written to a file that outlived its server.
bool token_was_exposed(const std::filesystem::path& data_dir);
// After the token was replaced.
void forget_token_exposure(const std::filesystem::path& data_dir);

// Once, at start-up: SIGTERM, SIGINT and SIGHUP remove `file` while this process has written it,
// then end the process as they would have. A signal the process ignores stays ignored.
void install_mcp_file_cleanup(const std::filesystem::path& file);
// Whether this process's server has the file written now (set by start, cleared by stop).
void note_mcp_file_written(bool written);

}  // namespace pallwyn::mcp
