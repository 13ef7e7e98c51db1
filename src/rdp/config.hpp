#pragma once
// What one RDP session is asked to do, and what the client announces about itself.
//
// `RdpSessionConfig` is the settings record the opening command prepares. `client_settings`
// turns it into the values the connector announces (desktop size, security protocols,
// credentials, keyboard, performance flags, ...); `apply_client_settings` writes them into
// FreeRDP's settings. `plan_channels` tells which virtual channels the session offers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/wiping.hpp"

typedef struct rdp_settings rdpSettings;

namespace pallwyn::rdp {

enum class RdpSecurity : std::uint8_t { Auto, Nla, Tls, Rdp };

// The name written to the session log.
std::string_view security_log_name(RdpSecurity s);

struct SharedDrive {
  std::string name;  // as shown to the server
  std::string path;
  bool read_only = false;
};

struct RdpSessionConfig {
  std::string host;  // trimmed
  std::string username;
  SecretText password;
  std::string client_name;
  std::vector<SharedDrive> drives;
  std::optional<std::string> domain;
  std::uint64_t connect_timeout_secs = 15;
  std::uint32_t keyboard_layout = 0;
  std::uint16_t port = 3389;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  bool sound = true;
  RdpSecurity security = RdpSecurity::Auto;
};

inline constexpr std::string_view kProductName = "Pallwyn";
inline constexpr std::string_view kClientDir = "C:\\Windows\\System32\\mstscax.dll";
// PERF_DISABLE_FULLWINDOWDRAG | PERF_DISABLE_MENUANIMATIONS | PERF_ENABLE_FONT_SMOOTHING
inline constexpr std::uint32_t kPerformanceFlags = 0x86;
// 40-, 128- and 56-bit; never FIPS.
inline constexpr std::uint32_t kLegacyEncryptionMethods = 0x0000000B;
// The largest desktop side the session accepts from a server or asks for.
inline constexpr std::uint32_t kMaxDesktopSide = 8192;

// The protocols one connection attempt enables. `auto` first tries TLS and CredSSP; Standard
// RDP Security is a separate attempt (the fall-back, or the `rdp` choice).
struct SecurityProtocols {
  bool tls = false;
  bool nla = false;
  bool rdp = false;
  bool operator==(const SecurityProtocols&) const = default;
};
SecurityProtocols first_attempt_protocols(RdpSecurity s);
inline constexpr SecurityProtocols kLegacyProtocols{false, false, true};

struct ClientSettings {
  std::uint32_t desktop_width = 0;
  std::uint32_t desktop_height = 0;
  std::uint32_t desktop_scale_factor = 0;
  SecurityProtocols protocols;
  std::string username;
  SecretText password;
  std::optional<std::string> domain;  // absent when blank
  // A build above 419: xrdp 0.9 takes anything older for a client that cannot follow a
  // desktop resize, and then never reactivates the session at the size it was asked for. The
  // protocol stack's own default.
  std::uint32_t client_build = 18363;
  std::string client_name;
  std::uint32_t keyboard_type = 4;  // IBM enhanced 101/102 keys
  std::uint32_t keyboard_subtype = 0;
  std::uint32_t keyboard_function_keys = 12;
  std::uint32_t keyboard_layout = 0;
  std::string ime_file_name;
  std::uint32_t color_depth = 32;
  std::string client_dir{kClientDir};
  std::uint32_t os_major_type = 4;  // OSMAJORTYPE_UNIX
  bool autologon = false;
  bool audio_playback = false;
  std::uint32_t performance_flags = kPerformanceFlags;
  std::uint32_t encryption_methods = kLegacyEncryptionMethods;
};

ClientSettings client_settings(const RdpSessionConfig& config, SecurityProtocols protocols);

// Writes the values into FreeRDP's settings, plus what the session needs of FreeRDP itself
// (software gdi, the certificate callback, no local certificate store, no auto-reconnect).
// False when FreeRDP refuses a value.
bool apply_client_settings(const ClientSettings& s, rdpSettings* settings);

struct PlannedDrive {
  std::uint32_t device_id = 0;
  std::string name;
  std::string path;
  bool read_only = false;
};
struct ChannelPlan {
  bool display_control = true;  // dynamic channels with DisplayControl: always
  bool clipboard = true;        // always; the clipboard setting is not consulted
  bool device_redirection = false;
  std::string redirection_computer_name;  // client_name unchanged, possibly empty
  std::vector<PlannedDrive> drives;
  bool audio_output = false;
};
ChannelPlan plan_channels(const RdpSessionConfig& config);

}  // namespace pallwyn::rdp
