#include "ai/audit.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ai/request.hpp"
#include "app/state.hpp"
#include "lib/ids.hpp"
#include "lib/unique_fd.hpp"
#include "lib/wiping.hpp"
#include "runtime/runtime.hpp"
#include "text/unicode.hpp"
#include "vault/connection_secrets.hpp"

namespace pallwyn::ai {
namespace {

void redact(std::string& text, const std::string& secret) {
  for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
    text.replace(at, secret.size(), "***");
  }
}

void redact_all(Json& value, const std::string& secret) {
  if (value.is_string()) {
    redact(value.get_ref<std::string&>(), secret);
  } else if (value.is_object()) {
    Json renamed = Json::object();
    for (auto& [name, member] : value.items()) {
      redact_all(member, secret);
      std::string key = name;
      redact(key, secret);
      renamed[key] = std::move(member);
    }
    value = std::move(renamed);
  } else if (value.is_array()) {
    for (auto& item : value) redact_all(item, secret);
  }
}

}  // namespace

std::filesystem::path audit_path(const std::filesystem::path& data_dir) {
  return data_dir / kAuditFile;
}

Json audit_line(Json entry, std::uint64_t now, const std::optional<std::string>& secret) {
  if (secret && !secret->empty()) redact_all(entry, *secret);
  if (entry.is_object()) entry["ts"] = now;
  return entry;
}

VoidResult append_audit_line(const std::filesystem::path& path, const Json& line) {
  std::string text;
  try {
    text = line.dump();
  } catch (const std::exception& e) {
    return fail(AppError::json(e.what()));
  }
  text.push_back('\n');
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return fail(AppError::io_errno(errno));
  // A file left by an older build may be readable by others: it holds what was run where.
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && (st.st_mode & 077) != 0) ::fchmod(fd.get(), 0600);
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd.get(), rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(AppError::io_errno(errno));
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

asio::awaitable<VoidResult> ai_audit(AppHandle app, Json entry) {
  std::optional<std::string> key;
  {
    VaultSlot& slot = app->state->vault;
    auto guard = co_await slot.mutex.lock();
    if (auto secret = vault::vault_secret_get(slot, kKeyEntry); secret && *secret) {
      if (auto& pw = (*secret)->password; pw && !trim_white_space(*pw).empty()) key = *pw;
    }
  }
  Json line = audit_line(std::move(entry), unix_seconds_now(), key);
  if (key) wipe_string(*key);
  const auto path = audit_path(app->state->data_dir);
  auto write = [&] { return append_audit_line(path, line); };
  co_return co_await app->runtime->run_blocking(std::move(write));
}

}  // namespace pallwyn::ai
