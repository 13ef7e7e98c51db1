// The clipboard channel against xrdp with its channel server: text both ways through xclip on
// the served display, and server files copied into the private folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "harness/rdp_harness.hpp"
#include "harness/sshd_harness.hpp"
#include "i18n/translate.hpp"
#include "rdp/session.hpp"

namespace pallwyn::rdp {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kXclip = "/usr/bin/xclip";

class Local : public LocalClipboard {
 public:
  std::optional<std::string> read_text() override {
    std::lock_guard lock(m_);
    ++reads_;
    return text_;
  }
  void write_text(const std::string& t) override {
    std::lock_guard lock(m_);
    text_ = t;
    ++writes_;
  }
  void set(std::string t) {
    std::lock_guard lock(m_);
    text_ = std::move(t);
  }
  std::optional<std::string> text() {
    std::lock_guard lock(m_);
    return text_;
  }
  int writes() {
    std::lock_guard lock(m_);
    return writes_;
  }
  // The session reads the clipboard once per tick: a clock that runs with the session.
  int reads() {
    std::lock_guard lock(m_);
    return reads_;
  }

 private:
  std::mutex m_;
  std::optional<std::string> text_;
  int writes_ = 0;
  int reads_ = 0;
};

class Sink : public RdpSink {
 public:
  void on_connected(std::uint16_t, std::uint16_t) override {}
  void on_resized(std::uint16_t, std::uint16_t) override {}
  void on_bitmap(const FrameView&, FrameRect) override {}
  void on_pointer(const RdpPointerImage&) override {}
  void on_pointer_default() override {}
  void on_pointer_hidden() override {}
  void on_clipboard_ready() override {
    std::lock_guard lock(m_);
    ready_ = true;
    cv_.notify_all();
  }
  void on_clipboard_files(const ClipboardFilesEvent& e) override {
    std::lock_guard lock(m_);
    files_.push_back(e);
    cv_.notify_all();
  }
  bool wait_ready() {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, 60s, [&] { return ready_; });
  }
  // Waits for the first "error" event, which ends every copy of server files.
  std::vector<ClipboardFilesEvent> wait_copy_end() {
    std::unique_lock lock(m_);
    cv_.wait_for(lock, 120s, [&] {
      for (const auto& e : files_)
        if (e.state == "error") return true;
      return false;
    });
    return files_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool ready_ = false;
  std::vector<ClipboardFilesEvent> files_;
};

struct Accept : RdpTrust {
  bool confirm(const std::string&) override { return true; }
};

// Polls a condition that depends on another process; bounded, so a broken peer cannot hang.
template <class F>
bool eventually(F&& f, std::chrono::seconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (f()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return f();
}

// One session with the clipboard channel against a fresh xrdp; closed and awaited on exit.
class ChannelSession {
 public:
  explicit ChannelSession(const test::XrdpServer& server, Local& local,
                          std::vector<SharedDrive> drives = {}) {
    params_.config.host = "127.0.0.1";
    params_.config.port = server.port();
    params_.config.username = "tester";
    params_.config.password = "unused";
    params_.config.width = 800;
    params_.config.height = 600;
    params_.config.sound = false;
    params_.config.drives = std::move(drives);
    params_.config.security = RdpSecurity::Tls;
    params_.input = channel_.receiver;
    params_.sink = &sink;
    params_.trust = &trust_;
    params_.clipboard = &local;
    params_.clipboard_root = clipboard_root();
    params_.log = [this](std::string_view l) {
      std::lock_guard lock(log_mutex_);
      log_ += std::string(l) + "\n";
    };
    done_ = std::async(std::launch::async, [this] { return run_rdp_session(params_); });
  }
  ~ChannelSession() {
    channel_.sender.push(input::Close{});
    if (done_.valid()) done_.wait();
  }
  // Closes the session; its outcome.
  std::optional<RdpOutcome> close() {
    channel_.sender.push(input::Close{});
    if (done_.wait_for(60s) != std::future_status::ready) return std::nullopt;
    return done_.get();
  }
  std::string log() {
    std::lock_guard lock(log_mutex_);
    return log_;
  }
  fs::path clipboard_root() const { return dir_.path() / "pallwyn-test" / "rdp-clipboard"; }

  Sink sink;

 private:
  test::TempDir dir_;
  Accept trust_;
  RdpInputChannel channel_ = make_rdp_input_channel();
  RdpSessionParams params_;
  std::mutex log_mutex_;
  std::string log_;
  std::future<RdpOutcome> done_;
};

test::XrdpOptions with_channels() {
  test::XrdpOptions options;
  options.channels = true;
  return options;
}

// What the served display's clipboard holds; empty when nobody serves it.
std::string session_clipboard(const test::XrdpServer& server) {
  std::string out;
  if (server.run_on_display({"/usr/bin/timeout", "5", kXclip, "-o", "-selection", "clipboard"},
                            &out) != 0)
    return {};
  return out;
}

// xclip in the foreground (-quiet) owns the session's clipboard until someone else takes it;
// then it exits. Its output goes to a file: a pipe held open by it would never reach its end.
test::BackgroundProcess copy_in_session(const test::XrdpServer& server, const fs::path& content,
                                        const std::string& target) {
  return server.start_on_display(
      {kXclip, "-quiet", "-i", "-selection", "clipboard", "-t", target, content.string()},
      "xclip-" + content.filename().string() + ".log");
}

TEST(RdpChannelsPeer, ClipboardTextGoesBothWaysWithoutEcho) {
  ASSERT_TRUE(test::require_program(kXclip, "xclip"));
  test::XrdpServer server(with_channels());
  ASSERT_TRUE(server.ok());
  Local local;
  local.set("texto local ção");
  ChannelSession session(server, local);
  ASSERT_TRUE(session.sink.wait_ready()) << session.log() << server.log();

  // Local text, pasted in the session.
  std::string pasted;
  EXPECT_TRUE(eventually([&] { return (pasted = session_clipboard(server)) == "texto local ção"; }))
      << pasted << "\n"
      << session.log() << server.log();

  // Text copied in the session reaches the local clipboard, once.
  const int writes_before = local.writes();
  const auto content = server.dir() / "copy.txt";
  test::write_file(content, "do servidor ü");
  auto xclip = copy_in_session(server, content, "UTF8_STRING");
  ASSERT_TRUE(eventually([&] {
    return local.text() == std::optional<std::string>("do servidor ü");
  })) << session.log()
      << server.log();
  // No echo: two more ticks pass and the session's copy keeps its owner. Had the text been
  // announced back, the channel server would have taken the selection and xclip would end.
  const int reads_then = local.reads();
  ASSERT_TRUE(eventually([&] { return local.reads() >= reads_then + 3; })) << session.log();
  EXPECT_EQ(local.writes(), writes_before + 1);
  EXPECT_TRUE(xclip.running()) << session.log() << server.log();
  EXPECT_EQ(session_clipboard(server), "do servidor ü");

  // A new local text replaces the session's copy again.
  local.set("segunda cópia");
  EXPECT_TRUE(eventually([&] { return session_clipboard(server) == "segunda cópia"; }))
      << session.log() << server.log();
  EXPECT_TRUE(eventually([&] { return !xclip.running(); }));

  const auto outcome = session.close();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->kind, RdpOutcome::Kind::Ended);
}

TEST(RdpChannelsPeer, ServerFilesAreCopiedIntoThePrivateFolder) {
  ASSERT_TRUE(test::require_program(kXclip, "xclip"));
  test::XrdpServer server(with_channels());
  ASSERT_TRUE(server.ok());
  // The channel server reads the copied files from this machine's file system.
  const auto source = server.dir() / "copied";
  fs::create_directories(source);
  test::write_file(source / "notas.txt", "linha um\nlinha dois\n");
  std::string big(1'200'000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
  test::write_file(source / "grande.bin", big);
  const auto list = server.dir() / "uri-list.txt";
  test::write_file(list, "file://" + (source / "notas.txt").string() + "\r\nfile://" +
                             (source / "grande.bin").string() + "\r\n");

  Local local;
  ChannelSession session(server, local);
  ASSERT_TRUE(session.sink.wait_ready()) << session.log() << server.log();
  auto xclip = copy_in_session(server, list, "text/uri-list");

  const auto events = session.sink.wait_copy_end();
  ASSERT_FALSE(events.empty()) << session.log() << server.log();
  ASSERT_GE(events.size(), 2u) << session.log() << server.log();
  EXPECT_EQ(events[0].state, "downloading");
  EXPECT_EQ(events[0].count, 2u);
  EXPECT_EQ(events[0].bytes, big.size() + 20);
  // Every copy ends with this "error": the files are not put on the local clipboard.
  EXPECT_EQ(events.back().state, "error");
  EXPECT_EQ(events.back().count, 0u);
  EXPECT_EQ(events.back().message,
            std::string(translate("cópia de arquivos do servidor só funciona no Windows")))
      << session.log();

  // One folder for this copy, private, with both files in it, private too.
  const auto root = session.clipboard_root();
  std::vector<fs::path> copies;
  for (const auto& e : fs::directory_iterator(root)) copies.push_back(e.path());
  ASSERT_EQ(copies.size(), 1u);
  const auto mode = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode;
  };
  for (const auto& p : {root.parent_path(), root, copies[0]}) {
    EXPECT_TRUE(S_ISDIR(mode(p))) << p;
    EXPECT_EQ(mode(p) & 0777, 0700u) << p;
  }
  EXPECT_EQ(test::read_file(copies[0] / "notas.txt"), "linha um\nlinha dois\n");
  EXPECT_EQ(test::read_file(copies[0] / "grande.bin"), big);
  for (const char* name : {"notas.txt", "grande.bin"}) {
    EXPECT_TRUE(S_ISREG(mode(copies[0] / name)));
    EXPECT_EQ(mode(copies[0] / name) & 0777, 0600u) << name;
  }

  const auto outcome = session.close();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->kind, RdpOutcome::Kind::Ended);
}

// The channel server mounts the shared folders in the session's home ("thinclient_drives",
// through FUSE); programs there work on them as on any folder.
TEST(RdpChannelsPeer, SharedFoldersWorkFromTheSessionAndReadOnlyRefusesWrites) {
  ASSERT_TRUE(fs::exists("/dev/fuse")) << "the channel server mounts shared folders with FUSE";
  test::XrdpServer server(with_channels());
  ASSERT_TRUE(server.ok());
  test::TempDir local_dir;
  const auto share = local_dir.path() / "share";
  const auto locked = local_dir.path() / "locked";
  fs::create_directories(share);
  fs::create_directories(locked);
  test::write_file(share / "hello.txt", "olá\n");
  test::write_file(locked / "keep.txt", "fica\n");
  Local local;
  ChannelSession session(server, local,
                         {{"pwshare", share.string(), false}, {"pwro", locked.string(), true}});
  const auto drives = server.home() / "thinclient_drives";
  const auto in_session = [&](const std::string& script, std::string* out = nullptr) {
    return test::run_program(
        {"/usr/bin/timeout", "60", "/bin/sh", "-c", script, "session-script", drives.string()},
        out);
  };
  std::string out;
  ASSERT_TRUE(eventually([&] {
    return in_session("ls \"$1/pwshare\"", &out) == 0 && out.find("hello.txt") != std::string::npos;
  })) << out
      << session.log() << server.log();

  ASSERT_EQ(in_session("set -e\n"
                       "cd \"$1/pwshare\"\n"
                       "ls\n"
                       "cat hello.txt\n"
                       "cp hello.txt copia.txt\n"
                       "mv copia.txt movido.txt\n"
                       "mkdir pasta\n"
                       "printf 'novo\\n' > pasta/novo.txt\n"
                       "rm hello.txt\n"
                       "echo fim\n",
                       &out),
            0)
      << out << session.log();
  EXPECT_EQ(out, "hello.txt\nolá\nfim\n");
  // The session's file system may finish the removals after its commands returned.
  EXPECT_TRUE(eventually(
      [&] { return !fs::exists(share / "hello.txt") && !fs::exists(share / "copia.txt"); }));
  EXPECT_EQ(test::read_file(share / "movido.txt"), "olá\n");
  EXPECT_EQ(test::read_file(share / "pasta" / "novo.txt"), "novo\n");

  // The read-only share reads and refuses every change.
  EXPECT_EQ(in_session("cat \"$1/pwro/keep.txt\"", &out), 0) << out;
  EXPECT_EQ(out, "fica\n");
  for (const char* change :
       {"printf x > \"$1/pwro/novo.txt\"", "printf x >> \"$1/pwro/keep.txt\"",
        "rm \"$1/pwro/keep.txt\"", "mv \"$1/pwro/keep.txt\" \"$1/pwro/outro.txt\"",
        "mkdir \"$1/pwro/pasta\""})
    EXPECT_NE(in_session(change, &out), 0) << change << ": " << out;
  EXPECT_EQ(test::read_file(locked / "keep.txt"), "fica\n");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(locked)) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"keep.txt"});

  const auto outcome = session.close();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->kind, RdpOutcome::Kind::Ended);
}

}  // namespace
}  // namespace pallwyn::rdp
