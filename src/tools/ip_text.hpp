#pragma once
// Address texts of the network tools: parsing an IPv4 or IPv6 literal, and the private ranges
// the network scan accepts.
#include <asio/ip/address.hpp>
#include <asio/ip/address_v4.hpp>
#include <optional>
#include <string_view>

namespace pallwyn::tools {

std::optional<asio::ip::address> parse_ip(std::string_view text);
// Only four dotted decimal groups.
std::optional<asio::ip::address_v4> parse_ipv4(std::string_view text);
// 10/8, 172.16/12, 192.168/16, 127/8, 169.254/16, 100.64/10.
bool is_private_ipv4(const asio::ip::address_v4& a);
// Every leading and trailing "[" and "]" removed.
std::string_view strip_brackets(std::string_view text);

}  // namespace pallwyn::tools
