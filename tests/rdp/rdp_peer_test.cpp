// RDP sessions against a real xrdp (with a TigerVNC X server behind it) on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "harness/rdp_harness.hpp"
#include "harness/sshd_harness.hpp"
#include "rdp/session.hpp"

namespace pallwyn::rdp {
namespace {

using namespace std::chrono_literals;
using test::XrdpOptions;
using test::XrdpServer;

// Keeps what the session sent, with its own copy of the screen rebuilt from the rectangles.
class RecordingSink : public RdpSink {
 public:
  void on_connected(std::uint16_t w, std::uint16_t h) override {
    std::lock_guard lock(m_);
    connected_ = true;
    reset(w, h);
  }
  void on_resized(std::uint16_t w, std::uint16_t h) override {
    std::lock_guard lock(m_);
    resized_.push_back({w, h});
    reset(w, h);
  }
  void on_bitmap(const FrameView& frame, FrameRect r) override {
    std::vector<std::uint8_t> px(r.bytes());
    copy_rect(frame, r, px);
    std::lock_guard lock(m_);
    for (std::uint16_t row = 0; row < r.height; ++row)
      std::copy_n(px.begin() + std::size_t(row) * r.width * 4, std::size_t(r.width) * 4,
                  screen_.begin() + (std::size_t(r.y + row) * width_ + r.x) * 4);
    ++bitmaps_;
    cv_.notify_all();
  }
  void on_pointer(const RdpPointerImage&) override {}
  void on_pointer_default() override {}
  void on_pointer_hidden() override {}

  // Waits (bounded, so that a broken session cannot hang the suite) until `pred` holds.
  bool wait(const std::function<bool()>& pred, std::chrono::seconds limit = 30s) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, limit, pred);
  }
  std::array<std::uint8_t, 4> pixel(std::uint32_t x, std::uint32_t y) {
    std::array<std::uint8_t, 4> p{};
    if (x < width_ && y < height_)
      std::copy_n(screen_.begin() + (std::size_t(y) * width_ + x) * 4, 4, p.begin());
    return p;
  }
  bool rgb_is(std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    auto p = pixel(x, y);
    return p[0] == r && p[1] == g && p[2] == b;
  }
  // For predicates of `wait`, which run with the lock held.
  bool has_resized_to(std::uint16_t w, std::uint16_t h) const {
    return std::find(resized_.begin(), resized_.end(), std::pair{w, h}) != resized_.end();
  }
  bool connected() const { return connected_; }
  void notify() {
    std::lock_guard lock(m_);
    cv_.notify_all();
  }

 private:
  void reset(std::uint16_t w, std::uint16_t h) {
    width_ = w;
    height_ = h;
    screen_.assign(std::size_t(w) * h * 4, 0);
    cv_.notify_all();
  }
  std::mutex m_;
  std::condition_variable cv_;
  bool connected_ = false;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> resized_;
  std::vector<std::uint8_t> screen_;
  std::uint32_t width_ = 0, height_ = 0;
  int bitmaps_ = 0;
};

class RecordingTrust : public RdpTrust {
 public:
  explicit RecordingTrust(bool answer) : answer_(answer) {}
  bool confirm(const std::string& fingerprint) override {
    std::lock_guard lock(m_);
    offered_.push_back(fingerprint);
    return answer_;
  }
  std::vector<std::string> offered() {
    std::lock_guard lock(m_);
    return offered_;
  }

 private:
  bool answer_;
  std::mutex m_;
  std::vector<std::string> offered_;
};

// One session on its own thread, as the session thread of the opening command runs it.
class SessionRun {
 public:
  SessionRun(RdpSessionConfig config, RdpTrust& trust) : channel_(make_rdp_input_channel()) {
    params_.config = std::move(config);
    params_.input = channel_.receiver;
    params_.sink = &sink_;
    params_.trust = &trust;
    params_.log = [this](std::string_view line) {
      std::lock_guard lock(log_mutex_);
      log_ += std::string(line) + "\n";
    };
    thread_ = std::thread([this] {
      promise_.set_value(run_rdp_session(params_));
      sink_.notify();
    });
    future_ = promise_.get_future();
  }
  ~SessionRun() {
    channel_.sender.push(input::Close{});
    if (thread_.joinable()) thread_.join();
  }
  void push(RdpInput e) { channel_.sender.push(std::move(e)); }
  // The outcome, once the session has ended (bounded wait).
  std::optional<RdpOutcome> outcome(std::chrono::seconds limit = 60s) {
    if (!result_ && future_.wait_for(limit) == std::future_status::ready) result_ = future_.get();
    return result_;
  }
  RecordingSink& sink() { return sink_; }
  std::string log() {
    std::lock_guard lock(log_mutex_);
    return log_;
  }

 private:
  RdpInputChannel channel_;
  RecordingSink sink_;
  RdpSessionParams params_;
  std::promise<RdpOutcome> promise_;
  std::future<RdpOutcome> future_;
  std::optional<RdpOutcome> result_;
  std::thread thread_;
  std::mutex log_mutex_;
  std::string log_;
};

RdpSessionConfig config_for(std::uint16_t port, RdpSecurity security) {
  RdpSessionConfig c;
  c.host = "127.0.0.1";
  c.port = port;
  c.username = "tester";
  c.password = "unused";
  c.width = 1024;
  c.height = 768;
  c.sound = false;
  c.security = security;
  return c;
}

std::string text_of(const std::optional<RdpOutcome>& o) {
  return o && o->text ? *o->text : std::string("<none>");
}

TEST(RdpPeer, TlsSessionShowsTheServedScreenAndTakesKeysAndResize) {
  XrdpServer server;
  ASSERT_TRUE(server.ok());
  ASSERT_EQ(server.run_on_display({"/usr/bin/xsetroot", "-solid", "#3366cc"}), 0)
      << "install x11-xserver-utils";
  ASSERT_TRUE(test::require_program("/usr/bin/xinput", "xinput"));
  auto keys = server.start_on_display({"/usr/bin/xinput", "test-xi2", "--root"}, "xinput.log");

  RecordingTrust trust(true);
  SessionRun run(config_for(server.port(), RdpSecurity::Auto), trust);
  auto& sink = run.sink();
  ASSERT_TRUE(sink.wait([&] { return sink.connected() || run.outcome(0s); }))
      << run.log() << server.log();
  ASSERT_TRUE(sink.connected()) << text_of(run.outcome(0s)) << "\n" << run.log();
  EXPECT_EQ(trust.offered(), std::vector<std::string>{server.certificate_fingerprint()});

  // The root window's colour, rebuilt from the flushed rectangles.
  EXPECT_TRUE(sink.wait([&] {
    return sink.rgb_is(10, 10, 0x33, 0x66, 0xcc) && sink.rgb_is(1000, 700, 0x33, 0x66, 0xcc);
  })) << "pixel "
      << int(sink.pixel(10, 10)[0]) << "," << int(sink.pixel(10, 10)[1]) << ","
      << int(sink.pixel(10, 10)[2]);

  // Scan code 0x1E is the A key, X keycode 38.
  run.push(input::Key{0x1E, false, true});
  run.push(input::Key{0x1E, false, false});
  const auto key_seen = [&] {
    const auto text = test::read_file(server.dir() / "xinput.log");
    return text.find("RawKeyPress") != std::string::npos &&
           text.find("detail: 38") != std::string::npos;
  };
  for (int i = 0; i < 200 && !key_seen(); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(key_seen()) << test::read_file(server.dir() / "xinput.log");

  // A resize asks the server through the display-control channel (width rounded down to even).
  run.push(input::Resize{801, 601});
  const auto screen_is = [&](const std::string& size) {
    std::string out;
    server.run_on_display({"/usr/bin/xrandr", "--current"}, &out);
    return out.find("current " + size + ",") != std::string::npos;
  };
  for (int i = 0; i < 200 && !screen_is("800 x 601"); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(screen_is("800 x 601")) << run.log() << server.log();

  run.push(input::Close{});
  auto outcome = run.outcome();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->kind, RdpOutcome::Kind::Ended) << text_of(outcome);
}

}  // namespace
}  // namespace pallwyn::rdp

namespace pallwyn::rdp {
namespace {

TEST(RdpPeer, RefusedCertificateAndRefusedPortEndWithTheirTexts) {
  XrdpServer server;
  ASSERT_TRUE(server.ok());
  RecordingTrust refuse(false);
  {
    SessionRun run(config_for(server.port(), RdpSecurity::Tls), refuse);
    auto outcome = run.outcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, RdpOutcome::Kind::Failed);
    EXPECT_EQ(text_of(outcome), "certificado do servidor rejeitado") << run.log();
    EXPECT_EQ(refuse.offered(), std::vector<std::string>{server.certificate_fingerprint()});
    EXPECT_NE(run.log().find("falha ao conectar: certificado do servidor rejeitado"),
              std::string::npos);
  }
  const auto closed_port = test::free_loopback_port();
  SessionRun run(config_for(closed_port, RdpSecurity::Auto), refuse);
  auto outcome = run.outcome();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->kind, RdpOutcome::Kind::Failed);
  EXPECT_EQ(text_of(outcome), "não foi possível conectar em 127.0.0.1:" +
                                  std::to_string(closed_port) + ": Connection refused");
}

TEST(RdpPeer, StandardRdpSecurityAsksForTheServerKeyBeforeTheExchange) {
  XrdpServer server(XrdpOptions{"rdp", "high"});
  ASSERT_TRUE(server.ok());
  ASSERT_EQ(server.run_on_display({"/usr/bin/xsetroot", "-solid", "#20c040"}), 0);

  // Chosen explicitly, and reached through the fall-back from "auto": the same key both times.
  std::vector<std::string> fingerprints;
  for (RdpSecurity s : {RdpSecurity::Rdp, RdpSecurity::Auto}) {
    RecordingTrust trust(true);
    SessionRun run(config_for(server.port(), s), trust);
    auto& sink = run.sink();
    ASSERT_TRUE(sink.wait([&] { return sink.rgb_is(5, 5, 0x20, 0xc0, 0x40) || run.outcome(0s); }))
        << run.log();
    EXPECT_TRUE(sink.rgb_is(5, 5, 0x20, 0xc0, 0x40))
        << security_log_name(s) << ": " << text_of(run.outcome(0s)) << "\n"
        << run.log() << server.log();
    ASSERT_EQ(trust.offered().size(), 1u) << run.log();
    EXPECT_EQ(trust.offered()[0].rfind("SHA256:", 0), 0u);
    EXPECT_EQ(trust.offered()[0].size(), 50u);
    fingerprints.push_back(trust.offered()[0]);
  }
  EXPECT_EQ(fingerprints[0], fingerprints[1]);

  // A refused key ends the attempt before anything secret leaves.
  RecordingTrust refuse(false);
  SessionRun refused(config_for(server.port(), RdpSecurity::Rdp), refuse);
  auto outcome = refused.outcome();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(text_of(outcome), "chave do servidor rejeitada") << refused.log();

  // TLS alone cannot reach a server that accepts only Standard RDP Security.
  RecordingTrust trust(true);
  SessionRun tls(config_for(server.port(), RdpSecurity::Tls), trust);
  outcome = tls.outcome();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(text_of(outcome),
            "este servidor só aceita a segurança RDP antiga (sem TLS): em Avançado → Segurança, "
            "use Automático ou Somente RDP antigo")
      << tls.log();
  EXPECT_TRUE(trust.offered().empty());
}

TEST(RdpPeer, FipsAndUnencryptedStandardRdpSecurityAreRefused) {
  struct Case {
    std::string crypt_level;
    std::string expected;
  } cases[] = {
      {"fips", "o servidor exige criptografia FIPS no modo RDP antigo, que o Pallwyn não suporta"},
      {"none",
       "o servidor não cifra a sessão no modo RDP antigo; o Pallwyn não envia senha nem teclas "
       "sem criptografia"},
  };
  for (const auto& c : cases) {
    XrdpServer server(XrdpOptions{"rdp", c.crypt_level});
    ASSERT_TRUE(server.ok());
    RecordingTrust trust(true);
    SessionRun run(config_for(server.port(), RdpSecurity::Rdp), trust);
    auto outcome = run.outcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, RdpOutcome::Kind::Failed);
    EXPECT_EQ(text_of(outcome), c.expected) << c.crypt_level << "\n" << run.log();
    EXPECT_TRUE(trust.offered().empty()) << c.crypt_level;
  }
}

}  // namespace
}  // namespace pallwyn::rdp
