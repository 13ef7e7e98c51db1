#include "program/command_runner.hpp"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <mutex>
#include <optional>

#include "app/command.hpp"
#include "lib/gui_thread.hpp"
#include "program/dispatch.hpp"

namespace pallwyn {
namespace {

// Hands the first answer to the waiting coroutine on its own executor.
template <class Handler>
class ResumingReply final : public Reply {
 public:
  explicit ResumingReply(Handler handler) : handler_(std::move(handler)) {}
  ~ResumingReply() override { settle(fail(AppError::msg("the command gave no answer"))); }

  void resolve(Json value) override { settle(std::move(value)); }
  void reject(std::string text) override { settle(fail(AppError::msg(std::move(text)))); }
  void reject_error(const AppError& error) override {
    settle(fail(AppError::msg(error_text(error)).with_kind(error.kind())));
  }

 private:
  void settle(Result<Json> result) {
    std::optional<Handler> handler;
    {
      std::lock_guard lock(m_);
      if (!handler_) return;
      handler.emplace(std::move(*handler_));
      handler_.reset();
    }
    auto executor = asio::get_associated_executor(*handler);
    asio::post(executor, [h = std::move(*handler), r = std::move(result)]() mutable {
      std::move(h)(std::move(r));
    });
  }

  std::mutex m_;
  std::optional<Handler> handler_;
};

class DispatchRunner final : public CommandRunner {
 public:
  explicit DispatchRunner(const AppHandle& app) : app_(app) {}

  asio::awaitable<Result<Json>> run(std::string name, Json args) override {
    AppHandle app = app_.lock();
    if (!app) co_return fail(command_not_found_error(name));
    const Command* cmd = find_command(name);
    if (!cmd) co_return fail(command_not_found_error(name));
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(Result<Json>)>(
        [cmd, &name, &args, &app](auto handler) {
          auto reply = std::make_shared<ResumingReply<decltype(handler)>>(std::move(handler));
          CommandCall call{std::move(name), std::move(args), reply, app};
          // Inline commands are the GUI thread's, as for a page call, once there is a window.
          if (cmd->mode == RunMode::Inline && app->shell && !gui::on_gui_thread()) {
            gui::post(
                [cmd, call = std::move(call)]() mutable { run_command(*cmd, std::move(call)); });
          } else {
            run_command(*cmd, std::move(call));
          }
        },
        asio::use_awaitable);
  }

 private:
  std::weak_ptr<AppContext> app_;
};

}  // namespace

std::shared_ptr<CommandRunner> make_command_runner(const AppHandle& app) {
  return std::make_shared<DispatchRunner>(app);
}

}  // namespace pallwyn
