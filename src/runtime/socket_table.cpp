#include "runtime/socket_table.hpp"

#include <dirent.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace pallwyn::runtime {
namespace {

using asio::ip::tcp;

std::optional<std::uint32_t> hex_word(std::string_view text) {
  std::uint32_t value = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
  return value;
}

// "0100007F:1F90": the address as the kernel's raw words in hex (each word in this machine's
// byte order), the port in hex.
std::optional<tcp::endpoint> parse_endpoint(std::string_view field) {
  const auto colon = field.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view address = field.substr(0, colon);
  const auto port = hex_word(field.substr(colon + 1));
  if (!port || *port > 0xFFFF) return std::nullopt;
  if (address.size() == 8) {
    const auto word = hex_word(address);
    if (!word) return std::nullopt;
    asio::ip::address_v4::bytes_type bytes{};
    std::memcpy(bytes.data(), &*word, 4);
    return tcp::endpoint(asio::ip::address_v4(bytes), static_cast<std::uint16_t>(*port));
  }
  if (address.size() == 32) {
    asio::ip::address_v6::bytes_type bytes{};
    for (std::size_t i = 0; i < 4; ++i) {
      const auto word = hex_word(address.substr(i * 8, 8));
      if (!word) return std::nullopt;
      std::memcpy(bytes.data() + i * 4, &*word, 4);
    }
    return tcp::endpoint(asio::ip::address_v6(bytes), static_cast<std::uint16_t>(*port));
  }
  return std::nullopt;
}

// The next field separated by blanks, taken off the front of `line`.
std::string_view next_field(std::string_view& line) {
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  std::size_t n = 0;
  while (n < line.size() && line[n] != ' ') ++n;
  const std::string_view field = line.substr(0, n);
  line.remove_prefix(n);
  return field;
}

template <class Number>
std::optional<Number> decimal(std::string_view text, int base = 10) {
  Number value{};
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || p != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// A listener at this address takes connections made to 127.0.0.1.
bool takes_ipv4_loopback(const asio::ip::address& a) {
  const auto loopback = asio::ip::address_v4::loopback();
  if (a.is_v4()) return a.to_v4() == loopback || a.to_v4().is_unspecified();
  const auto v6 = a.to_v6();
  if (v6.is_unspecified()) return true;
  return v6.is_v4_mapped() && asio::ip::make_address_v4(asio::ip::v4_mapped, v6) == loopback;
}

}  // namespace

std::optional<TcpSocketRow> parse_tcp_socket_row(std::string_view line) {
  std::array<std::string_view, 10> f{};
  for (auto& field : f) {
    field = next_field(line);
    if (field.empty()) return std::nullopt;
  }
  // sl, local, remote, state, queues, timer, retransmits, uid, timeout, inode
  if (!f[0].ends_with(':')) return std::nullopt;
  auto local = parse_endpoint(f[1]);
  auto remote = parse_endpoint(f[2]);
  auto state = decimal<int>(f[3], 16);
  auto uid = decimal<uid_t>(f[7]);
  auto inode = decimal<unsigned long>(f[9]);
  if (!local || !remote || !state || !uid || !inode) return std::nullopt;
  return TcpSocketRow{*local, *remote, *state, *uid, *inode};
}

std::vector<TcpSocketRow> tcp_sockets() {
  std::vector<TcpSocketRow> rows;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    while (std::getline(in, line)) {
      if (auto row = parse_tcp_socket_row(line)) rows.push_back(*row);
    }
  }
  return rows;
}

bool process_holds_socket(unsigned long inode) {
  const std::string want = "socket:[" + std::to_string(inode) + "]";
  struct CloseDir {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, CloseDir> dir(::opendir("/proc/self/fd"));
  if (!dir) return false;
  const int own = ::dirfd(dir.get());
  char target[64];
  while (const dirent* e = ::readdir(dir.get())) {
    if (e->d_name[0] == '.') continue;
    const ssize_t n = ::readlinkat(own, e->d_name, target, sizeof target);
    if (n > 0 && std::string_view(target, static_cast<std::size_t>(n)) == want) return true;
  }
  return false;
}

bool loopback_listener_is_ours(std::uint16_t port, const std::vector<TcpSocketRow>& rows) {
  bool found = false;
  for (const auto& row : rows) {
    if (row.state != kTcpListen || row.local.port() != port) continue;
    if (!takes_ipv4_loopback(row.local.address())) continue;
    if (row.uid != ::geteuid()) return false;
    found = true;
  }
  return found;
}

bool loopback_listener_is_ours(std::uint16_t port) {
  return loopback_listener_is_ours(port, tcp_sockets());
}

std::optional<uid_t> foreign_loopback_listener(std::uint16_t port,
                                               const std::vector<TcpSocketRow>& rows) {
  for (const auto& row : rows) {
    if (row.state != kTcpListen || row.local.port() != port) continue;
    if (takes_ipv4_loopback(row.local.address()) && row.uid != ::geteuid()) return row.uid;
  }
  return std::nullopt;
}

std::optional<uid_t> foreign_loopback_listener(std::uint16_t port) {
  return foreign_loopback_listener(port, tcp_sockets());
}

}  // namespace pallwyn::runtime
