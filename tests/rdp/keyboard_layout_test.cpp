// "Automatic" keyboard layout: the X keyboard's active group read from the rules names, mapped
// to the Windows keyboard layout id the server expects.
#include "rdp/keyboard_layout.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pallwyn::rdp {
namespace {

TEST(RdpKeyboardLayout, MapsXkbLayoutsAndVariantsToWindowsIds) {
  struct Case {
    const char* layout;
    const char* variant;
    std::uint32_t id;
  } cases[] = {
      {"us", "", 0x0409}, {"us", "intl", 0x20409}, {"us", "dvorak", 0x10409},
      {"br", "", 0x0416}, {"br", "abnt2", 0x0416}, {"br", "nodeadkeys", 0x0416},
      {"pt", "", 0x0816}, {"de", "", 0x0407},      {"de", "nodeadkeys", 0x0407},
      {"fr", "", 0x040C}, {"gb", "", 0x0809},      {"es", "", 0x040A},
      {"it", "", 0x0410}, {"jp", "", 0x0411},      {"ch", "fr", 0x100C},
      {"ch", "", 0x0807}, {"latam", "", 0x080A},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windows_keyboard_layout(c.layout, c.variant), c.id)
        << c.layout << "(" << c.variant << ")";
    EXPECT_EQ(automatic_keyboard_layout(XkbLayout{c.layout, c.variant}), c.id) << c.layout;
  }
}

TEST(RdpKeyboardLayout, FallsBackToUsOnlyWithoutAMapping) {
  EXPECT_EQ(windows_keyboard_layout("xx", ""), std::nullopt);
  EXPECT_EQ(windows_keyboard_layout("", ""), std::nullopt);
  EXPECT_EQ(automatic_keyboard_layout(XkbLayout{"xx", "yy"}), kUsKeyboardLayout);
  EXPECT_EQ(automatic_keyboard_layout(std::nullopt), kUsKeyboardLayout);
}

TEST(RdpKeyboardLayout, ReadsTheActiveGroupFromTheRulesNames) {
  using namespace std::string_literals;
  struct Case {
    std::string property;
    unsigned group;
    std::optional<std::string> layout, variant;
  } cases[] = {
      {"evdev\0pc105\0us\0\0\0"s, 0, "us", ""},
      {"evdev\0abnt2\0br\0\0\0"s, 0, "br", ""},
      {"evdev\0pc105\0us,br\0,abnt2\0grp:alt_shift_toggle\0"s, 1, "br", "abnt2"},
      {"evdev\0pc105\0us,br\0,abnt2\0\0"s, 0, "us", ""},
      {"evdev\0pc105\0de\0nodeadkeys"s, 0, "de", "nodeadkeys"},    // last NUL missing
      {"evdev\0pc105\0us\0\0\0"s, 2, std::nullopt, std::nullopt},  // no such group
      {"evdev\0pc105"s, 0, std::nullopt, std::nullopt},
      {""s, 0, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = xkb_layout_from_rules_names(c.property, c.group);
    ASSERT_EQ(got.has_value(), c.layout.has_value()) << c.group;
    if (!got) continue;
    EXPECT_EQ(got->layout, *c.layout);
    EXPECT_EQ(got->variant, *c.variant);
  }
}

}  // namespace
}  // namespace pallwyn::rdp
