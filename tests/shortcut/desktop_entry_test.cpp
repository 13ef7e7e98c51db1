// File names, Exec quoting and the user-dirs reader of desktop shortcuts.
#include "shortcut/desktop_entry.hpp"

#include <gtest/gtest.h>

#include "shortcut/user_dirs.hpp"

namespace pallwyn::shortcut {
namespace {

TEST(ShortcutNames, StemTable) {
  const std::pair<std::string, std::string> cases[] = {
      {"web: prod/a?b", "web_ prod_a_b"},
      {"<>:\"/\\|?*", "_________"},
      {"tab\there\nline\r\x7f\xc2\x85", "tab_here_line___"},
      {" . ", "conexao"},
      {" .. ", "conexao"},
      {" . . ", ". "},  // white space goes first, so the inner blank stays
      {"", "conexao"},
      {"name. .", "name. "},
      {"  padded\xe2\x80\x83", "padded"},  // EM SPACE is white space too
      {"\xc2\xa0ção.", "ção"},
      {"emoji \xf0\x9f\x94\x91", "emoji \xf0\x9f\x94\x91"},
  };
  for (const auto& [name, stem] : cases) EXPECT_EQ(shortcut_stem(name), stem) << name;
  EXPECT_EQ(sanitize_file_name(" a:b "), " a_b ");
}

TEST(ShortcutNames, ExecQuotingTable) {
  const std::pair<std::string, std::string> cases[] = {
      {"/usr/bin/pallwyn-1.0_x", "\"/usr/bin/pallwyn-1.0_x\""},
      {"a b", "\"a b\""},
      {"q\"b`d$s\\", "\"q\\\"b\\`d\\$s\\\\\""},
      {"100%", "\"100%%\""},
      {"", "\"\""},
  };
  for (const auto& [arg, quoted] : cases) EXPECT_EQ(exec_argument(arg), quoted) << arg;
  EXPECT_EQ(escape_value("a\\b\nc\td\re"), "a\\\\b\\nc\\td\\re");
}

TEST(ShortcutNames, EntryText) {
  EXPECT_EQ(desktop_entry_text("Pallwyn - web", "/opt/p w/pallwyn", "id \"1\" \\ %"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Pallwyn - web\n"
            "Comment=Abrir a conexão no Pallwyn\n"
            "Exec=\"/opt/p w/pallwyn\" --open \"id \\\\\"1\\\\\" \\\\\\\\ %%\"\n"
            "Icon=vardane\n"
            "Terminal=false\n"
            "Categories=Network;\n");
}

TEST(ShortcutUserDirs, DesktopEntryTable) {
  const std::optional<std::string> home = "/home/u";
  struct Case {
    const char* text;
    std::optional<std::string> dir;
  };
  const Case cases[] = {
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "/home/u/Desktop"},
      {"# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n  XDG_DESKTOP_DIR = \"$HOME/Área\"",
       "/home/u/Área"},
      {"XDG_DESKTOP_DIR=\"/srv/desk/\"\n", "/srv/desk"},
      {"XDG_DESKTOP_DIR=\"$HOME/with \\\"q\\\" and \\\\\"\n", "/home/u/with \"q\" and \\"},
      {"XDG_DESKTOP_DIR=\"$HOME\"\n", std::nullopt},  // the home folder: switched off
      {"XDG_DESKTOP_DIR=\"$HOME/\"\n", std::nullopt},
      {"XDG_DESKTOP_DIR=\"/home/u\"\n", std::nullopt},
      {"XDG_DESKTOP_DIR=\"relative\"\n", std::nullopt},
      {"XDG_DESKTOP_DIR=$HOME/Desktop\n", std::nullopt},
      {"XDG_DESKTOP_DIR=\"$HOMEX/Desktop\"\n", std::nullopt},
      {"XDG_DESKTOP_DIR=\"$HOME/unclosed\n", std::nullopt},
      {"XDG_DESKTOPS_DIR=\"/a\"\n", std::nullopt},
      {"XDG_DESKTOP_DIR=\"/a\"\nXDG_DESKTOP_DIR=\"/b\"\n", "/b"},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parse_user_dir(c.text, "DESKTOP", home);
    EXPECT_EQ(got ? std::optional<std::string>(got->string()) : std::nullopt, c.dir) << c.text;
  }
  EXPECT_EQ(parse_user_dir("XDG_DESKTOP_DIR=\"$HOME/D\"", "DESKTOP", std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace pallwyn::shortcut
