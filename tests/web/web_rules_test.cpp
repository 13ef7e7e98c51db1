// The rules of web views that need no window: labels, profile folders, the address check,
// zoom and sizes, the action script.
#include "web/web_rules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lib/error.hpp"

namespace pallwyn::web {
namespace {

TEST(WebRules, LabelsAndProfileFolders) {
  EXPECT_EQ(web_view_label("a.b"), "web-ab");
  EXPECT_EQ(web_view_label("a b"), "web-ab");
  EXPECT_EQ(web_view_label("ab"), "web-ab");
  EXPECT_EQ(web_view_label("***"), "web-");
  EXPECT_EQ(web_view_label("tab-1-pop-k2"), "web-tab-1-pop-k2");

  const std::filesystem::path root = "/data";
  EXPECT_EQ(*web_profile_dir(root, "conn 1/ä-active"), "/data/webview-profiles/conn1-active");
  EXPECT_EQ(*web_profile_dir(root, "***-insecure"), "/data/webview-profiles/-insecure");
  EXPECT_EQ(error_text(web_profile_dir(root, "").error()), "perfil inválido");
  EXPECT_EQ(error_text(web_profile_dir(root, "***").error()), "perfil inválido");

  const std::string abc = "abc";
  EXPECT_EQ(*web_data_dir(root, &abc, false, true), "/data/webview-profiles/abc-active");
  EXPECT_EQ(*web_data_dir(root, nullptr, true, true), "/data/webview-insecure-active");
  EXPECT_EQ(*web_data_dir(root, nullptr, false, false), "/data/webview");
  const std::string empty;
  EXPECT_FALSE(web_data_dir(root, &empty, false, false));
  EXPECT_EQ(*web_data_dir(root, &empty, true, false), "/data/webview-profiles/-insecure");
}

TEST(WebRules, AddressCheck) {
  struct Case {
    const char* text;
    const char* url;    // when accepted
    const char* error;  // when refused
  };
  const Case cases[] = {
      {"  example.com  ", "http://example.com/", nullptr},
      {"\u00a0127.0.0.1:8080/x?y=1\u2003", "http://127.0.0.1:8080/x?y=1", nullptr},
      {"HTTPS://Example.com/A", "https://example.com/A", nullptr},
      {"Http://host", "http://host/", nullptr},
      {"ftp://host/file", nullptr, "protocolo não suportado: ftp"},
      {"app://localhost/index.html", nullptr, "protocolo não suportado: app"},
      {"file:///etc/passwd", nullptr, "protocolo não suportado: file"},
      {"javascript://%0aalert(1)", nullptr, "protocolo não suportado: javascript"},
      {"http://", nullptr, "endereço inválido: http://"},
      {"a b.com", nullptr, "endereço inválido: a b.com"},
      {"mailto:x", nullptr, "endereço inválido: mailto:x"},
      {"http://host:99999/", nullptr, "endereço inválido: http://host:99999/"},
      {"", nullptr, "endereço inválido: "},
  };
  for (const auto& c : cases) {
    auto got = validate_web_url(c.text);
    if (c.url) {
      ASSERT_TRUE(got) << c.text << ": " << error_text(got.error());
      EXPECT_EQ(*got, c.url) << c.text;
    } else {
      ASSERT_FALSE(got) << c.text << " gave " << *got;
      EXPECT_EQ(error_text(got.error()), c.error) << c.text;
    }
  }
}

// Where a child page may take itself, and what a download is shown as.
TEST(WebRules, ChildNavigationsAndDownloadNames) {
  for (const char* allowed : {"http://h/", "HTTPS://h/x", "about:blank", "about:srcdoc",
                              "data:text/html,x", "blob:https://h/0f3e"}) {
    EXPECT_TRUE(child_navigation_allowed(allowed)) << allowed;
  }
  for (const char* refused :
       {"app://localhost/index.html", "APP://localhost/", "file:///etc/passwd", "about:config",
        "ftp://h/", "mailto:x", "view-source:http://h/", "", "no scheme"}) {
    EXPECT_FALSE(child_navigation_allowed(refused)) << refused;
  }

  const std::pair<const char*, const char*> sites[] = {
      {"http://127.0.0.1:8080/a/b.txt?x=1", "http://127.0.0.1:8080"},
      {"https://Example.com/f", "https://example.com"},
      {"blob:https://example.com/0f3e", "https://example.com"},
      {"data:text/plain,x", ""},
      {"file:///etc/passwd", ""},
  };
  for (const auto& [uri, site] : sites) EXPECT_EQ(download_site(uri), site) << uri;

  const std::pair<const char*, const char*> names[] = {
      {"report.pdf", "report.pdf"},
      {"../../.bashrc", ".bashrc"},
      {"a\\b\\c.txt", "c.txt"},
      {"x\ny.txt", "xy.txt"},
      {"", "download"},
      {"..", "download"},
      {"dir/", "download"},
  };
  for (const auto& [suggested, name] : names) {
    EXPECT_EQ(download_file_name(suggested), name) << suggested;
  }
}

TEST(WebRules, ZoomAndSizes) {
  EXPECT_EQ(clamp_zoom(0.1), 0.25);
  EXPECT_EQ(clamp_zoom(7), 5.0);
  EXPECT_EQ(clamp_zoom(1.234), 1.234);
  EXPECT_EQ(clamp_zoom(std::numeric_limits<double>::quiet_NaN()), 1.0);
  EXPECT_EQ(clamp_zoom(std::numeric_limits<double>::infinity()), 1.0);

  const Size zero = shown_size(0, -5);
  EXPECT_EQ(zero.width, 1);
  EXPECT_EQ(zero.height, 1);
  const Size none = parked_size(nullptr, 0, 0);
  EXPECT_EQ(none.width, 800);
  EXPECT_EQ(none.height, 600);
  const Size big = parked_size(nullptr, 1024, 700);
  EXPECT_EQ(big.width, 1024);
  EXPECT_EQ(big.height, 700);
  const Size remembered{300, 200};
  const Size kept = parked_size(&remembered, 1024, 700);
  EXPECT_EQ(kept.width, 300);
  EXPECT_EQ(kept.height, 200);
}

TEST(WebRules, ActionScriptWrapsTheSnippetUnchanged) {
  const std::string s = action_script("go('</script>')");
  EXPECT_TRUE(s.starts_with("(function(){var __ot=window.open,__t=document.title;"));
  EXPECT_NE(s.find("document.title='@@pallwyn-open@@'+a;"), std::string::npos);
  EXPECT_NE(s.find("try{\ngo('</script>')\n}catch(e){"), std::string::npos);
  EXPECT_TRUE(s.ends_with("})();"));
  EXPECT_TRUE(is_marker_title("@@pallwyn-open@@"));
  EXPECT_FALSE(is_marker_title("@@pallwyn-open@"));
}

}  // namespace
}  // namespace pallwyn::web
