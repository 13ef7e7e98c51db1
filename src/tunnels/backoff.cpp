#include "tunnels/backoff.hpp"

#include <algorithm>

#include "i18n/translate.hpp"

namespace pallwyn::tunnels {

Duration reconnect_delay(std::span<const Duration> delays, unsigned attempt) {
  if (delays.empty()) return Duration::zero();
  const std::size_t index =
      std::min<std::size_t>(attempt == 0 ? 0 : attempt - 1, delays.size() - 1);
  return delays[index];
}

std::string reconnect_progress(unsigned attempt, std::string_view previous_error) {
  if (attempt <= 1) return std::string(translate("conexão SSH caiu; reconectando…"));
  return tr("conexão SSH caiu; reconectando (tentativa {}): {}", attempt, previous_error);
}

bool is_final_reconnect_failure(const AppError& error) {
  switch (error.kind()) {
    case ErrorKind::AuthRefused:
    case ErrorKind::HostKeyRejected:
    case ErrorKind::PasswordMissing:
      return true;
    default:
      return false;
  }
}

}  // namespace pallwyn::tunnels
