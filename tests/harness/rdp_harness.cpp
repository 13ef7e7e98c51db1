#include "harness/rdp_harness.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "harness/sshd_harness.hpp"

namespace pallwyn::test {

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv,
                                     const std::filesystem::path& output,
                                     const std::vector<std::string>& env) {
  const std::string out = output.string();
  pid_ = fork();
  if (pid_ == 0) {
    setsid();
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    const int devnull = ::open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
}

BackgroundProcess& BackgroundProcess::operator=(BackgroundProcess&& o) noexcept {
  if (this != &o) {
    stop();
    pid_ = o.pid_;
    o.pid_ = -1;
  }
  return *this;
}

bool BackgroundProcess::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

void BackgroundProcess::stop() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGTERM);
  kill(pid_, SIGTERM);
  int status = 0;
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(-pid_, SIGKILL);
  kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

bool wait_for_port(std::uint16_t port, int attempts) {
  for (int i = 0; i < attempts; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    if (up) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

namespace {
constexpr const char* kXvnc = "/usr/bin/Xvnc";
constexpr const char* kXrdp = "/usr/sbin/xrdp";
constexpr const char* kOpenssl = "/usr/bin/openssl";
constexpr const char* kChansrv = "/usr/sbin/xrdp-chansrv";
constexpr const char* kXvfb = "/usr/bin/Xvfb";
constexpr const char* kShadow = "/usr/bin/freerdp-shadow-cli";
constexpr const char* kWinprHash = "/usr/bin/winpr-hash";
constexpr const char* kXrandr = "/usr/bin/xrandr";
constexpr const char* kXwd = "/usr/bin/xwd";
constexpr const char* kXwininfo = "/usr/bin/xwininfo";

int random_display() {
  unsigned char r[2];
  RAND_bytes(r, sizeof r);
  return 200 + ((r[0] << 8) | r[1]) % 700;
}

bool display_taken(int display) {
  return std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(display)) ||
         std::filesystem::exists("/tmp/.X" + std::to_string(display) + "-lock");
}

// "SHA256:" and the unpadded base64 of a PEM certificate's DER, computed with openssl(1).
std::string pem_fingerprint(const std::filesystem::path& pem) {
  std::string out;
  run_program({"/bin/sh", "-c",
               std::string(kOpenssl) + " x509 -in '" + pem.string() + "' -outform DER | " +
                   kOpenssl + " dgst -sha256 -binary | " + kOpenssl + " base64 -A"},
              &out);
  while (!out.empty() && (out.back() == '=' || out.back() == '\n')) out.pop_back();
  return "SHA256:" + out;
}
}  // namespace

XrdpServer::XrdpServer(XrdpOptions options) : options_(std::move(options)) {
  if (!require_program(kXvnc, "tigervnc-standalone-server") || !require_program(kXrdp, "xrdp") ||
      !require_program(kOpenssl, "openssl"))
    return;
  const auto dir = dir_.path();
  std::string out;
  if (run_program({kOpenssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                   (dir / "key.pem").string(), "-out", (dir / "cert.pem").string(), "-days", "30",
                   "-subj", "/CN=pallwyn-rdp-test"},
                  &out) != 0) {
    ADD_FAILURE() << "openssl req failed: " << out;
    return;
  }

  // The VNC server: its own display and port; a display someone else holds makes it exit.
  for (int attempt = 0; attempt < 10 && !xvnc_.running(); ++attempt) {
    const int display = random_display();
    if (display_taken(display)) continue;
    vnc_port_ = free_loopback_port();
    display_ = ":" + std::to_string(display);
    xvnc_ =
        BackgroundProcess({kXvnc, display_, "-rfbport", std::to_string(vnc_port_), "-localhost",
                           "-SecurityTypes", "None", "-geometry",
                           std::to_string(options_.width) + "x" + std::to_string(options_.height),
                           "-depth", "24", "-AlwaysShared", "-nolisten", "tcp"},
                          dir / "xvnc.log");
    if (!wait_for_port(vnc_port_)) xvnc_.stop();
  }
  if (!xvnc_.running()) {
    ADD_FAILURE() << "Xvnc did not start: " << read_file(dir / "xvnc.log");
    return;
  }

  const std::string display_number = display_.substr(1);
  if (options_.channels) {
    // The channel server's socket lives where xrdp looks for it, named by the display.
    std::filesystem::create_directories("/run/xrdp/sockdir");
    std::filesystem::create_directories(home());
    const auto socket = "/run/xrdp/sockdir/xrdp_chansrv_socket_" + display_number;
    chansrv_ = BackgroundProcess(
        {kChansrv}, dir / "chansrv.out",
        {"DISPLAY=" + display_, "HOME=" + home().string(), "CHANSRV_LOG_PATH=" + dir.string()});
    for (int i = 0; i < 200 && !std::filesystem::exists(socket); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (!std::filesystem::exists(socket)) {
      ADD_FAILURE() << "xrdp-chansrv did not start: " << read_file(dir / "chansrv.out");
      return;
    }
  }
  const auto on = [](bool b) { return b ? "true" : "false"; };
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = free_loopback_port();
    std::ostringstream ini;
    ini << "[Globals]\nini_version=1\nfork=false\nport=tcp://127.0.0.1:" << port_
        << "\ntcp_nodelay=true\nsecurity_layer=" << options_.security_layer
        << "\ncrypt_level=" << options_.crypt_level
        << "\ncertificate=" << (dir / "cert.pem").string()
        << "\nkey_file=" << (dir / "key.pem").string()
        << "\nssl_protocols=TLSv1.2, TLSv1.3\nautorun=vnc\nallow_channels=true\nmax_bpp=32"
           "\nnew_cursors=true\nuse_fastpath=both"
        << "\nbitmap_cache=" << on(options_.compression)
        << "\nbitmap_compression=" << on(options_.compression)
        << "\nbulk_compression=" << on(options_.compression)
        << "\n"
        // Debian's log level: at DEBUG xrdp spends more on its log than on the session.
        << "[Logging]\nLogFile=" << (dir / "xrdp.log").string()
        << "\nLogLevel=INFO\nEnableSyslog=false\n"
        << "[Channels]\nrdpdr=" << (options_.channels ? "true" : "false")
        << "\nrdpsnd=false\ndrdynvc=true\ncliprdr=" << (options_.channels ? "true" : "false")
        << "\nrail=false\nxrdpvr=false\ntcutils=false\n"
        << "[vnc]\nname=vnc\nlib=libvnc.so\nip=127.0.0.1\nport=" << vnc_port_
        << "\nusername=na\npassword=unused\n";
    if (options_.channels) ini << "chansrvport=DISPLAY(" << display_number << ")\n";
    write_file(dir / "xrdp.ini", ini.str());
    xrdp_ = BackgroundProcess({kXrdp, "--nodaemon", "--config", (dir / "xrdp.ini").string()},
                              dir / "xrdp.out");
    if (wait_for_port(port_)) {
      ok_ = true;
      return;
    }
    xrdp_.stop();
  }
  ADD_FAILURE() << "xrdp did not start: " << log();
}

XrdpServer::~XrdpServer() {
  xrdp_.stop();
  chansrv_.stop();
  if (options_.channels) {
    std::error_code ec;
    std::filesystem::remove("/run/xrdp/sockdir/xrdp_chansrv_socket_" + display_.substr(1), ec);
  }
  xvnc_.stop();
}

std::string XrdpServer::certificate_fingerprint() const {
  return pem_fingerprint(dir_.path() / "cert.pem");
}

std::string XrdpServer::log() const {
  std::string text;
  for (const char* name : {"xrdp.out", "xrdp.log", "xvnc.log", "chansrv.out"}) {
    const auto p = dir_.path() / name;
    if (std::filesystem::exists(p)) text += std::string("--- ") + name + "\n" + read_file(p);
  }
  return text;
}

int XrdpServer::run_on_display(const std::vector<std::string>& argv, std::string* output) const {
  std::vector<std::string> full = {"/usr/bin/env", "DISPLAY=" + display_};
  full.insert(full.end(), argv.begin(), argv.end());
  return run_program(full, output);
}

BackgroundProcess XrdpServer::start_on_display(const std::vector<std::string>& argv,
                                               const std::string& output_name) const {
  return BackgroundProcess(argv, dir_.path() / output_name, {"DISPLAY=" + display_});
}

namespace {
// Starts Xvfb on a free display; `xvfb` is not running when none came up.
void start_xvfb(const std::string& screen, const std::filesystem::path& log,
                BackgroundProcess& xvfb, std::string& display_name) {
  for (int attempt = 0; attempt < 10 && !xvfb.running(); ++attempt) {
    const int display = random_display();
    if (display_taken(display)) continue;
    display_name = ":" + std::to_string(display);
    xvfb = BackgroundProcess({kXvfb, display_name, "-screen", "0", screen, "+extension", "RANDR",
                              "-nolisten", "tcp", "-noreset"},
                             log);
    const auto socket = "/tmp/.X11-unix/X" + std::to_string(display);
    for (int i = 0; i < 400 && xvfb.running() && !std::filesystem::exists(socket); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (!std::filesystem::exists(socket)) xvfb.stop();
  }
}

// Where the shadow server keeps the certificate and key it makes on its first start.
std::filesystem::path shadow_certificate(const std::filesystem::path& home) {
  return home / ".config" / "freerdp" / "shadow" / "shadow.crt";
}
}  // namespace

XvfbDisplay::XvfbDisplay(const std::string& screen) {
  if (!require_program(kXvfb, "xvfb")) return;
  start_xvfb(screen, dir_.path() / "xvfb.log", xvfb_, display_);
  if (!xvfb_.running()) ADD_FAILURE() << "Xvfb did not start: " << log();
}

std::string XvfbDisplay::log() const { return read_file(dir_.path() / "xvfb.log"); }

int XvfbDisplay::run_on_display(const std::vector<std::string>& argv, std::string* output) const {
  std::vector<std::string> with_display = {"/usr/bin/env", "DISPLAY=" + display_};
  with_display.insert(with_display.end(), argv.begin(), argv.end());
  return run_program(with_display, output);
}

ShadowServer::ShadowServer(ShadowOptions options) : options_(std::move(options)) {
  if (!require_program(kXvfb, "xvfb") || !require_program(kShadow, "freerdp2-shadow-x11") ||
      !require_program(kOpenssl, "openssl") || !require_program(kXrandr, "x11-xserver-utils"))
    return;
  const auto dir = dir_.path();
  const std::string screen =
      std::to_string(options_.width) + "x" + std::to_string(options_.height) + "x24";
  start_xvfb(screen, dir / "xvfb.log", xvfb_, display_);
  if (!xvfb_.running()) {
    ADD_FAILURE() << "Xvfb did not start: " << read_file(dir / "xvfb.log");
    return;
  }

  std::vector<std::string> security = {"/sec:" + options_.security};
  if (options_.security == "nla") {
    if (!require_program(kWinprHash, "winpr-utils")) return;
    std::string line;
    if (run_program({kWinprHash, "-u", options_.username, "-p", options_.password, "-f", "sam"},
                    &line) != 0) {
      ADD_FAILURE() << "winpr-hash failed: " << line;
      return;
    }
    write_file(dir / "sam", line);
    security.push_back("/sam-file:" + (dir / "sam").string());
  }
  const std::filesystem::path home = dir / "home";
  std::filesystem::create_directories(home);
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = free_loopback_port();
    // Line-buffered, so that the log holds everything up to the moment the server is stopped.
    std::vector<std::string> argv = {
        "/usr/bin/stdbuf",         "-oL",  "-eL", kShadow, "/port:" + std::to_string(port_),
        "/bind-address:127.0.0.1", "-auth"};
    argv.insert(argv.end(), security.begin(), security.end());
    shadow_ = BackgroundProcess(argv, dir / "shadow.log",
                                {"DISPLAY=" + display_, "HOME=" + home.string()});
    if (wait_for_port(port_) && std::filesystem::exists(shadow_certificate(home))) {
      ok_ = true;
      return;
    }
    shadow_.stop();
  }
  ADD_FAILURE() << "freerdp-shadow-cli did not start: " << log();
}

ShadowServer::~ShadowServer() {
  shadow_.stop();
  xvfb_.stop();
}

std::string ShadowServer::certificate_fingerprint() const {
  return pem_fingerprint(shadow_certificate(dir_.path() / "home"));
}

std::string ShadowServer::log() const {
  std::string text;
  for (const char* name : {"shadow.log", "xvfb.log"}) {
    const auto p = dir_.path() / name;
    if (std::filesystem::exists(p)) text += std::string("--- ") + name + "\n" + read_file(p);
  }
  return text;
}

int ShadowServer::run_on_display(const std::vector<std::string>& argv, std::string* output) const {
  std::vector<std::string> full = {"/usr/bin/env", "DISPLAY=" + display_};
  full.insert(full.end(), argv.begin(), argv.end());
  return run_program(full, output);
}

BackgroundProcess ShadowServer::start_on_display(const std::vector<std::string>& argv,
                                                 const std::string& output_name) const {
  return BackgroundProcess(argv, dir_.path() / output_name, {"DISPLAY=" + display_});
}

std::string ShadowServer::screen_size() const {
  std::string out;
  if (run_on_display({kXwininfo, "-root"}, &out) != 0) return "";
  const auto field = [&](const std::string& name) {
    const auto at = out.find(name);
    return at == std::string::npos ? std::string()
                                   : std::to_string(std::atoi(out.c_str() + at + name.size()));
  };
  return field("Width:") + "x" + field("Height:");
}

bool ShadowServer::resize_screen(std::uint16_t width, std::uint16_t height) const {
  if (!require_program(kXwininfo, "x11-utils")) return false;
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  // Xvfb's one output keeps its mode, so xrandr reports an error for the output although the
  // screen takes the new size: the size that results is what counts.
  std::string out;
  run_on_display({kXrandr, "--fb", size}, &out);
  for (int i = 0; i < 200 && screen_size() != size; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (screen_size() == size) return true;
  ADD_FAILURE() << "the served screen stays " << screen_size() << " after xrandr --fb " << size
                << ": " << out;
  return false;
}

RgbPicture capture_root_window(const std::string& display, const std::filesystem::path& file,
                               std::string* error) {
  const auto failed = [&](std::string text) {
    if (error) *error = std::move(text);
    return RgbPicture{};
  };
  if (!std::filesystem::exists(kXwd)) return failed("xwd is missing; install x11-apps");
  std::string out;
  if (run_program(
          {"/usr/bin/env", "DISPLAY=" + display, kXwd, "-root", "-silent", "-out", file.string()},
          &out) != 0)
    return failed("xwd failed: " + out);
  const std::string bytes = read_file(file);
  const auto u32 = [&](std::size_t field) -> std::uint32_t {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + field * 4;
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
  };
  if (bytes.size() < 100) return failed("short xwd file");
  const std::uint32_t header = u32(0), format = u32(2), width = u32(4), height = u32(5),
                      byte_order = u32(7), bpp = u32(11), stride = u32(12), red = u32(14),
                      green = u32(15), blue = u32(16), ncolors = u32(19);
  if (format != 2 || (bpp != 32 && bpp != 24))
    return failed("unexpected xwd layout: format " + std::to_string(format) + ", " +
                  std::to_string(bpp) + " bits");
  const std::size_t data = header + std::size_t{ncolors} * 12;
  if (bytes.size() < data + std::size_t{stride} * height) return failed("truncated xwd file");
  const auto shift = [](std::uint32_t mask) { return mask ? __builtin_ctz(mask) : 0; };
  RgbPicture pic{static_cast<int>(width), static_cast<int>(height), {}};
  pic.rgb.resize(std::size_t{width} * height * 3);
  const std::size_t step = bpp / 8;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + data +
                      std::size_t{y} * stride + x * step;
      std::uint32_t v = 0;
      for (std::size_t i = 0; i < step; ++i) {
        const std::size_t k = byte_order == 0 ? step - 1 - i : i;  // 0: least significant first
        v = (v << 8) | p[k];
      }
      auto* o = &pic.rgb[(std::size_t{y} * width + x) * 3];
      o[0] = static_cast<std::uint8_t>((v & red) >> shift(red));
      o[1] = static_cast<std::uint8_t>((v & green) >> shift(green));
      o[2] = static_cast<std::uint8_t>((v & blue) >> shift(blue));
    }
  }
  return pic;
}

}  // namespace pallwyn::test
