#include "ai/audit.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <span>
#include <vector>

#include "app/state.hpp"
#include "lib/ids.hpp"
#include "lib/unique_fd.hpp"
#include "runtime/runtime.hpp"
#include "vault/vault_file.hpp"

namespace pallwyn::ai {
namespace {

void redact_all(Json& value, std::span<const SecretPrint> prints) {
  if (value.is_string()) {
    redact_printed(value.get_ref<std::string&>(), prints);
  } else if (value.is_object()) {
    Json renamed = Json::object();
    for (auto& [name, member] : value.items()) {
      redact_all(member, prints);
      std::string key = name;
      redact_printed(key, prints);
      renamed[key] = std::move(member);
    }
    value = std::move(renamed);
  } else if (value.is_array()) {
    for (auto& item : value) redact_all(item, prints);
  }
}

bool plain_word(std::string_view name) {
  if (name.empty() || name.size() > 32) return false;
  for (const char c : name) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

void cut_texts_of(Json& value) {
  if (value.is_string()) {
    value = "***";
  } else if (value.is_object()) {
    Json renamed = Json::object();
    std::size_t place = 0;
    for (auto& [name, member] : value.items()) {
      ++place;
      cut_texts_of(member);
      const std::string key = plain_word(name) ? name : "***" + std::to_string(place);
      renamed[key] = std::move(member);
    }
    value = std::move(renamed);
  } else if (value.is_array()) {
    for (auto& item : value) cut_texts_of(item);
  }
}

}  // namespace

std::filesystem::path audit_path(const std::filesystem::path& data_dir) {
  return data_dir / kAuditFile;
}

Json audit_line(Json entry, std::uint64_t now, std::span<const SecretPrint> secrets,
                bool cut_texts) {
  if (!secrets.empty()) redact_all(entry, secrets);
  if (cut_texts) cut_texts_of(entry);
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
  // Prints, not the secrets: the key's print outlives a lock, so a line written while the
  // vault is locked hides the key as well.
  std::vector<SecretPrint> prints;
  bool locked = false;
  std::filesystem::path vault_path;
  {
    VaultSlot& slot = app->state->vault;
    auto guard = co_await slot.mutex.lock();
    if (slot.ai_key_print) prints.push_back(*slot.ai_key_print);
    if (slot.unlocked && slot.unlocked->password_print) {
      prints.push_back(*slot.unlocked->password_print);
    }
    locked = !slot.unlocked;
    vault_path = slot.path;
  }
  const auto path = audit_path(app->state->data_dir);
  auto write = [&] {
    std::error_code ec;
    const bool has_password =
        locked && !vault_path.empty() && std::filesystem::exists(vault_path, ec);
    const Json line = audit_line(std::move(entry), unix_seconds_now(), prints, has_password);
    return append_audit_line(path, line);
  };
  co_return co_await app->runtime->run_blocking(std::move(write));
}

}  // namespace pallwyn::ai
