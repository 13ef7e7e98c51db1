// The order correction of the device redirection channel: an early "user logged on" waits for
// the server's capability request, everything else passes through untouched.
#include "rdp/device_channel.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pallwyn::rdp {
namespace {

constexpr std::uint32_t kFirst = 0x1, kLast = 0x2, kOnly = 0x3;

// A chunk named by its tag; its bytes start with a component and a packet id.
ChannelChunk chunk(std::uint16_t component, std::uint16_t packet, std::uint32_t flags,
                   std::uint8_t tag, std::uint32_t total = 0) {
  ChannelChunk c;
  c.data = {static_cast<std::uint8_t>(component & 0xFF), static_cast<std::uint8_t>(component >> 8),
            static_cast<std::uint8_t>(packet & 0xFF), static_cast<std::uint8_t>(packet >> 8), tag};
  c.total_length = total ? total : static_cast<std::uint32_t>(c.data.size());
  c.flags = flags;
  return c;
}

constexpr std::uint16_t kCore = 0x4472, kPrinter = 0x5052;
constexpr std::uint16_t kAnnounce = 0x496E, kCaps = 0x5350, kConfirm = 0x4343, kLoggedOn = 0x554C;

TEST(RdpDeviceChannel, EarlyLogonWaitsForTheCapabilities) {
  struct Case {
    const char* name;
    std::vector<ChannelChunk> in;
    std::string out;  // tags passed on, in order
  } cases[] = {
      {"the order of the protocol passes unchanged",
       {chunk(kCore, kAnnounce, kOnly, 'a'), chunk(kCore, kCaps, kOnly, 'c'),
        chunk(kCore, kConfirm, kOnly, 'i'), chunk(kCore, kLoggedOn, kOnly, 'l')},
       "acil"},
      {"logged on before the capabilities comes right after them",
       {chunk(kCore, kAnnounce, kOnly, 'a'), chunk(kCore, kLoggedOn, kOnly, 'l'),
        chunk(kCore, kCaps, kOnly, 'c'), chunk(kCore, kConfirm, kOnly, 'i')},
       "acli"},
      {"capabilities in two chunks release it after the last one",
       {chunk(kCore, kLoggedOn, kOnly, 'l'), chunk(kCore, kCaps, kFirst, 'c', 90),
        chunk(kCore, kLoggedOn, 0, 'm', 90), chunk(kCore, kConfirm, kLast, 'n', 90)},
       "cmnl"},
      {"another component's packet is never held",
       {chunk(kPrinter, kLoggedOn, kOnly, 'p'), chunk(kCore, kCaps, kOnly, 'c')},
       "pc"},
      {"a logged on split over chunks is passed on as it came",
       {chunk(kCore, kLoggedOn, kFirst, 'l', 10), chunk(kCore, kAnnounce, kLast, 'm', 10),
        chunk(kCore, kCaps, kOnly, 'c')},
       "lmc"},
      {"a short first chunk is no header",
       {ChannelChunk{{0x72, 0x44}, 2, kOnly}, chunk(kCore, kCaps, kOnly, 'c')},
       "?c"},
  };
  for (auto& c : cases) {
    LogonOrder order;
    std::string out;
    for (auto& in : c.in)
      for (const auto& passed : order.receive(std::move(in)))
        out += passed.data.size() > 4 ? static_cast<char>(passed.data[4]) : '?';
    EXPECT_EQ(out, c.out) << c.name;
  }
}

TEST(RdpDeviceChannel, HeldLogonKeepsItsBytesAndFlags) {
  LogonOrder order;
  EXPECT_TRUE(order.receive(chunk(kCore, kLoggedOn, kOnly, 'l')).empty());
  const auto out = order.receive(chunk(kCore, kCaps, kOnly, 'c'));
  ASSERT_EQ(out.size(), 2u);
  const auto expected = chunk(kCore, kLoggedOn, kOnly, 'l');
  EXPECT_EQ(out[1].data, expected.data);
  EXPECT_EQ(out[1].flags, expected.flags);
  EXPECT_EQ(out[1].total_length, expected.total_length);
  // Once the capabilities are known nothing is held any more.
  EXPECT_EQ(order.receive(chunk(kCore, kLoggedOn, kOnly, 'l')).size(), 1u);
}

}  // namespace
}  // namespace pallwyn::rdp
