#pragma once
// The skeleton of the hand-written test servers: a listener on 127.0.0.1 at a port the system
// picks, one thread per accepted client running the server's hook, and an end that shuts every
// client down and waits for them all. The hook owns the protocol (TLS included); the socket is
// closed after it returns.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "harness/loopback.hpp"

namespace pallwyn::test {

class LoopbackServer {
 public:
  explicit LoopbackServer(std::function<void(int fd)> serve);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  std::uint16_t port() const { return listener_.port; }

 private:
  void accept_loop();

  std::function<void(int fd)> serve_;
  LoopbackListener listener_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<int> clients_;
  std::vector<std::thread> workers_;
  std::thread thread_;
};

}  // namespace pallwyn::test
