#pragma once
// A server's refusal of a channel open or of a forwarding request, in the user's language.
// libssh says a channel refusal only in its error text ("Channel opening failure: channel 3
// error (1) open failed"), so the reason code and the server's description are read back from
// it. I/O-free.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pallwyn::ssh {

struct ChannelRefusal {
  std::uint32_t reason = 0;  // SSH_MSG_CHANNEL_OPEN_FAILURE's reason code
  std::string description;   // the server's own text, possibly empty
};

std::optional<ChannelRefusal> parse_channel_refusal(std::string_view libssh_text);

// "o servidor recusou o canal: …" with the reason code's meaning and the server's text.
std::string channel_refusal_text(const ChannelRefusal& refusal);

// The server answered a "tcpip-forward" request with a failure (it gives no reason).
std::string forward_request_refusal_text();

}  // namespace pallwyn::ssh
