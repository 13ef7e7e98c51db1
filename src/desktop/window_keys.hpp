#pragma once
// Keys the window hands a desktop session itself, without the page: while the page says a
// desktop tab has the keyboard, each key the window receives goes from the GUI thread straight
// into that session's input queue, mapped here as the page maps its keys (the round trip
// through the web process cost more than a native viewer takes from key to screen). I/O-free.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "rdp/input.hpp"
#include "vnc/input.hpp"

namespace pallwyn::desktop {

// One key event as the window received it.
struct WindowKey {
  std::uint16_t keycode = 0;  // the X keycode (evdev code + 8)
  std::uint32_t keyval = 0;   // the X keysym the layout gives
  std::uint32_t unicode = 0;  // the character it types, 0 for none
  bool down = false;
  bool caps = false, num = false, scroll = false;  // lock states at the time
};

// The keysym a VNC server is sent: a character as the page sends it (Latin-1 as itself, the
// rest in the Unicode plane), a function, modifier or dead key as its own keysym (the server's
// side composes, as with a native viewer); none for any other key that types nothing (a media
// key).
std::optional<std::uint32_t> vnc_keysym(const WindowKey& key);

// What an RDP server is sent: the PC scan code (set 1) of the physical key, else the character
// as one UTF-16 unit; none when there is neither.
std::optional<rdp::RdpInput> rdp_key_event(const WindowKey& key);

// What one session does with the keys the window takes for it. GUI thread only.
class WindowKeys {
 public:
  virtual ~WindowKeys() = default;
  virtual void key(const WindowKey& key) = 0;
  // The window takes no more keys for it: nothing it pressed stays down.
  virtual void end() = 0;
};

// `push` delivers one event to the session's queue (false once the queue is closed). A VNC
// release sends the keysym its press sent; the end releases every key still down. An RDP
// session first gets the lock states; the end releases what the session holds down.
std::unique_ptr<WindowKeys> vnc_window_keys(std::function<bool(vnc::VncInput)> push);
std::unique_ptr<WindowKeys> rdp_window_keys(std::function<bool(rdp::RdpInput)> push);

}  // namespace pallwyn::desktop
