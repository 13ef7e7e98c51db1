#include "telnet/telnet_protocol.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pallwyn::telnet {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes b(std::initializer_list<int> v) {
  Bytes out;
  for (int x : v) out.push_back(static_cast<std::uint8_t>(x));
  return out;
}
Bytes s(std::string_view text) { return Bytes(text.begin(), text.end()); }
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct Step {
  Bytes from_server;
  Bytes want_data;
  Bytes want_replies;
};

void run_steps(TelnetProtocol& p, const std::vector<Step>& steps, const char* name) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    Bytes data, replies;
    p.receive(steps[i].from_server, data, replies);
    EXPECT_EQ(data, steps[i].want_data) << name << " step " << i;
    EXPECT_EQ(replies, steps[i].want_replies) << name << " step " << i;
  }
}

const Bytes kTtypeIs = cat({b({255, 250, 24, 0}), s("XTERM-256COLOR"), b({255, 240})});

TEST(TelnetProtocol, AnswersFromTheFixedTable) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"WILL of accepted options once",
       {{b({255, 251, 1}), {}, b({255, 253, 1})},
        {b({255, 251, 1}), {}, {}},
        {b({255, 251, 3, 255, 251, 0}), {}, b({255, 253, 3, 255, 253, 0})}}},
      {"WILL of an unknown option refused every time",
       {{b({255, 251, 5}), {}, b({255, 254, 5})}, {b({255, 251, 5}), {}, b({255, 254, 5})}}},
      {"WONT only answered while on",
       {{b({255, 252, 1}), {}, {}},
        {b({255, 251, 1}), {}, b({255, 253, 1})},
        {b({255, 252, 1}), {}, b({255, 254, 1})},
        {b({255, 252, 1}), {}, {}}}},
      {"DO ECHO refused, DO of unknown refused",
       {{b({255, 253, 1}), {}, b({255, 252, 1})}, {b({255, 253, 39}), {}, b({255, 252, 39})}}},
      {"DO NAWS agrees and sends the size each time",
       {{b({255, 253, 31}), {}, b({255, 251, 31, 255, 250, 31, 0, 80, 0, 24, 255, 240})},
        {b({255, 253, 31}), {}, b({255, 250, 31, 0, 80, 0, 24, 255, 240})}}},
      {"DONT only answered while on",
       {{b({255, 254, 3}), {}, {}},
        {b({255, 253, 3}), {}, b({255, 251, 3})},
        {b({255, 254, 3}), {}, b({255, 252, 3})}}},
      {"terminal type only after WILL TERMINAL-TYPE",
       {{b({255, 250, 24, 1, 255, 240}), {}, {}},
        {b({255, 253, 24}), {}, b({255, 251, 24})},
        {b({255, 250, 24, 1, 255, 240}), {}, kTtypeIs}}},
      {"terminal type request split over reads",
       {{b({255, 253, 24, 255}), {}, b({255, 251, 24})},
        {b({250, 24}), {}, {}},
        {b({1, 255}), {}, {}},
        {b({240}), {}, kTtypeIs}}},
      {"data framing: CR NUL, CR LF, IAC IAC, NUL, other commands",
       {{b({'a', 13, 0, 'b', 13, 10, 'c', 255, 255, 0, 'd', 255, 241, 'e'}),
         b({'a', 13, 'b', 13, 10, 'c', 255, 0, 'd', 'e'}),
         {}}}},
      {"CR at the end of a read, NUL at the start of the next",
       {{b({'x', 13}), b({'x', 13}), {}}, {b({0, 'y'}), b({'y'}), {}}}},
      {"a subnegotiation broken by another command is abandoned",
       {{b({255, 253, 24}), {}, b({255, 251, 24})},
        {b({255, 250, 24, 1, 255, 241, 'z'}), b({'z'}), {}}}},
  };
  for (const auto& c : cases) {
    TelnetProtocol p(80, 24);
    run_steps(p, c.steps, c.name);
  }
}

TEST(TelnetProtocol, OversizedSubnegotiationIsCutButStillEndsAtSe) {
  TelnetProtocol p(80, 24);
  Bytes data, replies;
  p.receive(b({255, 253, 24}), data, replies);
  replies.clear();
  Bytes sub = b({255, 250, 24, 1});
  sub.insert(sub.end(), 5000, 'q');
  sub.insert(sub.end(), {255, 240, 'k'});
  p.receive(sub, data, replies);
  // The buffer kept its first bytes (24, SEND), so the request is still answered.
  EXPECT_EQ(replies, kTtypeIs);
  EXPECT_EQ(data, b({'k'}));
}

TEST(BuildNaws, BigEndianWithSizeBytes255Doubled) {
  EXPECT_EQ(build_naws(300, 255), b({255, 250, 31, 1, 44, 0, 255, 255, 255, 240}));
  EXPECT_EQ(build_naws(65535, 1), b({255, 250, 31, 255, 255, 255, 255, 0, 1, 255, 240}));
}

TEST(TelnetProtocol, ResizeClampsAndSendsOnlyAfterNawsAgreed) {
  TelnetProtocol p(0, 100000);  // starts at 1 by 65,535
  EXPECT_TRUE(p.resize(300, 255).empty());
  Bytes data, replies;
  p.receive(b({255, 253, 31}), data, replies);
  EXPECT_EQ(replies, cat({b({255, 251, 31}), build_naws(300, 255)}));
  EXPECT_EQ(p.resize(0, 70000), build_naws(1, 65535));
}

TEST(TelnetProtocol, InputEscaping) {
  struct Case {
    Bytes typed;
    Bytes sent;
    Bytes sent_binary;  // after the server asked DO BINARY
  };
  const Case cases[] = {
      {b({13}), b({13, 10}), b({13})},
      {b({13, 10}), b({13, 10}), b({13, 10})},
      {b({'a', 13, 'b'}), b({'a', 13, 10, 'b'}), b({'a', 13, 'b'})},
      {b({255}), b({255, 255}), b({255, 255})},
      {b({13, 13, 10}), b({13, 10, 13, 10}), b({13, 13, 10})},
      {b({0, 10}), b({0, 10}), b({0, 10})},
  };
  TelnetProtocol plain(80, 24);
  TelnetProtocol binary(80, 24);
  Bytes data, replies;
  binary.receive(b({255, 253, 0}), data, replies);
  ASSERT_EQ(replies, b({255, 251, 0}));
  for (const auto& c : cases) {
    EXPECT_EQ(plain.encode_input(c.typed), c.sent);
    EXPECT_EQ(binary.encode_input(c.typed), c.sent_binary);
  }
}

}  // namespace
}  // namespace pallwyn::telnet
