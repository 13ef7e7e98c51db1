#pragma once
// What a remote desktop's own X display sees of the pointer, watched from the server's side as
// xev would: the pointer's position, and the button presses (wheel steps are buttons 4 to 7)
// that reach its root window where no other window lies.
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pallwyn::test {

class RootWatch {
 public:
  struct Press {
    int button = 0;
    int x = 0, y = 0;  // on the root window
  };

  explicit RootWatch(const std::string& display);
  ~RootWatch();
  RootWatch(const RootWatch&) = delete;
  RootWatch& operator=(const RootWatch&) = delete;

  // Empty when watching; else why not.
  const std::string& error() const { return error_; }

  // The pointer's position on the display now; nullopt when it cannot be read.
  std::optional<std::pair<int, int>> pointer() const;
  // Waits until the pointer is at (x, y); its last position otherwise.
  bool pointer_becomes(int x, int y, std::chrono::seconds limit,
                       std::pair<int, int>* last = nullptr) const;

  // The presses seen so far, oldest first.
  std::vector<Press> presses() const;
  // Waits until a press of `button` has been seen after the first `after` presses; the first
  // such one is returned.
  std::optional<Press> wait_press(int button, std::size_t after, std::chrono::seconds limit) const;

  // Text for a failure message: the presses seen.
  std::string describe() const;

 private:
  void run();

  std::string display_;
  std::string error_;
  void* watcher_ = nullptr;  // the watching thread's own connection (::Display*)
  void* querier_ = nullptr;  // the callers' connection, for the pointer's position
  mutable std::mutex mutex_;
  std::vector<Press> presses_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace pallwyn::test
