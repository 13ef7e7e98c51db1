#pragma once
// A window shell for benchmarks against a server on loopback: every host key is trusted and
// nothing is shown.
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "hostkey/trust.hpp"

namespace pallwyn::bench {

class TrustingShell final : public AppShell {
 public:
  AppHandle app;
  void emit(std::string_view event, Json payload) override {
    if (event == "ssh://hostkey")
      hostkey::hostkey_respond(app, payload["requestId"].get<std::string>(), true);
  }
  ChannelPtr channel(std::uint64_t) override { return nullptr; }
  void show_main_window() override {}
  bool main_window_visible() override { return true; }
  void exit(int) override {}
};

}  // namespace pallwyn::bench
