#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/file.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "commands/vault.hpp"
#include "commands/vault_items.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/temp_dir.hpp"
#include "lib/gui_thread.hpp"
#include "shell/clipboard.hpp"
#include "shell/desktop_clipboard.hpp"
#include "vault_env.hpp"

namespace pallwyn::vault {
namespace {

using shell::ClipboardTiming;
using shell::copy_to_clipboard_with_clear;

using namespace std::chrono_literals;
constexpr const char* kXclip = "/usr/bin/xclip";

// Turns the main loop until `done` holds; the clipboard is served from this thread.
bool spin_until(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

struct Run {
  int status = -1;
  std::string out;
};

// Runs a program on a side thread while this one keeps serving the clipboard.
// Without `capture` the output goes nowhere, so a program that leaves a child behind (xclip
// serving what it copied) does not hold the call open.
Run run_serving(std::vector<std::string> argv, bool capture = true) {
  Run run;
  std::atomic<bool> finished{false};
  std::thread t([&] {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    gchar* out = nullptr;
    gint status = -1;
    const auto flags =
        GSpawnFlags(G_SPAWN_STDERR_TO_DEV_NULL | (capture ? 0 : G_SPAWN_STDOUT_TO_DEV_NULL));
    if (g_spawn_sync(nullptr, args.data(), nullptr, flags, nullptr, nullptr,
                     capture ? &out : nullptr, nullptr, &status, nullptr)) {
      run.status = status;
      run.out = out ? out : "";
    }
    g_free(out);
    finished = true;
  });
  EXPECT_TRUE(spin_until([&] { return finished.load(); }));
  t.join();
  return run;
}

// What another program reads from the clipboard as text; none when it holds no text.
std::optional<std::string> clipboard_text() {
  auto r = run_serving({kXclip, "-o", "-selection", "clipboard"});
  if (r.status != 0) return std::nullopt;
  return r.out;
}

// Another program takes the clipboard with this content (xclip stays behind to serve it).
void copy_by_hand(const pallwyn::test::TempDir& dir, const std::string& content,
                  const char* target = "UTF8_STRING") {
  const auto file = dir / "by-hand";
  pallwyn::test::write_file(file, content);
  auto r =
      run_serving({kXclip, "-i", "-selection", "clipboard", "-t", target, file.string()}, false);
  ASSERT_EQ(r.status, 0);
}

class TimedClipboard : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under xvfb-run";
    gui::mark_gui_thread();
    // As the running application's main loop does: jobs posted from other threads then wait
    // for this thread instead of running on the poster's.
    ASSERT_TRUE(g_main_context_acquire(nullptr));
  }
  void SetUp() override {
    ASSERT_TRUE(pallwyn::test::require_program(kXclip, "xclip"));
    // One clipboard per display: cases run as parallel processes take turns.
    const char* display = std::getenv("DISPLAY");
    const std::string lock_path =
        "/tmp/pallwyn-clipboard-test-" + std::string(display ? display : "none") + ".lock";
    lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock_fd_, 0);
    ASSERT_EQ(::flock(lock_fd_, LOCK_EX), 0);
  }
  void TearDown() override {
    reset_clipboard();
    if (lock_fd_ >= 0) ::close(lock_fd_);  // the lock goes with the descriptor, after the reset
  }
  void reset_clipboard() {
    // Take the clipboard back so a helper xclip left serving it ends.
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "", 0);
    gtk_clipboard_clear(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  int lock_fd_ = -1;

  // A short wait that reports its check.
  ClipboardTiming short_wait(std::chrono::milliseconds after = 200ms) {
    ClipboardTiming t;
    t.clear_after = after;
    t.on_checked = [this](bool cleared) { checks_.push_back(cleared); };
    return t;
  }
  bool wait_checks(std::size_t n) {
    return spin_until([&] { return checks_.size() >= n; });
  }

  std::vector<bool> checks_;
  pallwyn::test::TempDir dir_;
};

TEST_F(TimedClipboard, TextIsThereThenClearedAfterTheWait) {
  ASSERT_TRUE(copy_to_clipboard_with_clear("s3cret-1", short_wait(1s)));
  EXPECT_EQ(clipboard_text(), "s3cret-1");
  // Marked as a secret for clipboard managers that keep a history.
  auto targets = run_serving({kXclip, "-o", "-selection", "clipboard", "-t", "TARGETS"});
  EXPECT_NE(targets.out.find("x-kde-passwordManagerHint"), std::string::npos) << targets.out;
  EXPECT_EQ(
      run_serving({kXclip, "-o", "-selection", "clipboard", "-t", "x-kde-passwordManagerHint"}).out,
      "secret");
  ASSERT_TRUE(wait_checks(1));
  EXPECT_EQ(checks_, std::vector<bool>{true});
  EXPECT_EQ(clipboard_text().value_or(""), "");
}

// What the RDP and VNC tabs read to hand the remote desktop: a timed secret copy stays here,
// while other programs on this computer still paste it.
TEST_F(TimedClipboard, ATimedSecretIsNotHandedToRemoteDesktops) {
  auto desktop = shell::make_desktop_clipboard();
  const auto read_for_session = [&] {
    std::optional<std::string> got;
    std::atomic<bool> done{false};
    std::thread reader([&] {
      got = desktop->read_text();
      done = true;
    });
    EXPECT_TRUE(spin_until([&] { return done.load(); }));
    reader.join();
    return got;
  };
  ASSERT_TRUE(copy_to_clipboard_with_clear("s3cret-desk", short_wait(3s)));
  EXPECT_EQ(read_for_session(), std::nullopt);
  EXPECT_EQ(clipboard_text(), "s3cret-desk");
  copy_by_hand(dir_, "ordinary");
  // The new owner is noticed when the toolkit hears of it, not at once.
  EXPECT_TRUE(spin_until([&] { return read_for_session() == "ordinary"; }));
  ASSERT_TRUE(wait_checks(1));
}

TEST_F(TimedClipboard, WhatTheUserCopiedMeanwhileSurvives) {
  ASSERT_TRUE(copy_to_clipboard_with_clear("s3cret-2", short_wait(2s)));
  copy_by_hand(dir_, "mine");
  ASSERT_TRUE(wait_checks(1));
  EXPECT_EQ(checks_, std::vector<bool>{false});
  EXPECT_EQ(clipboard_text(), "mine");
}

TEST_F(TimedClipboard, TheSameTextCopiedByHandIsClearedAllTheSame) {
  ASSERT_TRUE(copy_to_clipboard_with_clear("same", short_wait(2s)));
  copy_by_hand(dir_, "same");
  ASSERT_TRUE(wait_checks(1));
  EXPECT_EQ(checks_, std::vector<bool>{true});
  EXPECT_EQ(clipboard_text().value_or(""), "");
}

TEST_F(TimedClipboard, APictureCopiedOverTheTextStays) {
  ASSERT_TRUE(copy_to_clipboard_with_clear("s3cret-3", short_wait(2s)));
  copy_by_hand(dir_, std::string("\x89PNG\r\n\x1a\n", 8), "image/png");
  ASSERT_TRUE(wait_checks(1));
  EXPECT_EQ(checks_, std::vector<bool>{false});
  auto r = run_serving({kXclip, "-o", "-selection", "clipboard", "-t", "TARGETS"});
  EXPECT_NE(r.out.find("image/png"), std::string::npos) << r.out;
}

TEST_F(TimedClipboard, ALaterCopyIsNotClearedByTheEarlierTimer) {
  ASSERT_TRUE(copy_to_clipboard_with_clear("first", short_wait(200ms)));
  ASSERT_TRUE(copy_to_clipboard_with_clear("second", short_wait(600ms)));
  ASSERT_TRUE(wait_checks(1));
  EXPECT_EQ(checks_, std::vector<bool>{false});
  EXPECT_EQ(clipboard_text(), "second");
  ASSERT_TRUE(wait_checks(2));
  EXPECT_EQ(checks_, (std::vector<bool>{false, true}));
  EXPECT_EQ(clipboard_text().value_or(""), "");
}

TEST_F(TimedClipboard, FromAnotherThreadItGoesThroughTheGuiThreadOrTimesOut) {
  // The GUI thread is busy joining, so the copy cannot be answered in time.
  VoidResult late;
  std::thread([&] {
    ClipboardTiming t = short_wait(1s);
    t.copy_wait = 100ms;
    late = copy_to_clipboard_with_clear("late", t);
  }).join();
  ASSERT_FALSE(late);
  EXPECT_EQ(error_text(late.error()), "não foi possível copiar: timeout");
  // The late copy still happens once this thread turns the loop, and is cleared as usual.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(clipboard_text(), "late");
  ASSERT_TRUE(wait_checks(1));

  std::atomic<bool> done{false};
  VoidResult answered = fail(AppError::msg("not run"));
  std::thread t([&] {
    // Long enough a wait that a loaded machine still reads the text before it is cleared.
    answered = copy_to_clipboard_with_clear("from a worker", short_wait(3s));
    done = true;
  });
  EXPECT_TRUE(spin_until([&] { return done.load(); }));
  t.join();
  EXPECT_TRUE(answered);
  EXPECT_EQ(clipboard_text(), "from a worker");
  ASSERT_TRUE(wait_checks(2));
}

const Command& command(std::string_view name) {
  for (auto list : {vault_commands(), vault_item_commands()})
    for (const Command& c : list)
      if (c.name == name) return c;
  throw std::runtime_error("no command");
}

// The commands use the real 30 s wait; within a few seconds the text is still there.
TEST_F(TimedClipboard, SecureCopyAndItemCopyPutTheValueThere) {
  test::VaultEnv env;
  const Command& secure_copy = command("secure_copy");
  ASSERT_EQ(secure_copy.mode, RunMode::Inline);
  Args args("secure_copy", Json::parse(R"({"text":"generated-Pw"})"), env.app());
  auto r = secure_copy.run_inline(env.app(), args);
  ASSERT_TRUE(r) << error_text(r.error());
  EXPECT_EQ(clipboard_text(), "generated-Pw");
  spin_until([] { return false; }, 2s);
  EXPECT_EQ(clipboard_text(), "generated-Pw");

  UnlockedVault content;
  VaultItem item;
  item.id = "i";
  item.kind = "login";
  item.title = "t";
  item.password = "item-Pw";
  content.items.push_back(item);
  env.write_small_vault("password", content);
  const auto run_task = [&](std::string_view name, const char* json) {
    auto future = asio::co_spawn(
        env.app()->runtime->executor(),
        command(name).run_task(env.app(), Args(std::string(name), Json::parse(json), env.app())),
        asio::use_future);
    EXPECT_TRUE(spin_until([&] { return future.wait_for(0s) == std::future_status::ready; }));
    auto got = future.get();
    return got ? got->dump() : "error: " + error_text(got.error());
  };
  ASSERT_EQ(run_task("vault_unlock", R"({"password":"password"})"), "null");
  EXPECT_EQ(run_task("vault_item_copy", R"({"id":"i","field":"password"})"), "null");
  EXPECT_EQ(clipboard_text(), "item-Pw");
}

}  // namespace
}  // namespace pallwyn::vault
