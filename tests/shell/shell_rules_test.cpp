// The shell's rules that need no window: asset paths, origins, containment, call parsing.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "shell/assets.hpp"
#include "shell/bridge.hpp"
#include "shell/navigation.hpp"
#include "shell/page_link.hpp"

namespace pallwyn::shell {
namespace {

TEST(ShellAssets, RequestPathsMapInsideTheRootOnly) {
  const struct {
    const char* request;
    std::optional<std::string> asset;
  } cases[] = {
      {"/", "index.html"},
      {"/index.html", "index.html"},
      {"/assets/app-1a2b.js", "assets/app-1a2b.js"},
      {"/docs/", "docs/index.html"},
      {"/a%20b.css", "a b.css"},
      {"/%C3%A7.svg", "ç.svg"},
      {"/../etc/passwd", std::nullopt},
      {"/assets/../../x", std::nullopt},
      {"/%2e%2e/x", std::nullopt},
      {"/./index.html", std::nullopt},
      {"/a%2Fb", std::nullopt},
      {"//index.html", std::nullopt},
      {"/a\\..\\b", std::nullopt},
      {"/a%00.js", std::nullopt},
      {"index.html", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(asset_path(c.request), c.asset) << c.request;
  }
}

TEST(ShellAssets, MimeTypeComesFromTheExtension) {
  const struct {
    const char* path;
    const char* mime;
  } cases[] = {
      {"index.html", "text/html"},
      {"assets/A.JS", "text/javascript"},
      {"x.mjs", "text/javascript"},
      {"s.css", "text/css"},
      {"f.woff2", "font/woff2"},
      {"i.svg", "image/svg+xml"},
      {"m.wasm", "application/wasm"},
      {"noext", "application/octet-stream"},
      {".hidden", "application/octet-stream"},
      {"dir.js/file", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime_for_path(c.path), c.mime) << c.path;
}

TEST(ShellAssets, OwnOrigin) {
  const struct {
    const char* uri;
    bool ours;
  } origins[] = {
      {"app://localhost/", true},       {"app://localhost/index.html?x#y", true},
      {"app://localhost", false},       {"app://localhost.evil/", false},
      {"app://localhost@evil/", false}, {"app://localhost:8080/", false},
      {"app://evil/", false},           {"https://localhost/", false},
      {"APP://localhost/", false},      {"data:text/html,app://localhost/", false},
  };
  for (const auto& c : origins) EXPECT_EQ(is_app_uri(c.uri), c.ours) << c.uri;
}

TEST(ShellNavigationRules, MainViewStaysHomeAndClickedWebLinksGoOut) {
  using V = NavigationVerdict;
  const struct {
    const char* uri;
    bool click;
    V verdict;
  } cases[] = {
      {"app://localhost/index.html", false, V::Allow},
      {"app://localhost/other.html", true, V::Allow},
      {"about:blank", false, V::Allow},
      {"about:srcdoc", false, V::Allow},
      {"https://example.invalid/", true, V::RefuseAndOpen},
      {"HTTP://example.invalid/", true, V::RefuseAndOpen},
      {"mailto:someone@example.invalid", true, V::RefuseAndOpen},
      {"https://example.invalid/", false, V::Refuse},
      {"app://evil/index.html", true, V::Refuse},
      {"file:///etc/passwd", true, V::Refuse},
      {"ftp://example.invalid/", true, V::Refuse},
      {"javascript:alert(1)", true, V::Refuse},
      {"data:text/html,x", true, V::Refuse},
      {"about:config", false, V::Refuse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(judge_navigation(c.uri, c.click), c.verdict) << c.uri << " click=" << c.click;
  }
}

TEST(ShellNavigationRules, OpenerTakesPathsAndWebOrMailAddressesOnly) {
  EXPECT_EQ(opener_target_uri("/tmp/a b/ç.txt").value(), "file:///tmp/a%20b/%C3%A7.txt");
  for (const char* ok : {"https://example.invalid/a?b=c", "http://x.invalid", "mailto:a@b.invalid",
                         "file:///tmp/x"}) {
    EXPECT_EQ(opener_target_uri(ok).value_or("refused"), ok);
  }
  for (const char* bad : {"javascript:alert(1)", "notes.txt", "~/notes.txt", "smb://host/share",
                          "vbscript:x", "", "data:text/html,x"}) {
    EXPECT_FALSE(opener_target_uri(bad).has_value()) << bad;
  }
}

TEST(ShellChannelRefs, TaggedWithThePageGenerationWhereverTheyAre) {
  Json args = Json::parse(R"({
    "onEvent": {"__channel": 3},
    "args": {"inner": [{"__channel": 0}, {"__channel": 4294967295}]},
    "notChannel": {"__channel": 3, "other": 1},
    "negative": {"__channel": -2},
    "tooLarge": {"__channel": 4294967296},
    "text": {"__channel": "3"}
  })");
  tag_channel_refs(args, 5);
  EXPECT_EQ(args["onEvent"]["__channel"], channel_key(5, 3));
  EXPECT_EQ(args["args"]["inner"][0]["__channel"], channel_key(5, 0));
  EXPECT_EQ(args["args"]["inner"][1]["__channel"], channel_key(5, 4294967295u));
  EXPECT_EQ(args["notChannel"]["__channel"], 3);
  EXPECT_EQ(args["negative"]["__channel"], -2);
  EXPECT_EQ(args["tooLarge"]["__channel"], 4294967296u);
  EXPECT_EQ(args["text"]["__channel"], "3");
}

TEST(ShellPageCalls, ParsedFromThePageScriptsMessage) {
  auto call = parse_page_call(R"({"cmd":"ssh_open","args":{"a":1}})");
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->cmd, "ssh_open");
  EXPECT_EQ(call->args, Json::parse(R"({"a":1})"));
  EXPECT_EQ(parse_page_call(R"({"cmd":"x"})")->args, Json::object());
  EXPECT_EQ(parse_page_call(R"({"cmd":"x","args":null})")->args, Json::object());
  for (const char* bad : {"", "not json", "[]", R"({"args":{}})", R"({"cmd":7})", R"("cmd")"}) {
    EXPECT_FALSE(parse_page_call(bad).has_value()) << bad;
  }
  const auto nested = [](int levels) {
    return R"({"cmd":"x","args":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
  };
  EXPECT_TRUE(parse_page_call(nested(100)).has_value());
  EXPECT_FALSE(parse_page_call(nested(5000)).has_value());
  EXPECT_TRUE(parse_page_call(nested(127)).has_value());  // the message object is one level
  EXPECT_FALSE(parse_page_call(nested(128)).has_value());
  // Whatever follows the message is refused, not ignored.
  EXPECT_FALSE(parse_page_call(R"({"cmd":"x"} {"cmd":"y"})").has_value());
  // The answer codes the page script decodes.
  EXPECT_EQ(encode_resolve(Json::parse(R"({"a":"ç"})")), "r{\"a\":\"ç\"}");
  EXPECT_EQ(encode_reject("bad \xff"), "e{\"kind\":\"other\",\"message\":\"bad \xEF\xBF\xBD\"}");
  EXPECT_EQ(encode_reject("\"x\"", ErrorKind::VaultLocked),
            R"(e{"kind":"vault_locked","message":"\"x\""})");
  // Where in the statement the server put its error, for the editor to mark.
  EXPECT_EQ(encode_reject("syntax error", ErrorKind::Other, 8),
            R"(e{"kind":"other","message":"syntax error","position":8})");
  // The C library's text of a known errno in the window's language, inside a driver's line.
  EXPECT_EQ(
      encode_reject("port 5432 failed: Connection refused\n\tIs the server running?"),
      R"(e{"kind":"other","message":"port 5432 failed: Conexão recusada\n\tIs the server running?"})");
}

// A deep message is refused at the first level past the limit, before it is built: 50 MB of
// "[" must parse within a small address-space allowance (building it whole takes over 1 GB).
TEST(ShellPageCalls, DeepMessageIsRefusedWithoutBuildingIt) {
  const std::string text = R"({"cmd":"x","args":)" + std::string(50 << 20, '[');
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    struct rlimit limit {};
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (!f || std::fscanf(f, "%lu", &pages) != 1) _exit(3);
    std::fclose(f);
    const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    limit.rlim_cur = limit.rlim_max = now + (256u << 20);
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    try {
      _exit(parse_page_call(text).has_value() ? 1 : 0);
    } catch (...) {
      _exit(2);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the parse died (signal " << WTERMSIG(status) << ")";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: accepted, 2: ran out of memory, 3: no limit";
}

}  // namespace
}  // namespace pallwyn::shell
