#include "lib/state.hpp"

namespace pallwyn {

Result<std::shared_ptr<AppState>> load_app_state(const std::filesystem::path& data_dir) {
  auto state = std::make_shared<AppState>();
  state->data_dir = data_dir;
  state->vault.path = data_dir / "vault.json";
  state->known_hosts.path = data_dir / "known_hosts.json";
  state->host_cas.path = data_dir / "host_cas.json";
  return state;
}

}  // namespace pallwyn
