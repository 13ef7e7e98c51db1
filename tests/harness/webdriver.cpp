#include "harness/webdriver.hpp"

#include <arpa/inet.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <thread>

namespace pallwyn::test {
namespace {

constexpr const char* kDriver = "/usr/bin/WebKitWebDriver";

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

Outcome<std::uint16_t> free_port() {
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  auto a = loopback(0);
  if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    return std::unexpected(std::string("bind: ") + std::strerror(errno));
  }
  socklen_t len = sizeof a;
  ::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

struct HttpAnswer {
  int status = 0;
  std::string body;
};

Outcome<HttpAnswer> http(std::uint16_t port, std::string_view method, const std::string& path,
                         const std::string& body) {
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // A driver that never answers fails the test instead of hanging it; no answer of a working
  // driver comes near this.
  const timeval guard{300, 0};
  setsockopt(s.fd(), SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
  auto a = loopback(port);
  if (::connect(s.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    return std::unexpected(std::string("connect: ") + std::strerror(errno));
  }
  std::string request = std::string(method) + " " + path +
                        " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nConnection: close\r\n";
  if (!body.empty()) {
    request += "Content-Type: application/json; charset=utf-8\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n";
  }
  request += "\r\n" + body;
  for (std::size_t sent = 0; sent < request.size();) {
    const auto n = ::send(s.fd(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return std::unexpected(std::string("send: ") + std::strerror(errno));
    sent += static_cast<std::size_t>(n);
  }
  std::string raw;
  char buf[65536];
  for (;;) {
    const auto n = ::recv(s.fd(), buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      return std::unexpected(std::string(method) + " " + path + ": recv: " + std::strerror(errno));
    }
    if (n == 0) break;
    raw.append(buf, static_cast<std::size_t>(n));
  }
  const auto head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos || raw.compare(0, 5, "HTTP/") != 0) {
    return std::unexpected("malformed HTTP answer: " + raw.substr(0, 200));
  }
  HttpAnswer answer;
  answer.status = std::atoi(raw.c_str() + raw.find(' ') + 1);
  std::string head = raw.substr(0, head_end);
  answer.body = raw.substr(head_end + 4);
  // Chunked answers are joined; the driver answers with a length, but stay tolerant.
  for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (head.find("transfer-encoding: chunked") != std::string::npos) {
    std::string joined;
    std::size_t pos = 0;
    for (;;) {
      const auto eol = answer.body.find("\r\n", pos);
      if (eol == std::string::npos) break;
      const auto size = std::stoul(answer.body.substr(pos, eol - pos), nullptr, 16);
      if (size == 0) break;
      joined += answer.body.substr(eol + 2, size);
      pos = eol + 2 + size + 2;
    }
    answer.body = std::move(joined);
  }
  return answer;
}

// The child processes of `pid`, from /proc.
std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> out;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  GDir* dir = g_dir_open(tasks.c_str(), 0, nullptr);
  if (!dir) return out;
  while (const char* task = g_dir_read_name(dir)) {
    gchar* text = nullptr;
    if (g_file_get_contents((tasks + "/" + task + "/children").c_str(), &text, nullptr, nullptr)) {
      std::istringstream in(text);
      for (pid_t child; in >> child;) out.push_back(child);
      g_free(text);
    }
  }
  g_dir_close(dir);
  return out;
}

// Ends a program the driver left behind, once it has become our child.
void end_orphan(pid_t pid) {
  if (::waitpid(pid, nullptr, WNOHANG) != 0) return;  // gone, or never ours
  ::kill(pid, SIGTERM);
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (::waitpid(pid, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > guard) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

Outcome<std::unique_ptr<WebDriver>> WebDriver::start(
    const std::map<std::string, std::string>& env) {
  if (!g_file_test(kDriver, G_FILE_TEST_IS_EXECUTABLE)) {
    return std::unexpected(std::string(kDriver) + " is missing: install webkit2gtk-driver");
  }
  // Programs the driver leaves behind become our children (see ~WebDriver).
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  std::unique_ptr<WebDriver> driver(new WebDriver);
  std::string last_error;
  for (int attempt = 0; attempt < 5; ++attempt) {
    auto port = free_port();
    if (!port) return std::unexpected(port.error());
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
    for (const auto& [k, v] : env)
      g_subprocess_launcher_setenv(launcher, k.c_str(), v.c_str(), TRUE);
    const std::string port_arg = "--port=" + std::to_string(*port);
    GError* error = nullptr;
    GSubprocess* process = g_subprocess_launcher_spawn(launcher, &error, kDriver, port_arg.c_str(),
                                                       "--host=local", nullptr);
    g_object_unref(launcher);
    if (!process) {
      std::string text = error->message;
      g_error_free(error);
      return std::unexpected("could not start the driver: " + text);
    }
    // Waits for the driver to listen (or to end, when the port was taken meanwhile).
    for (int i = 0; i < 200; ++i) {
      if (auto status = http(*port, "GET", "/status", ""); status && status->status == 200) {
        driver->port_ = *port;
        driver->process_ = process;
        return driver;
      } else if (!status) {
        last_error = status.error();
      }
      if (g_subprocess_get_identifier(process) == nullptr) break;  // it has ended
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    g_subprocess_force_exit(process);
    g_subprocess_wait(process, nullptr, nullptr);
    g_object_unref(process);
  }
  return std::unexpected("the driver never answered: " + last_error);
}

WebDriver::~WebDriver() {
  if (!session_.empty()) (void)command("DELETE", "/session/" + session_, nullptr);
  if (!process_) return;
  // The driver does not always end the program it started before it goes itself; a program
  // left running would also hold the test's output open. It becomes ours (we are a subreaper)
  // once the driver has ended, and is ended here.
  std::vector<pid_t> programs;
  if (const char* id = g_subprocess_get_identifier(process_)) programs = children_of(std::atoi(id));
  g_subprocess_send_signal(process_, SIGTERM);
  g_subprocess_wait(process_, nullptr, nullptr);
  g_object_unref(process_);
  for (pid_t pid : programs) end_orphan(pid);
}

Json WebDriver::capabilities_for(const std::string& binary, const std::vector<std::string>& args) {
  Json all = Json::array({"--automation"});
  for (const auto& a : args) all.push_back(a);
  return Json{
      {"capabilities",
       {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", all}}}}}}}};
}

Outcome<Json> WebDriver::command(std::string_view method, const std::string& path,
                                 const Json& body) {
  auto answer = http(port_, method, path, body.is_null() ? std::string() : body.dump());
  if (!answer) return std::unexpected(answer.error());
  Json parsed = Json::parse(answer->body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("value")) {
    return std::unexpected("HTTP " + std::to_string(answer->status) + ": " +
                           answer->body.substr(0, 500));
  }
  Json value = parsed["value"];
  if (answer->status != 200) {
    return std::unexpected("HTTP " + std::to_string(answer->status) + ": " + value.dump());
  }
  return value;
}

Outcome<std::string> WebDriver::new_session(const Json& capabilities) {
  auto value = command("POST", "/session", capabilities);
  if (!value) return std::unexpected(value.error());
  if (!value->contains("sessionId")) return std::unexpected("no session id: " + value->dump());
  session_ = (*value)["sessionId"].get<std::string>();
  return session_;
}

Outcome<Json> WebDriver::execute(std::string_view script, Json args) {
  return command("POST", "/session/" + session_ + "/execute/sync",
                 Json{{"script", std::string(script)}, {"args", std::move(args)}});
}

Outcome<Json> WebDriver::execute_async(std::string_view script, Json args) {
  return command("POST", "/session/" + session_ + "/execute/async",
                 Json{{"script", std::string(script)}, {"args", std::move(args)}});
}

Outcome<void> WebDriver::set_script_timeout(int milliseconds) {
  auto r = command("POST", "/session/" + session_ + "/timeouts", Json{{"script", milliseconds}});
  if (!r) return std::unexpected(r.error());
  return {};
}

Outcome<void> WebDriver::wait_until(std::string_view script, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::string last;
  while (std::chrono::steady_clock::now() < end) {
    auto r = execute(script);
    if (r && *r == true) return {};
    last = r ? r->dump() : r.error();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::unexpected("still not true after " + std::to_string(seconds) + " s: " + last);
}

// WebKit takes a screenshot after the view's next paint. The main view paints on the CPU and
// only what changed, so after a quiet spell that paint would not come until the page next
// changes (minutes, or never). A pixel that changes, too faintly to see, every 10 ms until the
// shot is taken gives it one.
constexpr const char* kRepaintTicker = R"JS(
  if (!window.__pallwynShotTicker) {
    const dot = document.createElement('div');
    dot.style.cssText = 'position:fixed;right:0;bottom:0;width:1px;height:1px;' +
      'pointer-events:none;z-index:2147483647';
    document.documentElement.appendChild(dot);
    let on = false;
    const timer = setInterval(() => {
      on = !on;
      // Alphas of 1 and 2 in 255: colours are kept in 8 bits, closer ones would be equal.
      dot.style.background = on ? 'rgba(128,128,128,0.004)' : 'rgba(128,128,128,0.008)';
    }, 10);
    window.__pallwynShotTicker = { dot, timer };
  }
  return true;)JS";
constexpr const char* kStopRepaintTicker = R"JS(
  const t = window.__pallwynShotTicker;
  if (t) { clearInterval(t.timer); t.dot.remove(); window.__pallwynShotTicker = null; }
  return true;)JS";

Outcome<std::vector<std::uint8_t>> WebDriver::screenshot() {
  if (auto r = execute(kRepaintTicker); !r) return std::unexpected(r.error());
  auto value = command("GET", "/session/" + session_ + "/screenshot", nullptr);
  (void)execute(kStopRepaintTicker);
  if (!value) return std::unexpected(value.error());
  if (!value->is_string()) return std::unexpected("screenshot is no text: " + value->dump());
  gsize size = 0;
  guchar* bytes = g_base64_decode(value->get<std::string>().c_str(), &size);
  std::vector<std::uint8_t> png(bytes, bytes + size);
  g_free(bytes);
  return png;
}

Outcome<bool> png_has_content(const std::vector<std::uint8_t>& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  GError* error = nullptr;
  const bool ok = gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error) &&
                  gdk_pixbuf_loader_close(loader, &error);
  if (!ok) {
    std::string text = error ? error->message : "?";
    g_clear_error(&error);
    g_object_unref(loader);
    return std::unexpected("not a PNG: " + text);
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf), channels = gdk_pixbuf_get_n_channels(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  std::set<std::uint32_t> colours;
  for (int y = 0; y < h && colours.size() < 2; ++y) {
    for (int x = 0; x < w && colours.size() < 2; ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      colours.insert((std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2]);
    }
  }
  g_object_unref(loader);
  return w > 0 && h > 0 && colours.size() > 1;
}

}  // namespace pallwyn::test
