#include "ssh/refusal.hpp"

#include <charconv>

#include "i18n/translate.hpp"

namespace pallwyn::ssh {

std::optional<ChannelRefusal> parse_channel_refusal(std::string_view text) {
  constexpr std::string_view kPrefix = "Channel opening failure: channel ";
  if (!text.starts_with(kPrefix)) return std::nullopt;
  const auto open = text.find(" error (", kPrefix.size());
  if (open == std::string_view::npos) return std::nullopt;
  const auto digits = text.substr(open + 8);
  ChannelRefusal r;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), r.reason);
  if (ec != std::errc{} || end == digits.data() || end == digits.data() + digits.size() ||
      *end != ')')
    return std::nullopt;
  auto rest = digits.substr(static_cast<std::size_t>(end - digits.data()) + 1);
  if (rest.starts_with(' ')) rest.remove_prefix(1);
  r.description = std::string(rest);
  return r;
}

std::string channel_refusal_text(const ChannelRefusal& refusal) {
  std::string reason;
  switch (refusal.reason) {
    case 1:
      reason = tr("o servidor não permite este encaminhamento");
      break;
    case 2:
      reason = tr("o servidor não conseguiu conectar ao destino");
      break;
    case 3:
      reason = tr("o servidor não conhece este tipo de canal");
      break;
    case 4:
      reason = tr("o servidor está sem recursos");
      break;
    default:
      reason = tr("código {}", refusal.reason);
      break;
  }
  // OpenSSH's default description adds nothing to the reason.
  if (refusal.description.empty() || refusal.description == "open failed")
    return tr("o servidor recusou o canal: {}", reason);
  return tr("o servidor recusou o canal: {} (o servidor diz: {})", reason, refusal.description);
}

std::string forward_request_refusal_text() {
  return tr("o servidor recusou o encaminhamento de porta");
}

}  // namespace pallwyn::ssh
