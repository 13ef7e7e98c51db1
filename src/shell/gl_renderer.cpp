#include "shell/gl_renderer.hpp"

// GTK's own GL loader: it finds libEGL and the GL entry points at run time.
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "text/utf8.hpp"

namespace pallwyn::shell {
namespace {

constexpr std::size_t kMaxRendererLength = 256;

// Mesa's CPU rasterizers (also under zink or a D3D12 layer), Google's and Microsoft's.
constexpr std::array<std::string_view, 6> kSoftwareMarks = {
    "llvmpipe", "softpipe", "swrast", "swiftshader", "basic render driver", "software",
};

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Ends what it made in reverse order; a display is only ever initialised once per process, so
// it is terminated here too.
struct EglProbe {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  EGLSurface surface = EGL_NO_SURFACE;
  bool initialised = false;
  ~EglProbe() {
    if (display == EGL_NO_DISPLAY) return;
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
    if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
    if (initialised) eglTerminate(display);
    eglReleaseThread();
  }
};

}  // namespace

RendererKind classify_renderer(std::string_view renderer) {
  if (renderer.empty() || renderer.size() > kMaxRendererLength) return RendererKind::Unknown;
  if (!is_valid_utf8(renderer)) return RendererKind::Unknown;
  if (std::ranges::any_of(renderer, [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
    return RendererKind::Unknown;
  const std::string name = lower_ascii(renderer);
  if (std::ranges::none_of(name, [](unsigned char c) { return std::isalnum(c); }))
    return RendererKind::Unknown;
  for (auto mark : kSoftwareMarks)
    if (name.find(mark) != std::string::npos) return RendererKind::Software;
  return RendererKind::Hardware;
}

std::optional<std::string> probe_gl_renderer() {
  EglProbe probe;
  probe.display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (probe.display == EGL_NO_DISPLAY) return std::nullopt;
  EGLint major = 0, minor = 0;
  if (!eglInitialize(probe.display, &major, &minor)) return std::nullopt;
  probe.initialised = true;
  const EGLint config_attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                      EGL_OPENGL_ES2_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  if (!eglChooseConfig(probe.display, config_attributes, &config, 1, &configs) || configs < 1)
    return std::nullopt;
  if (!eglBindAPI(EGL_OPENGL_ES_API)) return std::nullopt;
  const EGLint context_attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  probe.context = eglCreateContext(probe.display, config, EGL_NO_CONTEXT, context_attributes);
  if (probe.context == EGL_NO_CONTEXT) return std::nullopt;
  const EGLint surface_attributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
  probe.surface = eglCreatePbufferSurface(probe.display, config, surface_attributes);
  if (probe.surface == EGL_NO_SURFACE) return std::nullopt;
  if (!eglMakeCurrent(probe.display, probe.surface, probe.surface, probe.context))
    return std::nullopt;
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  if (!renderer) return std::nullopt;
  // Bounded: a driver's string is read no further than a name could be long.
  std::string_view name(renderer, strnlen(renderer, kMaxRendererLength + 1));
  return std::string(name);
}

}  // namespace pallwyn::shell
