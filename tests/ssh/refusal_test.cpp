// A server's channel refusal read back from libssh's text and said in the user's language.
#include "ssh/refusal.hpp"

#include <gtest/gtest.h>

namespace pallwyn::ssh {
namespace {

TEST(SshRefusal, ReadsTheReasonAndTheServersTextFromLibsshsMessage) {
  struct Case {
    const char* libssh;
    std::optional<std::string> text;  // none: not a refusal libssh reported
  } cases[] = {
      {"Channel opening failure: channel 43 error (1) open failed",
       "o servidor recusou o canal: o servidor não permite este encaminhamento"},
      {"Channel opening failure: channel 0 error (2) Connection refused",
       "o servidor recusou o canal: o servidor não conseguiu conectar ao destino (o servidor diz: "
       "Connection refused)"},
      {"Channel opening failure: channel 7 error (4) ",
       "o servidor recusou o canal: o servidor está sem recursos"},
      {"Channel opening failure: channel 7 error (99) odd",
       "o servidor recusou o canal: código 99 (o servidor diz: odd)"},
      {"Channel opening failure: channel 7 error (x) open failed", std::nullopt},
      {"Channel opening failure: channel 7 error (1", std::nullopt},
      {"Socket error: disconnected", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto refusal = parse_channel_refusal(c.libssh);
    ASSERT_EQ(refusal.has_value(), c.text.has_value()) << c.libssh;
    if (refusal) {
      EXPECT_EQ(channel_refusal_text(*refusal), *c.text) << c.libssh;
    }
  }
}

}  // namespace
}  // namespace pallwyn::ssh
