// The page's keyboard and pointer events as FreeRDP input calls.
#include "rdp/input_map.hpp"

#include <freerdp/input.h>
#include <gtest/gtest.h>

#include "rdp/input.hpp"

namespace pallwyn::rdp {
namespace {

using K = InputCall::Kind;

InputState desktop() {
  InputState s;
  s.width = 1920;
  s.height = 1080;
  return s;
}

TEST(RdpInputMap, SingleEvents) {
  struct Case {
    std::string name;
    RdpInput in;
    std::vector<InputCall> calls;
  } cases[] = {
      {"key down", input::Key{0x1E, false, true}, {{K::Keyboard, KBD_FLAGS_DOWN, 0x1E}}},
      {"extended key up",
       input::Key{0x48, true, false},
       {{K::Keyboard, KBD_FLAGS_RELEASE | KBD_FLAGS_EXTENDED, 0x48}}},
      {"unicode", input::Unicode{0x00E9, true}, {{K::Unicode, 0, 0x00E9}}},
      {"unicode up", input::Unicode{0x00E9, false}, {{K::Unicode, KBD_FLAGS_RELEASE, 0x00E9}}},
      {"move clamped", input::Move{5000, 5000}, {{K::Mouse, PTR_FLAGS_MOVE, 0, 1919, 1079}}},
      {"left down",
       input::Button{1, 2, 0, true},
       {{K::Mouse, PTR_FLAGS_BUTTON1 | PTR_FLAGS_DOWN, 0, 1, 2}}},
      {"middle up", input::Button{1, 2, 1, false}, {{K::Mouse, PTR_FLAGS_BUTTON3, 0, 1, 2}}},
      {"right down",
       input::Button{1, 2, 2, true},
       {{K::Mouse, PTR_FLAGS_BUTTON2 | PTR_FLAGS_DOWN, 0, 1, 2}}},
      {"side button 3",
       input::Button{1, 2, 3, true},
       {{K::ExtendedMouse, PTR_XFLAGS_BUTTON1 | PTR_XFLAGS_DOWN, 0, 1, 2}}},
      {"side button 4 up",
       input::Button{1, 2, 4, false},
       {{K::ExtendedMouse, PTR_XFLAGS_BUTTON2, 0, 1, 2}}},
      {"button 5 sends nothing", input::Button{1, 2, 5, true}, {}},
      {"wheel one notch",
       input::Wheel{5, 5, 120, false},
       {{K::Mouse, PTR_FLAGS_WHEEL | 120, 0, 5, 5}}},
      {"wheel zero", input::Wheel{5, 5, 0, false}, {}},
      {"wheel 600",
       input::Wheel{5, 5, 600, false},
       {{K::Mouse, PTR_FLAGS_WHEEL | 255, 0, 5, 5},
        {K::Mouse, PTR_FLAGS_WHEEL | 255, 0, 5, 5},
        {K::Mouse, PTR_FLAGS_WHEEL | 90, 0, 5, 5}}},
      {"wheel -1200 as 9-bit two's complement",
       input::Wheel{5, 5, -1200, false},
       {{K::Mouse, PTR_FLAGS_WHEEL | PTR_FLAGS_WHEEL_NEGATIVE | 0x01, 0, 5, 5},
        {K::Mouse, PTR_FLAGS_WHEEL | PTR_FLAGS_WHEEL_NEGATIVE | 0x01, 0, 5, 5},
        {K::Mouse, PTR_FLAGS_WHEEL | PTR_FLAGS_WHEEL_NEGATIVE | 0x01, 0, 5, 5},
        {K::Mouse, PTR_FLAGS_WHEEL | PTR_FLAGS_WHEEL_NEGATIVE | 0x01, 0, 5, 5},
        {K::Mouse, PTR_FLAGS_WHEEL | PTR_FLAGS_WHEEL_NEGATIVE | 0x4C, 0, 5, 5}}},
      {"horizontal wheel",
       input::Wheel{9000, 9000, -120, true},
       {{K::Mouse, PTR_FLAGS_HWHEEL | PTR_FLAGS_WHEEL_NEGATIVE | 0x88, 0, 1919, 1079}}},
      {"sync",
       input::Sync{true, true, false},
       {{K::Synchronize, KBD_SYNC_CAPS_LOCK | KBD_SYNC_NUM_LOCK, 0}}},
      {"sync none", input::Sync{}, {{K::Synchronize, 0, 0}}},
      {"resize is not input", input::Resize{800, 600}, {}},
      {"ack is not input", input::Ack{10}, {}},
  };
  for (const auto& c : cases) {
    auto st = desktop();
    EXPECT_EQ(map_input(c.in, st), c.calls) << c.name;
  }
}

TEST(RdpInputMap, ReleaseAllLetsGoOfHeldKeysAndButtonsOnce) {
  auto st = desktop();
  map_input(input::Key{0x48, true, true}, st);
  map_input(input::Key{0x1E, false, true}, st);
  map_input(input::Key{0x1E, false, false}, st);
  map_input(input::Button{30, 40, 2, true}, st);
  map_input(input::Button{30, 40, 5, true}, st);
  map_input(input::Move{7000, 8}, st);
  // The wheel does not move the remembered pointer position.
  map_input(input::Wheel{100, 100, 120, false}, st);

  const auto calls = map_input(input::ReleaseAll{}, st);
  EXPECT_EQ(calls, (std::vector<InputCall>{
                       {K::Keyboard, KBD_FLAGS_RELEASE | KBD_FLAGS_EXTENDED, 0x48},
                       {K::Mouse, PTR_FLAGS_BUTTON2, 0, 1919, 8},
                   }));
  EXPECT_TRUE(map_input(input::ReleaseAll{}, st).empty());
}

TEST(RdpInputQueue, ClosesWithItsLastSenderAndCallsTheCloseHook) {
  auto ch = make_rdp_input_channel();
  int hooks = 0;
  ch.receiver->set_close_hook([&] { ++hooks; });
  {
    auto copy = ch.sender;
    EXPECT_TRUE(copy.push(input::Move{1, 2}));
    EXPECT_TRUE(copy.push(input::Close{}));
  }
  EXPECT_EQ(hooks, 1);
  EXPECT_FALSE(ch.receiver->closed());
  ch.sender = RdpInputSender();
  EXPECT_TRUE(ch.receiver->closed());
  EXPECT_EQ(hooks, 2);
  EXPECT_TRUE(std::holds_alternative<input::Move>(*ch.receiver->try_pop()));
  EXPECT_FALSE(ch.receiver->closed_and_empty());
  EXPECT_TRUE(std::holds_alternative<input::Close>(*ch.receiver->try_pop()));
  EXPECT_TRUE(ch.receiver->closed_and_empty());
  EXPECT_FALSE(ch.receiver->push(input::Ack{1}));
  EXPECT_FALSE(ch.receiver->pop_for(std::chrono::milliseconds(1)));
}

}  // namespace
}  // namespace pallwyn::rdp
