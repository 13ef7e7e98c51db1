#include "mcp/stdio_bridge.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <semaphore>
#include <vector>

#include "ai/http_post.hpp"
#include "json/strict_reader.hpp"
#include "lib/paths.hpp"
#include "lib/read_file.hpp"
#include "mcp/config.hpp"
#include "mcp/jsonrpc.hpp"
#include "runtime/elastic_pool.hpp"
#include "runtime/socket_owner.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace pallwyn::mcp {
namespace {

struct Target {
  long port = 0;
  std::string token;
};

// The file's place, settled once: the environment it comes from does not change while the
// bridge runs (and asking the password database for every message cost a sixth of it).
const std::optional<std::filesystem::path>& mcp_file_path() {
  static const std::optional<std::filesystem::path> path =
      []() -> std::optional<std::filesystem::path> {
    auto dir = resolve_data_dir();
    if (!dir) return std::nullopt;
    return *dir / kMcpFile;
  }();
  return path;
}

std::optional<Target> read_target() {
  const auto& path = mcp_file_path();
  if (!path) return std::nullopt;
  auto text = read_store_file(*path);
  if (!text || !*text) return std::nullopt;
  auto parsed = json::parse_strict(**text);
  if (!parsed) return std::nullopt;
  const Json& file = *parsed;
  Target t;
  if (file.is_object()) {
    auto port = file.find("port");
    if (port != file.end() && port->is_number_unsigned()) {
      const auto value = port->get<std::uint64_t>();
      t.port = value > 65535 ? -1 : static_cast<long>(value);
    }
    auto token = file.find("token");
    if (token != file.end() && token->is_string()) t.token = token->get<std::string>();
  }
  return t;
}

class Bridge {
 public:
  void forward(const std::string& line) {
    Json message = Json::parse(line, nullptr, false);
    if (message.is_discarded()) return;
    std::optional<Json> id;
    if (message.is_object()) {
      if (auto it = message.find("id"); it != message.end()) id = *it;
    }
    auto reply_error = [&](const std::string& text) {
      if (id) write_line(jsonrpc_error(*id, RpcCode::ServerError, text).dump());
    };
    const auto target = read_target();
    if (!target || target->port <= 0) return reply_error(std::string(kNotRunningText));
    const std::string url = "http://127.0.0.1:" + std::to_string(target->port) + "/mcp";
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"authorization", "Bearer " + target->token},
        {"content-type", "application/json"},
        {"accept", "application/json, text/event-stream"},
    };
    ai::PostOptions options;
    options.timeout = std::chrono::seconds(1230);
    // The port may change hands at any moment (the server stopped, another account bound it):
    // the token goes only over a connection whose other end a listener of this user took.
    options.connection_check = [this](const std::string& local_ip, int local_port,
                                      const std::string& peer_ip, int peer_port) {
      return server_is_ours(local_ip, local_port, peer_ip, peer_port);
    };
    auto reply = poster_.post(url, headers, line, options);
    if (!reply) return reply_error(std::string(kNotRunningText));
    if (reply->status == 202) return;
    if (reply->status < 200 || reply->status > 299) {
      return reply_error("Pallwyn respondeu HTTP " + std::to_string(reply->status));
    }
    // Depth-limited: writing out a deeper tree would recurse without bound.
    auto answer = json::parse_strict(utf8_lossy(reply->body));
    if (!answer) return;
    write_line(answer->dump(-1, ' ', false, Json::error_handler_t::replace));
  }

  bool usable() const { return poster_.usable(); }

 private:
  bool server_is_ours(const std::string& local_ip, int local_port, const std::string& peer_ip,
                      int peer_port) {
    std::error_code ec;
    const auto local = asio::ip::make_address(local_ip, ec);
    if (ec) return false;
    const auto peer = asio::ip::make_address(peer_ip, ec);
    if (ec || local_port <= 0 || local_port > 65535 || peer_port <= 0 || peer_port > 65535) {
      return false;
    }
    using asio::ip::tcp;
    std::lock_guard lock(owners_mutex_);
    return owners_.server_is_this_user(tcp::endpoint(local, static_cast<std::uint16_t>(local_port)),
                                       tcp::endpoint(peer, static_cast<std::uint16_t>(peer_port)));
  }

  void write_line(std::string text) {
    text.push_back('\n');
    std::lock_guard lock(out_mutex_);
    std::string_view rest = text;
    while (!rest.empty()) {
      const ssize_t n = ::write(STDOUT_FILENO, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // a closed output is the client's business
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  ai::HttpPoster poster_;
  std::mutex out_mutex_;
  std::mutex owners_mutex_;
  runtime::SocketOwners owners_;
};

}  // namespace

bool LineSplitter::emit(std::string text, const std::function<void(std::string)>& line) {
  if (text.ends_with('\r')) text.pop_back();
  if (!is_valid_utf8(text)) return false;
  if (trim_white_space(text).empty()) return true;
  line(std::move(text));
  return true;
}

bool LineSplitter::feed(std::string_view bytes, const std::function<void(std::string)>& line) {
  for (;;) {
    const auto nl = bytes.find('\n');
    if (nl == std::string_view::npos) {
      pending_.append(bytes);
      return true;
    }
    pending_.append(bytes.substr(0, nl));
    bytes.remove_prefix(nl + 1);
    if (!emit(std::exchange(pending_, std::string()), line)) return false;
  }
}

bool LineSplitter::finish(const std::function<void(std::string)>& line) {
  if (pending_.empty()) return true;
  return emit(std::exchange(pending_, std::string()), line);
}

namespace {

// Standard input's lines until it ends or fails (input that is not UTF-8 included), each
// handed to `line` as it is complete.
void read_lines(const std::function<void(std::string)>& line) {
  LineSplitter splitter;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      splitter.finish(line);
      return;
    }
    if (!splitter.feed(std::string_view(buffer, static_cast<std::size_t>(n)), line)) return;
  }
}

}  // namespace

int run_stdio_bridge() {
  Bridge bridge;
  if (!bridge.usable()) {
    std::fputs("cliente http\n", stderr);
    return 1;
  }
  // A forward may wait twenty minutes for the user, so each one in flight has a thread; past
  // the cap, lines wait in order for the first to be free, and past as many again waiting,
  // standard input is not read until one is done (a client that floods it holds no more).
  // The pool ends with input: the forwards already taken still finish.
  constexpr std::ptrdiff_t kThreads = 64;
  runtime::ElasticPool forwards("pw-forward", kThreads);
  std::counting_semaphore<2 * kThreads> room(2 * kThreads);
  read_lines([&](std::string line) {
    room.acquire();
    forwards.post([&bridge, &room, line = std::move(line)] {
      struct Done {
        std::counting_semaphore<2 * kThreads>& room;
        ~Done() { room.release(); }
      } done{room};
      bridge.forward(line);
    });
  });
  forwards.stop();
  forwards.join();
  return 0;
}

}  // namespace pallwyn::mcp
