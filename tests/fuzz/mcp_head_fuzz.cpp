// The MCP server's request head: the head reader, the length and origin/host readers and the
// gate over them. A request the gate lets in has an allowed path, a body within the limit and
// the token; the answer bytes always say the length they carry.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "mcp/http_wire.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pallwyn::mcp;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string_view token = "0123456789abcdef";
  const HttpHead head = parse_head(text);
  for (const auto& [name, value] : head.headers) {
    for (char c : name) {
      if (c >= 'A' && c <= 'Z') __builtin_trap();
    }
  }
  if (head.path.find('?') != std::string::npos) __builtin_trap();
  if (refusal_of(head, std::nullopt) == std::nullopt) __builtin_trap();
  if (!refusal_of(head, token)) {
    const auto* authorization = head.header("authorization");
    if (!path_allowed(head.path) || body_length(head) > kMaxBody || is_chunked(head) ||
        !authorization || !bearer_matches(*authorization, token)) {
      __builtin_trap();
    }
  }
  (void)origin_allowed(text);
  (void)host_allowed(text);
  const std::string response = http_response(200, text);
  const std::string length = "Content-Length: " + std::to_string(size) + "\r\n";
  if (response.find(length) == std::string::npos || !response.ends_with(text)) __builtin_trap();
  return 0;
}
