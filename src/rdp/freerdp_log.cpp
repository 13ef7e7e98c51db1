#include "rdp/freerdp_log.hpp"

#include <winpr/wlog.h>

#include <mutex>
#include <utility>

namespace pallwyn::rdp {

namespace {

struct Route {
  std::mutex mutex;
  std::function<void(std::string_view)> write;
};
Route& route() {
  static Route r;
  return r;
}

thread_local std::string last_error;

const char* level_name(DWORD level) {
  switch (level) {
    case WLOG_TRACE:
      return "TRACE";
    case WLOG_DEBUG:
      return "DEBUG";
    case WLOG_INFO:
      return "INFO";
    case WLOG_WARN:
      return "WARN";
    case WLOG_ERROR:
      return "ERROR";
    default:
      return "FATAL";
  }
}

BOOL on_message(const wLogMessage* msg) {
  if (!msg || !msg->TextString) return TRUE;
  std::string line = "FreeRDP ";
  line += level_name(msg->Level);
  if (msg->PrefixString && *msg->PrefixString) {
    line += ' ';
    line += msg->PrefixString;
  }
  line += ": ";
  line += msg->TextString;
  if (msg->Level >= WLOG_ERROR) last_error = msg->TextString;
  std::lock_guard lock(route().mutex);
  if (route().write) route().write(line);
  return TRUE;
}

}  // namespace

void route_freerdp_log(std::function<void(std::string_view line)> write) {
  static std::once_flag installed;
  {
    std::lock_guard lock(route().mutex);
    route().write = std::move(write);
  }
  std::call_once(installed, [] {
    wLog* root = WLog_GetRoot();
    if (!root || !WLog_SetLogAppenderType(root, WLOG_APPENDER_CALLBACK)) return;
    wLogCallbacks callbacks{};
    callbacks.message = on_message;
    WLog_ConfigureAppender(WLog_GetLogAppender(root), "callbacks", &callbacks);
    // The module's name, as FreeRDP's tags give it ("com.freerdp.core.update").
    WLog_Layout_SetPrefixFormat(root, WLog_GetLogLayout(root), "[%mn]");
    WLog_OpenAppender(root);
  });
}

std::string take_last_freerdp_error() { return std::exchange(last_error, std::string()); }

}  // namespace pallwyn::rdp
