#include "harness/vnc_harness.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "harness/sshd_harness.hpp"

namespace pallwyn::test {

namespace {

constexpr const char* kXtigervnc = "/usr/bin/Xtigervnc";
constexpr const char* kVncpasswd = "/usr/bin/vncpasswd";
constexpr const char* kXvfb = "/usr/bin/Xvfb";
constexpr const char* kX11vnc = "/usr/bin/x11vnc";
constexpr const char* kXwd = "/usr/bin/xwd";
constexpr const char* kDisplay = "/usr/bin/display";

// Long enough for a loaded machine; only a hung server gets near it.
constexpr auto kStartGuard = std::chrono::seconds(60);

struct Spawn {
  std::vector<std::string> argv;
  std::vector<std::string> env;  // added to the environment
  int out_fd = -1;               // standard output and error; /dev/null when -1
  int stdout_fd = -1;            // standard output alone, when set
  int pass_fd = -1;              // becomes fd 3 of the child
  std::string input;             // standard input
};

pid_t spawn(const Spawn& s) {
  std::vector<char*> args;
  for (const auto& a : s.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env_store;
  for (char** e = environ; *e; ++e) env_store.emplace_back(*e);
  for (const auto& e : s.env) {
    const auto name = e.substr(0, e.find('=') + 1);
    std::erase_if(env_store, [&](const std::string& x) { return x.starts_with(name); });
    env_store.push_back(e);
  }
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);
  int in_pipe[2] = {-1, -1};
  if (pipe2(in_pipe, O_CLOEXEC) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    const int devnull = ::open("/dev/null", O_WRONLY);
    const int out = s.out_fd >= 0 ? s.out_fd : devnull;
    dup2(s.stdout_fd >= 0 ? s.stdout_fd : out, 1);
    dup2(out, 2);
    if (s.pass_fd >= 0) dup2(s.pass_fd, 3);
    // Its own process group, so that stopping it reaches what it starts.
    setpgid(0, 0);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  ::close(in_pipe[0]);
  if (!s.input.empty()) (void)!::write(in_pipe[1], s.input.data(), s.input.size());
  ::close(in_pipe[1]);
  return pid;
}

int wait_exit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool alive(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == 0;
}

void terminate(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 100 && alive(pid); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (alive(pid)) {
    kill(pid, SIGKILL);
    wait_exit(pid);
  }
  pid = -1;
}

// Runs to the end, capturing standard output (binary-safe) apart from standard error.
int run_capture(Spawn s, std::string* out) {
  int out_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return -1;
  s.stdout_fd = out_pipe[1];
  const pid_t pid = spawn(s);
  ::close(out_pipe[1]);
  std::string data;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(out_pipe[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out_pipe[0]);
  const int rc = pid > 0 ? wait_exit(pid) : -1;
  if (out) *out = std::move(data);
  return rc;
}

std::uint32_t rd32(const std::string& b, std::size_t at, bool msb_first = true) {
  const auto u = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i]));
  };
  return msb_first ? (u(0) << 24) | (u(1) << 16) | (u(2) << 8) | u(3)
                   : (u(3) << 24) | (u(2) << 16) | (u(1) << 8) | u(0);
}

// The component under `mask`, scaled to 8 bits.
std::uint8_t component(std::uint32_t pixel, std::uint32_t mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  const std::uint32_t max = mask >> shift;
  return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / max);
}

}  // namespace

std::optional<XImage> parse_xwd(const std::string& b, std::string* error) {
  const auto bad = [&](const char* why) -> std::optional<XImage> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (b.size() < 100) return bad("short XWD header");
  const std::uint32_t header_size = rd32(b, 0);
  const std::uint32_t version = rd32(b, 4);
  const std::uint32_t format = rd32(b, 8);
  const std::uint32_t width = rd32(b, 16);
  const std::uint32_t height = rd32(b, 20);
  const bool msb_first = rd32(b, 28) != 0;  // byte_order
  const std::uint32_t bits_per_pixel = rd32(b, 44);
  const std::uint32_t bytes_per_line = rd32(b, 48);
  const std::uint32_t visual_class = rd32(b, 52);
  const std::uint32_t red_mask = rd32(b, 56);
  const std::uint32_t green_mask = rd32(b, 60);
  const std::uint32_t blue_mask = rd32(b, 64);
  const std::uint32_t ncolors = rd32(b, 76);
  if (version != 7) return bad("not XWD version 7");
  if (format != 2) return bad("not a ZPixmap");
  if (bits_per_pixel != 32) return bad("not 32 bits per pixel");
  if (visual_class != 4 && visual_class != 5) return bad("not a true-colour visual");
  const std::size_t data = std::size_t{header_size} + std::size_t{ncolors} * 12;
  if (b.size() < data + std::size_t{bytes_per_line} * height) return bad("short XWD image");
  XImage img{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint32_t p = rd32(b, data + y * bytes_per_line + x * 4, msb_first);
      std::uint8_t* o = &img.rgba[(y * width + x) * 4];
      o[0] = component(p, red_mask);
      o[1] = component(p, green_mask);
      o[2] = component(p, blue_mask);
      o[3] = 255;
    }
  }
  return img;
}

std::string make_ppm(std::uint32_t width, std::uint32_t height,
                     const std::vector<std::uint8_t>& rgb) {
  std::string out = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  out.append(reinterpret_cast<const char*>(rgb.data()), rgb.size());
  return out;
}

VncServer::VncServer(VncServerOptions options) : options_(std::move(options)) {
  ok_ = options_.kind == VncServerKind::TigerVnc ? start_tigervnc() : start_x11vnc();
  if (!ok_) {
    ADD_FAILURE() << "VNC server did not start:\n" << log();
    stop();
  }
}

VncServer::~VncServer() { stop(); }

std::string VncServer::log() const {
  return read_file(temp_ / "x.log") + read_file(temp_ / "vnc.log");
}

bool VncServer::start_x(const std::vector<std::string>& argv, pid_t& pid) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  const int log_fd =
      ::open((temp_ / "x.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  Spawn s;
  s.argv = argv;
  s.out_fd = log_fd;
  s.pass_fd = fds[1];
  pid = spawn(s);
  ::close(fds[1]);
  ::close(log_fd);
  // The server writes its display number once it accepts X clients.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + kStartGuard;
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) {
      if (!alive(pid)) break;
      continue;
    }
    char c[16];
    const ssize_t n = ::read(fds[0], c, sizeof c);
    if (n <= 0) break;
    number.append(c, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  if (number.find('\n') == std::string::npos) return false;
  display_ = ":" + number.substr(0, number.find('\n'));
  return true;
}

// Listening on the port, as /proc/net/tcp{,6} shows (a probing connection would count as a
// client of the server).
bool VncServer::wait_listening(pid_t pid) {
  char hex[8];
  std::snprintf(hex, sizeof hex, ":%04X ", port_);
  const auto deadline = std::chrono::steady_clock::now() + kStartGuard;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
      std::ifstream in(table);
      std::string line;
      while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (state == "0A" && (local + " ").ends_with(hex)) return true;
      }
    }
    if (!alive(pid)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// "<temp>/passwd": the password as both servers read it (vncpasswd's obfuscated form).
bool VncServer::write_password_file() {
  if (!require_program(kVncpasswd, "tigervnc-tools")) return false;
  Spawn s;
  s.argv = {kVncpasswd, "-f"};
  s.input = *options_.password + "\n";
  std::string file;
  if (run_capture(s, &file) != 0 || file.empty()) {
    ADD_FAILURE() << "vncpasswd -f failed";
    return false;
  }
  write_file(temp_ / "passwd", file);
  return true;
}

bool VncServer::start_tigervnc() {
  if (!require_program(kXtigervnc, "tigervnc-standalone-server")) return false;
  std::vector<std::string> security = {"-SecurityTypes", "None"};
  if (options_.password) {
    if (!write_password_file()) return false;
    security = {"-SecurityTypes", "VncAuth", "-PasswordFile", (temp_ / "passwd").string()};
  }
  // A port taken in the meantime makes the server exit; then another is tried.
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = free_loopback_port();
    std::vector<std::string> argv = {
        kXtigervnc, "-displayfd", "3", "-rfbport", std::to_string(port_), "-localhost",
        "-interface", "127.0.0.1", "-geometry",
        std::to_string(options_.width) + "x" + std::to_string(options_.height), "-depth", "24",
        "-nolisten", "tcp", "-desktop", "pallwyn-test",
        // Bad-password tests must not get the loopback address
        // blacklisted for the ones after them.
        "-BlacklistThreshold", "1000000"};
    argv.insert(argv.end(), security.begin(), security.end());
    if (start_x(argv, x_pid_) && wait_listening(x_pid_)) return true;
    terminate(x_pid_);
  }
  return false;
}

bool VncServer::start_x11vnc() {
  if (!require_program(kXvfb, "xvfb") || !require_program(kX11vnc, "x11vnc")) return false;
  const std::string screen =
      std::to_string(options_.width) + "x" + std::to_string(options_.height) + "x24";
  if (!start_x({kXvfb, "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"}, x_pid_)) {
    return false;
  }
  std::vector<std::string> auth = {"-nopw"};
  if (options_.password) {
    if (!write_password_file()) return false;
    auth = {"-rfbauth", (temp_ / "passwd").string()};
  }
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = free_loopback_port();
    std::vector<std::string> argv = {
        kX11vnc,      "-display", display_,  "-rfbport", std::to_string(port_),
        "-localhost", "-forever", "-shared", "-norc",    "-nowf",
        "-noipv6"};
    if (!options_.rfb_version.empty()) {
      argv.push_back("-rfbversion");
      argv.push_back(options_.rfb_version);
    }
    argv.insert(argv.end(), auth.begin(), auth.end());
    const int log_fd =
        ::open((temp_ / "vnc.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    Spawn s;
    s.argv = argv;
    s.out_fd = log_fd;
    vnc_pid_ = spawn(s);
    ::close(log_fd);
    if (wait_listening(vnc_pid_)) return true;
    terminate(vnc_pid_);
  }
  return false;
}

int VncServer::run_x(const std::vector<std::string>& argv, std::string* out) {
  Spawn s;
  s.argv = argv;
  s.env = {"DISPLAY=" + display_};
  return run_capture(s, out);
}

pid_t VncServer::spawn_x(const std::vector<std::string>& argv) {
  Spawn s;
  s.argv = argv;
  s.env = {"DISPLAY=" + display_};
  const pid_t pid = spawn(s);
  if (pid > 0) clients_.push_back(pid);
  return pid;
}

void VncServer::stop_x(pid_t pid) {
  std::erase(clients_, pid);
  terminate(pid);
}

std::optional<XImage> VncServer::capture() {
  if (!require_program(kXwd, "x11-apps")) return std::nullopt;
  std::string bytes;
  if (run_x({kXwd, "-root", "-silent"}, &bytes) != 0) {
    ADD_FAILURE() << "xwd failed";
    return std::nullopt;
  }
  std::string error;
  auto img = parse_xwd(bytes, &error);
  if (!img) ADD_FAILURE() << "xwd capture: " << error;
  return img;
}

bool VncServer::show_image(std::uint32_t width, std::uint32_t height,
                           const std::vector<std::uint8_t>& rgb) {
  if (!require_program(kDisplay, "imagemagick")) return false;
  const auto file = temp_ / "root.ppm";
  write_file(file, make_ppm(width, height, rgb));
  // It exits with 1 even when the background was set; the caller checks the screen.
  (void)run_x({kDisplay, "-window", "root", file.string()});
  return true;
}

void VncServer::stop() {
  for (auto& pid : clients_) terminate(pid);
  clients_.clear();
  terminate(vnc_pid_);
  terminate(x_pid_);
}

SilentListener::SilentListener() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // The kernel completes the handshakes itself; nobody ever accepts or writes.
  EXPECT_EQ(::listen(fd_, 8), 0);
  socklen_t len = sizeof a;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
}

SilentListener::~SilentListener() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace pallwyn::test
