// Launchers written into a desktop folder, checked by the desktop's own tools: the validator
// of desktop-file-utils and GLib's launcher, which runs a recording stub in place of the
// program.
#include "shortcut/create.hpp"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <barrier>
#include <cstdlib>
#include <set>
#include <thread>

#include "../commands/command_env.hpp"
#include "commands/projects.hpp"
#include "harness/temp_dir.hpp"

namespace pallwyn::shortcut {
namespace {

using pallwyn::test::read_file;
using pallwyn::test::TempDir;
using pallwyn::test::write_file;
namespace fs = std::filesystem;

std::string sh_quoted(const fs::path& p) {
  std::string out = "'";
  for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

ShortcutRequest request(const fs::path& desktop, std::string id, std::string name,
                        std::string program = "/usr/bin/pallwyn") {
  return {std::move(id), std::move(name), desktop, std::move(program)};
}

TEST(DesktopShortcut, NumbersTakenNamesAndAnswersThePathWritten) {
  TempDir dir;
  const fs::path desktop = dir / "a/b/Desktop";  // created with its parents
  std::vector<fs::path> made;
  for (int i = 0; i < 3; ++i) {
    auto path = create_desktop_shortcut(request(desktop, "c1", "web: prod?"));
    ASSERT_TRUE(path.has_value()) << display_app_error(path.error());
    made.push_back(*path);
  }
  EXPECT_EQ(made[0], desktop / "Pallwyn - web_ prod_.desktop");
  EXPECT_EQ(made[1], desktop / "Pallwyn - web_ prod_ (2).desktop");
  EXPECT_EQ(made[2], desktop / "Pallwyn - web_ prod_ (3).desktop");
  struct stat st {};
  ASSERT_EQ(::stat(made[2].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(read_file(made[0]),
            "[Desktop Entry]\nType=Application\nName=Pallwyn - web_ prod_\n"
            "Comment=Abrir a conexão no Pallwyn\nExec=\"/usr/bin/pallwyn\" --open \"c1\"\n"
            "Icon=vardane\nTerminal=false\nCategories=Network;\n");
  EXPECT_EQ(unique_path(desktop, "Pallwyn - web_ prod_", "desktop", 2),
            desktop / "Pallwyn - web_ prod_ (4).desktop");

  // A dangling link holds its name: nothing is written through it.
  fs::create_symlink(dir / "target", desktop / "Pallwyn - link.desktop");
  auto linked = create_desktop_shortcut(request(desktop, "c1", "link"));
  ASSERT_TRUE(linked.has_value());
  EXPECT_EQ(*linked, desktop / "Pallwyn - link (2).desktop");
  EXPECT_FALSE(fs::exists(dir / "target"));
}

TEST(DesktopShortcut, TwoAtOnceNeverOverwriteEachOther) {
  TempDir dir;
  constexpr int kPerThread = 20;
  std::barrier start(2);
  std::vector<fs::path> paths[2];
  auto worker = [&](int t) {
    start.arrive_and_wait();
    for (int i = 0; i < kPerThread; ++i) {
      auto p = create_desktop_shortcut(request(dir.path(), "id-" + std::to_string(t), "same"));
      if (p) paths[t].push_back(*p);
    }
  };
  std::thread a(worker, 0), b(worker, 1);
  a.join();
  b.join();
  std::set<fs::path> all;
  for (int t = 0; t < 2; ++t) {
    ASSERT_EQ(paths[t].size(), std::size_t(kPerThread));
    for (const auto& p : paths[t]) {
      all.insert(p);
      // Each file still holds the launcher of the thread that answered its path.
      EXPECT_NE(read_file(p).find("--open \"id-" + std::to_string(t) + "\""), std::string::npos)
          << p;
    }
  }
  EXPECT_EQ(all.size(), std::size_t(2 * kPerThread));
}

TEST(DesktopShortcut, FailuresAndProgramPath) {
  auto none = create_desktop_shortcut({"c", "n", std::nullopt, "/p"});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(error_text(none.error()), "não foi possível localizar a área de trabalho");

  TempDir dir;
  write_file(dir / "file", "x");
  auto blocked = create_desktop_shortcut(request(dir / "file/Desktop", "c", "n"));
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(error_text(blocked.error()).rfind("Erro de E/S: ", 0), 0u);

  // Without APPIMAGE (or with an empty one) the running executable is the program.
  ::setenv("APPIMAGE", "", 1);
  EXPECT_EQ(appimage_path(), std::nullopt);
  ::setenv("APPIMAGE", "/opt/Pallwyn.AppImage", 1);
  EXPECT_EQ(appimage_path(), "/opt/Pallwyn.AppImage");
  ::unsetenv("APPIMAGE");
  auto own = create_desktop_shortcut({"c", "own", dir.path(), std::nullopt});
  ASSERT_TRUE(own.has_value());
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  EXPECT_NE(read_file(*own).find("Exec=\"" + self + "\" --open \"c\"\n"), std::string::npos);
}

// Ids and a program path with everything the Exec rules escape; each launcher must pass the
// validator and hand the exact texts to the program.
class LaunchedShortcut : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stub sits in a folder whose name needs quoting too. (No "%" here: GLib looks the
    // program up before it expands field codes, so "%%" in the program path never matches.)
    const fs::path bin = dir_ / "bin with \"quotes\" 'single' $HOME \\ `x`";
    fs::create_directories(bin);
    stub_ = bin / "stub";
    record_ = dir_ / "record";
    write_file(stub_, "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + record_.string() + "'\n");
    fs::permissions(stub_, fs::perms::owner_all);
  }

  // The arguments the program got, NUL-separated.
  std::vector<std::string> launch(const fs::path& entry) {
    fs::remove(record_);
    GError* error = nullptr;
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
    if (!info) {
      ADD_FAILURE() << "GLib refused " << entry;
      return {};
    }
    GPid pid = 0;
    auto on_pid = +[](GDesktopAppInfo*, GPid p, gpointer out) { *static_cast<GPid*>(out) = p; };
    const gboolean ok = g_desktop_app_info_launch_uris_as_manager(
        info, nullptr, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, on_pid, &pid, &error);
    g_object_unref(info);
    if (!ok) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      return {};
    }
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string bytes = read_file(record_);
    std::vector<std::string> args;
    std::size_t from = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\0') {
        args.push_back(bytes.substr(from, i - from));
        from = i + 1;
      }
    }
    return args;
  }

  TempDir dir_;
  fs::path stub_;
  fs::path record_;
};

TEST_F(LaunchedShortcut, ValidatesAndPassesTheIdIntact) {
  if (std::system("command -v desktop-file-validate >/dev/null 2>&1") != 0) {
    FAIL() << "desktop-file-validate is missing: install the Debian package desktop-file-utils";
  }
  const fs::path desktop = dir_ / "Desktop";
  const std::string ids[] = {
      "3f1c2a9e-7b4d-4e21-9c3a-0d5e6f7a8b9c",
      "two  blanks",
      "quote\" 'single'",
      "$HOME and ${x} and `date`",
      "100% %f %u %%",
      "back\\slash\\\\ and \\n",
      "line\nfeed\ttab",
      "--open",
      "ação 🔑",
  };
  for (const auto& id : ids) {
    auto path = create_desktop_shortcut(request(desktop, id, "name " + id, stub_.string()));
    ASSERT_TRUE(path.has_value()) << display_app_error(path.error());
    const std::string line = "desktop-file-validate " + sh_quoted(*path) + " > " +
                             sh_quoted(dir_ / "validate.out") + " 2>&1";
    EXPECT_EQ(std::system(line.c_str()), 0) << id << "\n" << read_file(dir_ / "validate.out");
    EXPECT_EQ(read_file(dir_ / "validate.out"), "") << id;
    EXPECT_EQ(launch(*path), (std::vector<std::string>{"--open", id})) << id;
  }
}

// The command as the page calls it: the desktop folder comes from user-dirs.dirs, the program
// from APPIMAGE.
TEST_F(LaunchedShortcut, CommandReadsUserDirsAndAppImage) {
  const fs::path config = dir_ / "config";
  fs::create_directories(config);
  write_file(config / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Mesa\"\n");
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  ::setenv("HOME", dir_.path().c_str(), 1);
  ::setenv("APPIMAGE", stub_.c_str(), 1);
  pallwyn::test::CommandEnv env(project_commands());
  const Json got = pallwyn::test::resolved(
      env.call("create_desktop_shortcut", {{"connectionId", "a b"}, {"name", "Servidor"}}));
  EXPECT_EQ(got, Json({{"path", (dir_ / "Mesa/Pallwyn - Servidor.desktop").string()}}));
  EXPECT_EQ(launch(dir_ / "Mesa/Pallwyn - Servidor.desktop"),
            (std::vector<std::string>{"--open", "a b"}));

  write_file(config / "user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/M\"\n");
  EXPECT_EQ(pallwyn::test::rejection(
                env.call("create_desktop_shortcut", {{"connectionId", "a"}, {"name", "b"}})),
            "não foi possível localizar a área de trabalho");
  EXPECT_EQ(pallwyn::test::rejection(env.call("create_desktop_shortcut", {{"name", "b"}})),
            "invalid args `connectionId` for command `create_desktop_shortcut`: command "
            "create_desktop_shortcut missing required key connectionId");
}

}  // namespace
}  // namespace pallwyn::shortcut
