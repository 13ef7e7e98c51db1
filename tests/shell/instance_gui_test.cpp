// Separate processes on the real shell: the single-instance hand-over and persistent storage.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "harness/build_paths.hpp"
#include "harness/temp_dir.hpp"
#include "json/json.hpp"

namespace pallwyn::shell::test {
namespace {

// A helper process whose standard output is read line by line.
class Helper {
 public:
  explicit Helper(const std::vector<std::string>& args) {
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    GError* error = nullptr;
    process_ = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error);
    if (!process_) {
      ADD_FAILURE() << "could not start " << args[0] << ": " << error->message;
      g_error_free(error);
      return;
    }
    out_ = g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_));
  }
  ~Helper() {
    if (process_) {
      if (!g_subprocess_get_if_exited(process_)) g_subprocess_force_exit(process_);
      g_subprocess_wait(process_, nullptr, nullptr);
      g_object_unref(process_);
    }
    if (out_) g_object_unref(out_);
  }
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  // The next line, or "<end>" when the output has ended.
  std::string line() {
    if (!out_) return "<end>";
    char* text = g_data_input_stream_read_line_utf8(out_, nullptr, nullptr, nullptr);
    if (!text) return "<end>";
    std::string s(text);
    g_free(text);
    return s;
  }
  int wait() {
    if (!process_ || !g_subprocess_wait(process_, nullptr, nullptr)) return -1;
    return g_subprocess_get_if_exited(process_) ? g_subprocess_get_exit_status(process_) : -1;
  }

 private:
  GSubprocess* process_ = nullptr;
  GDataInputStream* out_ = nullptr;
};

TEST(ShellInstance, SecondLaunchHandsItsArgumentsToTheFirstAndEnds) {
  ASSERT_NE(g_getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
      << "needs a session bus: run under dbus-run-session";
  pallwyn::test::TempDir dir;
  const std::string id = "com.pallwyn.test.instance" + std::to_string(getpid());
  const std::string helper = pallwyn::test::shell_instance_helper();
  Helper first({helper, "instance", id, dir.path().string()});
  ASSERT_EQ(first.line(), "ready");

  const std::vector<std::string> later = {helper,   "instance",  id,    dir.path().string(),
                                          "--open", "two words", "ação"};
  Helper second(later);
  EXPECT_EQ(second.wait(), 0);
  EXPECT_EQ(second.line(), "<end>");  // it never set up a window of its own
  EXPECT_EQ(first.line(), Json(later).dump());
  EXPECT_EQ(first.wait(), 0);
}

TEST(ShellInstance, LocalStorageOutlivesTheProcess) {
  pallwyn::test::TempDir dir;
  const std::string helper = pallwyn::test::shell_instance_helper();
  {
    Helper writer({helper, "storage", dir.path().string(), "write", "kept-1"});
    EXPECT_EQ(writer.line(), "\"written\"");
    EXPECT_EQ(writer.wait(), 0);
  }
  Helper reader({helper, "storage", dir.path().string(), "read"});
  EXPECT_EQ(reader.line(), "\"kept-1\"");
  EXPECT_EQ(reader.wait(), 0);
}

TEST(ShellInstance, RestartStartsTheProgramAgainWithTheSameArguments) {
  ASSERT_NE(g_getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
      << "needs a session bus: run under dbus-run-session";
  pallwyn::test::TempDir dir;
  const std::string id = "com.pallwyn.test.restart" + std::to_string(getpid());
  const std::vector<std::string> args = {
      pallwyn::test::shell_instance_helper(), "restart", id, dir.path().string(), "--flag", "a b"};
  Helper helper(args);
  // The same process image comes back (same pid, same pipe) and owns the name again.
  EXPECT_EQ(helper.line(), "run 1 " + Json(args).dump());
  EXPECT_EQ(helper.line(), "run 2 " + Json(args).dump());
  EXPECT_EQ(helper.wait(), 0);
}

}  // namespace
}  // namespace pallwyn::shell::test
