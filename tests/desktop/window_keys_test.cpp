// The keys the window hands a desktop session itself: mapped as the page maps its own, and
// nothing left held down when the window stops taking them.
#include "desktop/window_keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pallwyn::desktop {
namespace {

namespace in = rdp::input;

std::string text_of(const vnc::VncInput& e) {
  const auto* k = std::get_if<vnc::VncKeyInput>(&e);
  return k ? "key " + std::to_string(k->keysym) + (k->down ? " down" : " up") : "other";
}

std::string text_of(const rdp::RdpInput& e) {
  if (const auto* k = std::get_if<in::Key>(&e))
    return "key " + std::to_string(k->code) + (k->ext ? " ext" : "") + (k->down ? " down" : " up");
  if (const auto* u = std::get_if<in::Unicode>(&e))
    return "unicode " + std::to_string(u->ch) + (u->down ? " down" : " up");
  if (const auto* s = std::get_if<in::Sync>(&e))
    return std::string("sync") + (s->caps ? " caps" : "") + (s->num ? " num" : "") +
           (s->scroll ? " scroll" : "");
  if (std::holds_alternative<in::ReleaseAll>(e)) return "release all";
  return "other";
}

WindowKey key(std::uint16_t keycode, std::uint32_t keyval, std::uint32_t unicode,
              bool down = true) {
  WindowKey k;
  k.keycode = keycode;
  k.keyval = keyval;
  k.unicode = unicode;
  k.down = down;
  return k;
}

TEST(WindowKeys, VncKeysymsAreThePagesOwn) {
  struct Case {
    const char* what;
    WindowKey key;
    std::optional<std::uint32_t> keysym;
  };
  const std::vector<Case> cases = {
      {"a letter", key(38, 0x61, 'a'), 0x61},
      {"a shifted letter", key(38, 0x41, 'A'), 0x41},
      {"a Latin-1 letter", key(47, 0xe7, 0xe7), 0xe7},
      {"a character past Latin-1 (euro)", key(26, 0x20ac, 0x20ac), 0x10020ac},
      {"the space", key(65, 0x20, ' '), 0x20},
      {"a numpad digit types its digit", key(87, 0xffb1, '1'), 0x31},
      {"Return", key(36, 0xff0d, '\r'), 0xff0d},
      {"the numpad's Enter", key(104, 0xff8d, '\r'), 0xff8d},
      {"BackSpace", key(22, 0xff08, '\b'), 0xff08},
      {"Tab", key(23, 0xff09, '\t'), 0xff09},
      {"Escape", key(9, 0xff1b, 0x1b), 0xff1b},
      {"Delete", key(119, 0xffff, 0x7f), 0xffff},
      {"an arrow", key(113, 0xff51, 0), 0xff51},
      {"left Shift", key(50, 0xffe1, 0), 0xffe1},
      {"F5", key(71, 0xffc2, 0), 0xffc2},
      {"AltGr as the level three shift", key(108, 0xfe03, 0), 0xfe03},
      {"a dead key, composed on the server's side", key(34, 0xfe51, 0), 0xfe51},
      {"Shift+Tab", key(23, 0xfe20, 0), 0xfe20},
      {"a media key", key(121, 0x1008ff12, 0), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(vnc_keysym(c.key), c.keysym) << c.what;
}

TEST(WindowKeys, RdpScanCodesAreThePagesOwn) {
  struct Case {
    const char* what;
    WindowKey key;
    std::string event;  // empty: none
  };
  const std::vector<Case> cases = {
      {"Escape", key(9, 0xff1b, 0x1b), "key 1 down"},
      {"the letter A's key", key(38, 0x61, 'a'), "key 30 down"},
      {"a layout's ç on the A row's end", key(47, 0xe7, 0xe7), "key 39 down"},
      {"the numpad's decimal point", key(91, 0xff9f, 0), "key 83 down"},
      {"the 102nd key", key(94, 0x5c, '\\'), "key 86 down"},
      {"F12", key(96, 0xffc9, 0), "key 88 down"},
      {"Ro", key(97, 0x2f, '/'), "key 115 down"},
      {"the numpad's Enter", key(104, 0xff8d, '\r'), "key 28 ext down"},
      {"right Control", key(105, 0xffe4, 0), "key 29 ext down"},
      {"right Alt", key(108, 0xfe03, 0), "key 56 ext down"},
      {"Home", key(110, 0xff50, 0), "key 71 ext down"},
      {"Delete", key(119, 0xffff, 0x7f), "key 83 ext down"},
      {"left Meta", key(133, 0xffeb, 0), "key 91 ext down"},
      {"the context menu", key(135, 0xff67, 0), "key 93 ext down"},
      {"a key without a scan code types its character", key(200, 0x20ac, 0x20ac),
       "unicode 8364 down"},
      {"its release", key(200, 0x20ac, 0x20ac, false), "unicode 8364 up"},
      {"a character past one UTF-16 unit", key(201, 0x1f600, 0x1f600), ""},
      {"neither", key(202, 0x1008ff12, 0), ""},
  };
  for (const auto& c : cases) {
    const auto got = rdp_key_event(c.key);
    EXPECT_EQ(got ? text_of(*got) : std::string(), c.event) << c.what;
  }
}

TEST(WindowKeys, VncReleasesWhatItPressedAndNothingStaysDownAtTheEnd) {
  std::vector<std::string> sent;
  auto keys = vnc_window_keys([&](vnc::VncInput e) {
    sent.push_back(text_of(e));
    return true;
  });
  keys->key(key(38, 0x61, 'a'));
  // Shift went down meanwhile: the release of the same key says A, the press said a.
  keys->key(key(38, 0x41, 'A', false));
  keys->key(key(50, 0xffe1, 0));
  keys->key(key(40, 0x64, 'd'));
  keys->key(key(121, 0x1008ff12, 0));  // a media key sends nothing, down or up
  keys->key(key(121, 0x1008ff12, 0, false));
  keys->end();
  keys->end();
  EXPECT_EQ(sent, (std::vector<std::string>{"key 97 down", "key 97 up", "key 65505 down",
                                            "key 100 down", "key 100 up", "key 65505 up"}));
}

TEST(WindowKeys, RdpSendsTheLocksWithTheFirstKeyAndReleasesAllAtTheEnd) {
  std::vector<std::string> sent;
  auto keys = rdp_window_keys([&](rdp::RdpInput e) {
    sent.push_back(text_of(e));
    return true;
  });
  WindowKey first = key(38, 0x61, 'a');
  first.caps = true;
  first.num = true;
  keys->key(first);
  keys->key(key(38, 0x61, 'a', false));
  keys->key(key(39, 0x73, 's'));
  keys->end();
  EXPECT_EQ(sent, (std::vector<std::string>{"sync caps num", "key 30 down", "key 30 up",
                                            "key 31 down", "release all"}));
}

}  // namespace
}  // namespace pallwyn::desktop
