#include "mcp/server.hpp"

#include <pwd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/state.hpp"
#include "i18n/translate.hpp"
#include "json/strict_reader.hpp"
#include "lib/ids.hpp"
#include "mcp/config.hpp"
#include "mcp/file_lifetime.hpp"
#include "mcp/http_wire.hpp"
#include "mcp/jsonrpc.hpp"
#include "runtime/cloexec_socket.hpp"
#include "runtime/runtime.hpp"
#include "runtime/socket_table.hpp"

namespace pallwyn::mcp {
namespace {

using asio::ip::tcp;

constexpr std::string_view kShutdownText = "O servidor MCP do Pallwyn foi desligado.";

// Another account's connection is closed as it is accepted; this user's clients get further
// than the head only with the token. At most 128 are open and as many may wait for a head, each
// for 10 s (between requests too): a bridge forwards up to 64 messages at once, each on its own
// connection, and a smaller waiting cap would close the oldest of a burst before its head was
// read. 64 descriptors stay for the program's own work. A body must come within kBodyWait.
constexpr runtime::GateLimits kGateLimits{128, std::chrono::seconds(10), 128, 64};
constexpr auto kBodyWait = std::chrono::seconds(30);
// After a refusal, what the peer already sent is dropped for a moment before closing, so that
// the close does not reset the connection before the peer has read the answer.
constexpr auto kLingerWait = std::chrono::seconds(2);
constexpr std::size_t kLingerBytes = 256 * 1024;

// One request head read from the connection, or the read's failure that ends it.
struct Incoming {
  HttpHead head;
  std::optional<Refusal> failed;  // a head too large, cut short or unreadable
  bool closed = false;            // the peer went before a byte of a head
};

using Answer = std::pair<int, std::optional<std::string>>;
// The server's coroutines wait in the runtime's queues, which the application owns: a strong
// handle there would keep the application, and so the runtime and those coroutines, alive for
// ever once the runtime stops with one of them suspended.
using WeakApp = std::weak_ptr<AppContext>;

class Connection {
 public:
  Connection(tcp::socket socket, WeakApp app, std::shared_ptr<runtime::ConnectionGate> gate,
             runtime::ConnectionGate::Open open)
      : socket_(std::make_shared<tcp::socket>(std::move(socket))),
        app_(std::move(app)),
        gate_(std::move(gate)),
        open_(std::move(open)) {}

  asio::awaitable<void> serve() {
    for (;;) {
      Incoming in;
      {
        const auto waiting = gate_->wait_for_request(socket_);
        in = co_await read_head();
      }
      if (in.closed) co_return;
      std::optional<Refusal> refused = in.failed;
      if (!refused) refused = refusal_of(in.head, running_token());
      if (refused) {
        // Answered from the head alone: no byte of the body is read.
        const bool written = co_await write(http_response(refused->status, refused->body));
        if (written) co_await close_after_refusal();
        co_return;
      }
      std::string body;
      {
        const runtime::SocketDeadline deadline(socket_, kBodyWait);
        const bool whole = co_await read_body(body_length(in.head), body);
        if (!whole) {
          const bool written = co_await write(http_response(400, "body"));
          if (written) co_await close_after_refusal();
          co_return;
        }
      }
      Answer reply = co_await answer(in.head, body);
      std::optional<std::string_view> reply_body;
      if (reply.second) reply_body = *reply.second;
      const bool written = co_await write(http_response(reply.first, reply_body));
      if (!written) co_return;
    }
  }

 private:
  // More bytes into `buffer_`: false when the peer closed or the read failed (`read_failed_`).
  asio::awaitable<bool> fill() {
    char chunk[kReadBuffer];
    std::error_code ec;
    const std::size_t n = co_await socket_->async_read_some(
        asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      read_failed_ = ec != asio::error::eof;
      co_return false;
    }
    buffer_.append(chunk, n);
    co_return true;
  }

  asio::awaitable<Incoming> read_head() {
    Incoming in;
    std::size_t scanned = 0;  // bytes of `buffer_` known to hold no line end
    std::size_t head_end = 0;
    for (;;) {
      const auto nl = buffer_.find('\n', scanned);
      if (nl == std::string::npos) {
        if (buffer_.size() > kMaxHead) {
          in.failed = Refusal{431, "headers too large"};
          co_return in;
        }
        scanned = buffer_.size();
        const bool more = co_await fill();
        if (!more) {
          if (read_failed_) {
            in.failed = Refusal{400, "read"};
          } else if (buffer_.empty()) {
            in.closed = true;
          } else {
            in.failed = Refusal{400, "eof"};
          }
          co_return in;
        }
        continue;
      }
      head_end = nl + 1;
      scanned = head_end;
      if (head_end > kMaxHead) {
        in.failed = Refusal{431, "headers too large"};
        co_return in;
      }
      const std::string_view head(buffer_.data(), head_end);
      if (head.ends_with("\r\n\r\n") || head.ends_with("\n\n")) break;
    }
    in.head = parse_head(std::string_view(buffer_.data(), head_end));
    buffer_.erase(0, head_end);
    co_return in;
  }

  // The running server's token; none once it stopped.
  static std::optional<std::string> running_token() {
    auto& st = mcp_state();
    std::lock_guard lock(st.mutex);
    if (!st.server) return std::nullopt;
    return st.server->token;
  }

  asio::awaitable<bool> read_body(std::uint64_t length, std::string& body) {
    while (buffer_.size() < length) {
      const bool more = co_await fill();
      if (!more) co_return false;
    }
    body = buffer_.substr(0, length);
    buffer_.erase(0, length);
    co_return true;
  }

  asio::awaitable<void> close_after_refusal() {
    std::error_code ec;
    socket_->shutdown(tcp::socket::shutdown_send, ec);
    buffer_.clear();
    {
      const auto waiting = gate_->wait_for_request(socket_);
      const runtime::SocketDeadline deadline(socket_, kLingerWait);
      std::size_t dropped = 0;
      char chunk[kReadBuffer];
      while (!ec && dropped < kLingerBytes) {
        const std::size_t n = co_await socket_->async_read_some(
            asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
        dropped += n;
      }
    }
    socket_->close(ec);
  }

  // The head passed the gate: check the method, parse, dispatch.
  asio::awaitable<Answer> answer(const HttpHead& head, const std::string& body) {
    if (head.method != "POST") co_return Answer{405, std::nullopt};
    auto parsed = json::parse_strict(body);
    if (!parsed) co_return parse_error(parsed.error());
    {
      auto& st = mcp_state();
      std::lock_guard lock(st.mutex);
      st.status.last_seen = unix_seconds_now();
    }
    co_return co_await dispatch(std::move(*parsed));
  }

  static Answer parse_error(const AppError& error) {
    const auto* why = error.get<AppError::Json>();
    const std::string text = "parse error: " + (why ? why->error.message : std::string());
    return Answer{400, jsonrpc_error(nullptr, RpcCode::ParseError, text).dump()};
  }

  // One message or a batch; 202 when nothing in it wants an answer.
  asio::awaitable<Answer> dispatch(Json parsed) {
    const AppHandle app = app_.lock();
    if (!app) co_return Answer{403, "stopped"};
    if (parsed.is_array()) {
      Json answers = Json::array();
      for (auto& message : parsed) {
        auto one = co_await dispatch_jsonrpc(std::move(message), app);
        if (one) answers.push_back(std::move(*one));
      }
      if (answers.empty()) co_return Answer{202, std::nullopt};
      co_return Answer{200, answers.dump()};
    }
    auto one = co_await dispatch_jsonrpc(std::move(parsed), app);
    if (!one) co_return Answer{202, std::nullopt};
    co_return Answer{200, one->dump(-1, ' ', false, Json::error_handler_t::replace)};
  }

  asio::awaitable<bool> write(std::string bytes) {
    std::error_code ec;
    co_await asio::async_write(*socket_, asio::buffer(bytes),
                               asio::redirect_error(asio::use_awaitable, ec));
    co_return !ec;
  }

  std::shared_ptr<tcp::socket> socket_;  // shared with the gate, which may close it
  WeakApp app_;
  std::shared_ptr<runtime::ConnectionGate> gate_;
  runtime::ConnectionGate::Open open_;
  std::string buffer_;
  bool read_failed_ = false;
};

asio::awaitable<void> serve_connection(tcp::socket socket, WeakApp app,
                                       std::shared_ptr<runtime::ConnectionGate> gate,
                                       runtime::ConnectionGate::Open open) {
  Connection connection(std::move(socket), std::move(app), std::move(gate), std::move(open));
  co_await connection.serve();
}

asio::awaitable<void> accept_loop(std::shared_ptr<Listener> listener, WeakApp app,
                                  asio::any_io_executor executor) {
  // Each connection on a strand of its own, where the gate closes it when it must. Named, not
  // temporaries in the co_await: GCC 12 destroys such closures twice.
  std::function<asio::any_io_executor()> executor_for = [executor] {
    return asio::any_io_executor(asio::make_strand(executor));
  };
  runtime::ConnectionGate::Accepted accepted = [listener, app](tcp::socket socket,
                                                               runtime::ConnectionGate::Open open) {
    std::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    auto where = socket.get_executor();
    asio::co_spawn(where, serve_connection(std::move(socket), app, listener->gate, std::move(open)),
                   asio::detached);
  };
  co_await listener->gate->accept_loop(listener->acceptor, std::move(executor_for),
                                       std::move(accepted));
}

// The account's login name, else its number.
std::string account_name(uid_t uid) {
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found && pw.pw_name)
    return pw.pw_name;
  return std::to_string(uid);
}

void set_stopped_status(McpState& st, std::optional<std::string> error) {
  st.status = McpStatus{};
  st.status.error = std::move(error);
}

}  // namespace

namespace {

// Everything of a stop but the listener's close, which is handed back: it must happen on the
// listener's strand.
std::shared_ptr<Listener> stop_server_but_listener(const AppHandle& app) {
  std::shared_ptr<Listener> listener;
  std::map<std::string, CallSlot> pending;
  {
    auto& st = mcp_state();
    std::lock_guard lock(st.mutex);
    if (st.server) listener = std::move(st.server->listener);
    st.server.reset();
    set_stopped_status(st, std::nullopt);
    pending.swap(st.pending);
  }
  for (auto& [id, slot] : pending) slot->set(CallResult{std::string(kShutdownText), true});
  if (app && app->state) {
    note_mcp_file_written(false);
    std::error_code ec;
    std::filesystem::remove(app->state->data_dir / kMcpFile, ec);
  }
  emit_status(app);
  return listener;
}

asio::awaitable<void> close_listener(std::shared_ptr<Listener> listener) {
  std::error_code ec;
  listener->acceptor.close(ec);
  co_return;
}

}  // namespace

void mcp_stop_server(const AppHandle& app) {
  if (auto listener = stop_server_but_listener(app)) {
    asio::post(listener->strand, [listener] {
      std::error_code ec;
      listener->acceptor.close(ec);
    });
  }
}

void mcp_respond(const std::string& call_id, CallResult result) {
  CallSlot slot;
  {
    auto& st = mcp_state();
    std::lock_guard lock(st.mutex);
    auto it = st.pending.find(call_id);
    if (it == st.pending.end()) return;
    slot = std::move(it->second);
    st.pending.erase(it);
  }
  slot->set(std::move(result));
}

asio::awaitable<VoidResult> mcp_start(AppHandle app, std::uint16_t port, Json tools,
                                      std::string instructions) {
  // The port is listened on again below: the last listener must be closed by then, not
  // merely asked to close.
  if (auto old = stop_server_but_listener(app))
    co_await asio::co_spawn(old->strand, close_listener(old), asio::use_awaitable);
  // The stored token, so that the clients set up with it keep working: one caught by a
  // listener of another account opens nothing, as the gate refuses that account here.
  auto token = co_await token_get_or_create(app, false);
  if (!token) co_return fail(token.error());

  auto listener = std::make_shared<Listener>(app->runtime->executor(), kGateLimits);
  std::error_code ec;
  const tcp::endpoint where(asio::ip::make_address_v4("127.0.0.1"), port);
  ec = runtime::open_cloexec(listener->acceptor, where.protocol());
  if (!ec) listener->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) listener->acceptor.bind(where, ec);
  if (!ec) listener->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  std::uint16_t bound = port;
  if (!ec) bound = listener->acceptor.local_endpoint(ec).port();
  if (ec) {
    std::optional<std::string> holder;
    if (ec == asio::error::address_in_use) {
      holder = co_await app->runtime->run_blocking([port]() -> std::optional<std::string> {
        auto uid = runtime::foreign_loopback_listener(port);
        if (!uid) return std::nullopt;
        return account_name(*uid);
      });
    }
    std::string text =
        holder ? tr("a porta {} de 127.0.0.1 está ocupada por outra conta deste computador "
                    "({}): escolha outra porta",
                    port, *holder)
               : tr("não foi possível escutar em 127.0.0.1:{}: {}", port, ec.message());
    {
      auto& st = mcp_state();
      std::lock_guard lock(st.mutex);
      set_stopped_status(st, text);
      st.status.port_held_by = std::move(holder);
    }
    emit_status(app);
    co_return fail(AppError::msg(std::move(text)));
  }

  const auto path = app->state->data_dir / kMcpFile;
  auto write = [&] { return write_mcp_json(path, bound, *token); };
  note_mcp_file_written(true);  // before the file exists: a signal meanwhile finds none
  if (auto written = co_await app->runtime->run_blocking(std::move(write)); !written) {
    note_mcp_file_written(false);
    listener->acceptor.close(ec);
    co_return fail(written.error());
  }
  {
    auto& st = mcp_state();
    std::lock_guard lock(st.mutex);
    st.server = RunningServer{*token, std::move(tools), std::move(instructions), bound, listener};
    st.status = McpStatus{};
    st.status.running = true;
    st.status.port = bound;
  }
  emit_status(app);
  asio::co_spawn(listener->strand, accept_loop(listener, app, app->runtime->executor()),
                 asio::detached);
  co_return VoidResult{};
}

}  // namespace pallwyn::mcp
