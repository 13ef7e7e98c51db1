// The prompt's answers as the session tells them apart, and FreeRDP's own log routed to the
// session log.
#include <gtest/gtest.h>
#include <winpr/wlog.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "rdp/freerdp_log.hpp"
#include "rdp/input.hpp"
#include "rdp/session.hpp"

namespace pallwyn::rdp {
namespace {

using namespace std::chrono_literals;

TEST(InputQueueTrust, TellsARefusalFromAPromptThatRanOut) {
  struct Case {
    const char* name;
    std::vector<RdpInput> events;  // already queued when the prompt starts
    bool close_queue;
    TrustAnswer want;
  } cases[] = {
      {"accepted", {input::CertAnswer{true}}, false, TrustAnswer::Accepted},
      {"refused", {input::CertAnswer{false}}, false, TrustAnswer::Refused},
      {"closed by the user", {input::Close{}}, false, TrustAnswer::Refused},
      {"the queue ended", {}, true, TrustAnswer::Refused},
      {"other input, then an answer",
       {input::Ack{1}, input::CertAnswer{true}},
       false,
       TrustAnswer::Accepted},
      {"nothing within the time", {input::Ack{1}}, false, TrustAnswer::Unanswered},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto channel = make_rdp_input_channel();
    for (const auto& e : c.events) channel.sender.push(e);
    if (c.close_queue) channel = {RdpInputSender{}, channel.receiver};
    std::vector<std::string> asked;
    InputQueueTrust trust(
        channel.receiver, [&](const std::string& fp) { asked.push_back(fp); }, 50ms);
    EXPECT_EQ(trust.answer("SHA256:x"), c.want);
    EXPECT_EQ(asked, std::vector<std::string>{"SHA256:x"});
  }
}

TEST(FreeRdpLog, WarningsAndErrorsReachTheSessionLogOnTheThreadThatLogged) {
  std::mutex m;
  std::vector<std::string> lines;
  route_freerdp_log([&](std::string_view line) {
    std::lock_guard lock(m);
    lines.emplace_back(line);
  });
  wLog* log = WLog_Get("com.freerdp.core.update");
  WLog_Print(log, WLOG_WARN, "a warning %d", 7);
  WLog_Print(log, WLOG_ERROR, "UPDATE_TYPE %s [%d] failed", "Bitmap", 1);
  WLog_Print(log, WLOG_DEBUG, "not this one");
  route_freerdp_log({});
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_NE(lines[0].find("WARN"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("com.freerdp.core.update"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("a warning 7"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("UPDATE_TYPE Bitmap [1] failed"), std::string::npos) << lines[1];
  // The last error is kept for the thread that logged it, once.
  EXPECT_EQ(take_last_freerdp_error(), "UPDATE_TYPE Bitmap [1] failed");
  EXPECT_EQ(take_last_freerdp_error(), "");
}

}  // namespace
}  // namespace pallwyn::rdp
