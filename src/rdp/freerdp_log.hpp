#pragma once
// FreeRDP's own log (WinPR's wLog) into the session log: its warnings and errors become lines
// of "rdp.log" through WinPR's callback appender, written by the thread that logged them.
#include <functional>
#include <string>
#include <string_view>

namespace pallwyn::rdp {

// Routes FreeRDP's log lines (at its level, warnings and above unless WLOG_LEVEL says
// otherwise) to `write`, for the whole process; a later call replaces the writer.
void route_freerdp_log(std::function<void(std::string_view line)> write);

// The last error FreeRDP logged on the calling thread since the last call, "" when none.
std::string take_last_freerdp_error();

}  // namespace pallwyn::rdp
