// The start-up choice of how the window draws: the renderer's name read as hardware or
// software, and the setting, the override and the renderer together.
#include "shell/drawing_choice.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "shell/gl_renderer.hpp"

namespace pallwyn::shell {
namespace {

using namespace std::string_literals;

TEST(RendererKind, GraphicsCardsAreHardwareAndCpuRasterizersSoftware) {
  const struct {
    std::string renderer;
    RendererKind kind;
  } cases[] = {
      // Cards, also where the name carries the shader compiler's "LLVM".
      {"AMD Radeon RX 6700 XT (navi22, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)",
       RendererKind::Hardware},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", RendererKind::Hardware},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", RendererKind::Hardware},
      {"Mali-G610 (Panfrost)", RendererKind::Hardware},
      {"V3D 4.2", RendererKind::Hardware},
      {"virgl (AMD Radeon Graphics (radeonsi, renoir, LLVM 15.0.7))", RendererKind::Hardware},
      {"zink (NVIDIA GeForce RTX 3060)", RendererKind::Hardware},
      {"Gerät für Grafik – ñ", RendererKind::Hardware},
      // CPU rasterizers, by any of their names, in any case, also under a layer.
      {"llvmpipe (LLVM 15.0.6, 256 bits)", RendererKind::Software},
      {"LLVMPIPE (LLVM 15.0.6, 128 bits)", RendererKind::Software},
      {"Gallium 0.4 on llvmpipe (LLVM 3.4, 256 bits)", RendererKind::Software},
      {"Gallium 0.4 on softpipe", RendererKind::Software},
      {"softpipe", RendererKind::Software},
      {"Software Rasterizer", RendererKind::Software},
      {"swrast", RendererKind::Software},
      {"zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits) (MESA_LLVMPIPE))", RendererKind::Software},
      {"D3D12 (Microsoft Basic Render Driver)", RendererKind::Software},
      {"Google SwiftShader", RendererKind::Software},
      // No renderer's name: nothing, blanks, control bytes, escapes, a NUL inside, not UTF-8,
      // endless text.
      {"", RendererKind::Unknown},
      {"   ", RendererKind::Unknown},
      {"()/-", RendererKind::Unknown},
      {"llvmpipe\n", RendererKind::Unknown},
      {"NVIDIA \x1b[31mGeForce", RendererKind::Unknown},
      {"Intel\0llvmpipe"s, RendererKind::Unknown},
      {"Radeon\x7f", RendererKind::Unknown},
      {"Radeon \xff\xfe", RendererKind::Unknown},
      {"Radeon \xc3", RendererKind::Unknown},
      {std::string(257, 'A'), RendererKind::Unknown},
      {std::string(256, 'A'), RendererKind::Hardware},
  };
  for (const auto& c : cases)
    EXPECT_EQ(classify_renderer(c.renderer), c.kind) << '"' << c.renderer << '"';
}

TEST(DrawingChoice, ComposesOnlyOverAGraphicsCardWithTheSettingOnOrWhenForced) {
  const std::optional<std::string> card = "Mesa Intel(R) UHD Graphics 620 (KBL GT2)";
  const std::optional<std::string> cpu = "llvmpipe (LLVM 15.0.6, 256 bits)";
  const std::optional<std::string> none;
  const struct {
    bool setting;
    CompositingOverride override;
    std::optional<std::string> renderer;
    DrawingState state;
    bool probed;
  } cases[] = {
      {true, CompositingOverride::Unset, card, DrawingState::Hardware, true},
      {true, CompositingOverride::Unset, cpu, DrawingState::Software, true},
      {true, CompositingOverride::Unset, none, DrawingState::Unknown, true},
      {true, CompositingOverride::Unset, "\x1b]0;x\x07"s, DrawingState::Unknown, true},
      {false, CompositingOverride::Unset, card, DrawingState::SettingOff, false},
      {false, CompositingOverride::On, cpu, DrawingState::ForcedOn, false},
      {true, CompositingOverride::On, cpu, DrawingState::ForcedOn, false},
      {true, CompositingOverride::Off, card, DrawingState::ForcedOff, false},
  };
  for (const auto& c : cases) {
    bool probed = false;
    const auto choice = choose_drawing(c.setting, c.override, [&] {
      probed = true;
      return c.renderer;
    });
    const bool composited = c.state == DrawingState::Hardware || c.state == DrawingState::ForcedOn;
    const std::string what =
        std::string(drawing_state_name(c.state)) + " " + c.renderer.value_or("(none)");
    EXPECT_EQ(choice.state, c.state) << what;
    EXPECT_EQ(choice.composited(), composited) << what;
    EXPECT_EQ(probed, c.probed) << what;
    // The renderer is reported only when it was read and is a renderer's name.
    const bool named = c.state == DrawingState::Hardware || c.state == DrawingState::Software;
    EXPECT_EQ(choice.renderer, named ? *c.renderer : "") << what;
    const Json page = drawing_json(choice);
    EXPECT_EQ(page["state"], drawing_state_name(c.state)) << what;
    EXPECT_EQ(page["webgl"], composited) << what;
    EXPECT_EQ(page["renderer"], named ? Json(*c.renderer) : Json(nullptr)) << what;
  }
}

TEST(DrawingChoice, TheOverrideIsOneOfTwoExactWords) {
  EXPECT_EQ(compositing_override("on"), CompositingOverride::On);
  EXPECT_EQ(compositing_override("off"), CompositingOverride::Off);
  for (const char* other : {"", "ON", "1", "yes", "on ", "of"})
    EXPECT_EQ(compositing_override(other), CompositingOverride::Unset) << other;
  EXPECT_EQ(compositing_override(nullptr), CompositingOverride::Unset);
}

// The setting is read on the probe's own thread; an answer that has not come is none, so a
// driver that hangs cannot hold the window's start.
TEST(DrawingProbe, AnswersFromItsOwnThreadAndOneNotYetAnsweredIsNone) {
  ::unsetenv("PALLWYN_COMPOSITING");
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> elsewhere{false};
  const auto caller = std::this_thread::get_id();
  DrawingProbe probe([&, released] {
    elsewhere = std::this_thread::get_id() != caller;
    released.wait();
    return false;  // off: nothing to probe
  });
  EXPECT_FALSE(probe.get_within(std::chrono::milliseconds(20)).has_value());
  release.set_value();
  const auto choice = probe.get_within(std::chrono::minutes(1));
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(choice->state, DrawingState::SettingOff);
  EXPECT_TRUE(elsewhere);
}

TEST(DrawingProbe, TheOverrideWinsWithoutReadingTheSetting) {
  ::setenv("PALLWYN_COMPOSITING", "off", 1);
  std::atomic<bool> read{false};
  DrawingProbe probe([&] {
    read = true;
    return true;
  });
  ::unsetenv("PALLWYN_COMPOSITING");
  const auto choice = probe.get_within(std::chrono::minutes(1));
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(choice->state, DrawingState::ForcedOff);
  EXPECT_FALSE(read);
}

}  // namespace
}  // namespace pallwyn::shell
