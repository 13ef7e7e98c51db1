#include "telnet/telnet_terminal.hpp"

#include <sys/socket.h>

#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "app/state.hpp"
#include "connect/tcp.hpp"
#include "i18n/translate.hpp"
#include "pty/arg_split.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/runtime.hpp"
#include "runtime/timeout.hpp"
#include "telnet/telnet_protocol.hpp"
#include "terminal/output_batch.hpp"
#include "terminal/session.hpp"

namespace pallwyn::telnet {
namespace {

using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

// One session: a reader loop and an input loop on one strand, which alone touch the socket.
// Writes of both loops go through one lock, so replies and input never interleave.
class TelnetSession : public std::enable_shared_from_this<TelnetSession> {
 public:
  TelnetSession(AppHandle app, std::string id, std::weak_ptr<TerminalSession> entry,
                tcp::socket socket, terminal::InputReceiver input, ChannelPtr channel,
                std::uint32_t cols, std::uint32_t rows)
      : app_(std::move(app)),
        id_(std::move(id)),
        entry_(std::move(entry)),
        socket_(std::move(socket)),
        input_(std::move(input)),
        channel_(std::move(channel)),
        credit_(terminal::output_credit(channel_)),
        proto_(cols, rows) {}

  asio::awaitable<void> run() {
    auto self = shared_from_this();
    try {
      co_await (read_loop() && input_loop());
    } catch (const std::exception& e) {
      finish(tr("conexão perdida: {}", e.what()));
    }
    terminal::unregister_terminal(*app_->state, id_, entry_);
    flush();
    flush_timer_.cancel();
    terminal::send_terminal_closed(channel_, std::move(reason_), std::nullopt);
    asio::error_code ignored;
    socket_.close(ignored);
  }

 private:
  // The first ending wins; the other loop notices and stops.
  void finish(std::optional<std::string> reason) {
    if (ended_) return;
    ended_ = true;
    reason_ = std::move(reason);
    if (credit_) credit_->close();
    input_.close();
    asio::error_code ignored;
    socket_.cancel(ignored);
  }

  static std::string lost(const asio::error_code& ec) {
    return tr("conexão perdida: {}", ec.message());
  }

  asio::awaitable<asio::error_code> write(std::span<const std::uint8_t> bytes) {
    auto guard = co_await write_lock_.lock();
    auto [ec, n] =
        co_await asio::async_write(socket_, asio::buffer(bytes.data(), bytes.size()), kTuple);
    (void)n;
    co_return ec;
  }

  asio::awaitable<void> read_loop() {
    std::vector<std::uint8_t> buf(terminal::kBatchBytes);
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> replies;
    while (!ended_) {
      // A page behind on parsing holds the output back here, and the server then in TCP.
      if (credit_ && !credit_->has_room()) co_await credit_->room();
      if (ended_) break;
      auto [ec, n] =
          co_await socket_.async_read_some(asio::buffer(buf.data(), batch_.room()), kTuple);
      if (ended_) break;
      if (ec == asio::error::eof || (!ec && n == 0)) {
        finish(std::nullopt);
        break;
      }
      if (ec) {
        finish(lost(ec));
        break;
      }
      data.clear();
      replies.clear();
      proto_.receive(std::span(buf.data(), n), data, replies);
      if (!replies.empty()) {
        if (auto wec = co_await write(replies)) {
          if (!ended_) finish(lost(wec));
          break;
        }
        if (ended_) break;
      }
      if (!data.empty()) output(data);
    }
    flush();
  }

  // What has arrived is all that is ready once the socket has nothing more: an echo goes at
  // once, a flood waits for its batch.
  void output(std::span<const std::uint8_t> bytes) {
    const auto now = std::chrono::steady_clock::now();
    batch_.add(bytes, now);
    asio::error_code ec;
    const bool more = socket_.available(ec) > 0 && !ec;
    if (!more) batch_.settle(now);
    if (batch_.open()) arm_flush_timer();
  }

  void flush() { batch_.flush(std::chrono::steady_clock::now()); }

  void arm_flush_timer() {
    if (timer_armed_ || ended_) return;
    timer_armed_ = true;
    flush_timer_.expires_at(batch_.deadline());
    flush_timer_.async_wait([self = shared_from_this()](std::error_code ec) {
      self->timer_armed_ = false;
      if (ec || !self->batch_.open()) return;
      if (self->batch_.settle(std::chrono::steady_clock::now())) self->arm_flush_timer();
    });
  }

  asio::awaitable<void> input_loop() {
    while (!ended_) {
      auto item = co_await input_.recv();
      if (ended_) break;
      if (!item || std::holds_alternative<TerminalInput::Close>(item->value)) {
        asio::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        finish(std::nullopt);
        break;
      }
      if (auto* d = std::get_if<TerminalInput::Data>(&item->value)) {
        if (d->bytes.empty()) continue;
        // Wiped when dropped, as the typed input it copies.
        const TerminalInput::Data out{proto_.encode_input(d->bytes)};
        if (auto ec = co_await write(out.bytes)) {
          if (!ended_) finish(lost(ec));
          break;
        }
      } else if (auto* r = std::get_if<TerminalInput::Resize>(&item->value)) {
        const auto naws = proto_.resize(r->cols, r->rows);
        if (!naws.empty()) (void)co_await write(naws);  // a lost size update is not fatal
      }
    }
  }

  AppHandle app_;
  std::string id_;
  std::weak_ptr<TerminalSession> entry_;
  tcp::socket socket_;
  terminal::InputReceiver input_;
  ChannelPtr channel_;
  std::shared_ptr<terminal::OutputCredit> credit_;
  TelnetProtocol proto_;
  runtime::AsyncMutex write_lock_;
  terminal::OutputBatch batch_{[this](std::span<const std::uint8_t> bytes) {
    terminal::send_terminal_data(channel_, bytes);
  }};
  asio::steady_timer flush_timer_{socket_.get_executor()};
  bool timer_armed_ = false;
  bool ended_ = false;
  std::optional<std::string> reason_;
};

}  // namespace

asio::awaitable<VoidResult> open_telnet(AppHandle app, std::string session_id, TelnetTarget target,
                                        std::uint32_t cols, std::uint32_t rows,
                                        ChannelPtr on_event) {
  const std::string host(pty::trim_space(target.host));
  if (host.empty()) co_return fail(AppError::msg(tr("informe o host")));
  const auto secs = std::max<std::uint32_t>(target.connect_timeout_secs, 1);

  auto strand = asio::make_strand(app->runtime->executor());
  auto socket = co_await connect::connect_tcp_async(app->runtime->blocking_executor(), strand, host,
                                                    target.port, std::chrono::seconds(secs));
  if (!socket) co_return fail(socket.error());
  asio::error_code ignored;
  socket->set_option(tcp::no_delay(true), ignored);

  auto [sender, receiver] = terminal::make_input_queue();
  auto entry = std::make_shared<TerminalSession>(
      TerminalSession{std::move(sender), terminal::output_credit(on_event)});
  std::weak_ptr<TerminalSession> weak = entry;
  terminal::register_terminal(*app->state, session_id, std::move(entry));

  auto session = std::make_shared<TelnetSession>(app, std::move(session_id), std::move(weak),
                                                 std::move(*socket), std::move(receiver),
                                                 std::move(on_event), cols, rows);
  asio::co_spawn(
      strand, [session]() { return session->run(); }, asio::detached);
  co_return VoidResult{};
}

}  // namespace pallwyn::telnet
