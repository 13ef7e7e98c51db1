#include "vncclient/clipboard_relay.hpp"

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "runtime/runtime.hpp"

namespace pallwyn::vncclient {

std::optional<std::string> LocalClipboardWatch::next(
    std::optional<std::string> local, const std::optional<std::string>& from_server) {
  if (!local || local->empty() || local == last_) return std::nullopt;
  last_ = local;
  if (local == from_server) return std::nullopt;
  return local;
}

asio::awaitable<void> relay_local_clipboard(
    asio::thread_pool::executor_type blocking,
    std::shared_ptr<runtime::UnboundedQueue<desktop::VncInput>> input,
    std::weak_ptr<VncSession> own, std::shared_ptr<rdp::LocalClipboard> clipboard,
    std::shared_ptr<ServerClipboardText> from_server, std::chrono::milliseconds period) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  LocalClipboardWatch watch;
  for (;;) {
    if (own.expired()) co_return;
    // A read waits for the GUI thread: off the workers. Named, not a temporary in the
    // co_await: GCC 12 destroys such closures twice.
    auto read = [clipboard] { return clipboard->read_text(); };
    auto text = co_await runtime::run_blocking(blocking, std::move(read));
    if (own.expired()) co_return;
    if (auto send = watch.next(std::move(text), from_server->last())) {
      if (!input->push(vnc::VncClipboardInput{std::move(*send)})) co_return;
    }
    timer.expires_after(period);
    std::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
}

}  // namespace pallwyn::vncclient
