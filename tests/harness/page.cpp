#include "harness/page.hpp"

#include <chrono>
#include <thread>

#include "harness/build_paths.hpp"
#include "harness/temp_dir.hpp"
#include "text/base64.hpp"

namespace pallwyn::test {

std::string shown_certificate_fingerprint(const std::string& fingerprint) {
  constexpr std::string_view kPrefix = "SHA256:";
  if (!fingerprint.starts_with(kPrefix)) return fingerprint;
  std::string b64 = fingerprint.substr(kPrefix.size());
  while (b64.size() % 4 != 0) b64 += '=';
  const auto bytes = base64_decode(b64);
  if (!bytes || bytes->size() != 32) return fingerprint;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const auto b : *bytes) {
    if (!out.empty()) out += ':';
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}
namespace {

namespace fs = std::filesystem;

constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

Json mouse(Json steps) {
  return Json{{"type", "pointer"},
              {"id", "mouse"},
              {"parameters", {{"pointerType", "mouse"}}},
              {"actions", std::move(steps)}};
}

Outcome<void> done_or(const Outcome<Json>& r, const std::string& what = {}) {
  if (!r) return std::unexpected(what.empty() ? r.error() : what + ": " + r.error());
  return {};
}

// A script that answers false when it could not do its job.
Outcome<void> did(const Outcome<Json>& r, const std::string& what) {
  if (!r) return std::unexpected(what + ": " + r.error());
  if (*r != true) return std::unexpected(what + ": " + r->dump());
  return {};
}

}  // namespace

Page::Page(const fs::path& data, PageOptions options) {
  auto env = std::move(options.env);
  env.emplace("XDG_DATA_HOME", data.string());
  env.emplace("LANG", "C.UTF-8");
  auto d = WebDriver::start(env);
  if (!d) {
    error_ = d.error();
    return;
  }
  driver_ = std::move(*d);
  auto session = driver_->new_session(WebDriver::capabilities_for(
      options.binary.empty() ? pallwyn::test::program_path() : options.binary, options.args));
  if (!session) {
    error_ = session.error();
    return;
  }
  session_ = *session;
  if (auto r = driver_->set_script_timeout(60000); !r) error_ = r.error();
}

Outcome<Json> Page::js(const std::string& script, Json args) {
  return driver_->execute(script, std::move(args));
}

Outcome<Json> Page::js_async(const std::string& script, Json args) {
  return driver_->execute_async(script, std::move(args));
}

Outcome<void> Page::wait(const std::string& script, int seconds) {
  return driver_->wait_until(script, seconds);
}

Outcome<void> Page::wait_true(const std::string& condition, int seconds) {
  auto r = wait("return !!(" + condition + ");", seconds);
  if (!r) return std::unexpected(condition + ": " + r.error());
  return {};
}

Outcome<void> Page::wait_for(const std::string& css) {
  return wait("return document.querySelector(" + Json(css).dump() + ") !== null");
}

Outcome<void> Page::settle() {
  return done_or(js_async(
      "const done = arguments[arguments.length - 1];"
      "requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => done(true))));"));
}

Outcome<void> Page::reload() {
  return done_or(driver_->command("POST", at("/refresh"), Json::object()), "refresh");
}

Outcome<std::string> Page::find_by(const std::string& strategy, const std::string& value) {
  auto v = driver_->command("POST", at("/element"), Json{{"using", strategy}, {"value", value}});
  if (!v) return std::unexpected(value + ": " + v.error());
  if (!v->is_object() || !v->contains(kElementKey) || !(*v)[kElementKey].is_string()) {
    return std::unexpected("no element for " + value + ": " + v->dump());
  }
  return (*v)[kElementKey].get<std::string>();
}

Outcome<std::string> Page::find(const std::string& css) {
  if (auto ready = wait_for(css); !ready) return std::unexpected(ready.error());
  return find_by("css selector", css);
}

Outcome<void> Page::element_command(const Outcome<std::string>& id, const std::string& what,
                                    const Json& body) {
  if (!id) return std::unexpected(id.error());
  return done_or(driver_->command("POST", at("/element/" + *id + "/" + what), body));
}

Outcome<void> Page::click(const std::string& css) {
  Outcome<void> done = std::unexpected(std::string("not tried"));
  for (int attempt = 0; attempt < 40; ++attempt) {
    auto el = find(css);
    if (!el) return std::unexpected(el.error());
    done = element_command(el, "click", Json::object());
    if (done) return done;
    if (done.error().find("intercepted") == std::string::npos &&
        done.error().find("stale") == std::string::npos)
      return done;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  return done;
}

Outcome<void> Page::click_xpath(const std::string& xpath) {
  return element_command(find_by("xpath", xpath), "click", Json::object());
}

Outcome<void> Page::click_main(const std::string& css) {
  if (auto r = wait("return document.querySelector('.dialog-backdrop') === null"); !r) {
    save_screenshot("dialog-left-open.png");
    auto shown =
        js("const d = document.querySelector('.dialog-backdrop'); return d ? d.innerText : ''");
    return std::unexpected(r.error() + "; dialog left open: " + (shown ? shown->dump() : ""));
  }
  return click(css);
}

Outcome<void> Page::type(const std::string& css, const std::string& text) {
  auto r = element_command(find(css), "value", Json{{"text", text}});
  if (!r) return std::unexpected(css + ": " + r.error());
  return r;
}

Outcome<void> Page::replace(const std::string& css, const std::string& text) {
  if (auto r = element_command(find(css), "clear", Json::object()); !r) return r;
  return type(css, text);
}

Outcome<void> Page::set_value(const std::string& css, const std::string& value) {
  return did(js(R"(
      const el = document.querySelector(arguments[0]);
      if (!el) return false;
      Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), 'value').set.call(el, arguments[1]);
      el.dispatchEvent(new Event(el.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));
      return true;)",
                Json::array({css, value})),
             "set the value of " + css);
}

Outcome<void> Page::js_click(const std::string& css) {
  return did(js("const el = document.querySelector(arguments[0]);"
                "if (!el) return false; el.click(); return true;",
                Json::array({css})),
             "click " + css);
}

Outcome<std::string> Page::text(const std::string& css) {
  auto r = js("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;",
              Json::array({css}));
  if (!r) return std::unexpected(r.error());
  if (!r->is_string()) return std::unexpected(css + " is not on the page");
  return r->get<std::string>();
}

Outcome<void> Page::actions(const Json& sources) {
  return done_or(driver_->command("POST", at("/actions"), Json{{"actions", sources}}));
}

Outcome<void> Page::double_click(const std::string& css) {
  auto el = find(css);
  if (!el) return std::unexpected(el.error());
  Json steps = Json::array(
      {Json{{"type", "pointerMove"}, {"origin", {{kElementKey, *el}}}, {"x", 0}, {"y", 0}}});
  for (int i = 0; i < 2; ++i) {
    steps.push_back({{"type", "pointerDown"}, {"button", 0}});
    steps.push_back({{"type", "pointerUp"}, {"button", 0}});
  }
  return actions(Json::array({mouse(steps)}));
}

Outcome<void> Page::click_at(int x, int y) {
  return actions(Json::array(
      {mouse(Json::array({Json{{"type", "pointerMove"}, {"origin", "viewport"}, {"x", x}, {"y", y}},
                          Json{{"type", "pointerDown"}, {"button", 0}},
                          Json{{"type", "pointerUp"}, {"button", 0}}}))}));
}

Outcome<void> Page::drag(const std::string& from, const std::string& to, int to_dy) {
  auto a = find_by("css selector", from);
  if (!a) return std::unexpected(a.error());
  auto b = find_by("css selector", to);
  if (!b) return std::unexpected(b.error());
  const Json steps = Json::array({
      {{"type", "pointerMove"}, {"origin", {{kElementKey, *a}}}, {"x", 0}, {"y", 0}},
      {{"type", "pointerDown"}, {"button", 0}},
      {{"type", "pointerMove"}, {"origin", "pointer"}, {"x", 4}, {"y", 4}, {"duration", 50}},
      {{"type", "pointerMove"}, {"origin", "pointer"}, {"x", 8}, {"y", 8}, {"duration", 50}},
      {{"type", "pause"}, {"duration", 300}},
      {{"type", "pointerMove"},
       {"origin", {{kElementKey, *b}}},
       {"x", 0},
       {"y", to_dy},
       {"duration", 100}},
      {{"type", "pause"}, {"duration", 200}},
      {{"type", "pointerUp"}, {"button", 0}},
  });
  if (auto r = actions(Json::array({mouse(steps)})); !r) {
    return std::unexpected("drag " + from + " → " + to + ": " + r.error());
  }
  (void)driver_->command("DELETE", at("/actions"), nullptr);
  return {};
}

Outcome<void> Page::keys(const std::vector<std::string>& chords) {
  Json steps = Json::array();
  for (const auto& chord : chords) {
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < chord.size();) {
      const auto c = static_cast<unsigned char>(chord[i]);
      const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      parts.push_back(chord.substr(i, n));
      i += n;
    }
    for (const auto& k : parts) steps.push_back({{"type", "keyDown"}, {"value", k}});
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
      steps.push_back({{"type", "keyUp"}, {"value", *it}});
  }
  return actions(Json::array({Json{{"type", "key"}, {"id", "keyboard"}, {"actions", steps}}}));
}

Outcome<void> Page::key_text(const std::string& text) {
  std::vector<std::string> chords;
  for (char c : text) chords.push_back(c == '\n' ? std::string("\xEE\x80\x87") : std::string(1, c));
  return keys(chords);
}

Outcome<void> Page::resize(int width, int height) {
  return done_or(
      driver_->command("POST", at("/window/rect"), Json{{"width", width}, {"height", height}}));
}

Outcome<std::vector<std::uint8_t>> Page::save_screenshot(const std::string& name) {
  // Two animation frames: what the page shows now has been painted.
  auto painted = js_async(
      "const done = arguments[arguments.length - 1];"
      "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));");
  if (!painted) return std::unexpected(painted.error());
  auto png = driver_->screenshot();
  if (!png) return png;
  const fs::path dir = fs::path(pallwyn::test::binary_dir()) / "screenshots";
  std::error_code ec;
  fs::create_directories(dir, ec);
  write_file(dir / name, std::string(png->begin(), png->end()));
  return png;
}

Outcome<Json> Page::invoke(const std::string& cmd, const Json& args) {
  return js_async(R"(
      const done = arguments[arguments.length - 1];
      window.__PALLWYN__.invoke(arguments[0], arguments[1]).then(
        (v) => done({ ok: v === undefined ? null : v }), (e) => done({ rejected: String(e) }));)",
                  Json::array({cmd, args}));
}

Outcome<void> Page::skip_release_notes() {
  // The record every kind of install falls back to; a version no release reaches.
  return done_or(js("localStorage.setItem('pallwyn.lastVersion', '999.0.0'); return true;"),
                 "release notes marked seen");
}

Outcome<void> Page::pass_lock_screen(const LockScreenPass& how) {
  const std::string lock_shown =
      "return document.readyState === 'complete' && !!window.__PALLWYN__ && "
      "!!document.querySelector('#lock-password')";
  if (auto r = wait(lock_shown); !r) return r;
  if (auto r = skip_release_notes(); !r) return r;
  if (how.portuguese) {
    if (auto r = js("localStorage.setItem('pallwyn.lang', 'pt'); return true;"); !r)
      return std::unexpected(r.error());
    if (auto r = reload(); !r) return r;
    if (auto r = wait(lock_shown + " && document.documentElement.lang === 'pt-BR'"); !r) return r;
  }
  if (auto r = type("#lock-password", how.password); !r) return r;
  if (how.create) {
    if (auto r = type("#lock-confirm", how.password); !r) return r;
  }
  if (auto r = click("#lock-submit"); !r) return r;
  // The key derivation takes a while on a busy machine.
  return wait_true(
      "!document.querySelector('.lock-screen') && "
      "document.querySelector('#shell:not([aria-hidden]) #connections-sidebar')",
      120);
}

void Page::request_exit() {
  (void)js(
      "setTimeout(() => window.__PALLWYN__.invoke('shell:exit', { code: 0 }), 0); return true;");
}

Outcome<void> Page::end_program(int seconds) {
  request_exit();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (js("return true;")) {
    if (std::chrono::steady_clock::now() > end) return std::unexpected("the program did not end");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return {};
}

Json js_value(Page& page, const std::string& script, Json args) {
  auto v = page.js(script, std::move(args));
  if (!v) ADD_FAILURE() << v.error();
  return v ? std::move(*v) : Json();
}

}  // namespace pallwyn::test
