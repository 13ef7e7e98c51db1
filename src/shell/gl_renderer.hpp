#pragma once
// The OpenGL renderer this desktop offers, and whether a graphics card draws or the CPU does.
#include <optional>
#include <string>
#include <string_view>

namespace pallwyn::shell {

enum class RendererKind { Hardware, Software, Unknown };

// From a GL_RENDERER string. Text that is no renderer's name (empty, very long, control bytes,
// not UTF-8) is Unknown, as is nothing at all.
RendererKind classify_renderer(std::string_view renderer);

// GL_RENDERER of a throwaway EGL context on the default display; none when there is no display
// or no OpenGL. Opens a display connection of its own, so any thread may call it. Slow: Mesa
// takes 0.2-0.5 s to set up EGL.
std::optional<std::string> probe_gl_renderer();

}  // namespace pallwyn::shell
