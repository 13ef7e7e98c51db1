#pragma once
// How the main view draws, chosen once before it exists: WebKitGTK ends the web process when
// the view's compositing policy changes under a running page, so the terminal's GPU setting
// takes effect at the next start.
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "json/json.hpp"

namespace pallwyn::shell {

// What the start-up found; the page decides its note from the name (drawing_state_name).
enum class DrawingState {
  SettingOff,  // the setting was off: the plain drawing
  Hardware,    // a graphics card: composited, the terminal draws with WebGL
  Software,    // only a CPU rasterizer: the plain drawing
  Unknown,     // no OpenGL, or its renderer could not be read: the plain drawing
  ForcedOn,    // PALLWYN_COMPOSITING=on (measurements): composited whatever the renderer
  ForcedOff,   // PALLWYN_COMPOSITING=off: the plain drawing whatever the setting
};

struct DrawingChoice {
  DrawingState state = DrawingState::SettingOff;
  std::string renderer;  // GL_RENDERER when it was read
  bool composited() const {
    return state == DrawingState::Hardware || state == DrawingState::ForcedOn;
  }
};

enum class CompositingOverride { Unset, On, Off };

// PALLWYN_COMPOSITING's value: "on" or "off"; anything else is no override.
CompositingOverride compositing_override(const char* value);

// `probe` is called only when the answer depends on the renderer.
DrawingChoice choose_drawing(bool gpu_setting, CompositingOverride override,
                             const std::function<std::optional<std::string>()>& probe);

std::string_view drawing_state_name(DrawingState state);
// {"state": name, "webgl": bool, "renderer": text or null}, for the page.
Json drawing_json(const DrawingChoice& choice);

// Reads the setting and probes the renderer on a thread of its own, so the toolkit's start-up
// runs meanwhile; the view waits for the answer only when it is built. Reads
// PALLWYN_COMPOSITING when started, on the caller's thread.
class DrawingProbe {
 public:
  explicit DrawingProbe(std::function<bool()> gpu_setting);
  // Waits a while for the thread (the GL libraries must not be mid-call at exit); one stuck in
  // a driver is left to end with the process.
  ~DrawingProbe();
  DrawingProbe(const DrawingProbe&) = delete;
  DrawingProbe& operator=(const DrawingProbe&) = delete;

  // The answer, or none when it did not come within `limit` (a driver that hangs).
  std::optional<DrawingChoice> get_within(std::chrono::milliseconds limit) const;

 private:
  std::shared_future<DrawingChoice> answer_;
  std::thread thread_;
};

}  // namespace pallwyn::shell
