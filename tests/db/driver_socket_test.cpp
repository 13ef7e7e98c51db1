#include "db/driver_socket.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "harness/loopback.hpp"

namespace pallwyn::db {
namespace {

int option(int fd, int level, int name) {
  int value = -1;
  socklen_t length = sizeof value;
  ::getsockopt(fd, level, name, &value, &length);
  return value;
}

// A connected pair on loopback: the client end and the server's accepted end.
struct Pair {
  int client = -1;
  int server = -1;
  Pair() {
    auto listener = test::listen_on_loopback(1);
    client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(listener.port);
    ::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a);
    server = ::accept(listener.fd, nullptr, nullptr);
    ::close(listener.fd);
  }
  ~Pair() {
    ::close(client);
    ::close(server);
  }
};

TEST(DriverSocket, DeadPeersAreDetectedWithinAboutAMinute) {
  Pair p;
  watch_for_dead_peer(p.client);
  EXPECT_EQ(option(p.client, SOL_SOCKET, SO_KEEPALIVE), 1);
  EXPECT_EQ(option(p.client, IPPROTO_TCP, TCP_KEEPIDLE), 30);
  EXPECT_EQ(option(p.client, IPPROTO_TCP, TCP_KEEPINTVL), 10);
  EXPECT_EQ(option(p.client, IPPROTO_TCP, TCP_KEEPCNT), 3);
  EXPECT_EQ(option(p.client, IPPROTO_TCP, TCP_USER_TIMEOUT), 60'000);
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  watch_for_dead_peer(fds[0]);  // not TCP: left alone
  EXPECT_EQ(option(fds[0], SOL_SOCKET, SO_KEEPALIVE), 0);
  ::close(fds[0]);
  ::close(fds[1]);
}

// A read blocked on a silent peer returns once the share is shut down, and the share still
// reaches that socket after the driver closed its own descriptor and the number was reused.
TEST(DriverSocket, AShareEndsABlockedReadAndNeverReachesAReusedNumber) {
  Pair p;
  SocketShare share(p.client);
  std::thread reader([&] {
    char c;
    EXPECT_EQ(::recv(p.client, &c, 1, 0), 0);
  });
  share.shut_down();
  reader.join();

  Pair other;
  const int driver = ::fcntl(other.client, F_DUPFD_CLOEXEC, 0);
  SocketShare kept(driver);
  ::close(driver);
  Pair reused;  // may take the number the driver gave up
  kept.shut_down();
  EXPECT_EQ(::send(reused.client, "x", 1, MSG_NOSIGNAL), 1);
  char c;
  EXPECT_EQ(::recv(other.server, &c, 1, 0), 0) << "the shut-down socket is the driver's";
}

}  // namespace
}  // namespace pallwyn::db
