#include "shell/drawing_choice.hpp"

#include <pthread.h>

#include <cstdlib>

#include "shell/gl_renderer.hpp"

// Last: Xlib's macros must not meet the headers above.
#include <X11/Xlib.h>

namespace pallwyn::shell {
namespace {

// How long the end of the process waits for a probe still running (a second launch handing
// over its arguments ends while the probe may still be at work).
constexpr std::chrono::seconds kExitWait{3};

}  // namespace

CompositingOverride compositing_override(const char* value) {
  if (!value) return CompositingOverride::Unset;
  const std::string_view v(value);
  if (v == "on") return CompositingOverride::On;
  if (v == "off") return CompositingOverride::Off;
  return CompositingOverride::Unset;
}

DrawingChoice choose_drawing(bool gpu_setting, CompositingOverride override,
                             const std::function<std::optional<std::string>()>& probe) {
  if (override == CompositingOverride::On) return {DrawingState::ForcedOn, {}};
  if (override == CompositingOverride::Off) return {DrawingState::ForcedOff, {}};
  if (!gpu_setting) return {DrawingState::SettingOff, {}};
  auto renderer = probe ? probe() : std::nullopt;
  if (!renderer) return {DrawingState::Unknown, {}};
  switch (classify_renderer(*renderer)) {
    case RendererKind::Hardware:
      return {DrawingState::Hardware, std::move(*renderer)};
    case RendererKind::Software:
      return {DrawingState::Software, std::move(*renderer)};
    case RendererKind::Unknown:
      break;
  }
  return {DrawingState::Unknown, {}};
}

std::string_view drawing_state_name(DrawingState state) {
  switch (state) {
    case DrawingState::SettingOff:
      return "off";
    case DrawingState::Hardware:
      return "hardware";
    case DrawingState::Software:
      return "software";
    case DrawingState::Unknown:
      return "unknown";
    case DrawingState::ForcedOn:
      return "forced-on";
    case DrawingState::ForcedOff:
      return "forced-off";
  }
  return "unknown";
}

Json drawing_json(const DrawingChoice& choice) {
  return Json{{"state", drawing_state_name(choice.state)},
              {"webgl", choice.composited()},
              {"renderer", choice.renderer.empty() ? Json(nullptr) : Json(choice.renderer)}};
}

DrawingProbe::DrawingProbe(std::function<bool()> gpu_setting) {
  // The probe's display connection and the toolkit's are opened on two threads at once.
  XInitThreads();
  const auto override = compositing_override(std::getenv("PALLWYN_COMPOSITING"));
  std::packaged_task<DrawingChoice()> task([override, gpu_setting = std::move(gpu_setting)] {
    pthread_setname_np(pthread_self(), "pw-gl-probe");
    const bool wanted = override == CompositingOverride::Unset && gpu_setting && gpu_setting();
    return choose_drawing(wanted, override, probe_gl_renderer);
  });
  answer_ = task.get_future().share();
  thread_ = std::thread(std::move(task));
}

DrawingProbe::~DrawingProbe() {
  if (!thread_.joinable()) return;
  if (answer_.wait_for(kExitWait) == std::future_status::ready)
    thread_.join();
  else
    thread_.detach();
}

std::optional<DrawingChoice> DrawingProbe::get_within(std::chrono::milliseconds limit) const {
  if (answer_.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return answer_.get();
}

}  // namespace pallwyn::shell
