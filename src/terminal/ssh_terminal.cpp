#include "terminal/ssh_terminal.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <memory>
#include <variant>
#include <vector>

#include "app/state.hpp"
#include "connect/chain.hpp"
#include "connect/sessions.hpp"
#include "i18n/translate.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/runtime.hpp"
#include "runtime/timeout.hpp"
#include "runtime/unbounded_queue.hpp"
#include "ssh/channel.hpp"
#include "ssh/connection.hpp"
#include "terminal/output_batch.hpp"
#include "terminal/session.hpp"
#include "tunnels/tunnels.hpp"

namespace pallwyn::terminal {
namespace {

constexpr std::size_t kWriteChunk = 8192;

std::uint32_t at_least_one(std::uint32_t v) { return v == 0 ? 1 : v; }

// What the session task waits for: the end of either stream, the channel's end, or input.
// Output does not pass through here: the readers batch it themselves (see `output`).
struct StreamEnd {
  bool failed = false;  // the connection went away rather than the stream ending
};
struct ChannelEnd {
  std::optional<int> exit_status;
};
struct InputItem {
  std::optional<TerminalInput> item;  // none: no sender left
};
using Event = std::variant<StreamEnd, ChannelEnd, InputItem>;
using Events = runtime::UnboundedQueue<Event>;

class SshTerminal : public std::enable_shared_from_this<SshTerminal> {
 public:
  SshTerminal(AppHandle app, std::string id, std::weak_ptr<TerminalSession> entry,
              std::shared_ptr<ssh::SshChannel> channel, InputReceiver input, ChannelPtr on_event,
              ssh::SshConnectionPtr connection)
      : app_(std::move(app)),
        id_(std::move(id)),
        entry_(std::move(entry)),
        channel_(std::move(channel)),
        input_(std::move(input)),
        on_event_(std::move(on_event)),
        credit_(output_credit(on_event_)),
        connection_(std::move(connection)) {}

  asio::awaitable<void> run() {
    auto self = shared_from_this();
    auto ex = co_await asio::this_coro::executor;
    // Each source feeds the one event queue, so no wait ever has to be abandoned half-done.
    helpers_ = 3;  // two readers and the exit-status wait, which starts once both have ended
    asio::co_spawn(ex, read_stream(self, false), asio::detached);
    asio::co_spawn(ex, read_stream(self, true), asio::detached);
    asio::co_spawn(ex, forward_input(self), asio::detached);
    try {
      co_await loop();
    } catch (const std::exception& e) {
      // A failure of the loop itself ends the session like a lost connection.
      reason_ = tr("conexão perdida: {}", e.what());
    }
    co_await finish();
  }

 private:
  // Runs on the session's strand, like everything here: each read is a call into libssh in
  // place, and the output goes into the batch without a queue in between.
  static asio::awaitable<void> read_stream(std::shared_ptr<SshTerminal> self, bool err) {
    std::vector<std::uint8_t> buf(kSshBatchBytes);
    for (;;) {
      // A page behind on parsing holds the output back here, and the server then in its window.
      if (self->credit_ && !self->credit_->has_room()) co_await self->credit_->room();
      // Never more than fills the batch, so no message exceeds kSshBatchBytes.
      auto n = co_await self->channel_->read_some(std::span(buf.data(), self->batch_.room()), err);
      if (!n || *n == 0) {
        self->events_->push(StreamEnd{!n});
        self->helper_done();
        co_return;
      }
      self->output(std::span(buf.data(), *n));
    }
  }

  // A read takes what libssh holds, so after it nothing more is ready: an echo goes at once,
  // a flood waits for its batch.
  void output(std::span<const std::uint8_t> bytes) {
    if (closed_sent_) return;
    const auto now = std::chrono::steady_clock::now();
    if (batch_.size() + bytes.size() > kSshBatchBytes) batch_.flush(now);  // the other stream
    batch_.add(bytes, now);
    if (batch_.settle(now)) arm_flush_timer();
  }

  // One timer for the session, armed when a batch is held and not cancelled when the batch
  // fills up early: a flood costs one timer wake per flush delay at most, never one per read.
  void arm_flush_timer() {
    if (timer_armed_ || closed_sent_) return;
    timer_armed_ = true;
    flush_timer_.expires_at(batch_.deadline());
    flush_timer_.async_wait([self = shared_from_this()](std::error_code ec) {
      self->timer_armed_ = false;
      if (ec || self->closed_sent_ || !self->batch_.open()) return;
      if (self->batch_.settle(std::chrono::steady_clock::now())) {
        self->arm_flush_timer();  // a later batch started meanwhile
      }
    });
  }

  static asio::awaitable<void> forward_input(std::shared_ptr<SshTerminal> self) {
    for (;;) {
      auto item = co_await self->input_.recv();
      const bool last = !item;
      if (!self->events_->push(InputItem{std::move(item)}) || last) co_return;
    }
  }

  static asio::awaitable<void> wait_channel_end(std::shared_ptr<SshTerminal> self) {
    auto status = co_await self->channel_->exit_status();
    self->events_->push(ChannelEnd{status});
    self->helper_done();
  }

  // The coroutines that use the channel report here when they stop (all on this strand).
  void helper_done() {
    if (--helpers_ == 0) helpers_stopped_->set(true);
  }

  void flush() {
    if (!closed_sent_) batch_.flush(std::chrono::steady_clock::now());
  }

  asio::awaitable<void> loop() {
    int streams_open = 2;
    for (;;) {
      std::optional<Event> ev = co_await events_->pop();
      if (!ev) co_return;

      if (auto* end = std::get_if<StreamEnd>(&*ev)) {
        if (end->failed) {  // the connection ended
          reason_ = connection_lost();
          flush();
          co_return;
        }
        // End of file alone does not end the session; the channel's close does.
        if (--streams_open == 0) {
          exit_wait_started_ = true;
          asio::co_spawn(co_await asio::this_coro::executor, wait_channel_end(shared_from_this()),
                         asio::detached);
        }
      } else if (auto* done = std::get_if<ChannelEnd>(&*ev)) {
        if (done->exit_status && *done->exit_status >= 0) {
          code_ = static_cast<std::uint32_t>(*done->exit_status);
        } else if (channel_->core()->closed()) {
          reason_ = connection_lost();
        } else {
          // A shell killed by a signal, or a server that closed the channel on its own.
          reason_ = std::string(translate("O servidor encerrou a sessão."));
        }
        flush();
        co_return;
      } else {
        auto& in = std::get<InputItem>(*ev).item;
        if (!in || std::holds_alternative<TerminalInput::Close>(in->value)) co_return;
        if (auto* d = std::get_if<TerminalInput::Data>(&in->value)) {
          std::span<const std::uint8_t> rest = d->bytes;
          while (!rest.empty()) {
            const auto piece = rest.first(std::min(rest.size(), kWriteChunk));
            if (auto w = co_await channel_->write_all(piece); !w) {
              reason_ = display_app_error(w.error());
              co_return;
            }
            rest = rest.subspan(piece.size());
          }
        } else if (auto* r = std::get_if<TerminalInput::Resize>(&in->value)) {
          (void)co_await channel_->change_pty_size(at_least_one(r->cols), at_least_one(r->rows));
        }
      }
    }
  }

  // Why the connection went away, in the words its end was recorded with (the server's
  // close, a network error, keep-alives left unanswered).
  std::string connection_lost() const {
    return tr("conexão perdida: {}", channel_->core()->error_text());
  }

  // The clean-up, strictly in this order; "closed" is the last message.
  asio::awaitable<void> finish() {
    if (credit_) credit_->close();  // a reader held back by the page must see the end
    input_.close();
    events_->close();
    co_await channel_->close();
    if (!exit_wait_started_) helper_done();
    if (helpers_ > 0) (void)co_await helpers_stopped_->wait();
    tunnels::stop_session_tunnels(app_, id_);
    co_await connect::return_terminal_connection(app_, id_, connection_);
    unregister_terminal(*app_->state, id_, entry_);
    co_await ssh::ssh_disconnect(connection_);
    flush();
    closed_sent_ = true;
    flush_timer_.cancel();
    send_terminal_closed(on_event_, std::move(reason_), code_);
  }

  AppHandle app_;
  std::string id_;
  std::weak_ptr<TerminalSession> entry_;
  std::shared_ptr<ssh::SshChannel> channel_;
  InputReceiver input_;
  ChannelPtr on_event_;
  std::shared_ptr<OutputCredit> credit_;
  ssh::SshConnectionPtr connection_;
  std::shared_ptr<Events> events_ = std::make_shared<Events>();
  int helpers_ = 0;
  bool exit_wait_started_ = false;
  std::shared_ptr<runtime::OneShot<bool>> helpers_stopped_ =
      std::make_shared<runtime::OneShot<bool>>();
  OutputBatch batch_{
      [this](std::span<const std::uint8_t> bytes) { send_terminal_data(on_event_, bytes); }};
  asio::steady_timer flush_timer_{channel_->core()->strand()};
  bool timer_armed_ = false;
  bool closed_sent_ = false;
  std::optional<std::string> reason_;
  std::optional<std::uint32_t> code_;
};

}  // namespace

asio::awaitable<VoidResult> open_ssh_terminal(AppHandle app, std::string session_id,
                                              records::ConnectionNode connection,
                                              std::optional<records::Secret> secret,
                                              std::uint32_t cols, std::uint32_t rows,
                                              ChannelPtr on_event,
                                              std::vector<records::Tunnel> tunnels) {
  auto conn = co_await connect::connect_ssh_chain(app, std::move(connection), std::move(secret), 0);
  if (!conn) co_return fail(conn.error());
  auto channel = co_await ssh::SshChannel::open_session(*conn);
  if (!channel) {
    ssh::disconnect_in_background(*conn);
    co_return fail(channel.error());
  }
  // A refusal is the server's answer, not a failure of ours: it closes the channel, which
  // ends the session. Only a connection that went away fails the open.
  auto pty =
      co_await (*channel)->request_pty("xterm-256color", at_least_one(cols), at_least_one(rows));
  VoidResult shell = pty;
  if (pty || !ssh::ssh_connection_closed(*conn)) shell = co_await (*channel)->request_shell();
  if ((!pty || !shell) && ssh::ssh_connection_closed(*conn)) {
    ssh::disconnect_in_background(*conn);
    co_return fail(!pty ? pty.error() : shell.error());
  }

  auto [sender, receiver] = make_input_queue();
  auto entry = std::make_shared<TerminalSession>(
      TerminalSession{std::move(sender), output_credit(on_event)});
  std::weak_ptr<TerminalSession> weak = entry;
  connect::lend_terminal_connection(*app->state, session_id, *conn);
  register_terminal(*app->state, session_id, std::move(entry));

  if (!tunnels.empty()) {
    co_await tunnels::start_session_tunnels(app, session_id, std::move(tunnels), *conn);
  }
  // On the SSH session's own strand: reading the channel needs no hop to another thread.
  auto strand = (*channel)->core()->strand();
  auto session = std::make_shared<SshTerminal>(app, std::move(session_id), std::move(weak),
                                               std::move(*channel), std::move(receiver),
                                               std::move(on_event), *conn);
  asio::co_spawn(
      strand, [session]() { return session->run(); }, asio::detached);
  co_return VoidResult{};
}

}  // namespace pallwyn::terminal
