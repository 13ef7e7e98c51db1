#include "rdp/config.hpp"

#include <freerdp/settings.h>
#include <winpr/timezone.h>

#include <algorithm>
#include <cstring>

namespace pallwyn::rdp {

std::string_view security_log_name(RdpSecurity s) {
  switch (s) {
    case RdpSecurity::Auto:
      return "Auto";
    case RdpSecurity::Nla:
      return "Nla";
    case RdpSecurity::Tls:
      return "Tls";
    case RdpSecurity::Rdp:
      return "Rdp";
  }
  return "Auto";
}

SecurityProtocols first_attempt_protocols(RdpSecurity s) {
  switch (s) {
    case RdpSecurity::Auto:
      return {true, true, false};
    case RdpSecurity::Nla:
      return {false, true, false};
    case RdpSecurity::Tls:
      return {true, false, false};
    case RdpSecurity::Rdp:
      return kLegacyProtocols;
  }
  return {true, true, false};
}

namespace {
bool is_blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  });
}
}  // namespace

ClientSettings client_settings(const RdpSessionConfig& config, SecurityProtocols protocols) {
  ClientSettings s;
  s.desktop_width = std::max<std::uint32_t>(config.width, 200);
  s.desktop_height = std::max<std::uint32_t>(config.height, 200);
  s.protocols = protocols;
  s.username = config.username;
  s.password = config.password;
  if (config.domain && !is_blank(*config.domain)) s.domain = config.domain;
  s.client_name = config.client_name.empty() ? std::string(kProductName) : config.client_name;
  s.keyboard_layout = config.keyboard_layout;
  s.autologon = !config.password.empty();
  s.audio_playback = config.sound;
  return s;
}

bool apply_client_settings(const ClientSettings& s, rdpSettings* st) {
  bool ok = true;
  auto b = [&](std::size_t id, bool v) {
    ok = freerdp_settings_set_bool(st, id, v ? TRUE : FALSE) && ok;
  };
  auto u = [&](std::size_t id, std::uint32_t v) {
    ok = freerdp_settings_set_uint32(st, id, v) && ok;
  };
  auto str = [&](std::size_t id, const std::optional<std::string>& v) {
    ok = freerdp_settings_set_string(st, id, v ? v->c_str() : nullptr) && ok;
  };

  u(FreeRDP_DesktopWidth, s.desktop_width);
  u(FreeRDP_DesktopHeight, s.desktop_height);
  u(FreeRDP_DesktopScaleFactor, s.desktop_scale_factor);

  b(FreeRDP_TlsSecurity, s.protocols.tls);
  b(FreeRDP_NlaSecurity, s.protocols.nla);
  b(FreeRDP_RdpSecurity, s.protocols.rdp);
  b(FreeRDP_ExtSecurity, false);
  b(FreeRDP_NegotiateSecurityLayer, true);
  b(FreeRDP_UseRdpSecurityLayer, s.protocols.rdp);
  u(FreeRDP_EncryptionMethods, s.encryption_methods);
  b(FreeRDP_FIPSMode, false);
  // Plain MACs only: servers such as xrdp do not check the salted form.
  b(FreeRDP_SaltedChecksum, false);

  str(FreeRDP_Username, s.username);
  str(FreeRDP_Password, s.password);
  str(FreeRDP_Domain, s.domain);
  u(FreeRDP_ClientBuild, s.client_build);
  str(FreeRDP_ClientHostname, s.client_name);
  u(FreeRDP_KeyboardType, s.keyboard_type);
  u(FreeRDP_KeyboardSubType, s.keyboard_subtype);
  u(FreeRDP_KeyboardFunctionKey, s.keyboard_function_keys);
  u(FreeRDP_KeyboardLayout, s.keyboard_layout);
  str(FreeRDP_ImeFileName, s.ime_file_name);
  u(FreeRDP_ColorDepth, s.color_depth);
  str(FreeRDP_ClientProductId, std::string());
  str(FreeRDP_ClientDir, s.client_dir);
  u(FreeRDP_OsMajorType, s.os_major_type);
  b(FreeRDP_AutoLogonEnabled, s.autologon);
  b(FreeRDP_AudioPlayback, s.audio_playback);

  u(FreeRDP_PerformanceFlags, s.performance_flags);
  b(FreeRDP_DisableWallpaper, false);
  b(FreeRDP_DisableFullWindowDrag, (s.performance_flags & 0x02) != 0);
  b(FreeRDP_DisableMenuAnims, (s.performance_flags & 0x04) != 0);
  b(FreeRDP_DisableThemes, false);
  b(FreeRDP_DisableCursorShadow, false);
  b(FreeRDP_DisableCursorBlinking, false);
  b(FreeRDP_AllowFontSmoothing, (s.performance_flags & 0x80) != 0);
  b(FreeRDP_AllowDesktopComposition, false);

  // The default time-zone record: bias 0, no names, no transition dates.
  if (st->ClientTimeZone) std::memset(st->ClientTimeZone, 0, sizeof(TIME_ZONE_INFORMATION));

  // Pointer shapes come from the server; the page draws them.
  b(FreeRDP_ColorPointerFlag, true);
  b(FreeRDP_SoftwareGdi, true);
  b(FreeRDP_SupportDynamicChannels, true);
  b(FreeRDP_SupportDisplayControl, true);
  b(FreeRDP_AutoReconnectionEnabled, false);
  b(FreeRDP_GatewayEnabled, false);
  // The session decides about certificates; FreeRDP keeps no store of its own.
  b(FreeRDP_ExternalCertificateManagement, true);
  b(FreeRDP_IgnoreCertificate, false);
  b(FreeRDP_AutoAcceptCertificate, false);
  b(FreeRDP_AutoDenyCertificate, false);
  b(FreeRDP_CredentialsFromStdin, false);
  b(FreeRDP_AuthenticationOnly, false);
  return ok;
}

ChannelPlan plan_channels(const RdpSessionConfig& config) {
  ChannelPlan plan;
  plan.device_redirection = config.sound || !config.drives.empty();
  plan.redirection_computer_name = config.client_name;
  std::uint32_t id = 1;
  for (const auto& d : config.drives) plan.drives.push_back({id++, d.name, d.path, d.read_only});
  plan.audio_output = config.sound;
  return plan;
}

}  // namespace pallwyn::rdp
