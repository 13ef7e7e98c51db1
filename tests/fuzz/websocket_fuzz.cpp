// The byte channel's WebSocket side: the upgrade request head and the client frame checks,
// the call connection's among them.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "shell/websocket.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pallwyn::shell::websocket;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto upgrade = read_upgrade(text, "token", "app://localhost"))
    (void)switching_protocols(*upgrade);
  if (size >= 2) {
    const auto head = client_head({data[0], data[1]});
    (void)accepted_client_head(head);
    // The call connection's frame heads, with up to 8 bytes of extended length after them.
    const std::size_t extended = std::min<std::size_t>(size - 2, 8);
    if (auto length = call_frame_length(head, std::span(data + 2, extended));
        length && *length > kMaxCallBytes)
      __builtin_trap();
  }
  std::vector<std::uint8_t> payload(data, data + size);
  (void)valid_close_payload(payload);
  if (size >= 4) unmask(payload, {data[0], data[1], data[2], data[3]});
  return 0;
}
