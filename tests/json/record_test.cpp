#include "json/record.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "json/strict_reader.hpp"

namespace pallwyn::json {
namespace {

enum class Mode { Fast, Slow };
constexpr auto kModes = make_tags<Mode>("Mode", {{"fast", Mode::Fast}, {"slow", Mode::Slow}});

// A record exercising each kind of member the helper offers.
struct Sample {
  std::string name;
  std::vector<std::uint32_t> ids;
  std::uint16_t port = 0;
  std::optional<std::string> note;
  Mode mode = Mode::Fast;
};

Result<Sample> read_sample(const Value& v) {
  return read_record<Sample>(v, "Sample", Form::ObjectOrArray,  //
                             required("name", &Sample::name), required("ids", &Sample::ids),
                             with_default("port", &Sample::port, 22),
                             nullable("note", &Sample::note),
                             with_default("mode", &Sample::mode, Mode::Slow, kModes));
}

struct Outer {
  Sample inner;
  std::optional<Sample> extra;
};

Result<Outer> read_outer(const Value& v) {
  return read_record<Outer>(v, "Outer", Form::Object,  //
                            required("inner", &Outer::inner, read_sample),
                            nullable("extra", &Outer::extra, read_sample));
}

std::string render(const Sample& s) {
  std::string out = s.name + " [";
  for (auto id : s.ids) out += std::to_string(id) + ",";
  out += "] " + std::to_string(s.port) + " " + (s.note ? "\"" + *s.note + "\"" : "none") + " " +
         std::string(kModes.name_of(s.mode));
  return out;
}

std::string render(const Outer& o) {
  return render(o.inner) + " / " + (o.extra ? render(*o.extra) : "none");
}

template <class T>
std::string outcome(const Result<T>& r) {
  if (r) return "ok: " + render(*r);
  const auto* json = r.error().template get<AppError::Json>();
  return json ? json->error.message : "not a JSON error: " + debug_app_error(r.error());
}

std::string strip_position(std::string message) {
  if (auto at = message.rfind(" at line "); at != std::string::npos) message.resize(at);
  return message;
}

struct Case {
  std::string text;
  std::string from_file;  // "ok: …" or the error, as read from a file's text
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.text; }
};

// Each text is read twice: as file text (errors carry their place) and as an already parsed
// value from the page (same words, no place).
template <class R>
void check(const Case& c, Result<R> (*reader)(const Value&)) {
  auto doc = parse_document(c.text);
  ASSERT_TRUE(doc) << c.text;
  EXPECT_EQ(outcome(reader(doc->root())), c.from_file) << c.text;
  const Json page = Json::parse(c.text);
  EXPECT_EQ(outcome(reader(Value(page))), strip_position(c.from_file)) << c.text;
}

class SampleRecord : public testing::TestWithParam<Case> {};
TEST_P(SampleRecord, Reads) { check(GetParam(), read_sample); }

INSTANTIATE_TEST_SUITE_P(
    ObjectForm, SampleRecord,
    testing::Values(
        Case{R"({"name":"a","ids":[]})", "ok: a [] 22 none slow"},
        // Any order; unknown members skipped whatever they hold.
        Case{R"({"zzz":[1,{"deep":null}],"port":2222,"ids":[7,8],"note":"n","name":"a"})",
             "ok: a [7,8,] 2222 \"n\" slow"},
        Case{R"({"Name":"a","name":"b","ids":[]})", "ok: b [] 22 none slow"},
        // Required members are checked in declaration order after the last member.
        Case{R"({"port":1})", "missing field `name` at line 1 column 10"},
        Case{R"({"ids":[],"port":1})", "missing field `name` at line 1 column 19"},
        Case{R"({"name":"a"})", "missing field `ids` at line 1 column 12"},
        // Defaults only for absent members: null is a wrong type.
        Case{R"({"name":"a","ids":[],"port":null})",
             "invalid type: null, expected u16 at line 1 column 32"},
        Case{R"({"name":"a","ids":[],"mode":null})",
             "invalid type: null, expected enum Mode at line 1 column 32"},
        Case{R"({"name":null,"ids":[]})",
             "invalid type: null, expected a string at line 1 column 12"},
        // A nullable member: absent or null is none, anything else must have its type.
        Case{R"({"name":"a","ids":[],"note":null})", "ok: a [] 22 none slow"},
        Case{R"({"name":"a","ids":[],"note":5})",
             "invalid type: integer `5`, expected a string at line 1 column 29"},
        // The first failing member ends the read; later members are not looked at.
        Case{R"({"port":"x","name":5})",
             "invalid type: string \"x\", expected u16 at line 1 column 11"},
        Case{R"("a")", "invalid type: string \"a\", expected struct Sample at line 1 column 3"},
        Case{"null", "invalid type: null, expected struct Sample at line 1 column 4"}));

INSTANTIATE_TEST_SUITE_P(
    Widths, SampleRecord,
    testing::Values(Case{R"({"name":"a","ids":[4294967295],"port":65535})",
                         "ok: a [4294967295,] 65535 none slow"},
                    Case{R"({"name":"a","ids":[],"port":0})", "ok: a [] 0 none slow"},
                    Case{R"({"name":"a","ids":[],"port":65536})",
                         "invalid value: integer `65536`, expected u16 at line 1 column 33"},
                    Case{R"({"name":"a","ids":[],"port":-1})",
                         "invalid value: integer `-1`, expected u16 at line 1 column 30"},
                    Case{R"({"name":"a","ids":[],"port":22.0})",
                         "invalid type: floating point `22.0`, expected u16 at line 1 column 32"},
                    Case{R"({"name":"a","ids":[],"port":2e1})",
                         "invalid type: floating point `20.0`, expected u16 at line 1 column 31"},
                    Case{R"({"name":"a","ids":[],"port":"22"})",
                         "invalid type: string \"22\", expected u16 at line 1 column 32"},
                    Case{R"({"name":"a","ids":[1,4294967296]})",
                         "invalid value: integer `4294967296`, expected u32 at line 1 column 31"},
                    Case{R"({"name":"a","ids":[true]})",
                         "invalid type: boolean `true`, expected u32 at line 1 column 23"},
                    Case{R"({"name":"a","ids":{}})",
                         "invalid type: map, expected a sequence at line 1 column 20"}));

INSTANTIATE_TEST_SUITE_P(
    Tags, SampleRecord,
    testing::Values(
        Case{R"({"name":"a","ids":[],"mode":"fast"})", "ok: a [] 22 none fast"},
        Case{R"({"name":"a","ids":[],"mode":{"fast":null}})", "ok: a [] 22 none fast"},
        Case{R"({"name":"a","ids":[],"mode":"FAST"})",
             "unknown variant `FAST`, expected one of `fast`, `slow` at line 1 column 34"},
        Case{R"({"name":"a","ids":[],"mode":{"fast":1}})",
             "invalid type: integer `1`, expected unit variant at line 1 column 37"},
        Case{R"({"name":"a","ids":[],"mode":{}})",
             "invalid length 0, expected map with a single key at line 1 column 30"},
        Case{R"({"name":"a","ids":[],"mode":{"fast":null,"slow":null}})",
             "invalid length 2, expected map with a single key at line 1 column 53"},
        Case{R"({"name":"a","ids":[],"mode":1})",
             "invalid type: integer `1`, expected enum Mode at line 1 column 29"}));

INSTANTIATE_TEST_SUITE_P(
    PositionalForm, SampleRecord,
    testing::Values(
        Case{R"(["a",[1]])", "ok: a [1,] 22 none slow"},
        Case{R"(["a",[],7,"n","fast"])", "ok: a [] 7 \"n\" fast"},
        Case{R"(["a",[],7,null])", "ok: a [] 7 none slow"},
        Case{R"(["a"])",
             "invalid length 1, expected struct Sample with 5 elements at line 1 column 5"},
        Case{R"([])",
             "invalid length 0, expected struct Sample with 5 elements at line 1 column 2"},
        Case{R"(["a",[],7,"n","fast",0])",
             "invalid length 6, expected fewer elements in array at line 1 column 23"},
        Case{R"([5,[]])", "invalid type: integer `5`, expected a string at line 1 column 2"},
        Case{R"(["a",[],null])", "invalid type: null, expected u16 at line 1 column 12"}));

class OuterRecord : public testing::TestWithParam<Case> {};
TEST_P(OuterRecord, Reads) { check(GetParam(), read_outer); }

INSTANTIATE_TEST_SUITE_P(
    Nested, OuterRecord,
    testing::Values(Case{R"({"inner":{"name":"a","ids":[]}})", "ok: a [] 22 none slow / none"},
                    Case{R"({"inner":["a",[]],"extra":{"name":"b","ids":[1]}})",
                         "ok: a [] 22 none slow / b [1,] 22 none slow"},
                    // The error comes from inside, with the inner place.
                    Case{"{\"inner\": {\n  \"name\": \"a\",\n  \"ids\": [1, -2]\n}}",
                         "invalid value: integer `-2`, expected u32 at line 3 column 15"},
                    Case{R"({"inner":{"name":"a","ids":[]},"extra":{"ids":[]}})",
                         "missing field `name` at line 1 column 49"},
                    // A record that takes no positional form.
                    Case{R"(["x"])",
                         "invalid type: sequence, expected struct Outer at line 1 column 5"}));

// A repeated member can only come from file text: the page's values are already parsed.
TEST(Record, RepeatedKnownMemberInFileTextFails) {
  for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
           {R"({"name":"a","ids":[],"name":"a"})", "duplicate field `name` at line 1 column 27"},
           {"{\"name\":\"a\",\n \"ids\":[],\n \"note\":null, \"note\":null}",
            "duplicate field `note` at line 3 column 20"},
           // A failing member before the repetition is reported first.
           {R"({"port":-1,"name":"a","name":"b"})",
            "invalid value: integer `-1`, expected u16 at line 1 column 10"},
       }) {
    auto doc = parse_document(text);
    ASSERT_TRUE(doc) << text;
    EXPECT_EQ(outcome(read_sample(doc->root())), message) << text;
  }
  // An unknown member given twice is skipped both times.
  auto doc = parse_document(R"({"x":1,"name":"a","x":[],"ids":[]})");
  ASSERT_TRUE(doc);
  EXPECT_EQ(outcome(read_sample(doc->root())), "ok: a [] 22 none slow");
}

struct NumberCase {
  std::string text;
  std::string i64;
  std::string u8;
  std::string f64;
};

template <class T>
std::string number_outcome(const Json& j) {
  auto r = read<T>(Value(j));
  if (!r) return r.error().template get<AppError::Json>()->error.message;
  if constexpr (std::is_floating_point_v<T>) {
    return std::to_string(*r);
  } else {
    return std::to_string(static_cast<std::int64_t>(*r));
  }
}

TEST(Record, NumbersOfEachWidth) {
  const std::vector<NumberCase> cases{
      {"0", "0", "0", "0.000000"},
      {"255", "255", "255", "255.000000"},
      {"256", "256", "invalid value: integer `256`, expected u8", "256.000000"},
      {"-1", "-1", "invalid value: integer `-1`, expected u8", "-1.000000"},
      {"9223372036854775807", "9223372036854775807",
       "invalid value: integer `9223372036854775807`, expected u8", "9223372036854775808.000000"},
      {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64",
       "invalid value: integer `9223372036854775808`, expected u8", "9223372036854775808.000000"},
      {"-9223372036854775808", "-9223372036854775808",
       "invalid value: integer `-9223372036854775808`, expected u8", "-9223372036854775808.000000"},
      {"1.5", "invalid type: floating point `1.5`, expected i64",
       "invalid type: floating point `1.5`, expected u8", "1.500000"},
      {"\"1\"", "invalid type: string \"1\", expected i64",
       "invalid type: string \"1\", expected u8", "invalid type: string \"1\", expected f64"},
  };
  for (const auto& c : cases) {
    const Json j = Json::parse(c.text);
    EXPECT_EQ(number_outcome<std::int64_t>(j), c.i64) << c.text;
    EXPECT_EQ(number_outcome<std::uint8_t>(j), c.u8) << c.text;
    EXPECT_EQ(number_outcome<double>(j), c.f64) << c.text;
  }
}

TEST(Record, MapLetsTheLaterKeyWin) {
  auto doc = parse_document(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(doc);
  auto map = read_map(doc->root(), Read<int>{});
  ASSERT_TRUE(map);
  EXPECT_EQ(*map, (std::map<std::string, int>{{"a", 3}, {"b", 2}}));

  auto bad = read_map(doc->root(), Read<std::string>{});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().get<AppError::Json>()->error.message,
            "invalid type: integer `1`, expected a string at line 1 column 6");
}

}  // namespace
}  // namespace pallwyn::json
