#include "harness/loopback_server.hpp"

#include <sys/socket.h>
#include <unistd.h>

namespace pallwyn::test {

LoopbackServer::LoopbackServer(std::function<void(int fd)> serve)
    : serve_(std::move(serve)), listener_(listen_on_loopback(8)) {
  thread_ = std::thread([this] { accept_loop(); });
}

LoopbackServer::~LoopbackServer() {
  stopping_ = true;
  ::shutdown(listener_.fd, SHUT_RDWR);
  ::close(listener_.fd);
  {
    std::lock_guard lock(mutex_);
    for (int fd : clients_) ::shutdown(fd, SHUT_RDWR);
  }
  thread_.join();
  for (auto& t : workers_) t.join();
}

void LoopbackServer::accept_loop() {
  while (!stopping_) {
    const int fd = ::accept(listener_.fd, nullptr, nullptr);
    if (fd < 0) return;
    std::lock_guard lock(mutex_);
    clients_.push_back(fd);
    workers_.emplace_back([this, fd] {
      serve_(fd);
      ::close(fd);
    });
  }
}

}  // namespace pallwyn::test
