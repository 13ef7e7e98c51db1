// The client configuration announced to the server, as written into FreeRDP's settings.
#include <freerdp/settings.h>
#include <gtest/gtest.h>
#include <winpr/timezone.h>

#include <cstring>
#include <memory>

#include "rdp/config.hpp"

namespace pallwyn::rdp {
namespace {

RdpSessionConfig base() {
  RdpSessionConfig c;
  c.host = "srv";
  c.width = 800;
  c.height = 600;
  return c;
}

struct FreerdpSettings {
  std::unique_ptr<rdpSettings, decltype(&freerdp_settings_free)> s{freerdp_settings_new(0),
                                                                   freerdp_settings_free};
  bool b(std::size_t id) const { return freerdp_settings_get_bool(s.get(), id); }
  std::uint32_t u(std::size_t id) const { return freerdp_settings_get_uint32(s.get(), id); }
  std::string str(std::size_t id) const {
    const char* v = freerdp_settings_get_string(s.get(), id);
    return v ? v : "<null>";
  }
};

FreerdpSettings applied(const RdpSessionConfig& c) {
  FreerdpSettings fs;
  EXPECT_TRUE(
      apply_client_settings(client_settings(c, first_attempt_protocols(c.security)), fs.s.get()));
  return fs;
}

TEST(RdpSettings, DesktopSizeHasAFloorOf200AndKeepsOddSizes) {
  struct Case {
    std::uint16_t w, h;
    std::uint32_t ew, eh;
  } cases[] = {{100, 50, 200, 200}, {800, 600, 800, 600}, {801, 600, 801, 600}, {0, 0, 200, 200}};
  for (const auto& c : cases) {
    auto cfg = base();
    cfg.width = c.w;
    cfg.height = c.h;
    const auto fs = applied(cfg);
    EXPECT_EQ(fs.u(FreeRDP_DesktopWidth), c.ew) << c.w;
    EXPECT_EQ(fs.u(FreeRDP_DesktopHeight), c.eh) << c.h;
  }
}

TEST(RdpSettings, SecurityChoiceEnablesItsProtocols) {
  struct Case {
    RdpSecurity s;
    bool tls, nla, rdp;
  } cases[] = {{RdpSecurity::Auto, true, true, false},
               {RdpSecurity::Nla, false, true, false},
               {RdpSecurity::Tls, true, false, false},
               {RdpSecurity::Rdp, false, false, true}};
  for (const auto& c : cases) {
    auto cfg = base();
    cfg.security = c.s;
    const auto fs = applied(cfg);
    EXPECT_EQ(fs.b(FreeRDP_TlsSecurity), c.tls) << security_log_name(c.s);
    EXPECT_EQ(fs.b(FreeRDP_NlaSecurity), c.nla) << security_log_name(c.s);
    EXPECT_EQ(fs.b(FreeRDP_RdpSecurity), c.rdp) << security_log_name(c.s);
    EXPECT_FALSE(fs.b(FreeRDP_ExtSecurity));
    EXPECT_FALSE(fs.b(FreeRDP_FIPSMode));
    EXPECT_FALSE(fs.b(FreeRDP_SaltedChecksum)) << "plain MACs only";
    EXPECT_EQ(fs.u(FreeRDP_EncryptionMethods), 0x0Bu);
  }
  // The fall-back attempt under "auto" is Standard RDP Security alone.
  FreerdpSettings fs;
  ASSERT_TRUE(apply_client_settings(client_settings(base(), kLegacyProtocols), fs.s.get()));
  EXPECT_FALSE(fs.b(FreeRDP_TlsSecurity));
  EXPECT_FALSE(fs.b(FreeRDP_NlaSecurity));
  EXPECT_TRUE(fs.b(FreeRDP_RdpSecurity));
}

TEST(RdpSettings, CredentialsDomainAutologonAndClientName) {
  struct Case {
    std::string password;
    std::optional<std::string> domain;
    std::string client_name;
    bool autologon;
    std::string expect_domain, expect_name;
  } cases[] = {
      {"", std::nullopt, "", false, "<null>", "Pallwyn"},
      {"s3cret", std::string("   "), "lab-07", true, "<null>", "lab-07"},
      {"x", std::string(" CORP"), "", true, " CORP", "Pallwyn"},
      {"x", std::string("CORP"), "ws", true, "CORP", "ws"},
  };
  for (const auto& c : cases) {
    auto cfg = base();
    cfg.username = "ana";
    cfg.password = c.password;
    cfg.domain = c.domain;
    cfg.client_name = c.client_name;
    const auto fs = applied(cfg);
    EXPECT_EQ(fs.str(FreeRDP_Username), "ana");
    EXPECT_EQ(fs.str(FreeRDP_Password), c.password);
    EXPECT_EQ(fs.b(FreeRDP_AutoLogonEnabled), c.autologon) << c.password;
    EXPECT_EQ(fs.str(FreeRDP_Domain), c.expect_domain);
    EXPECT_EQ(fs.str(FreeRDP_ClientHostname), c.expect_name);
  }
}

TEST(RdpSettings, FixedValuesOfTheClientConfiguration) {
  auto cfg = base();
  cfg.keyboard_layout = 1046;
  cfg.sound = true;
  const auto fs = applied(cfg);
  EXPECT_EQ(fs.u(FreeRDP_DesktopScaleFactor), 0u);
  // Above 419, so that xrdp resizes the session when asked.
  EXPECT_EQ(fs.u(FreeRDP_ClientBuild), 18363u);
  EXPECT_EQ(fs.u(FreeRDP_KeyboardType), 4u);
  EXPECT_EQ(fs.u(FreeRDP_KeyboardSubType), 0u);
  EXPECT_EQ(fs.u(FreeRDP_KeyboardFunctionKey), 12u);
  EXPECT_EQ(fs.u(FreeRDP_KeyboardLayout), 1046u);
  EXPECT_EQ(fs.u(FreeRDP_ColorDepth), 32u);
  EXPECT_EQ(fs.str(FreeRDP_ClientDir), "C:\\Windows\\System32\\mstscax.dll");
  EXPECT_EQ(fs.u(FreeRDP_OsMajorType), 4u);
  EXPECT_EQ(fs.u(FreeRDP_PerformanceFlags), 0x86u);
  EXPECT_TRUE(fs.b(FreeRDP_DisableFullWindowDrag));
  EXPECT_TRUE(fs.b(FreeRDP_DisableMenuAnims));
  EXPECT_TRUE(fs.b(FreeRDP_AllowFontSmoothing));
  EXPECT_FALSE(fs.b(FreeRDP_DisableWallpaper));
  EXPECT_TRUE(fs.b(FreeRDP_AudioPlayback));
  EXPECT_TRUE(fs.b(FreeRDP_ExternalCertificateManagement))
      << "FreeRDP must not keep a certificate store of its own";
  EXPECT_FALSE(fs.b(FreeRDP_IgnoreCertificate));
  EXPECT_FALSE(fs.b(FreeRDP_AutoReconnectionEnabled));
  EXPECT_TRUE(fs.b(FreeRDP_SupportDisplayControl));
  TIME_ZONE_INFORMATION zero{};
  EXPECT_EQ(std::memcmp(fs.s->ClientTimeZone, &zero, sizeof zero), 0);

  cfg.keyboard_layout = 0;
  cfg.sound = false;
  const auto fs2 = applied(cfg);
  EXPECT_EQ(fs2.u(FreeRDP_KeyboardLayout), 0u);
  EXPECT_FALSE(fs2.b(FreeRDP_AudioPlayback));
}

TEST(RdpSettings, ChannelPlanFollowsSoundAndSharedFolders) {
  auto cfg = base();
  cfg.client_name = "";
  cfg.sound = false;
  auto plan = plan_channels(cfg);
  EXPECT_TRUE(plan.display_control);
  EXPECT_TRUE(plan.clipboard);
  EXPECT_FALSE(plan.device_redirection);
  EXPECT_FALSE(plan.audio_output);

  cfg.sound = true;
  plan = plan_channels(cfg);
  EXPECT_TRUE(plan.device_redirection);
  EXPECT_TRUE(plan.drives.empty());
  EXPECT_TRUE(plan.audio_output);
  EXPECT_EQ(plan.redirection_computer_name, "") << "announced unchanged, unlike the client name";

  cfg.sound = false;
  cfg.drives = {{"Docs", "/a", false}, {"Proj", "/b", true}, {"Tmp", "/c", false}};
  plan = plan_channels(cfg);
  EXPECT_TRUE(plan.device_redirection);
  EXPECT_FALSE(plan.audio_output);
  ASSERT_EQ(plan.drives.size(), 3u);
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(plan.drives[i].device_id, i + 1);
    EXPECT_EQ(plan.drives[i].name, cfg.drives[i].name);
  }
  EXPECT_TRUE(plan.drives[1].read_only);
}

}  // namespace
}  // namespace pallwyn::rdp
