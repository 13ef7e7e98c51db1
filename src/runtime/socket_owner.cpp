#include "runtime/socket_owner.hpp"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/socket_table.hpp"

namespace pallwyn::runtime {
namespace {

using asio::ip::tcp;

// A v4 address carried as ::ffff:a.b.c.d is the v4 address: that is how the kernel keys it.
tcp::endpoint plain(const tcp::endpoint& e) {
  const auto a = e.address();
  if (a.is_v6() && a.to_v6().is_v4_mapped()) {
    return {asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()), e.port()};
  }
  return e;
}

// The address in the kernel's words, network byte order.
void put_address(const asio::ip::address& a, __be32 (&out)[4]) {
  std::memset(out, 0, sizeof out);
  if (a.is_v4()) {
    const auto bytes = a.to_v4().to_bytes();
    std::memcpy(out, bytes.data(), bytes.size());
  } else {
    const auto bytes = a.to_v6().to_bytes();
    std::memcpy(out, bytes.data(), bytes.size());
  }
}

bool same_address(const asio::ip::address& a, const __be32 (&words)[4]) {
  __be32 want[4];
  put_address(a, want);
  const std::size_t n = a.is_v4() ? 4 : 16;
  return std::memcmp(want, words, n) == 0;
}

UniqueFd open_netlink() {
  UniqueFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!fd) return fd;
  // The kernel answers within the send; this only guards against a kernel that does not.
  timeval guard{1, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
  return fd;
}

}  // namespace

std::optional<std::optional<SocketOwner>> SocketOwners::ask_kernel(const tcp::endpoint& local,
                                                                   const tcp::endpoint& remote) {
  if (unavailable_) return std::nullopt;
  if (!netlink_) {
    netlink_ = open_netlink();
    if (!netlink_) {
      unavailable_ = true;
      return std::nullopt;
    }
    // "No such socket" and "no sock_diag for TCP" are the same ENOENT: ask once about a
    // listener that surely exists.
    int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    bool listening = probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&at), len) == 0 &&
                     ::listen(probe, 1) == 0 &&
                     ::getsockname(probe, reinterpret_cast<sockaddr*>(&at), &len) == 0;
    std::optional<std::optional<SocketOwner>> seen;
    if (listening) {
      const tcp::endpoint self(asio::ip::address_v4::loopback(), ntohs(at.sin_port));
      const tcp::endpoint none(asio::ip::address_v4::any(), 0);
      seen = ask_kernel(self, none);
    }
    if (probe >= 0) ::close(probe);
    if (!seen || !*seen || (*seen)->state != kTcpListen) {
      netlink_.reset();
      unavailable_ = true;
      return std::nullopt;
    }
  }
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  const std::uint32_t sequence = ++sequence_;
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.header.nlmsg_seq = sequence;
  message.request.sdiag_family = local.address().is_v4() ? AF_INET : AF_INET6;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  message.request.id.idiag_sport = htons(local.port());
  message.request.id.idiag_dport = htons(remote.port());
  put_address(local.address(), message.request.id.idiag_src);
  put_address(remote.address(), message.request.id.idiag_dst);
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(netlink_.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(sizeof message)) {
    return std::nullopt;
  }
  alignas(nlmsghdr) char reply[8192];
  for (;;) {
    const ssize_t n = ::recv(netlink_.get(), reply, sizeof reply, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    int left = static_cast<int>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(reply); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_seq != sequence) continue;  // a late answer to an earlier question
      if (h->nlmsg_type == NLMSG_ERROR) {
        const auto* e = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
        if (e->error == -ENOENT) return std::optional<SocketOwner>();
        return std::nullopt;
      }
      if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
          h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return std::nullopt;
      const auto* d = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      // Without the exact socket the kernel may answer with a listener on the same port.
      if (ntohs(d->id.idiag_sport) != local.port() || ntohs(d->id.idiag_dport) != remote.port() ||
          !same_address(local.address(), d->id.idiag_src) ||
          !same_address(remote.address(), d->id.idiag_dst)) {
        return std::optional<SocketOwner>();
      }
      return std::optional<SocketOwner>(SocketOwner{d->idiag_uid, d->idiag_inode, d->idiag_state});
    }
  }
}

std::optional<SocketOwner> SocketOwners::find(const tcp::endpoint& local_in,
                                              const tcp::endpoint& remote_in) {
  const tcp::endpoint local = plain(local_in), remote = plain(remote_in);
  if (local.address().is_v4() != remote.address().is_v4()) return std::nullopt;
  if (auto asked = ask_kernel(local, remote)) return *asked;
  for (const auto& row : tcp_sockets()) {
    if (plain(row.local) == local && plain(row.remote) == remote) {
      return SocketOwner{row.uid, row.inode, row.state};
    }
  }
  return std::nullopt;
}

bool SocketOwners::client_is_this_user(const tcp::endpoint& ours, const tcp::endpoint& peer) {
  const auto owner = find(peer, ours);
  // A socket no process holds any more (closed, in TIME_WAIT) says uid 0, whoever made it.
  return owner && owner->inode != 0 && owner->state != kTcpListen && owner->uid == ::geteuid();
}

bool SocketOwners::client_is_this_process(const tcp::endpoint& ours, const tcp::endpoint& peer) {
  const auto owner = find(peer, ours);
  if (!owner || owner->inode == 0 || owner->state == kTcpListen || owner->uid != ::geteuid())
    return false;
  // Only for this user's own connections: another account's are refused by the kernel's answer
  // alone, without a walk of this process's descriptors.
  return process_holds_socket(owner->inode);
}

bool SocketOwners::server_is_this_user(const tcp::endpoint& ours, const tcp::endpoint& peer) {
  const auto owner = find(peer, ours);
  return owner && owner->state == kTcpEstablished && owner->uid == ::geteuid();
}

}  // namespace pallwyn::runtime
