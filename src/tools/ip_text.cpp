#include "tools/ip_text.hpp"

#include <arpa/inet.h>

#include <cstring>
#include <string>

#include "text/text.hpp"

namespace pallwyn::tools {

std::optional<asio::ip::address> parse_ip(std::string_view text) {
  if (auto v4 = parse_ipv4(text)) return asio::ip::address(*v4);
  const std::string s(text);
  in6_addr a6{};
  if (::inet_pton(AF_INET6, s.c_str(), &a6) != 1) return std::nullopt;
  asio::ip::address_v6::bytes_type bytes;
  std::memcpy(bytes.data(), &a6, bytes.size());
  return asio::ip::address(asio::ip::address_v6(bytes));
}

std::optional<asio::ip::address_v4> parse_ipv4(std::string_view text) {
  const std::string s(text);
  in_addr a4{};
  // inet_pton takes only the four-group dotted form (no octal, no short forms).
  if (::inet_pton(AF_INET, s.c_str(), &a4) != 1) return std::nullopt;
  return asio::ip::address_v4(ntohl(a4.s_addr));
}

bool is_private_ipv4(const asio::ip::address_v4& addr) {
  const auto b = addr.to_bytes();
  return b[0] == 10 || b[0] == 127 || (b[0] == 172 && b[1] >= 16 && b[1] <= 31) ||
         (b[0] == 192 && b[1] == 168) || (b[0] == 169 && b[1] == 254) ||
         (b[0] == 100 && b[1] >= 64 && b[1] <= 127);
}

std::string_view strip_brackets(std::string_view text) {
  while (!text.empty() && (text.front() == '[' || text.front() == ']')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '[' || text.back() == ']')) text.remove_suffix(1);
  return text;
}

}  // namespace pallwyn::tools
