#include "serial/serial_terminal.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pallwyn::serial {
namespace {

using Bytes = std::vector<std::uint8_t>;
Bytes s(std::string_view t) { return Bytes(t.begin(), t.end()); }

TEST(SerialInput, EnterModesAndLocalEcho) {
  struct Case {
    const char* typed;
    EnterMode mode;
    const char* line;
  };
  const Case cases[] = {
      {"ab\r", EnterMode::Cr, "ab\r"},
      {"ab\r", EnterMode::Lf, "ab\n"},
      {"ab\r", EnterMode::CrLf, "ab\r\n"},
      // Line feeds and everything else pass unchanged in every mode.
      {"\n\b\x7f", EnterMode::CrLf, "\n\b\x7f"},
      {"\r\n", EnterMode::Lf, "\n\n"},
      {"\r\r", EnterMode::CrLf, "\r\n\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(translate_enter(s(c.typed), c.mode), s(c.line)) << c.typed;
  }
  // The echo does not depend on the Enter mode.
  EXPECT_EQ(local_echo_bytes(s("a\rb")), s("a\r\nb"));
  EXPECT_EQ(local_echo_bytes(s("x\b\x7f")), s("x\b \b\b \b"));
  EXPECT_EQ(local_echo_bytes(s("\n")), s("\n"));
}

TEST(SerialSettings, UnknownValuesReadAsDefaults) {
  struct Case {
    std::uint8_t bits;
    const char* parity;
    std::uint8_t stop;
    const char* flow;
    std::uint8_t want_bits;
    Parity want_parity;
    std::uint8_t want_stop;
    FlowControl want_flow;
  };
  const Case cases[] = {
      {9, "mark", 3, "dtr", 8, Parity::None, 1, FlowControl::None},
      {0, "Odd", 0, "Hardware", 8, Parity::None, 1, FlowControl::None},
      {5, "odd", 2, "software", 5, Parity::Odd, 2, FlowControl::Software},
      {7, "even", 1, "hardware", 7, Parity::Even, 1, FlowControl::Hardware},
  };
  for (const auto& c : cases) {
    const auto got = line_settings(1234567, c.bits, c.parity, c.stop, c.flow);
    EXPECT_EQ(got.baud_rate, 1234567U);
    EXPECT_EQ(got.data_bits, c.want_bits);
    EXPECT_EQ(got.parity, c.want_parity);
    EXPECT_EQ(got.stop_bits, c.want_stop);
    EXPECT_EQ(got.flow_control, c.want_flow);
  }
}

}  // namespace
}  // namespace pallwyn::serial
