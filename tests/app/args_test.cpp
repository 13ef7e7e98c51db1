#include "app/args.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "app/trust_records_json.hpp"
#include "harness/test_app.hpp"
#include "i18n/translate.hpp"

namespace pallwyn {
namespace {

std::string show(const std::string& s) { return "\"" + s + "\""; }
std::string show(bool b) { return b ? "true" : "false"; }
std::string show(const Json& j) { return j.dump(); }
template <class T>
requires std::is_arithmetic_v<T> std::string show(T v) { return number_to_text(v); }
template <class T>
std::string show(const std::vector<T>& list) {
  std::string out = "[";
  for (const auto& item : list) out += show(item) + ",";
  return out + "]";
}
std::string show(const std::vector<std::uint8_t>& list) {
  std::string out = "[";
  for (auto b : list) out += number_to_text(static_cast<unsigned>(b)) + ",";
  return out + "]";
}
std::string show(const KnownHost& h) {
  return h.algorithm + " " + h.fingerprint + " " + number_to_text(h.added_at);
}
template <class T>
std::string show(const std::optional<T>& v) {
  return v ? show(*v) : "none";
}

template <class T>
std::string outcome(const Result<T>& r) {
  return r ? show(*r) : error_text(r.error());
}

struct Case {
  std::string args;  // the argument object as the page sends it
  std::function<std::string(const Args&)> call;
  std::string expected;
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.args; }
};

class ArgReader : public testing::TestWithParam<Case> {};

TEST_P(ArgReader, AnswersValueOrExactText) {
  const auto& c = GetParam();
  const Args args("cmd", Json::parse(c.args), nullptr);
  EXPECT_EQ(c.call(args), c.expected) << c.args;
}

// Calls of the readers, named for the table.
const auto kString = [](const Args& a) { return outcome(a.string("k")); };
const auto kOptString = [](const Args& a) { return outcome(a.opt_string("k")); };
const auto kU16 = [](const Args& a) { return outcome(a.number<std::uint16_t>("k")); };
const auto kOptU32 = [](const Args& a) { return outcome(a.opt_number<std::uint32_t>("k")); };
const auto kI64 = [](const Args& a) { return outcome(a.number<std::int64_t>("k")); };
const auto kF64 = [](const Args& a) { return outcome(a.number<double>("k")); };
const auto kBool = [](const Args& a) { return outcome(a.boolean("k")); };
const auto kValue = [](const Args& a) { return outcome(a.value("k")); };
const auto kOptValue = [](const Args& a) { return outcome(a.opt_value("k")); };
const auto kStrings = [](const Args& a) { return outcome(a.strings("k")); };
const auto kBytes = [](const Args& a) { return outcome(a.bytes("k")); };
const auto kHost = [](const Args& a) { return outcome(a.record("k", json::read_known_host)); };
const auto kOptHost = [](const Args& a) {
  return outcome(a.opt_record("k", json::read_known_host));
};

const std::string kMissing =
    "invalid args `k` for command `cmd`: command cmd missing required key k";
std::string bad(const std::string& reason) {
  return "invalid args `k` for command `cmd`: " + reason;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ArgReader,
    testing::Values(
        Case{R"({"k":"v"})", kString, "\"v\""}, Case{R"({})", kString, kMissing},
        Case{R"({"K":"v"})", kString, kMissing},  // keys are case-sensitive
        Case{R"(null)", kString, kMissing},       // no argument object at all
        Case{R"(["v"])", kString, kMissing},
        Case{R"({"k":null})", kString, bad("invalid type: null, expected a string")},
        Case{R"({"k":5})", kString, bad("invalid type: integer `5`, expected a string")},
        Case{R"({"k":""})", kOptString, "\"\""}, Case{R"({})", kOptString, "none"},
        Case{R"({"k":null})", kOptString, "none"},
        Case{R"({"k":[]})", kOptString, bad("invalid type: sequence, expected a string")}));

INSTANTIATE_TEST_SUITE_P(
    Numbers, ArgReader,
    testing::Values(
        Case{R"({"k":65535})", kU16, "65535"},
        Case{R"({"k":65536})", kU16, bad("invalid value: integer `65536`, expected u16")},
        Case{R"({"k":-1})", kU16, bad("invalid value: integer `-1`, expected u16")},
        Case{R"({"k":22.0})", kU16, bad("invalid type: floating point `22.0`, expected u16")},
        Case{R"({"k":"22"})", kU16, bad("invalid type: string \"22\", expected u16")},
        Case{R"({})", kOptU32, "none"}, Case{R"({"k":null})", kOptU32, "none"},
        Case{R"({"k":4294967296})", kOptU32,
             bad("invalid value: integer `4294967296`, expected u32")},
        Case{R"({"k":-9223372036854775808})", kI64, "-9223372036854775808"},
        Case{R"({"k":3})", kF64, "3"}, Case{R"({"k":0.25})", kF64, "0.25"},
        Case{R"({"k":true})", kF64, bad("invalid type: boolean `true`, expected f64")}));

INSTANTIATE_TEST_SUITE_P(
    Others, ArgReader,
    testing::Values(
        Case{R"({"k":false})", kBool, "false"},
        Case{R"({"k":"true"})", kBool, bad("invalid type: string \"true\", expected a boolean")},
        Case{R"({"k":0})", kBool, bad("invalid type: integer `0`, expected a boolean")},
        Case{R"({"k":{"a":[1,null]}})", kValue, R"({"a":[1,null]})"},
        Case{R"({"k":null})", kValue, "null"},  // null is a JSON value like any other
        Case{R"({})", kValue, kMissing}, Case{R"({"k":null})", kOptValue, "none"},
        Case{R"({"k":0})", kOptValue, "0"}, Case{R"({"k":["a","b"]})", kStrings, R"(["a","b",])"},
        Case{R"({"k":["a",1]})", kStrings, bad("invalid type: integer `1`, expected a string")},
        Case{R"({"k":"ab"})", kStrings, bad("invalid type: string \"ab\", expected a sequence")},
        Case{R"({"k":[0,13,255]})", kBytes, "[0,13,255,]"},
        Case{R"({"k":[256]})", kBytes, bad("invalid value: integer `256`, expected u8")},
        Case{R"({"k":[-1]})", kBytes, bad("invalid value: integer `-1`, expected u8")},
        Case{R"({"k":"abc"})", kBytes, bad("invalid type: string \"abc\", expected a sequence")},
        Case{R"({"k":{"addedAt":5,"fingerprint":"f","algorithm":"a"}})", kHost, "a f 5"},
        Case{R"({"k":["a","f",5]})", kHost, "a f 5"},
        Case{R"({"k":{"algorithm":"a","fingerprint":"f"}})", kHost, bad("missing field `addedAt`")},
        Case{R"({"k":null})", kHost, bad("invalid type: null, expected struct KnownHost")},
        Case{R"({"k":null})", kOptHost, "none"},
        Case{R"({"k":["a","f",-5]})", kOptHost, bad("invalid value: integer `-5`, expected u64")}));

TEST(Args, TextsStayUntranslated) {
  set_language("en");
  const Args args("set_language", Json::object(), nullptr);
  const auto r = args.string("lang");
  set_language("pt");
  ASSERT_FALSE(r);
  EXPECT_EQ(error_text(r.error()),
            "invalid args `lang` for command `set_language`: command set_language missing "
            "required key lang");
}

TEST(Args, ChannelIsResolvedThroughTheShell) {
  test::TestApp t;
  t.shell->add_recording_channel(7);
  const auto& app = t.app;

  const auto read = [&](const std::string& args) -> std::string {
    const Args a("ssh_open", Json::parse(args), app);
    auto r = a.channel("onEvent");
    return r ? "channel " + number_to_text((*r)->id()) : error_text(r.error());
  };
  const std::string prefix = "invalid args `onEvent` for command `ssh_open`: ";
  EXPECT_EQ(read(R"({"onEvent":{"__channel":7}})"), "channel 7");
  EXPECT_EQ(read(R"({"onEvent":{"__channel":8}})"), prefix + "unknown channel 8");
  EXPECT_EQ(read(R"({"onEvent":{"__channel":-1}})"),
            prefix + "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(read(R"({"onEvent":{"id":7}})"), prefix + "invalid type: map, expected a channel");
  EXPECT_EQ(read(R"({"onEvent":7})"), prefix + "invalid type: integer `7`, expected a channel");
  EXPECT_EQ(read(R"({})"), prefix + "command ssh_open missing required key onEvent");

  const Args without_shell("ssh_open", Json::parse(R"({"onEvent":{"__channel":7}})"), nullptr);
  auto r = without_shell.channel("onEvent");
  ASSERT_FALSE(r);
  EXPECT_EQ(error_text(r.error()), prefix + "unknown channel 7");
}

}  // namespace
}  // namespace pallwyn
