// Whole sessions against servers that answer the connection request with something else than
// an answer, or not at all: each ends with its own clear text, within the connect time-out.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "harness/loopback.hpp"
#include "harness/rdp_session_run.hpp"
#include "lib/unique_fd.hpp"
#include "rdp/session.hpp"
#include "rdp/x224_answers.hpp"

namespace pallwyn::rdp {
namespace {

using Bytes = std::vector<std::uint8_t>;

using test_frames::confirm;

// Answers every connection the same way: reads the request, sends `answer`, then ends its side
// or keeps the connection open and silent until the server is stopped.
class ScriptedServer {
 public:
  ScriptedServer(Bytes answer, bool fin) : answer_(std::move(answer)), fin_(fin) {
    const auto listener = test::listen_on_loopback(8);
    fd_.reset(listener.fd);
    port_ = listener.port;
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedServer() {
    stop_ = true;
    thread_.join();
  }
  std::uint16_t port() const { return port_; }

 private:
  void serve() {
    std::vector<UniqueFd> open;
    while (!stop_) {
      pollfd p{fd_.get(), POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      UniqueFd c(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!c) continue;
      std::uint8_t request[512];
      pollfd q{c.get(), POLLIN, 0};
      ssize_t n = 0;
      if (::poll(&q, 1, 5000) > 0) n = ::recv(c.get(), request, sizeof request, 0);
      if (n > 0 && !answer_.empty())
        n = ::send(c.get(), answer_.data(), answer_.size(), MSG_NOSIGNAL);
      if (fin_) ::shutdown(c.get(), SHUT_WR);
      open.push_back(std::move(c));
    }
  }
  UniqueFd fd_;
  std::uint16_t port_ = 0;
  Bytes answer_;
  bool fin_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(HostileRdpServer, EverySuchAnswerEndsTheConnectWithAClearText) {
  struct Case {
    const char* name;
    Bytes answer;
    bool fin;
    std::string text;  // the start of the session's failure text
  } cases[] = {
      {"a refusal, the socket kept open", confirm(3, 2), false,
       "este servidor só aceita a segurança RDP antiga"},
      {"not TPKT",
       {'H', 'T', 'T', 'P', '/', '1', '.', '0', ' ', '4', '0', '0', '\r', '\n'},
       false,
       "o servidor não respondeu como um servidor RDP"},
      {"3 bytes, then the end",
       {3, 0, 0},
       true,
       "o servidor encerrou a conexão antes de responder"},
      {"3 bytes, then silence", {3, 0, 0}, false, "tempo esgotado ao conectar em 127.0.0.1:"},
      {"CredSSP chosen, then silence", confirm(2, 2), false,
       "tempo esgotado ao conectar em 127.0.0.1:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(c.answer, c.fin);
    ASSERT_NE(server.port(), 0);
    test::RecordingTrust trust(true);
    auto config = test::rdp_config_for(server.port(), RdpSecurity::Auto);
    // The silent servers end by the connect's time-out, kept short; the others must end by
    // their answer alone, whatever the load, so theirs is far away.
    const bool silent = c.text.starts_with("tempo esgotado");
    config.connect_timeout_secs = silent ? 1 : 60;
    test::SessionRun run(config, trust);
    const auto outcome = run.outcome();
    ASSERT_TRUE(outcome) << "the session never ended\n" << run.log();
    EXPECT_EQ(outcome->kind, RdpOutcome::Kind::Failed);
    EXPECT_TRUE(test::text_of(outcome).starts_with(c.text)) << test::text_of(outcome) << "\n"
                                                            << run.log();
  }
}

}  // namespace
}  // namespace pallwyn::rdp
