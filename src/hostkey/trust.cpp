#include "hostkey/trust.hpp"

#include <memory>
#include <mutex>

#include "app/state.hpp"
#include "lib/ids.hpp"
#include "runtime/oneshot.hpp"
#include "text/unicode.hpp"

namespace pallwyn::hostkey {
namespace {

Json known_host_json(const KnownHost& h) {
  Json j = Json::object();
  j["algorithm"] = h.algorithm;
  j["fingerprint"] = h.fingerprint;
  j["addedAt"] = h.added_at;
  return j;
}

}  // namespace

std::string_view trust_kind_name(TrustKind kind) {
  switch (kind) {
    case TrustKind::Rdp:
      return "rdp";
    case TrustKind::Ftps:
      return "ftps";
    case TrustKind::Ssh:
      break;
  }
  return "ssh";
}

std::string store_key(TrustKind kind, std::string_view host, std::uint16_t port) {
  std::string key;
  if (kind == TrustKind::Rdp) key = "rdp:";
  if (kind == TrustKind::Ftps) key = "ftps:";
  key += "[";
  key += lowercase_unicode(host);
  key += "]:";
  key += std::to_string(port);
  return key;
}

asio::awaitable<Result<bool>> confirm_host_trust(AppHandle app, TrustRequest request,
                                                 std::chrono::milliseconds wait) {
  AppState& state = *app->state;
  const std::string key = store_key(request.kind, request.host, request.port);
  std::optional<KnownHost> previous;
  {
    std::lock_guard lock(state.known_hosts.mutex);
    auto it = state.known_hosts.value.find(key);
    if (it != state.known_hosts.value.end()) {
      if (it->second.fingerprint == request.fingerprint) co_return true;
      previous = it->second;
    }
  }

  auto waiter = std::make_shared<runtime::OneShot<bool>>();
  // A fresh id never meets a waiting prompt; should one ever repeat, the earlier prompt keeps
  // its own waiter.
  std::string request_id = random_uuid_v4();
  while (!state.pending_host_keys.try_insert(request_id, waiter)) request_id = random_uuid_v4();

  Json prompt = Json::object();
  prompt["requestId"] = request_id;
  prompt["kind"] = trust_kind_name(request.kind);
  prompt["host"] = request.host;
  prompt["port"] = request.port;
  prompt["algorithm"] = request.algorithm;
  prompt["fingerprint"] = request.fingerprint;
  prompt["previous"] = previous ? known_host_json(*previous) : Json(nullptr);
  if (app->shell) app->shell->emit("ssh://hostkey", std::move(prompt));

  const std::optional<bool> answer = co_await waiter->wait(wait);
  state.pending_host_keys.take_if(request_id, waiter);
  if (!answer.value_or(false)) co_return false;

  std::lock_guard lock(state.known_hosts.mutex);
  state.known_hosts.value.insert_or_assign(
      key, KnownHost{request.algorithm, request.fingerprint, unix_seconds_now()});
  auto saved = save_known_hosts(state.known_hosts.path, state.known_hosts.value);
  if (!saved) co_return fail(saved.error());
  co_return true;
}

void hostkey_respond(const AppHandle& app, std::string_view request_id, bool accept) {
  AppState& state = *app->state;
  auto waiter = state.pending_host_keys.take(std::string(request_id));
  if (waiter && *waiter) (*waiter)->set(accept);
}

std::vector<KnownHostEntry> known_hosts_list(const AppHandle& app) {
  AppState& state = *app->state;
  std::vector<KnownHostEntry> out;
  std::lock_guard lock(state.known_hosts.mutex);
  out.reserve(state.known_hosts.value.size());
  for (const auto& [key, host] : state.known_hosts.value) out.push_back({key, host});
  return out;
}

Json known_hosts_list_json(const AppHandle& app) {
  Json out = Json::array();
  for (const auto& e : known_hosts_list(app)) {
    Json j = Json::object();
    j["key"] = e.key;
    j["algorithm"] = e.host.algorithm;
    j["fingerprint"] = e.host.fingerprint;
    j["addedAt"] = e.host.added_at;
    out.push_back(std::move(j));
  }
  return out;
}

VoidResult known_hosts_remove(const AppHandle& app, std::string_view key) {
  AppState& state = *app->state;
  std::lock_guard lock(state.known_hosts.mutex);
  auto it = state.known_hosts.value.find(std::string(key));
  if (it == state.known_hosts.value.end()) return {};
  state.known_hosts.value.erase(it);
  return save_known_hosts(state.known_hosts.path, state.known_hosts.value);
}

}  // namespace pallwyn::hostkey
