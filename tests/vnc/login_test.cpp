// The RFB login against a scripted server (ours, hand-written: the greetings, security lists
// and refusals below are what no server on this machine sends), recorded byte for byte from
// the RFB format: version choice, security choice, VNC Authentication, security results,
// ClientInit, the ServerInit limits and the client's first messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/runtime.hpp"
#include "vnc/client.hpp"
#include "vnc/des_auth.hpp"
#include "vnc/messages.hpp"
#include "vnc/scripted_server.hpp"

namespace pallwyn::vnc {
namespace {

using testing::Bytes;
using testing::ScriptedPeer;
using testing::ScriptedServer;
using testing::server_init;

const std::vector<std::uint8_t> kChallenge = {1, 2,  3,  4,  5,  6,  7,  8,
                                              9, 10, 11, 12, 13, 14, 15, 16};

// What the client sends once ServerInit is read: SetPixelFormat, SetEncodings, and a full
// update request for the whole desktop.
Bytes expected_setup(unsigned w, unsigned h) {
  Bytes b;
  for (auto& part :
       {encode_set_pixel_format(PixelFormat{}), encode_set_encodings(kDefaultEncodings),
        encode_update_request(
            false, Rect{0, 0, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h)})}) {
    b.insert(b.end(), part.begin(), part.end());
  }
  return b;
}

void finish_init(ScriptedPeer& peer, std::uint8_t shared = 1) {
  EXPECT_EQ(peer.read(1), Bytes{shared});
  peer.send(server_init(32, 16, "desk"));
  EXPECT_EQ(peer.read(62), expected_setup(32, 16));
}

void vnc_auth(ScriptedPeer& peer, const std::string& password) {
  peer.send(kChallenge);
  auto expected =
      vnc_auth_response(password, std::span<const std::uint8_t, 16>(kChallenge.data(), 16));
  ASSERT_TRUE(expected);
  EXPECT_EQ(peer.read(16), Bytes(expected->begin(), expected->end()));
}

struct LoginCase {
  std::string name;
  VncSettings settings;
  std::function<void(ScriptedPeer&)> script;
  std::string error;  // empty: the login succeeds
  RfbVersion version = RfbVersion::V3_8;
};

std::vector<LoginCase> cases() {
  std::vector<LoginCase> c;
  VncSettings none;
  VncSettings with_pw;
  with_pw.password = "secret-long-pw";  // only "secret-l" counts
  c.push_back({"3.8, types [2, 1]: None", none,
               [](ScriptedPeer& p) {
                 p.send("RFB 003.008\n");
                 EXPECT_EQ(p.read_text(12), "RFB 003.008\n");
                 p.send(Bytes{2, 2, 1});
                 EXPECT_EQ(p.read(1), Bytes{1});
                 p.send(Bytes().u32(0));
                 finish_init(p);
               },
               ""});
  c.push_back({"3.8, undefined types are skipped", none,
               [](ScriptedPeer& p) {
                 p.send("RFB 003.008\n");
                 (void)p.read(12);
                 p.send(Bytes{2, 200, 1});
                 EXPECT_EQ(p.read(1), Bytes{1});
                 p.send(Bytes().u32(0));
                 finish_init(p);
               },
               ""});
  c.push_back({"3.8, types [2]: VNC Authentication", with_pw,
               [](ScriptedPeer& p) {
                 p.send("RFB 003.008\n");
                 (void)p.read(12);
                 p.send(Bytes{1, 2});
                 EXPECT_EQ(p.read(1), Bytes{2});
                 vnc_auth(p, "secret-l");
                 p.send(Bytes().u32(0));
                 finish_init(p);
               },
               ""});
  c.push_back({"3.7, None has no security result", none,
               [](ScriptedPeer& p) {
                 p.send("RFB 003.007\n");
                 EXPECT_EQ(p.read_text(12), "RFB 003.007\n");
                 p.send(Bytes{1, 1});
                 EXPECT_EQ(p.read(1), Bytes{1});
                 finish_init(p);
               },
               "", RfbVersion::V3_7});
  c.push_back({"greeting 003.889 is answered as 3.3", with_pw,
               [](ScriptedPeer& p) {
                 p.send("RFB 003.889\n");
                 EXPECT_EQ(p.read_text(12), "RFB 003.003\n");
                 p.send(Bytes().u32(2));
                 vnc_auth(p, "secret-l");
                 p.send(Bytes().u32(0));
                 finish_init(p);
               },
               "", RfbVersion::V3_3});
  {
    VncSettings unshared;
    unshared.shared = false;
    c.push_back({"greeting 004.001 is answered as 3.3; shared flag 0", unshared,
                 [](ScriptedPeer& p) {
                   p.send("RFB 004.001\n");
                   EXPECT_EQ(p.read_text(12), "RFB 003.003\n");
                   p.send(Bytes().u32(1));
                   finish_init(p, 0);
                 },
                 "", RfbVersion::V3_3});
  }
  c.push_back({"3.8, types [16, 19]", with_pw,
               [](ScriptedPeer& p) {
                 p.send("RFB 003.008\n");
                 (void)p.read(12);
                 p.send(Bytes{2, 16, 19});
               },
               // The client's own text mentions "Auth" but is no wrong password: shown as it is.
               "Security type apart from Vnc Auth has not been implemented"});
  c.push_back({"3.8, empty list with a reason", none,
               [](ScriptedPeer& p) {
                 p.send("RFB 003.008\n");
                 (void)p.read(12);
                 p.send(Bytes{0}.u32(13).text("no seats left"));
               },
               "no seats left"});
  c.push_back({"3.8, VNC Authentication without a password", none,
               [](ScriptedPeer& p) {
                 p.send("RFB 003.008\n");
                 (void)p.read(12);
                 p.send(Bytes{1, 2});
                 (void)p.read(1);
               },
               "o servidor VNC pede senha: informe a senha da conexão"});
  {
    VncSettings empty;
    empty.password = "";
    c.push_back({"3.3, VNC Authentication with an empty password", empty,
                 [](ScriptedPeer& p) {
                   p.send("RFB 003.003\n");
                   (void)p.read(12);
                   p.send(Bytes().u32(2));
                 },
                 "o servidor VNC pede senha: informe a senha da conexão", RfbVersion::V3_3});
  }
  c.push_back({"3.8, refused with the server's reason", with_pw,
               [](ScriptedPeer& p) {
                 p.send("RFB 003.008\n");
                 (void)p.read(12);
                 p.send(Bytes{1, 2});
                 (void)p.read(1);
                 vnc_auth(p, "secret-l");
                 p.send(Bytes().u32(1).u32(22).text("Authentication failure"));
               },
               "autenticação recusada: senha VNC incorreta (Authentication failure)"});
  c.push_back({"3.7, refused", with_pw,
               [](ScriptedPeer& p) {
                 p.send("RFB 003.007\n");
                 (void)p.read(12);
                 p.send(Bytes{1, 2});
                 (void)p.read(1);
                 vnc_auth(p, "secret-l");
                 p.send(Bytes().u32(1));
               },
               "autenticação recusada: senha VNC incorreta"});
  c.push_back({"3.3, connection refused with a reason", none,
               [](ScriptedPeer& p) {
                 p.send("RFB 003.003\n");
                 (void)p.read(12);
                 p.send(Bytes().u32(0).u32(26).text("Too many security failures"));
               },
               "Too many security failures"});
  // A reason of 10 MB reaches the tab cut to a line's worth.
  c.push_back({"3.3, connection refused with a reason of 10 MB", none,
               [](ScriptedPeer& p) {
                 p.send("RFB 003.003\n");
                 (void)p.read(12);
                 p.send(Bytes().u32(0).u32(10u << 20).text(std::string(10u << 20, 'x')));
               },
               std::string(kMaxShownServerText, 'x') + "\u2026"});
  c.push_back({"3.3, security type 16", none,
               [](ScriptedPeer& p) {
                 p.send("RFB 003.003\n");
                 (void)p.read(12);
                 p.send(Bytes().u32(16));
               },
               "VNC: Unknown VNC security type: 16"});
  for (auto [w, h] : {std::pair{8193u, 10u}, {3841u, 2160u}, {0u, 10u}}) {
    c.push_back({"ServerInit " + std::to_string(w) + " x " + std::to_string(h), none,
                 [w, h](ScriptedPeer& p) {
                   p.send("RFB 003.008\n");
                   (void)p.read(12);
                   p.send(Bytes{1, 1});
                   (void)p.read(1);
                   p.send(Bytes().u32(0));
                   (void)p.read(1);
                   p.send(server_init(w, h));
                 },
                 // What was refused, not that some image could not be decoded.
                 w == 0 ? "VNC: o servidor pediu uma área de trabalho vazia (0x10)"
                        : "VNC: o servidor pediu uma área de trabalho de " + std::to_string(w) +
                              "x" + std::to_string(h) +
                              ", acima do limite de 8192 pixels por lado e 8294400 pixels ao "
                              "todo"});
  }
  c.push_back({"the server goes away after its greeting", none,
               [](ScriptedPeer& p) {
                 p.send("RFB 003.008\n");
                 (void)p.read(12);
                 p.close();
               },
               "VNC: Connect error with unknown reason"});
  {
    VncSettings no_encodings;
    no_encodings.encodings.clear();
    c.push_back({"no encodings", no_encodings, [](ScriptedPeer& p) { (void)p.read(1); },
                 "VNC: No VNC encoding selected"});
  }
  return c;
}

TEST(VncLogin, ScriptedServers) {
  runtime::Runtime rt(2, 2);
  for (auto& lc : cases()) {
    SCOPED_TRACE(lc.name);
    ScriptedServer server(lc.script);
    auto result =
        testing::block_on(rt.executor(), testing::connect_and_login(server.port(), lc.settings));
    if (lc.error.empty()) {
      ASSERT_TRUE(result) << display_app_error(result.error());
      EXPECT_EQ(result->server().version, lc.version);
      EXPECT_EQ(result->server().name, "desk");
      EXPECT_EQ(result->server().width, 32);
      // The desktop size of ServerInit is the first event.
      auto first = testing::block_on(rt.executor(), result->next_event());
      ASSERT_TRUE(first);
      auto* size = std::get_if<DesktopSizeEvent>(&first->value);
      ASSERT_TRUE(size);
      EXPECT_EQ(size->width, 32);
      EXPECT_EQ(size->height, 16);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(display_app_error(result.error()), lc.error);
      // The page asks for the password again exactly on a refusal.
      EXPECT_EQ(result.error().kind() == ErrorKind::AuthRefused,
                lc.error.starts_with("autenticação recusada"));
    }
    result = fail(AppError::msg(""));  // closes the client before the server thread ends
    server.join();
  }
}

}  // namespace
}  // namespace pallwyn::vnc
