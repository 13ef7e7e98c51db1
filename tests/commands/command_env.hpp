#pragma once
// A real runtime and state over a temporary data folder, and calls that go through the
// dispatcher's own runner so each answer is the text the page would see.
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "app/state.hpp"
#include "harness/temp_dir.hpp"
#include "program/dispatch.hpp"
#include "runtime/runtime.hpp"

namespace pallwyn::test {

// Either the resolved value or the rejection text.
using Answer = std::variant<Json, std::string>;

class PromiseReply : public Reply {
 public:
  void resolve(Json value) override { settle(Answer(std::move(value))); }
  void reject(std::string text) override { settle(Answer(std::move(text))); }
  void reject_error(const AppError& error) override {
    if (!settled_.load()) {
      kind_ = std::string(error_kind_name(error.kind()));
      position_ = error.position();
    }
    settle(Answer(error_text(error)));
  }
  std::future<Answer> future() { return promise_.get_future(); }
  // The kind the rejection carried ("other" when it carried none); read after the answer came.
  const std::string& kind() const { return kind_; }
  // Where in the text sent the rejection placed the error, when it did.
  std::optional<std::size_t> position() const { return position_; }

 private:
  void settle(Answer a) {
    if (!settled_.exchange(true)) promise_.set_value(std::move(a));
  }
  std::atomic<bool> settled_{false};
  std::string kind_ = "other";
  std::optional<std::size_t> position_;
  std::promise<Answer> promise_;
};

// Runs the program's command `name` through the dispatcher's runner, answering through
// `reply`; a name the program does not have is rejected.
inline std::future<Answer> start_command(const AppHandle& app, std::string_view name, Json args,
                                         const std::shared_ptr<PromiseReply>& reply) {
  auto answer = reply->future();
  const Command* cmd = find_command(name);
  if (!cmd) {
    reply->reject("no such command");
    return answer;
  }
  run_command(*cmd, {std::string(name), std::move(args), reply, app});
  return answer;
}

// The answer, or "(no answer)" once `bound` passed: a bound that only keeps a broken test from
// hanging.
inline Answer answer_within(std::future<Answer> answer, std::chrono::seconds bound) {
  if (answer.wait_for(bound) != std::future_status::ready)
    return Answer(std::string("(no answer)"));
  return answer.get();
}

class CommandEnv {
 public:
  explicit CommandEnv(std::span<const Command> commands) : commands_(commands) {
    app_ = std::make_shared<AppContext>();
    app_->runtime = std::make_shared<runtime::Runtime>(2);
    app_->state = std::make_shared<AppState>();
    app_->state->data_dir = dir_.path();
  }
  ~CommandEnv() { app_->runtime->shutdown(); }

  const TempDir& dir() const { return dir_; }
  const AppHandle& app() const { return app_; }

  // Starts the command and gives the future of its one answer.
  std::future<Answer> start(std::string_view name, Json args = Json::object()) {
    auto reply = std::make_shared<PromiseReply>();
    auto answer = reply->future();
    for (const auto& cmd : commands_) {
      if (cmd.name == name) {
        run_command(cmd, {std::string(name), std::move(args), reply, app_});
        return answer;
      }
    }
    reply->reject("no such command in this list");
    return answer;
  }
  Answer call(std::string_view name, Json args = Json::object()) {
    return start(name, std::move(args)).get();
  }

 private:
  TempDir dir_;
  AppHandle app_;
  std::span<const Command> commands_;
};

inline std::string rejection(const Answer& a) {
  return std::holds_alternative<std::string>(a) ? std::get<std::string>(a) : "(resolved)";
}
inline Json resolved(const Answer& a) {
  return std::holds_alternative<Json>(a) ? std::get<Json>(a) : Json("(rejected) " + rejection(a));
}

}  // namespace pallwyn::test
