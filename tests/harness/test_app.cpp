#include "harness/test_app.hpp"

#include <thread>

#include "hostkey/trust.hpp"
#include "ssh/auth.hpp"

namespace pallwyn::test {

void TestShell::add_channel(ChannelPtr channel) {
  const auto id = channel->id();
  std::lock_guard lock(mutex_);
  channels_[id] = std::move(channel);
}

std::shared_ptr<RecordingChannel> TestShell::add_recording_channel(std::uint64_t id) {
  auto channel = std::make_shared<RecordingChannel>(id);
  add_channel(channel);
  return channel;
}

std::vector<Json> TestShell::events(std::string_view name) const {
  std::lock_guard lock(mutex_);
  std::vector<Json> out;
  for (const auto& [n, p] : events_) {
    if (n == name) out.push_back(p);
  }
  return out;
}

void TestShell::emit(std::string_view event, Json payload) {
  {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), payload);
  }
  if (on_event) on_event(event, payload);
  auto app = app_.lock();
  if (!app) return;
  if (event == "ssh://hostkey") {
    if (auto answer = on_hostkey(payload)) {
      hostkey::hostkey_respond(app, payload["requestId"].get<std::string>(), *answer);
    }
  } else if (event == "ssh://kbd-interactive") {
    ssh::kbd_respond(app, payload["requestId"].get<std::string>(), on_kbd(payload));
  }
}

ChannelPtr TestShell::channel(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = channels_.find(id);
  return it == channels_.end() ? nullptr : it->second;
}

TestApp::TestApp(TestAppOptions options) {
  shell = std::make_shared<TestShell>();
  app = std::make_shared<AppContext>();
  app->shell = shell;
  app->runtime = std::make_shared<runtime::Runtime>(options.workers, options.blocking_threads);
  app->state = *load_app_state(data.path());
  shell->answer_for(app);
}

TestApp::~TestApp() { app->runtime->shutdown(); }

void ScriptedTrust::refuse_with(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  refusal_ = std::move(text);
}

bool ScriptedTrust::wants_certificate(std::string_view host) {
  std::lock_guard lock(mutex_);
  certificate_questions_.emplace_back(host);
  return certificate.load();
}

asio::awaitable<VoidResult> ScriptedTrust::verify(std::string host, std::uint16_t port,
                                                  ssh::Bytes key_blob) {
  std::optional<std::string> refused;
  {
    std::lock_guard lock(mutex_);
    verified_.push_back({std::move(host), port, std::move(key_blob)});
    refused = refusal_;
  }
  if (refused) co_return fail(AppError::msg(*refused));
  co_return VoidResult{};
}

std::vector<std::string> ScriptedTrust::certificate_questions() const {
  std::lock_guard lock(mutex_);
  return certificate_questions_;
}

std::vector<ScriptedTrust::Asked> ScriptedTrust::verified() const {
  std::lock_guard lock(mutex_);
  return verified_;
}

bool eventually(const std::function<bool()>& done, std::chrono::seconds guard,
                std::chrono::milliseconds poll) {
  const auto end = std::chrono::steady_clock::now() + guard;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return done();
    std::this_thread::sleep_for(poll);
  }
  return true;
}

}  // namespace pallwyn::test
