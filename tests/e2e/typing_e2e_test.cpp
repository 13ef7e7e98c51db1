// Fast typing in the real window, as a quick typist does it: xdotool presses a key every 30 ms
// into a field and clicks the next field the moment the last key is out. Every character must
// land in the field it was typed into, in the connection editor and in the AI settings, with a
// workspace large enough that work done per key over the whole page would show.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness/page.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/temp_dir.hpp"

namespace pallwyn::test {
namespace {

constexpr const char* kXdotool = "/usr/bin/xdotool";
constexpr int kSeededConnections = 300;

// A workspace with one project of many connections.
void seed_workspace(const std::filesystem::path& data) {
  Json nodes = Json::array();
  for (int i = 0; i < kSeededConnections; ++i)
    nodes.push_back({{"kind", "connection"},
                     {"id", "c" + std::to_string(i)},
                     {"name", "server-" + std::to_string(i)},
                     {"protocol", "ssh"},
                     {"ssh",
                      {{"host", "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250)},
                       {"port", 22},
                       {"username", "deploy"},
                       {"auth", {{"method", "password"}}}}}});
  const Json workspace = {
      {"version", 1},
      {"projects", Json::array({{{"id", "p1"}, {"name", "Fleet"}, {"nodes", nodes}}})}};
  std::filesystem::create_directories(data / "com.pallwyn.app");
  write_file(data / "com.pallwyn.app" / "workspace.json", workspace.dump());
}

// The program's window on the X display, with the offset of the page inside it.
class Typist {
 public:
  explicit Typist(Page& page) : page_(page) {}

  ::testing::AssertionResult find_window() {
    std::string out;
    run_program({kXdotool, "search", "--onlyvisible", "--name", "^Pallwyn$"}, &out);
    window_ = out.substr(0, out.find('\n'));
    if (window_.empty()) return ::testing::AssertionFailure() << "no window titled Pallwyn";
    run_program({kXdotool, "windowfocus", "--sync", window_});
    // Where a point of the window lands in the page: the pointer is moved there and the
    // page says where it saw it.
    auto armed = page_.js(
        "window.__seenAt = null; window.addEventListener('mousemove', (e) => "
        "{ window.__seenAt = [e.clientX, e.clientY]; }, true); return true;");
    if (!armed) return ::testing::AssertionFailure() << armed.error();
    for (const char* at : {"200", "201"})
      run_program({kXdotool, "mousemove", "--window", window_, at, at});
    auto seen = page_.wait_true("window.__seenAt && window.__seenAt[0] === 201", 30);
    if (!seen) return ::testing::AssertionFailure() << "the page never saw the pointer";
    const Json at = js_value(page_, "return window.__seenAt;");
    dx_ = 201 - at[0].get<int>();
    dy_ = 201 - at[1].get<int>();
    return ::testing::AssertionSuccess();
  }

  // A real click in the middle of the element, through the X server.
  ::testing::AssertionResult click(const std::string& css) {
    const Json r = js_value(page_,
                            "const e = document.querySelector(arguments[0]); if (!e) return null;"
                            "e.scrollIntoView({block: 'nearest'});"
                            "const r = e.getBoundingClientRect();"
                            "return [Math.round(r.left + r.width / 2), Math.round(r.top + "
                            "r.height / 2)];",
                            Json::array({css}));
    if (!r.is_array()) return ::testing::AssertionFailure() << "no element " << css;
    run_program({kXdotool, "mousemove", "--window", window_, std::to_string(r[0].get<int>() + dx_),
                 std::to_string(r[1].get<int>() + dy_), "click", "1"});
    return ::testing::AssertionSuccess();
  }

  // One key every 30 ms (xdotool spends its delay half after the press, half after the
  // release); it returns once the last key is released.
  void type(const std::string& text) {
    run_program({kXdotool, "type", "--delay", "60", "--", text});
  }
  void select_all() { run_program({kXdotool, "key", "ctrl+a"}); }

 private:
  Page& page_;
  std::string window_;
  int dx_ = 0, dy_ = 0;
};

// What each field should hold; the page is waited on until it does, and the fields' values
// are reported when it never does.
struct Typed {
  std::string css;
  std::string text;
};

::testing::AssertionResult holds(Page& page, const std::vector<Typed>& fields) {
  Json list = Json::array();
  for (const auto& f : fields) list.push_back({f.css, f.text});
  const std::string check =
      "return arguments[0].every(([css, text]) => document.querySelector(css)?.value === text);";
  const Json script = Json::array({list});
  for (int i = 0; i < 60; ++i) {
    if (js_value(page, check, script) == true) return ::testing::AssertionSuccess();
    (void)page.settle();
  }
  auto shown = ::testing::AssertionFailure() << "the fields hold";
  for (const auto& f : fields)
    shown << " " << f.css << "="
          << js_value(page, "return document.querySelector(arguments[0])?.value ?? null;",
                      Json::array({f.css}))
                 .dump()
          << " (typed " << Json(f.text).dump() << ")";
  return shown;
}

// Types each text into its field and clicks the next field at once.
void type_through(Page& page, Typist& typist, const std::vector<Typed>& fields, bool replace) {
  ASSERT_TRUE(typist.click(fields.front().css));
  ASSERT_DONE(page.wait_true("document.activeElement === document.querySelector(" +
                             Json(fields.front().css).dump() + ")"));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (replace) typist.select_all();
    typist.type(fields[i].text);
    if (i + 1 < fields.size()) {
      ASSERT_TRUE(typist.click(fields[i + 1].css));
    }
  }
}

TEST(TypingEndToEnd, FastKeysAndAnImmediateClickLandInTheirFieldsInTheConnectionEditor) {
  ASSERT_TRUE(require_program(kXdotool, "xdotool"));
  TempDir data;
  seed_workspace(data.path());
  Page page(data.path());
  ASSERT_TRUE(page.ok()) << page.error();
  ASSERT_DONE(page.pass_lock_screen());
  ASSERT_DONE(page.click_main("[data-project-row] [data-action='new-connection']"));
  ASSERT_DONE(page.wait_for("#connection-host"));
  Typist typist(page);
  ASSERT_TRUE(typist.find_window());

  const std::vector<Typed> general = {{"#connection-host", "127.0.0.1"},
                                      {"#connection-user", "deploy-operator"},
                                      {"#connection-name", "db-primary-127.0.0.1"}};
  type_through(page, typist, general, false);
  EXPECT_TRUE(holds(page, general));

  ASSERT_TRUE(typist.click("[data-tab='auth']"));
  ASSERT_DONE(page.wait_for("#connection-password"));
  const std::vector<Typed> auth = {{"#connection-password", "s3cret-Pa55-0123"}};
  type_through(page, typist, auth, false);
  ASSERT_TRUE(typist.click("[data-tab='general']"));
  ASSERT_DONE(page.wait_for("#connection-name"));
  EXPECT_TRUE(holds(page, general)) << "after the password";

  ASSERT_DONE(page.click("#connection-save"));
  ASSERT_DONE(page.wait_true("!document.getElementById('connection-dialog')"));
  const Json saved = js_value(
      page, "return [...document.querySelectorAll('.tree-name')].map((e) => e.textContent);");
  EXPECT_NE(saved.dump().find("db-primary-127.0.0.1"), std::string::npos) << saved.dump();
}

TEST(TypingEndToEnd, FastKeysAndAnImmediateClickLandInTheirFieldsInTheAiSettings) {
  ASSERT_TRUE(require_program(kXdotool, "xdotool"));
  TempDir data;
  seed_workspace(data.path());
  Page page(data.path());
  ASSERT_TRUE(page.ok()) << page.error();
  ASSERT_DONE(page.pass_lock_screen());
  ASSERT_DONE(page.js_click("#activity-settings"));
  ASSERT_DONE(page.click("#settings-dialog [data-tab='ai']"));
  ASSERT_DONE(page.wait_for("#settings-ai-base-url"));
  Typist typist(page);
  ASSERT_TRUE(typist.find_window());

  const std::vector<Typed> fields = {{"#settings-ai-base-url", "http://127.0.0.1:11434/v1"},
                                     {"#settings-ai-model", "qwen2.5-coder:7b-instruct"},
                                     {"#settings-ai-key", "sk-local-0123456789"}};
  type_through(page, typist, fields, true);
  EXPECT_TRUE(holds(page, fields));

  // What the settings keep once the dialog is closed.
  ASSERT_DONE(page.click("#settings-close"));
  ASSERT_DONE(page.wait_true("!document.getElementById('settings-dialog')"));
  const auto stored = page.invoke("workspace_load");
  ASSERT_TRUE(stored.has_value()) << stored.error();
  const Json ai = (*stored)["ok"]["settings"]["ai"];
  EXPECT_EQ(ai.value("baseUrl", ""), "http://127.0.0.1:11434/v1") << ai.dump();
  EXPECT_EQ(ai.value("model", ""), "qwen2.5-coder:7b-instruct") << ai.dump();
}

}  // namespace
}  // namespace pallwyn::test
