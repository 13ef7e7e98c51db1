// rdp_open against a real xrdp on loopback: the tab's channel gets the session's messages,
// the certificate goes through the trust prompt once (then it is known), and the tab's close
// ends it.
#include <gtest/gtest.h>

#include <chrono>

#include "app/state.hpp"
#include "desktop/input.hpp"
#include "harness/rdp_harness.hpp"
#include "harness/test_app.hpp"
#include "rdpclient/byte_channel.hpp"
#include "rdpclient/open_args.hpp"
#include "rdpclient/session.hpp"

namespace pallwyn::rdpclient {
namespace {

using namespace std::chrono_literals;

bool has_event(const test::ByteChannel& ch, std::string_view type) {
  for (const auto& e : ch.events())
    if (e.value("type", "") == type) return true;
  return false;
}

TEST(RdpOpenPeer, FirstFrameReachesTheTabAfterTheTrustPrompt) {
  test::XrdpServer server;
  ASSERT_TRUE(server.ok());
  ASSERT_EQ(server.run_on_display({"/usr/bin/xsetroot", "-solid", "#3366cc"}), 0)
      << "install x11-xserver-utils";
  test::TestApp t;
  t.shell->answer_for(t.app);  // the "ssh://hostkey" prompt is accepted

  RdpOpenArgs args = test::loopback_rdp_args("0a1b2c3d-peer", server.port());
  auto tab = std::make_shared<test::ByteChannel>();
  ASSERT_TRUE(t.run(rdp_open(t.app, args, tab)));

  // A bitmap (kind 2) with the root window's colour, after "connected".
  const bool painted = tab->wait(
      [](const auto& ms) {
        for (const auto& m : ms) {
          if (test::ByteChannel::is_closed(m)) return true;
          if (m.size() >= 13 && m[0] == 2 && m[9] == 0x33 && m[10] == 0x66 && m[11] == 0xcc)
            return true;
        }
        return false;
      },
      60s);
  ASSERT_TRUE(painted);
  ASSERT_TRUE(has_event(*tab, "connected"))
      << (tab->events().empty() ? std::string() : tab->events().back().dump()) << "\n"
      << test::read_file(t.data.path() / "rdp.log");
  EXPECT_EQ(tab->events().front(), Json({{"type", "connected"}, {"width", 1024}, {"height", 768}}));
  for (const auto& m : tab->messages()) {
    if (m[0] != 2) continue;
    const std::size_t w = m[5] | (m[6] << 8), h = m[7] | (m[8] << 8);
    EXPECT_EQ(m.size(), 9 + w * h * 4);
  }

  // The certificate was asked through the trust prompt for the configured host and port, and
  // the "cert" event itself never reached the tab.
  const auto prompts = t.shell->events("ssh://hostkey");
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].dump().find(server.certificate_fingerprint()) != std::string::npos, true)
      << prompts[0].dump();
  EXPECT_FALSE(has_event(*tab, "cert"));
  EXPECT_NE(test::read_file(t.data.path() / "known_hosts.json").find("rdp:[127.0.0.1]:"),
            std::string::npos);

  const Json close = Json::parse(R"({"type":"close"})");
  desktop::send_rdp_input(*t.app->state, args.session_id, std::span(&close, 1));
  ASSERT_TRUE(tab->wait_closed(30s));
  const auto last = tab->events().back();
  EXPECT_EQ(last, Json({{"type", "closed"}, {"reason", nullptr}, {"error", false}}));
  EXPECT_TRUE(test::eventually([&] { return t.app->state->rdp_sessions.empty(); }));

  // The certificate is now known for this host and port: the next opening asks nothing.
  args.session_id = "0a1b2c3d-again";
  auto again = std::make_shared<test::ByteChannel>();
  ASSERT_TRUE(t.run(rdp_open(t.app, args, again)));
  ASSERT_TRUE(again->wait(
      [](const auto& ms) {
        for (const auto& m : ms)
          if (test::ByteChannel::is_closed(m) || (m.size() >= 13 && m[0] == 2)) return true;
        return false;
      },
      60s));
  EXPECT_TRUE(has_event(*again, "connected")) << test::read_file(t.data.path() / "rdp.log");
  EXPECT_EQ(t.shell->events("ssh://hostkey").size(), 1u);
  desktop::send_rdp_input(*t.app->state, args.session_id, std::span(&close, 1));
  ASSERT_TRUE(again->wait_closed(30s));
}

}  // namespace
}  // namespace pallwyn::rdpclient
