#pragma once
// The application handle tests share: a real runtime, and real state over a temporary data
// directory, with a window shell that records every event, hands out the channels a test gives
// it and answers the trust and keyboard prompts as the test scripts them. Also a host trust with
// scripted answers, for SSH hops connected without the application's stores.
//
// Owners: TestApp owns the handle and the data directory; the shell reaches the handle only
// weakly (to answer prompts), so no cycle keeps the state alive after the test.
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "app/state.hpp"
#include "harness/recording_channel.hpp"
#include "harness/temp_dir.hpp"
#include "lib/error.hpp"
#include "runtime/runtime.hpp"
#include "ssh/trust.hpp"

namespace pallwyn::test {

class TestShell final : public AppShell {
 public:
  using HostKeyAnswer = std::function<std::optional<bool>(const Json&)>;
  using KbdAnswer = std::function<std::optional<std::vector<std::string>>(const Json&)>;

  // "ssh://hostkey": true accepts, false refuses, none leaves the prompt open. Accepts unless
  // told otherwise.
  HostKeyAnswer on_hostkey = [](const Json&) { return std::optional<bool>(true); };
  // "ssh://kbd-interactive": the answers, or none to cancel. Cancels unless told otherwise.
  KbdAnswer on_kbd = [](const Json&) { return std::optional<std::vector<std::string>>(); };
  // What main_window_visible answers.
  std::atomic<bool> visible{true};
  // Hears every event once it is recorded, on the emitting thread (a page stand-in that
  // answers at once). Set before anything emits.
  std::function<void(std::string_view, const Json&)> on_event;

  // The prompts are answered on this application; a shell that has none only records them.
  void answer_for(const AppHandle& app) { app_ = app; }

  // Makes `channel` the one the page created under its id (replacing any).
  void add_channel(ChannelPtr channel);
  // A new recording channel, added under `id`.
  std::shared_ptr<RecordingChannel> add_recording_channel(std::uint64_t id);

  // The payloads of the events of that name, in order.
  std::vector<Json> events(std::string_view name) const;

  void emit(std::string_view event, Json payload) override;
  ChannelPtr channel(std::uint64_t id) override;
  void show_main_window() override {}
  bool main_window_visible() override { return visible.load(); }
  void exit(int) override {}

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, Json>> events_;
  std::map<std::uint64_t, ChannelPtr> channels_;
  std::weak_ptr<AppContext> app_;
};

struct TestAppOptions {
  std::size_t workers = 2;
  std::size_t blocking_threads = 4;
};

class TestApp {
 public:
  explicit TestApp(TestAppOptions options = {});
  ~TestApp();
  TestApp(const TestApp&) = delete;
  TestApp& operator=(const TestApp&) = delete;

  // Runs the coroutine on the runtime and waits for its result.
  template <class T>
  T run(asio::awaitable<T> task) {
    return asio::co_spawn(app->runtime->executor(), std::move(task), asio::use_future).get();
  }

  TempDir data;
  std::shared_ptr<TestShell> shell;
  AppHandle app;
};

// An SSH host trust that answers as set and remembers what it was asked.
class ScriptedTrust final : public ssh::HostTrust {
 public:
  struct Asked {
    std::string host;
    std::uint16_t port = 0;
    ssh::Bytes key_blob;
  };

  // What wants_certificate answers.
  std::atomic<bool> certificate{false};
  // None accepts every key (the start); a text refuses it with AppError::msg(text).
  void refuse_with(std::optional<std::string> text);

  bool wants_certificate(std::string_view host) override;
  asio::awaitable<VoidResult> verify(std::string host, std::uint16_t port,
                                     ssh::Bytes key_blob) override;

  std::vector<std::string> certificate_questions() const;
  std::vector<Asked> verified() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> refusal_;
  std::vector<std::string> certificate_questions_;
  std::vector<Asked> verified_;
};

// Polls `done` until it holds or a generous guard runs out; the guard only keeps a broken
// case from hanging. Gives the last value of `done`.
bool eventually(const std::function<bool()>& done,
                std::chrono::seconds guard = std::chrono::seconds(60),
                std::chrono::milliseconds poll = std::chrono::milliseconds(10));

// The poll for a check that runs a program or reads the screen each time.
inline constexpr std::chrono::milliseconds kProgramPoll{200};

}  // namespace pallwyn::test
