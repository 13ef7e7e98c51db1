#pragma once
// The one shared state of the back end. Modules put their session types into the
// registries below without this header knowing them (declarations only).
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/trust_records.hpp"
#include "lib/error.hpp"
#include "lib/secret_print.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/oneshot.hpp"

namespace pallwyn {

namespace vault {
struct UnlockedVault;
}
struct TerminalSession;
struct FileSessionEntry;
namespace ssh {
class SshConnection;
}
struct RdpSession;
struct VncSession;
struct ActiveTunnel;
class DbSession;
namespace runtime {
class CancellationToken;
}
namespace disk {
struct DiskScan;
}
namespace health {
struct HealthSession;
}

// Live entries by id under a plain mutex, locked for one operation at a time. Nothing runs
// under the lock but the map's own work and a caller's short `update`/`visit` body: an entry
// that leaves the map (replaced or taken) is handed back, so the caller closes or destroys it
// after the lock.
template <class T>
class Registry {
 public:
  // A copy of the entry under `id`.
  std::optional<T> find(const std::string& id) const {
    std::lock_guard lock(mutex_);
    auto it = map_.find(id);
    if (it == map_.end()) return std::nullopt;
    return it->second;
  }
  bool contains(const std::string& id) const {
    std::lock_guard lock(mutex_);
    return map_.contains(id);
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return map_.size();
  }
  bool empty() const { return size() == 0; }

  // Puts `value` under `id`; the entry it replaced, for the caller to close or cancel (an
  // entry dropped here would go on running unseen).
  [[nodiscard]] std::optional<T> insert_or_replace(const std::string& id, T value) {
    std::optional<T> old;
    std::lock_guard lock(mutex_);
    auto [it, inserted] = map_.try_emplace(id, std::move(value));
    if (!inserted) old.emplace(std::exchange(it->second, std::move(value)));
    return old;
  }
  // Puts `value` only while `id` is free (a second start that got there first wins): false,
  // and `value` untouched in the map, when it was taken.
  bool try_insert(const std::string& id, T value) {
    std::lock_guard lock(mutex_);
    return map_.try_emplace(id, std::move(value)).second;
  }
  // Removes the entry under `id` and hands it over.
  std::optional<T> take(const std::string& id) {
    std::optional<T> out;
    std::lock_guard lock(mutex_);
    auto it = map_.find(id);
    if (it == map_.end()) return out;
    out.emplace(std::move(it->second));
    map_.erase(it);
    return out;
  }
  // Removes the entry only while it is still `mine`, never a later one put under the same id.
  bool take_if(const std::string& id, const T& mine) {
    std::optional<T> out;  // destroyed after the lock
    std::lock_guard lock(mutex_);
    auto it = map_.find(id);
    if (it == map_.end() || !(it->second == mine)) return false;
    out.emplace(std::move(it->second));
    map_.erase(it);
    return true;
  }
  // Runs `fn(T&)` on the entry under the lock; false when there is none. `fn` only reads or
  // sets fields: it never closes, awaits or emits.
  template <class Fn>
  bool update(const std::string& id, Fn&& fn) {
    std::lock_guard lock(mutex_);
    auto it = map_.find(id);
    if (it == map_.end()) return false;
    std::forward<Fn>(fn)(it->second);
    return true;
  }
  // Calls `fn(id, const T&)` for every entry under one lock: a consistent set. Same rule as
  // `update` for what `fn` may do.
  template <class Fn>
  void visit(Fn&& fn) const {
    std::lock_guard lock(mutex_);
    for (const auto& [id, value] : map_) fn(id, value);
  }
  // Every entry, copied under one lock.
  std::vector<std::pair<std::string, T>> snapshot() const {
    std::lock_guard lock(mutex_);
    return {map_.begin(), map_.end()};
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, T> map_;
};

// Locked when `unlocked` is null; the mutex is held across awaits (key derivation, saves).
struct VaultSlot {
  std::filesystem::path path;  // "vault.json" in the data directory
  runtime::AsyncMutex mutex;
  std::shared_ptr<vault::UnlockedVault> unlocked;
  // The page's vault calls queue here, in the order they were sent, ahead of `mutex`.
  runtime::AsyncMutex order;
  // The AI provider key's print, kept over a lock so the audit hides the key then too (a
  // provider key is a long random token: its print helps no guessing). Under `mutex`.
  std::optional<SecretPrint> ai_key_print;
};

template <class T>
struct TrustStore {
  std::filesystem::path path;
  std::mutex mutex;
  T value;
};

using KbdAnswer = std::optional<std::vector<std::string>>;  // none: the user cancelled

struct AppState {
  std::filesystem::path data_dir;
  VaultSlot vault;
  TrustStore<KnownHostMap> known_hosts;
  TrustStore<std::vector<HostCa>> host_cas;
  Registry<std::shared_ptr<runtime::OneShot<bool>>> pending_host_keys;
  Registry<std::shared_ptr<runtime::OneShot<KbdAnswer>>> pending_kbd;
  Registry<std::shared_ptr<TerminalSession>> terminals;
  // Held for one lookup, insert or removal: a session still being opened sits here as an
  // entry others wait on, so no server is ever talked to under this lock.
  Registry<std::shared_ptr<FileSessionEntry>> file_sessions;
  Registry<std::shared_ptr<ssh::SshConnection>> file_ssh_clients;
  // SSH terminals' connections, lent to the file browser under the same id.
  Registry<std::shared_ptr<ssh::SshConnection>> terminal_connections;
  Registry<std::shared_ptr<RdpSession>> rdp_sessions;
  Registry<std::shared_ptr<VncSession>> vnc_sessions;
  Registry<std::shared_ptr<ActiveTunnel>> tunnels;
  Registry<std::shared_ptr<DbSession>> db_sessions;
  // Running port checks and network scans by the page's scan id.
  Registry<std::shared_ptr<runtime::CancellationToken>> scan_cancels;
  // Disk usage scans by the page's id, kept after their walk until closed.
  Registry<std::shared_ptr<disk::DiskScan>> disk_scans;
  runtime::AsyncMutex store_lock;  // serialises workspace and notes file work
  // The assistant's kept SSH connections by connection id, the lock its connects take turns
  // on, the count of stops (a connect that outlived one is not kept), and its running
  // commands' cancel tokens by the page's exec id.
  Registry<std::shared_ptr<ssh::SshConnection>> ai_sessions;
  runtime::AsyncMutex ai_connect_lock;
  std::atomic<std::uint64_t> ai_stops{0};
  Registry<std::shared_ptr<runtime::CancellationToken>> ai_exec_cancels;
  // The assistant's provider requests in flight, by the page's request id.
  Registry<std::shared_ptr<runtime::CancellationToken>> ai_request_cancels;
  // Server health panes' kept connections by the pane's key.
  Registry<std::shared_ptr<health::HealthSession>> health_sessions;
};

// Builds the state from the data directory: trust stores read, vault locked, registries empty.
Result<std::shared_ptr<AppState>> load_app_state(const std::filesystem::path& data_dir);

// Rewrite a whole trust file (pretty JSON, 2-space indent) through write_file_atomic. Callers
// hold the store's mutex across the save so writes of one file never overlap.
VoidResult save_known_hosts(const std::filesystem::path& path, const KnownHostMap& hosts);
VoidResult save_host_cas(const std::filesystem::path& path, std::span<const HostCa> cas);

}  // namespace pallwyn
