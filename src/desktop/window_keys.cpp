#include "desktop/window_keys.hpp"

#include <array>
#include <utility>

namespace pallwyn::desktop {

namespace {

constexpr std::uint16_t kEvdevOffset = 8;

struct ScanCode {
  std::uint8_t code = 0;
  bool ext = false;
};

// Scan codes by evdev code: the main block's evdev codes are the scan codes themselves; the
// keys the PC keyboard reaches with an E0 prefix, and a few others, differ.
std::optional<ScanCode> scan_code(std::uint16_t keycode) {
  if (keycode < kEvdevOffset) return std::nullopt;
  const std::uint16_t evdev = keycode - kEvdevOffset;
  // Escape .. the numpad's decimal point, the 102nd key, F11 and F12.
  if ((evdev >= 1 && evdev <= 83) || evdev == 86 || evdev == 87 || evdev == 88)
    return ScanCode{static_cast<std::uint8_t>(evdev), false};
  struct Other {
    std::uint16_t evdev;
    ScanCode scan;
  };
  static constexpr std::array<Other, 21> kOthers = {{
      {89, {115, false}},   // Ro
      {124, {125, false}},  // Yen
      {121, {126, false}},  // the numpad's comma
      {96, {28, true}},     // the numpad's Enter
      {97, {29, true}},     // right Control
      {98, {53, true}},     // the numpad's divide
      {99, {55, true}},     // Print Screen
      {100, {56, true}},    // right Alt
      {102, {71, true}},    // Home
      {103, {72, true}},    // up
      {104, {73, true}},    // Page Up
      {105, {75, true}},    // left
      {106, {77, true}},    // right
      {107, {79, true}},    // End
      {108, {80, true}},    // down
      {109, {81, true}},    // Page Down
      {110, {82, true}},    // Insert
      {111, {83, true}},    // Delete
      {125, {91, true}},    // left Meta
      {126, {92, true}},    // right Meta
      {127, {93, true}},    // the context menu
  }};
  for (const auto& o : kOthers)
    if (o.evdev == evdev) return o.scan;
  return std::nullopt;
}

class VncWindowKeys final : public WindowKeys {
 public:
  explicit VncWindowKeys(std::function<bool(vnc::VncInput)> push) : push_(std::move(push)) {}
  void key(const WindowKey& k) override {
    if (k.down) {
      const auto sym = vnc_keysym(k);
      if (!sym) return;
      held_[k.keycode] = *sym;
      push_(vnc::VncKeyInput{*sym, true});
      return;
    }
    const auto it = held_.find(k.keycode);
    const auto sym = it != held_.end() ? std::optional(it->second) : vnc_keysym(k);
    if (it != held_.end()) held_.erase(it);
    if (sym) push_(vnc::VncKeyInput{*sym, false});
  }
  void end() override {
    for (const auto& [code, sym] : std::exchange(held_, {})) push_(vnc::VncKeyInput{sym, false});
  }

 private:
  std::function<bool(vnc::VncInput)> push_;
  std::map<std::uint16_t, std::uint32_t> held_;
};

class RdpWindowKeys final : public WindowKeys {
 public:
  explicit RdpWindowKeys(std::function<bool(rdp::RdpInput)> push) : push_(std::move(push)) {}
  void key(const WindowKey& k) override {
    if (k.down && std::exchange(sync_due_, false)) push_(rdp::input::Sync{k.caps, k.num, k.scroll});
    if (auto event = rdp_key_event(k)) push_(std::move(*event));
  }
  void end() override { push_(rdp::input::ReleaseAll{}); }

 private:
  std::function<bool(rdp::RdpInput)> push_;
  bool sync_due_ = true;  // the lock keys go along with the first key
};

}  // namespace

std::optional<std::uint32_t> vnc_keysym(const WindowKey& key) {
  if (key.unicode >= 32 && key.unicode != 127 && key.unicode <= 0x10ffff)
    return key.unicode <= 0xff ? key.unicode : 0x1000000 + key.unicode;
  // Function and modifier keys (BackSpace, Return, the arrows, Shift, F1 ...) and the ISO
  // keys (AltGr's level three shift, the dead keys, which the server's side composes, as with
  // a native viewer).
  if (key.keyval >= 0xfe00 && key.keyval <= 0xffff) return key.keyval;
  return std::nullopt;
}

std::optional<rdp::RdpInput> rdp_key_event(const WindowKey& key) {
  if (const auto sc = scan_code(key.keycode)) return rdp::input::Key{sc->code, sc->ext, key.down};
  if (key.unicode >= 32 && key.unicode < 0x10000 && (key.unicode < 0xd800 || key.unicode > 0xdfff))
    return rdp::input::Unicode{static_cast<std::uint16_t>(key.unicode), key.down};
  return std::nullopt;
}

std::unique_ptr<WindowKeys> vnc_window_keys(std::function<bool(vnc::VncInput)> push) {
  return std::make_unique<VncWindowKeys>(std::move(push));
}

std::unique_ptr<WindowKeys> rdp_window_keys(std::function<bool(rdp::RdpInput)> push) {
  return std::make_unique<RdpWindowKeys>(std::move(push));
}

}  // namespace pallwyn::desktop
