#pragma once
// An application handle for SSH tests: real runtime and state in a temporary data folder, and
// a window shell that records events and answers the trust and keyboard prompts as told.
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "app/state.hpp"
#include "harness/temp_dir.hpp"
#include "hostkey/trust.hpp"
#include "runtime/runtime.hpp"
#include "ssh/auth.hpp"

namespace pallwyn::test {

class RecordingShell final : public AppShell {
 public:
  // Answer for "ssh://hostkey": true/false, or none to leave the prompt unanswered.
  std::function<std::optional<bool>(const Json&)> on_hostkey = [](const Json&) {
    return std::optional<bool>(true);
  };
  // Answers for "ssh://kbd-interactive": the list, or none to cancel.
  std::function<std::optional<std::vector<std::string>>(const Json&)> on_kbd = [](const Json&) {
    return std::optional<std::vector<std::string>>();
  };
  AppHandle app;  // set by SshTestApp; used to answer

  void emit(std::string_view event, Json payload) override {
    {
      std::lock_guard lock(mutex_);
      events_.emplace_back(std::string(event), payload);
    }
    if (event == "ssh://hostkey") {
      if (auto answer = on_hostkey(payload)) {
        hostkey::hostkey_respond(app, payload["requestId"].get<std::string>(), *answer);
      }
    } else if (event == "ssh://kbd-interactive") {
      ssh::kbd_respond(app, payload["requestId"].get<std::string>(), on_kbd(payload));
    }
  }
  ChannelPtr channel(std::uint64_t) override { return nullptr; }
  void show_main_window() override {}
  bool main_window_visible() override { return true; }
  void exit(int) override {}

  std::vector<Json> events(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::vector<Json> out;
    for (const auto& [n, p] : events_) {
      if (n == name) out.push_back(p);
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, Json>> events_;
};

// Polls `done` until it holds or a generous guard runs out; the guard only keeps a broken
// case from hanging. Gives the last value of `done`.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::seconds guard = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + guard;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class SshTestApp {
 public:
  SshTestApp() {
    shell = std::make_shared<RecordingShell>();
    app = std::make_shared<AppContext>();
    app->shell = shell;
    app->runtime = std::make_shared<runtime::Runtime>(2, 4);
    app->state = *load_app_state(data.path());
    shell->app = app;
  }
  ~SshTestApp() {
    shell->app.reset();
    app->runtime->shutdown();
  }

  // Runs the coroutine on the runtime and waits for its result.
  template <class T>
  T run(asio::awaitable<T> task) {
    return asio::co_spawn(app->runtime->executor(), std::move(task), asio::use_future).get();
  }

  TempDir data;
  std::shared_ptr<RecordingShell> shell;
  AppHandle app;
};

}  // namespace pallwyn::test
