// The kernel's socket tables: rows read as the kernel prints them, whose listener takes a
// connection to a loopback port, and who holds either end of one connection.
#include "runtime/socket_table.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <string>

#include "runtime/socket_owner.hpp"

namespace pallwyn::runtime {
namespace {

using asio::ip::tcp;

std::string row(std::string_view local, std::string_view state, uid_t uid) {
  return "   3: " + std::string(local) + " 00000000:0000 " + std::string(state) +
         " 00000000:00000000 00:00000000 00000000 " + std::to_string(uid) + "        0 4242 1 0";
}

TEST(SocketTable, RowsAsTheKernelPrintsThem) {
  const auto v4 = parse_tcp_socket_row(row("0100007F:1F90", "0A", 1000));
  ASSERT_TRUE(v4);
  EXPECT_EQ(v4->local, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 8080));
  EXPECT_EQ(v4->state, kTcpListen);
  EXPECT_EQ(v4->uid, 1000u);
  EXPECT_EQ(v4->inode, 4242u);
  const auto mapped = parse_tcp_socket_row(row("0000000000000000FFFF00000100007F:0050", "0A", 0));
  ASSERT_TRUE(mapped);
  EXPECT_EQ(mapped->local, tcp::endpoint(asio::ip::make_address("::ffff:127.0.0.1"), 80));
  for (const std::string& bad :
       {std::string("  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt"
                    "   uid  timeout inode"),
        row("0100007F", "0A", 1), row("0100007G:0050", "0A", 1), row("0100007F:10000", "0A", 1),
        std::string("   3: 0100007F:0050 00000000:0000 0A")}) {
    EXPECT_FALSE(parse_tcp_socket_row(bad)) << bad;
  }
}

TEST(SocketTable, ALoopbackPortIsOursOnlyWhenEveryListenerThereIs) {
  const uid_t me = ::geteuid();
  const uid_t other = me + 1;
  const auto rows = [](std::initializer_list<std::string> lines) {
    std::vector<TcpSocketRow> out;
    for (const auto& l : lines) out.push_back(*parse_tcp_socket_row(l));
    return out;
  };
  struct Case {
    const char* what;
    std::vector<TcpSocketRow> table;
    bool ours;
  } cases[] = {
      {"ours on 127.0.0.1", rows({row("0100007F:1F90", "0A", me)}), true},
      {"nobody listens", rows({row("0100007F:1F91", "0A", me)}), false},
      {"a connection, not a listener", rows({row("0100007F:1F90", "01", me)}), false},
      {"another account's", rows({row("0100007F:1F90", "0A", other)}), false},
      {"another account on every address", rows({row("00000000:1F90", "0A", other)}), false},
      {"another account on ::",
       rows({row("0100007F:1F90", "0A", me), row(std::string(32, '0') + ":1F90", "0A", other)}),
       false},
      {"another account on another loopback address",
       rows({row("0100007F:1F90", "0A", me), row("0200007F:1F90", "0A", other)}), true},
  };
  for (const auto& c : cases) EXPECT_EQ(loopback_listener_is_ours(8080, c.table), c.ours) << c.what;
}

TEST(SocketTable, ThisProcesssListenerIsFoundInTheKernelsTable) {
  asio::io_context io;
  tcp::acceptor listener(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const auto port = listener.local_endpoint().port();
  EXPECT_TRUE(loopback_listener_is_ours(port));
  listener.close();
  EXPECT_FALSE(loopback_listener_is_ours(port));
}

// A connection from another account (the user "nobody"), held until the object is dropped.
class ForeignConnection {
 public:
  explicit ForeignConnection(std::uint16_t port) {
    if (::geteuid() != 0 || ::pipe2(hold_, O_CLOEXEC) != 0 || ::pipe2(made_, O_CLOEXEC) != 0)
      return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(hold_[1]);  // so that the parent's close ends the wait below
      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(2);
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      to.sin_port = htons(port);
      const char ok = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 ? 'y' : 'n';
      if (::write(made_[1], &ok, 1) != 1) _exit(3);
      char c;
      while (::read(hold_[0], &c, 1) > 0) {
      }
      _exit(0);
    }
    ::close(hold_[0]);
    ::close(made_[1]);
    char ok = 'n';
    connected_ = ::read(made_[0], &ok, 1) == 1 && ok == 'y';
  }
  ~ForeignConnection() {
    if (pid_ > 0) {
      ::close(hold_[1]);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool connected() const { return connected_; }

 private:
  int hold_[2] = {-1, -1}, made_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool connected_ = false;
};

TEST(SocketOwners, EachEndOfAConnectionIsThisUsersOnlyWhileAProcessOfThisUserHoldsIt) {
  asio::io_context io;
  tcp::acceptor listener(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  SocketOwners owners;
  {
    tcp::socket client(io);
    client.connect(listener.local_endpoint());
    tcp::socket accepted = listener.accept();
    // Both ends ours, the accepted one as the client sees it too.
    EXPECT_TRUE(owners.client_is_this_user(accepted.local_endpoint(), accepted.remote_endpoint()));
    EXPECT_TRUE(owners.server_is_this_user(client.local_endpoint(), client.remote_endpoint()));
    // A port no socket has.
    EXPECT_FALSE(owners.find(tcp::endpoint(accepted.remote_endpoint().address(), 1),
                             accepted.local_endpoint()));
    const auto ours = accepted.local_endpoint(), peer = accepted.remote_endpoint();
    client.close();
    // Closed: no process holds the client's end any more, whatever it says of its owner.
    EXPECT_FALSE(owners.client_is_this_user(ours, peer));
  }
  // Still in the listener's queue: the server's end counts as the listener's owner's.
  tcp::socket queued(io);
  queued.connect(listener.local_endpoint());
  EXPECT_TRUE(owners.server_is_this_user(queued.local_endpoint(), queued.remote_endpoint()));

  ForeignConnection stranger(listener.local_endpoint().port());
  if (::geteuid() != 0) GTEST_SKIP() << "connecting as another account needs root";
  ASSERT_TRUE(stranger.connected());
  listener.accept();  // the queued one
  tcp::socket from_stranger = listener.accept();
  EXPECT_FALSE(
      owners.client_is_this_user(from_stranger.local_endpoint(), from_stranger.remote_endpoint()));
  const auto found = owners.find(from_stranger.remote_endpoint(), from_stranger.local_endpoint());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->uid, 65534u);
  EXPECT_NE(found->inode, 0u);
}

}  // namespace
}  // namespace pallwyn::runtime
