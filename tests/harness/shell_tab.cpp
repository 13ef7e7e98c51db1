#include "harness/shell_tab.hpp"

namespace pallwyn::test {

Json local_shell_connection(const std::string& id, const std::string& name) {
  return {{"kind", "connection"},
          {"id", id},
          {"name", name},
          {"protocol", "shell"},
          {"shell", {{"program", "/bin/sh"}, {"args", ""}}}};
}

Outcome<void> open_local_shell_tab(Page& page, RealInput& input, const std::string& id, bool asks) {
  if (auto r = input.double_click_element("[data-kind='connection'][data-node-id='" + id + "']");
      !r)
    return r;
  if (asks) {
    if (auto r = page.wait_for("#confirm-dialog button.primary"); !r) return r;
    if (auto r = input.click_element("#confirm-dialog button.primary"); !r) return r;
  }
  return page.wait_for(".terminal-pane[data-status='connected'] .xterm");
}

}  // namespace pallwyn::test
