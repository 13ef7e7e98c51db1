// Assistant requests to a provider that trickles its reply a byte at a time: they wait in a lane
// of their own, so the rest of the program still answers, and each can be cancelled while it is
// in flight. Every wait here is for an answer; the bounds only keep a broken test from hanging.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ai/vault_fixture.hpp"
#include "commands/command_env.hpp"
#include "harness/loopback_server.hpp"
#include "harness/temp_dir.hpp"
#include "harness/test_app.hpp"
#include "program/dispatch.hpp"

namespace pallwyn::test {
namespace {

constexpr auto kAnswerBound = std::chrono::seconds(60);

// Reads a request's head, answers a long body's head and then one byte every 200 ms, for as
// long as the client stays: a reply that never ends, whose bytes never let an idle limit pass.
class TricklingProvider {
 public:
  TricklingProvider() : server_([this](int fd) { serve(fd); }) {}
  std::uint16_t port() const { return server_.port(); }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port()); }

  // True once `n` replies are trickling at once.
  bool wait_trickling(int n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(120), [&] { return trickling_ >= n; });
  }

 private:
  void serve(int fd) {
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const auto n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      head.append(buf, static_cast<std::size_t>(n));
    }
    const std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000000\r\n\r\n";
    if (::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) return;
    {
      std::lock_guard lock(mutex_);
      ++trickling_;
    }
    changed_.notify_all();
    while (::send(fd, " ", 1, MSG_NOSIGNAL) == 1)
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::lock_guard lock(mutex_);
    --trickling_;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  int trickling_ = 0;
  LoopbackServer server_;  // last: its clients end before the counter goes
};

class Calls {
 public:
  explicit Calls(TestAppOptions options) : app(options) {
    unlock_test_vault(*app.app->state);
    progress = app.shell->add_recording_channel(3);
  }
  std::future<Answer> start(std::string_view name, Json args,
                            std::shared_ptr<PromiseReply>* reply_out = nullptr) {
    auto reply = std::make_shared<PromiseReply>();
    if (reply_out) *reply_out = reply;
    return start_command(app.app, name, std::move(args), reply);
  }
  Answer call(std::string_view name, Json args) {
    return answer_within(start(name, std::move(args)), kAnswerBound);
  }

  TestApp app;
  std::shared_ptr<RecordingChannel> progress;
};

// More trickling requests than the shared blocking pool has threads: workspace_load, disk_scan
// and tool_resolve still answer, and ai_cancel ends each request in flight as cancelled.
TEST(AiLane, TricklingRepliesLeaveTheBlockingPoolToTheRestAndEachCanBeCancelled) {
  Calls t(TestAppOptions{.workers = 2, .blocking_threads = 4});
  TricklingProvider provider;
  constexpr int kRequests = 8;
  std::vector<std::future<Answer>> requests;
  std::vector<std::shared_ptr<PromiseReply>> replies(kRequests);
  for (int i = 0; i < kRequests; ++i) {
    requests.push_back(t.start("ai_request",
                               {{"provider", "openai"},
                                {"baseUrl", provider.base_url()},
                                {"body", {{"model", "m"}}},
                                {"beta", nullptr},
                                {"requestId", "r" + std::to_string(i)}},
                               &replies[i]));
  }
  ASSERT_TRUE(provider.wait_trickling(kRequests));

  EXPECT_EQ(rejection(t.call("workspace_load", Json::object())), "(resolved)");
  TempDir folder;
  EXPECT_EQ(rejection(t.call("disk_scan", {{"scanId", "d1"},
                                           {"root", folder.path().string()},
                                           {"onProgress", {{"__channel", 3}}}})),
            "(resolved)");
  EXPECT_EQ(resolved(t.call("tool_resolve", {{"host", "127.0.0.1"}})), Json("127.0.0.1"));

  for (int i = 0; i < kRequests; ++i) {
    EXPECT_EQ(resolved(t.call("ai_cancel", {{"requestId", "r" + std::to_string(i)}})),
              Json(nullptr));
  }
  for (int i = 0; i < kRequests; ++i) {
    ASSERT_EQ(requests[i].wait_for(kAnswerBound), std::future_status::ready) << i;
    EXPECT_EQ(rejection(requests[i].get()), "pedido de IA cancelado") << i;
    EXPECT_EQ(replies[i]->kind(), "cancelled") << i;
  }
  // A cancel for a request no longer in flight is a no-op.
  EXPECT_EQ(resolved(t.call("ai_cancel", {{"requestId", "r0"}})), Json(nullptr));
}

}  // namespace
}  // namespace pallwyn::test
