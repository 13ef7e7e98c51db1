#include "rdp/keyboard_layout.hpp"

#include <array>
#include <vector>

namespace pallwyn::rdp {
namespace {

struct LayoutEntry {
  std::string_view layout;
  std::string_view variant;  // "" for any variant without an entry of its own
  std::uint32_t id;
};

// Windows keyboard layout identifiers (KLID) of the XKB layouts people use most.
constexpr std::array kLayouts = {
    LayoutEntry{"us", "", 0x00000409},         LayoutEntry{"us", "intl", 0x00020409},
    LayoutEntry{"us", "alt-intl", 0x00020409}, LayoutEntry{"us", "dvorak", 0x00010409},
    LayoutEntry{"br", "", 0x00000416},         LayoutEntry{"pt", "", 0x00000816},
    LayoutEntry{"de", "", 0x00000407},         LayoutEntry{"at", "", 0x00000407},
    LayoutEntry{"ch", "", 0x00000807},         LayoutEntry{"ch", "fr", 0x0000100C},
    LayoutEntry{"fr", "", 0x0000040C},         LayoutEntry{"be", "", 0x0000080C},
    LayoutEntry{"ca", "", 0x00001009},         LayoutEntry{"ca", "multix", 0x00011009},
    LayoutEntry{"gb", "", 0x00000809},         LayoutEntry{"ie", "", 0x00001809},
    LayoutEntry{"es", "", 0x0000040A},         LayoutEntry{"latam", "", 0x0000080A},
    LayoutEntry{"it", "", 0x00000410},         LayoutEntry{"jp", "", 0x00000411},
    LayoutEntry{"kr", "", 0x00000412},         LayoutEntry{"nl", "", 0x00000413},
    LayoutEntry{"no", "", 0x00000414},         LayoutEntry{"pl", "", 0x00000415},
    LayoutEntry{"ru", "", 0x00000419},         LayoutEntry{"se", "", 0x0000041D},
    LayoutEntry{"dk", "", 0x00000406},         LayoutEntry{"fi", "", 0x0000040B},
    LayoutEntry{"hu", "", 0x0000040E},         LayoutEntry{"cz", "", 0x00000405},
    LayoutEntry{"sk", "", 0x0000041B},         LayoutEntry{"tr", "", 0x0000041F},
    LayoutEntry{"gr", "", 0x00000408},         LayoutEntry{"is", "", 0x0000040F},
};

std::string_view nth_item(std::string_view list, unsigned n) {
  for (unsigned i = 0;; ++i) {
    const auto comma = list.find(',');
    if (i == n) return list.substr(0, comma);
    if (comma == std::string_view::npos) return {};
    list.remove_prefix(comma + 1);
  }
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<XkbLayout> xkb_group_layout(std::string_view layouts, std::string_view variants,
                                          unsigned group) {
  const auto layout = trimmed(nth_item(layouts, group));
  if (layout.empty()) return std::nullopt;
  return XkbLayout{std::string(layout), std::string(trimmed(nth_item(variants, group)))};
}

std::optional<XkbLayout> xkb_layout_from_rules_names(std::string_view property, unsigned group) {
  std::vector<std::string_view> fields;
  while (fields.size() < 5) {
    const auto nul = property.find('\0');
    if (nul == std::string_view::npos) {
      // The last field may lack its NUL.
      fields.push_back(property);
      property = {};
      break;
    }
    fields.push_back(property.substr(0, nul));
    property.remove_prefix(nul + 1);
  }
  if (fields.size() < 3) return std::nullopt;
  return xkb_group_layout(fields[2], fields.size() > 3 ? fields[3] : std::string_view{}, group);
}

std::optional<std::uint32_t> windows_keyboard_layout(std::string_view layout,
                                                     std::string_view variant) {
  std::optional<std::uint32_t> of_layout;
  for (const auto& e : kLayouts) {
    if (e.layout != layout) continue;
    if (e.variant == variant && !variant.empty()) return e.id;
    if (e.variant.empty()) of_layout = e.id;
  }
  return of_layout;
}

std::uint32_t automatic_keyboard_layout(const std::optional<XkbLayout>& local) {
  if (!local) return kUsKeyboardLayout;
  return windows_keyboard_layout(local->layout, local->variant).value_or(kUsKeyboardLayout);
}

}  // namespace pallwyn::rdp
