#include "json/strict_reader.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace pallwyn::json {
namespace {

std::string error_message(const AppError& err) {
  const auto* json = err.get<AppError::Json>();
  return json ? json->error.message : "not a JSON error: " + debug_app_error(err);
}

struct BadText {
  std::string text;
  std::string message;
  friend void PrintTo(const BadText& c, std::ostream* os) {
    *os << Json(c.text).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
};

class RefusedText : public testing::TestWithParam<BadText> {};

TEST_P(RefusedText, FailsWithItsPlace) {
  const auto& c = GetParam();
  auto doc = parse_document(c.text);
  ASSERT_FALSE(doc) << c.text;
  EXPECT_EQ(error_message(doc.error()), c.message) << c.text;
  // The plain reader refuses the same texts with the same words.
  auto plain = parse_strict(c.text);
  ASSERT_FALSE(plain) << c.text;
  EXPECT_EQ(error_message(plain.error()), c.message) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, RefusedText,
    testing::Values(
        BadText{"", "EOF while parsing a value at line 1 column 0"},
        BadText{"  \n ", "EOF while parsing a value at line 2 column 1"},
        BadText{"x", "expected value at line 1 column 1"},
        BadText{"tru", "EOF while parsing a value at line 1 column 3"},
        BadText{"1 2", "trailing characters at line 1 column 3"},
        BadText{"{} x", "trailing characters at line 1 column 4"},
        BadText{"{}}", "trailing characters at line 1 column 3"},
        BadText{"[1,]", "expected value at line 1 column 4"},
        BadText{"[1", "EOF while parsing a list at line 1 column 2"},
        BadText{"[1,", "EOF while parsing a value at line 1 column 3"},
        BadText{"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        BadText{"{", "EOF while parsing an object at line 1 column 1"},
        BadText{"\"abc", "EOF while parsing a string at line 1 column 4"},
        BadText{"{\"a\" 1}", "expected `:` at line 1 column 6"},
        BadText{"{1:2}", "key must be a string at line 1 column 2"},
        BadText{"[1 2]", "expected `,` or `]` at line 1 column 4"},
        BadText{"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 10"},
        BadText{"{\n  \"a\": 1,\n  \"b\" 2\n}", "expected `:` at line 3 column 7"},
        BadText{
            "\"a\nb\"",
            "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        BadText{"\"\\q\"", "invalid escape at line 1 column 3"},
        BadText{"\"\xff\"", "invalid UTF-8 in string at line 1 column 2"},
        BadText{"01", "trailing characters at line 1 column 2"},
        // The lexer ends its input at a NUL byte; what follows must not be ignored.
        BadText{std::string("{}\0garbage", 10), "trailing characters at line 1 column 3"},
        BadText{std::string("{\"a\":1}\n\0", 9), "trailing characters at line 2 column 1"},
        BadText{std::string("\0{}", 3), "expected value at line 1 column 1"},
        BadText{"-", "EOF while parsing a value at line 1 column 1"},
        BadText{"-x", "invalid number at line 1 column 2"},
        BadText{"1e400", "number out of range at line 1 column 5"},
        BadText{"[1e400]", "number out of range at line 1 column 6"},
        BadText{"// note\n{}", "expected value at line 1 column 1"},
        BadText{std::string(kMaxDepth, '[') + "[" + std::string(kMaxDepth + 1, ']'),
                "recursion limit exceeded at line 1 column 129"}));

TEST(StrictReader, DeepestAllowedNestingReads) {
  const auto text = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  EXPECT_TRUE(parse_document(text));
}

// The value bound counts scalars, arrays and objects (not keys) and stops the reader at the
// first value past it: the place in the message is that value's, so nothing after it was read.
TEST(StrictReader, ValueLimitStopsAtTheFirstValuePastIt) {
  std::string many = "[";
  for (int i = 0; i < 1'000'000; ++i) many += "{},";
  many += "{}]";
  struct Case {
    std::string text;
    std::size_t max;
    std::string message;  // empty: read
  } cases[] = {
      {"[{},{}]", 3, ""},
      {"[{},{}]", 2, "more than 2 values at line 1 column 5"},
      {R"({"a":1,"b":[true,null,"x"]})", 6, ""},
      {R"({"a":1,"b":[true,null,"x"]})", 5, "more than 5 values at line 1 column 25"},
      {"7", 1, ""},
      {"7", 0, "more than 0 values at line 1 column 1"},
      {many, 1000, "more than 1000 values at line 1 column 2999"},
  };
  for (const auto& c : cases) {
    ValueLimit limit{c.max};
    auto got = parse_strict(c.text, limit);
    if (c.message.empty()) {
      EXPECT_TRUE(got) << c.text << ": " << error_message(got.error());
      EXPECT_FALSE(limit.reached) << c.text;
      continue;
    }
    ASSERT_FALSE(got) << c.text.substr(0, 40);
    EXPECT_TRUE(limit.reached);
    EXPECT_EQ(error_message(got.error()), c.message);
  }
  // Any other refusal is not the limit's.
  ValueLimit limit{10};
  EXPECT_FALSE(parse_strict("[1,", limit));
  EXPECT_FALSE(limit.reached);
}

TEST(StrictReader, WhiteSpaceAroundTheValueIsAllowed) {
  auto doc = parse_document(" \t\r\n {\"a\": [1, 2]} \n");
  ASSERT_TRUE(doc) << error_message(doc.error());
  EXPECT_EQ(doc->json(), Json::parse(R"({"a":[1,2]})"));
}

struct NumberCase {
  std::string text;
  Json::value_t type;
};

class NumberKind : public testing::TestWithParam<NumberCase> {};

TEST_P(NumberKind, IntegersStayApartFromFloats) {
  const auto& c = GetParam();
  auto plain = parse_strict(c.text);
  ASSERT_TRUE(plain) << c.text;
  EXPECT_EQ(plain->type(), c.type) << c.text;
  EXPECT_EQ(plain->dump(), Json::parse(c.text).dump()) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, NumberKind,
    testing::Values(NumberCase{"5", Json::value_t::number_unsigned},
                    NumberCase{"-5", Json::value_t::number_integer},
                    NumberCase{"5.0", Json::value_t::number_float},
                    NumberCase{"2e1", Json::value_t::number_float},
                    NumberCase{"18446744073709551615", Json::value_t::number_unsigned},
                    // Beyond 64 bits a whole number can only be held as floating point.
                    NumberCase{"18446744073709551616", Json::value_t::number_float},
                    NumberCase{"-9223372036854775808", Json::value_t::number_integer},
                    NumberCase{"-9223372036854775809", Json::value_t::number_float}));

TEST(StrictReader, PlainReaderRefusesARepeatedKeyAnywhere) {
  auto top = parse_strict(R"({"a":1,"a":2})");
  ASSERT_FALSE(top);
  EXPECT_EQ(error_message(top.error()), "duplicate key \"a\" at line 1 column 10");

  auto nested = parse_strict("[{\"x\": {}},\n {\"y\": 1, \"y\": 1}]");
  ASSERT_FALSE(nested);
  EXPECT_EQ(error_message(nested.error()), "duplicate key \"y\" at line 2 column 13");

  // The same key in different objects is no repetition.
  EXPECT_TRUE(parse_strict(R"({"a":{"a":1},"b":{"a":2}})"));
}

TEST(StrictReader, DocumentKeepsRepeatedMembersInOrder) {
  auto doc = parse_document(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(doc);
  const Value root = doc->root();
  ASSERT_EQ(root.size(), 3u);
  EXPECT_EQ(root.key(0), "a");
  EXPECT_EQ(root.key(2), "a");
  EXPECT_EQ(root.member(0).json(), 1);
  ASSERT_TRUE(root.find("a"));
  EXPECT_EQ(root.find("a")->json(), 3);  // the later member wins a lookup
}

TEST(StrictReader, DocumentKnowsWhereEachValueEnds) {
  const std::string text =
      "{\n"
      "  \"a\": \"x\",\n"
      "  \"b\": [1, 22, {\"c\": null}]\n"
      "}";
  auto doc = parse_document(text);
  ASSERT_TRUE(doc);
  const Value root = doc->root();
  EXPECT_EQ(root.position(), (TextPosition{4, 1}));
  EXPECT_EQ(root.key_position(0), (TextPosition{2, 5}));
  EXPECT_EQ(root.member(0).position(), (TextPosition{2, 10}));
  const Value list = root.member(1);
  EXPECT_EQ(list.position(), (TextPosition{3, 27}));
  EXPECT_EQ(list.element(0).position(), (TextPosition{3, 9}));
  EXPECT_EQ(list.element(1).position(), (TextPosition{3, 13}));
  EXPECT_EQ(list.element(2).member(0).position(), (TextPosition{3, 25}));

  auto number = parse_document("22");
  ASSERT_TRUE(number);
  EXPECT_EQ(number->root().position(), (TextPosition{1, 2}));
}

TEST(StrictReader, ValueWithoutSourceHasNoPosition) {
  const Json j = Json::parse(R"({"a":1})");
  const Value v(j);
  EXPECT_FALSE(v.position());
  EXPECT_EQ(error_message(v.member(0).error("bad")), "bad");
}

}  // namespace
}  // namespace pallwyn::json
