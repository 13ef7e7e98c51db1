#pragma once
// The keyboard layout an RDP session announces when its connection says "Automatic": the X
// keyboard's active layout and variant mapped to a Windows keyboard layout id. I/O-free: the
// shell reads the names from the X server.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pallwyn::rdp {

inline constexpr std::uint32_t kUsKeyboardLayout = 0x00000409;

struct XkbLayout {
  std::string layout;   // "br"
  std::string variant;  // "" for the layout's default
};

// The layout of keyboard group `group` from the rules names' comma-separated lists ("us,br" and
// ",abnt2"); none when the list has no such group or it is blank.
std::optional<XkbLayout> xkb_group_layout(std::string_view layouts, std::string_view variants,
                                          unsigned group);

// The "_XKB_RULES_NAMES" root-window property (rules, model, layouts, variants, options, each
// ended by a NUL) read for `group`; none when it is malformed.
std::optional<XkbLayout> xkb_layout_from_rules_names(std::string_view property, unsigned group);

// The Windows keyboard layout id of an XKB layout and variant: the variant's own entry, else
// the layout's; none when the table has neither.
std::optional<std::uint32_t> windows_keyboard_layout(std::string_view layout,
                                                     std::string_view variant);

// What "Automatic" announces: the local layout's id, US only when it has none.
std::uint32_t automatic_keyboard_layout(const std::optional<XkbLayout>& local);

}  // namespace pallwyn::rdp
