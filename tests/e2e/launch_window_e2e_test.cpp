// A real launch of the program (not the automation mode): its hidden window must be shown by
// the page as soon as the page has rendered, not by the start-up watchdog (which says so on
// standard error when it has to). How fast that is belongs to the benchmarks.
// Under the test's X server the window counts as there once a viewable top-level window
// titled "Pallwyn" exists.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "harness/build_paths.hpp"
#include "harness/temp_dir.hpp"
#include "text/base64.hpp"
#include "vault/vault_file.hpp"

namespace pallwyn::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kGiveUp = std::chrono::seconds(15);
constexpr std::string_view kWatchdogLine = "the page did not render within 5 s";

// True while the X server has a viewable window titled exactly "Pallwyn".
bool window_mapped() {
  gchar* out = nullptr;
  gint status = 0;
  const gchar* argv[] = {"xdotool", "search", "--onlyvisible", "--name", "^Pallwyn$", nullptr};
  GError* error = nullptr;
  const bool ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH,
                                nullptr, nullptr, &out, nullptr, &status, &error);
  if (error) {
    ADD_FAILURE() << "xdotool: " << error->message;
    g_error_free(error);
  }
  const bool found = ran && g_spawn_check_wait_status(status, nullptr) && out && *out;
  g_free(out);
  return found;
}

struct Launch {
  std::chrono::milliseconds shown_after{-1};  // negative: never within kGiveUp
  std::string errors;                         // what the program wrote on standard error
};

// Starts the executable on its own data folder, waits for its window and ends it.
Launch launch_and_wait(const fs::path& data_home) {
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
      G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_PIPE));
  g_subprocess_launcher_setenv(launcher, "XDG_DATA_HOME", data_home.c_str(), TRUE);
  GError* error = nullptr;
  const auto started = Clock::now();
  GSubprocess* program =
      g_subprocess_launcher_spawn(launcher, &error, pallwyn::test::program_path().c_str(), nullptr);
  g_object_unref(launcher);
  Launch result;
  if (!program) {
    ADD_FAILURE() << "could not start " << pallwyn::test::program_path() << ": " << error->message;
    g_error_free(error);
    return result;
  }
  while (Clock::now() - started < kGiveUp) {
    if (window_mapped()) {
      result.shown_after =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  // The next launch must not find this one still holding the application name on the bus.
  g_subprocess_send_signal(program, SIGTERM);
  gchar* errors = nullptr;
  g_subprocess_communicate_utf8(program, nullptr, nullptr, nullptr, &errors, nullptr);
  if (errors) result.errors = errors;
  g_free(errors);
  g_object_unref(program);
  return result;
}

void expect_prompt_window(const fs::path& data_home, const char* what) {
  const Launch launch = launch_and_wait(data_home);
  ASSERT_GE(launch.shown_after.count(), 0)
      << what << ": no window within " << kGiveUp.count() << " s";
  EXPECT_EQ(launch.errors.find(kWatchdogLine), std::string::npos)
      << what << ": the watchdog showed the window " << launch.shown_after.count()
      << " ms after launch, not the page:\n"
      << launch.errors;
}

TEST(LaunchWindow, EmptyDataFolderShowsTheWindowOnceThePageHasRendered) {
  TempDir data;
  expect_prompt_window(data.path(), "empty data folder");
}

TEST(LaunchWindow, ExistingVaultShowsTheWindowOnceThePageHasRendered) {
  TempDir data;
  const fs::path app_dir = data.path() / "com.pallwyn.app";
  fs::create_directories(app_dir);
  // A vault with small costs: the start only asks whether it exists, the lock screen shows.
  vault::UnlockedVault content;
  content.kdf = {"argon2id", base64_encode(std::string_view("launch-salt-16by")), 8, 1, 1};
  content.key = vault::derive_vault_key(content.kdf, "launch-password").value();
  ASSERT_TRUE(vault::save_vault(app_dir / "vault.json", content));
  expect_prompt_window(data.path(), "existing vault");
}

}  // namespace
}  // namespace pallwyn::test
