// The server-to-client half of RFB after the login (messages, rectangles and every decoder), fed
// in pieces as a socket would, for a desktop size taken from the first bytes; painting into a
// picture of that size, as the session does, or giving the pixels as events.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "lib/picture.hpp"
#include "vnc/server_parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pallwyn::vnc;
  if (size < 3) return 0;
  const std::uint16_t width = static_cast<std::uint16_t>(1 + data[0] % 64);
  const std::uint16_t height = static_cast<std::uint16_t>(1 + data[1] % 64);
  const std::size_t piece = 1 + data[2] % 97;
  std::span<const std::uint8_t> rest(data + 3, size - 3);
  std::shared_ptr<pallwyn::Picture> picture;
  if (data[1] & 0x80) {
    picture = std::make_shared<pallwyn::Picture>();
    picture->access().resize(width, height);
  }
  ServerMessageParser parser(width, height, picture);
  std::vector<std::uint8_t> pending;
  std::vector<VncEventValue> events;
  while (!rest.empty()) {
    const std::size_t n = std::min(piece, rest.size());
    pending.insert(pending.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(n));
    rest = rest.subspan(n);
    auto took = parser.parse(pending, events);
    if (!took) return 0;
    if (*took > pending.size()) __builtin_trap();
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(*took));
    events.clear();
  }
  return 0;
}
