#pragma once
// Real VNC servers for peer tests, each on a display and a loopback port of its own: Xtigervnc
// (its own X server), or x11vnc serving an Xvfb that the harness starts. Displays are picked by
// the X servers themselves (-displayfd), so parallel tests never collide, and everything is
// stopped with the object. X clients (xsetroot, xwd, xclip, xrandr ...) run against the
// served display through run_x and spawn_x. A program that is missing fails the test with the
// Debian package to install.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harness/temp_dir.hpp"

namespace pallwyn::test {

enum class VncServerKind { TigerVnc, X11vnc };

struct VncServerOptions {
  VncServerKind kind = VncServerKind::TigerVnc;
  std::optional<std::string> password;  // VNC Authentication when set, None otherwise
  std::string rfb_version;              // x11vnc only: "3.3", "3.7"; empty: its default
  std::uint16_t width = 640;
  std::uint16_t height = 480;
};

// An XWD capture, converted to RGBA with alpha 255.
struct XImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// Reads an XWD file (ZPixmap, 32 bits per pixel, true colour). Nullopt, with `error` set, for
// anything else.
std::optional<XImage> parse_xwd(const std::string& bytes, std::string* error);

// A binary PPM (P6) image.
std::string make_ppm(std::uint32_t width, std::uint32_t height,
                     const std::vector<std::uint8_t>& rgb);

class VncServer {
 public:
  explicit VncServer(VncServerOptions options = {});
  ~VncServer();
  VncServer(const VncServer&) = delete;
  VncServer& operator=(const VncServer&) = delete;

  // False (with the test failed) when the server did not come up.
  bool ok() const { return ok_; }
  std::uint16_t port() const { return port_; }
  const std::string& display() const { return display_; }
  const std::filesystem::path& dir() const { return temp_.path(); }
  // The server's process (Xtigervnc, or the Xvfb under x11vnc); -1 when it is not running.
  pid_t pid() const { return x_pid_; }
  std::string log() const;

  // Runs an X client on the served display to its end; its standard output goes to `out`.
  int run_x(const std::vector<std::string>& argv, std::string* out = nullptr);
  // Starts an X client that runs until stop_x or the server's end.
  pid_t spawn_x(const std::vector<std::string>& argv);
  void stop_x(pid_t pid);

  // The whole screen as xwd sees it.
  std::optional<XImage> capture();
  // Makes the root window show `image` (width x height RGB), as its background.
  bool show_image(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgb);

  void stop();

 private:
  bool write_password_file();
  bool start_tigervnc();
  bool start_x11vnc();
  // Starts an X server writing its display number to -displayfd; true once it answers.
  bool start_x(const std::vector<std::string>& argv, pid_t& pid);
  bool wait_listening(pid_t pid);

  VncServerOptions options_;
  TempDir temp_;
  bool ok_ = false;
  std::uint16_t port_ = 0;
  std::string display_;
  pid_t x_pid_ = -1;    // Xtigervnc or Xvfb
  pid_t vnc_pid_ = -1;  // x11vnc
  std::vector<pid_t> clients_;
};

// A TCP listener on 127.0.0.1 that accepts connections and never says anything.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace pallwyn::test
