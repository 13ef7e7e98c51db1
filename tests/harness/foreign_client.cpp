#include "harness/foreign_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pallwyn::test {

std::string reply_to_another_process(std::uint16_t port, std::string_view greeting) {
  int out[2];
  if (::pipe(out) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ::_exit(2);
    (void)::send(fd, greeting.data(), greeting.size(), MSG_NOSIGNAL);
    char buf[16];
    const auto n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0) (void)::write(out[1], buf, static_cast<std::size_t>(n));
    ::_exit(0);
  }
  ::close(out[1]);
  std::string got;
  char buf[16];
  for (;;) {
    const auto n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child could not connect";
  return got;
}

}  // namespace pallwyn::test
