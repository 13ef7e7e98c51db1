#pragma once
// Real RDP servers for peer tests, each on a free loopback port with its configuration,
// certificate and log in a temporary folder:
// - xrdp in front of a TigerVNC X server of its own. xrdp hands each connection straight to
//   the VNC server, so no login manager, PAM or test account is involved.
// - FreeRDP's shadow server on an Xvfb display of its own, with one security layer forced and,
//   for NLA, a SAM file holding one account.
// A program that is missing fails the test with its Debian package.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/temp_dir.hpp"

namespace pallwyn::test {

// A program started in the background, stopped (and reaped) with this object.
class BackgroundProcess {
 public:
  BackgroundProcess() = default;
  BackgroundProcess(const std::vector<std::string>& argv, const std::filesystem::path& output,
                    const std::vector<std::string>& env = {});
  ~BackgroundProcess() { stop(); }
  BackgroundProcess(BackgroundProcess&& o) noexcept : pid_(o.pid_) { o.pid_ = -1; }
  BackgroundProcess& operator=(BackgroundProcess&& o) noexcept;
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;
  bool running();
  void stop();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// True once something accepts TCP connections on 127.0.0.1:port (bounded wait).
bool wait_for_port(std::uint16_t port, int attempts = 200);

struct XrdpOptions {
  std::string security_layer = "negotiate";  // negotiate, tls or rdp
  std::string crypt_level = "high";          // none, low, medium, high, fips
  std::uint16_t width = 1024;
  std::uint16_t height = 768;
  // Clipboard and drive redirection: xrdp's channel server runs on the served display, with
  // its home (and the FUSE mount of redirected drives, "thinclient_drives") in `home()`.
  bool channels = false;
  // Bitmap caching and bitmap and bulk compression, as Debian's own xrdp.ini has them; off,
  // xrdp sends every bitmap uncompressed.
  bool compression = true;
};

class XrdpServer {
 public:
  explicit XrdpServer(XrdpOptions options = {});
  ~XrdpServer();
  XrdpServer(const XrdpServer&) = delete;
  XrdpServer& operator=(const XrdpServer&) = delete;

  // False (with the test failed) when the servers did not come up.
  bool ok() const { return ok_; }
  std::uint16_t port() const { return port_; }
  // The served X display, for programs that draw on it or read it back.
  const std::string& display() const { return display_; }
  // "SHA256:" and the unpadded base64 of the TLS certificate's DER, computed with openssl(1).
  std::string certificate_fingerprint() const;
  std::string log() const;
  const std::filesystem::path& dir() const { return dir_.path(); }
  std::filesystem::path home() const { return dir_.path() / "home"; }
  // The servers' processes, for benchmarks that weigh what a client costs them.
  pid_t xrdp_pid() const { return xrdp_.pid(); }
  pid_t vnc_pid() const { return xvnc_.pid(); }

  // Runs a program (absolute path) with DISPLAY set to the served display.
  int run_on_display(const std::vector<std::string>& argv, std::string* output = nullptr) const;
  // Starts a program on the served display in the background.
  BackgroundProcess start_on_display(const std::vector<std::string>& argv,
                                     const std::string& output_name) const;

 private:
  TempDir dir_;
  XrdpOptions options_;
  bool ok_ = false;
  std::uint16_t port_ = 0;
  std::uint16_t vnc_port_ = 0;
  std::string display_;
  BackgroundProcess xvnc_;
  BackgroundProcess xrdp_;
  BackgroundProcess chansrv_;
};

// An Xvfb of its own (display picked at random among free ones, stopped with this object): a
// display whose settings a test may change (keyboard layout) without touching the shared one.
class XvfbDisplay {
 public:
  explicit XvfbDisplay(const std::string& screen = "1600x1000x24");
  bool ok() { return xvfb_.running(); }
  const std::string& display() const { return display_; }
  std::string log() const;
  int run_on_display(const std::vector<std::string>& argv, std::string* output = nullptr) const;

 private:
  TempDir dir_;
  std::string display_;
  BackgroundProcess xvfb_;
};

struct ShadowOptions {
  std::string security = "tls";  // rdp, tls or nla (the server's /sec: option)
  std::uint16_t width = 1024;
  std::uint16_t height = 768;
  // The one account of the SAM file (NLA).
  std::string username = "tester";
  std::string password = "shadow-Pass-1";
};

class ShadowServer {
 public:
  explicit ShadowServer(ShadowOptions options = {});
  ~ShadowServer();
  ShadowServer(const ShadowServer&) = delete;
  ShadowServer& operator=(const ShadowServer&) = delete;

  bool ok() const { return ok_; }
  std::uint16_t port() const { return port_; }
  const std::string& display() const { return display_; }
  const ShadowOptions& options() const { return options_; }
  // "SHA256:" and the unpadded base64 of the certificate's DER.
  std::string certificate_fingerprint() const;
  std::string log() const;
  const std::filesystem::path& dir() const { return dir_.path(); }

  int run_on_display(const std::vector<std::string>& argv, std::string* output = nullptr) const;
  BackgroundProcess start_on_display(const std::vector<std::string>& argv,
                                     const std::string& output_name) const;
  // Changes the size of the served display's screen (RandR); at most the size it started with.
  bool resize_screen(std::uint16_t width, std::uint16_t height) const;
  // "WxH" of the served display's root window, "" when it cannot be read.
  std::string screen_size() const;

 private:
  TempDir dir_;
  ShadowOptions options_;
  bool ok_ = false;
  std::uint16_t port_ = 0;
  std::string display_;
  BackgroundProcess xvfb_;
  BackgroundProcess shadow_;
};

// An RGB picture, 3 bytes a pixel, rows top to bottom.
struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  const std::uint8_t* at(int x, int y) const {
    return &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
  }
};

// The root window of an X display read with xwd(1) into `file`: a ZPixmap of 24 or 32 bits a
// pixel whose channels are found through the visual's masks. Empty with `error` set on failure.
RgbPicture capture_root_window(const std::string& display, const std::filesystem::path& file,
                               std::string* error);

}  // namespace pallwyn::test
