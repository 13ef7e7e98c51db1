#include "json/sax_reader.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <bit>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "json/strict_reader.hpp"
#include "json/wipe.hpp"

// Freed blocks are searched for a marker while a test arms the search: a token's bytes left in
// freed memory are what this reader exists to avoid.
namespace {
std::atomic<const char*> g_marker{nullptr};
std::atomic<int> g_freed_with_marker{0};

// Only the bytes the block was asked for: the rest of a reused chunk may hold anything.
void check_freed(void* p, std::size_t size) {
  const char* marker = g_marker.load(std::memory_order_relaxed);
  if (!p || !marker) return;
  if (memmem(p, size, marker, std::strlen(marker)))
    g_freed_with_marker.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

// New comes from malloc as well, so that the deletes below free what they are given in the way
// it was allocated (the sanitizer's own operator new would not be paired with free()).
void* operator new(std::size_t size) {
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}

void operator delete(void* p) noexcept {
  check_freed(p, p ? malloc_usable_size(p) : 0);
  std::free(p);
}
void operator delete(void* p, std::size_t size) noexcept {
  check_freed(p, size);
  std::free(p);
}
void operator delete[](void* p) noexcept {
  check_freed(p, p ? malloc_usable_size(p) : 0);
  std::free(p);
}
void operator delete[](void* p, std::size_t size) noexcept {
  check_freed(p, size);
  std::free(p);
}

namespace pallwyn::json {
namespace {

// Every event as text, so two readers can be compared over any depth.
struct Recorder {
  std::string events;
  bool errored = false;
  int error_id = 0;
  std::size_t error_at = 0;
  std::string message;  // without nlohmann's "last read" text

  bool null() { return put("n"); }
  bool boolean(bool v) { return put(v ? "t" : "f"); }
  bool number_integer(Json::number_integer_t v) { return put("i" + std::to_string(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put("u" + std::to_string(v)); }
  bool number_float(Json::number_float_t v, const Json::string_t&) {
    char bits[32];
    std::snprintf(bits, sizeof bits, "d%016llx",
                  static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(v)));
    return put(bits);
  }
  bool string(Json::string_t& v) { return put("s" + std::to_string(v.size()) + ":" + v); }
  bool binary(Json::binary_t&) { return put("binary"); }
  bool start_object(std::size_t) { return put("{"); }
  bool key(Json::string_t& k) { return put("k" + std::to_string(k.size()) + ":" + k); }
  bool end_object() { return put("}"); }
  bool start_array(std::size_t) { return put("["); }
  bool end_array() { return put("]"); }
  bool parse_error(std::size_t position, const std::string& last_token, const Json::exception& ex) {
    errored = true;
    error_id = ex.id;
    error_at = position;
    message = ex.what();
    const std::string last = "; last read: '" + last_token + "'";
    if (const auto at = message.find(last); at != std::string::npos) message.erase(at, last.size());
    return false;
  }

 private:
  bool put(const std::string& event) {
    events += event;
    events += ',';
    return true;
  }
};

struct Outcome {
  bool ok;
  Recorder rec;
  bool nul_after = false;  // nlohmann accepted a text that goes on after a NUL byte
};

Outcome theirs(const std::string& text) {
  Outcome out{false, {}};
  out.ok = Json::sax_parse(text.data(), text.data() + text.size(), &out.rec,
                           Json::input_format_t::json, true);
  if (out.ok && text.find('\0') != std::string::npos) {
    out.ok = false;
    out.nul_after = true;
    out.rec.errored = true;
    out.rec.error_id = 101;
    out.rec.error_at = text.find('\0') + 1;
  }
  return out;
}

Outcome ours(const std::string& text) {
  Outcome out{false, {}};
  out.ok = sax_read(text, out.rec);
  return out;
}

std::string shown(const std::string& text) {
  return Json(text.size() > 200 ? text.substr(0, 200) + "..." : text)
      .dump(-1, ' ', true, Json::error_handler_t::replace);
}

void expect_same(const std::string& text) {
  const Outcome want = theirs(text);
  const Outcome got = ours(text);
  ASSERT_EQ(got.ok, want.ok) << shown(text) << "\n" << got.rec.message;
  EXPECT_EQ(got.rec.events, want.rec.events) << shown(text);
  EXPECT_EQ(got.rec.errored, want.rec.errored) << shown(text);
  EXPECT_EQ(got.rec.error_id, want.rec.error_id) << shown(text);
  EXPECT_EQ(got.rec.error_at, want.rec.error_at) << shown(text);
  if (want.nul_after) {
    EXPECT_TRUE(got.rec.message.ends_with("unexpected NUL byte; expected end of input"))
        << shown(text) << "\n"
        << got.rec.message;
  } else if (want.rec.error_id != 406) {  // nlohmann's names the number's text
    EXPECT_EQ(got.rec.message, want.rec.message) << shown(text);
  }
  // nlohmann's own tree builder fed by each reader builds the same tree.
  if (text.size() < 4096 && !want.nul_after) {
    Json mine;
    nlohmann::detail::json_sax_dom_parser<Json> dom(mine, false);
    const bool ok = sax_read(text, dom);
    const Json reference = Json::parse(text, nullptr, false);
    EXPECT_EQ(ok, !reference.is_discarded()) << shown(text);
    if (ok) {
      EXPECT_EQ(mine, reference) << shown(text);
    }
  }
}

std::string bytes(const char* text, std::size_t n) { return std::string(text, n); }
std::string repeated(std::string_view piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

std::vector<std::string> table() {
  std::vector<std::string> rows = {
      // literals and white space
      "null",
      "true",
      "false",
      " \t\n\r true \n",
      "",
      " ",
      "\n\n",
      "tru",
      "nul",
      "nulll",
      "truex",
      "True",
      "NULL",
      "x",
      "[true,false,null]",
      "[nul]",
      "[truefalse]",
      // numbers and their classes
      "0",
      "-0",
      "1",
      "-1",
      "42",
      "9223372036854775807",
      "9223372036854775808",
      "-9223372036854775808",
      "-9223372036854775809",
      "18446744073709551615",
      "18446744073709551616",
      "99999999999999999999999",
      "-99999999999999999999999",
      "1.5",
      "-1.5e10",
      "1E+2",
      "1e-2",
      "1e2",
      "0.0",
      "-0.0",
      "0e0",
      "0E-0",
      "1e308",
      "1.7976931348623157e308",
      "1.7976931348623159e308",
      "1e309",
      "-1e309",
      "1e-400",
      "-1e-400",
      "4.9e-324",
      "2.4e-324",
      "2.2250738585072011e-308",
      "0.1",
      "123456789012345678901234567890e-10",
      "1e99999999999999999999",
      "1e-99999999999999999999",
      "01",
      "00",
      "-01",
      "-",
      "-x",
      "--1",
      "+1",
      ".5",
      "1.",
      "1.e5",
      "1e",
      "1e+",
      "1e-",
      "1E-x",
      "1ex",
      "1.5.2",
      "0x10",
      "0b1",
      "Infinity",
      "-Infinity",
      "NaN",
      "1 2",
      "[1,2,3]",
      "[-0,0]",
      "[1.0,1e0,1]",
      "[01]",
      "[1.]",
      "[-]",
      "[1e5x]",
      "{\"a\":-}",
      "1\n",
      "[1\n,\n2\n]",
      "1-2",
      "[1-2]",
      "0.5e",
      // strings, escapes and surrogates
      "\"\"",
      "\"abc\"",
      "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"",
      "\"\\u0041\"",
      "\"\\u00e9\"",
      "\"\\u00E9\"",
      "\"\\u20AC\"",
      "\"\\uFFFF\"",
      "\"\\uD83D\\uDE00\"",
      "\"\\ud83d\\ude00\"",
      "\"\\uDBFF\\uDFFF\"",
      "\"\\uD800\\uDC00\"",
      "\"\\u0000\"",
      "\"a\\u0000b\"",
      "\"\\uD800\"",
      "\"\\uDBFF\"",
      "\"\\uDC00\"",
      "\"\\uDFFF\"",
      "\"\\uD800\\u0041\"",
      "\"\\uD800\\uD800\"",
      "\"\\uD800x\"",
      "\"\\uD800\\\"",
      "\"\\uD800\\n\"",
      "\"\\uD800\\",
      "\"\\uD800\\u",
      "\"\\uD800\\u12\"",
      "\"\\uD800\\uDC0\"",
      "\"\\u12\"",
      "\"\\u12G4\"",
      "\"\\u\"",
      "\"\\u",
      "\"\\uGGGG\"",
      "\"\\q\"",
      "\"\\x41\"",
      "\"\\U0041\"",
      "\"\\'\"",
      "\"\\0\"",
      "\"\\",
      "\"\\\"",
      "\"abc",
      "\"",
      "\"a\"\"b\"",
      "\"\x7f\"",
      "\"\\\\\"",
      "\"\\\\\\\"\"",
      // UTF-8 in strings: well-formed, overlong, surrogates, past U+10FFFF, truncated
      "\"\xc3\xa9\"",
      "\"\xe2\x82\xac\"",
      "\"\xf0\x9f\x98\x80\"",
      "\"\xf4\x8f\xbf\xbf\"",
      "\"\xed\x9f\xbf\"",
      "\"\xee\x80\x80\"",
      "\"\xef\xbf\xbf\"",
      "\"\xe0\xa0\x80\"",
      "\"\xc0\x80\"",
      "\"\xc1\xbf\"",
      "\"\xe0\x80\x80\"",
      "\"\xe0\x9f\xbf\"",
      "\"\xed\xa0\x80\"",
      "\"\xed\xbf\xbf\"",
      "\"\xf0\x80\x80\x80\"",
      "\"\xf0\x8f\xbf\xbf\"",
      "\"\xf4\x90\x80\x80\"",
      "\"\xf5\x80\x80\x80\"",
      "\"\xf8\x88\x80\x80\x80\"",
      "\"\xff\"",
      "\"\xfe\"",
      "\"\x80\"",
      "\"\xbf\"",
      "\"\xe2\x82\"",
      "\"\xc3\"",
      "\"\xc3",
      "\"\xf0\x9f\x98",
      "\"\xc3\xc3\xa9\"",
      "\"\xe2\x28\xa1\"",
      "\xc3\xa9",
      "[\"\xc3\xa9\",\"\xff\"]",
      // structure
      "[]",
      "{}",
      "[ ]",
      "{ }",
      "[[]]",
      "[{}]",
      "{\"a\":{}}",
      "{\"a\":1,\"b\":[true,false,null]}",
      "{\"a\":1,\"a\":2}",
      "{\"\":\"\"}",
      "{\"a\\u0000b\":1}",
      "[1,]",
      "[,1]",
      "[,]",
      "[1 2]",
      "[1,,2]",
      "{\"a\"}",
      "{\"a\":}",
      "{\"a\":1,}",
      "{,}",
      "{1:2}",
      "{true:1}",
      "{null:1}",
      "{\"a\" 1}",
      "{\"a\"::1}",
      "{\"a\":1 \"b\":2}",
      "{\"a\":1,\"b\"}",
      "{\"a\":1,2}",
      "[",
      "{",
      "]",
      "}",
      ":",
      ",",
      "[}",
      "{]",
      "{\"a\":1]",
      "[1}",
      "[\"a\":1]",
      "{\"a\",1}",
      "[[1,2],[3,[4,{\"x\":[5]}]]]",
      "{\"a\":[{\"b\":[{\"c\":{}}]}]}",
      "{\"a\":[}",
      "[{]}",
      "{\n  \"a\": 1,\n  \"b\" 2\n}",
      "[\n1,\n\n x]",
      "{\"\\q\":1}",
      "{\"a\n\":1}",
      // after the value
      "{} x",
      "{}}",
      "[] []",
      "1,",
      "[]]",
      "{}{}",
      "\"a\" \"b\"",
      "true false",
      "1 x",
      "[]\n\n?",
      "{}\r\n",
      "1 // comment",
      "1 /* c */",
      // comments are not JSON
      "// note\n{}",
      "/* c */1",
      "/",
      "[1/**/]",
      "#1",
      // byte order marks
      "\xef\xbb\xbf{}",
      "\xef\xbb\xbf",
      "\xef\xbb\xbf 1",
      "\xef\xbb{}",
      "\xef{}",
      "\xef",
      "\xef\xbb",
      " \xef\xbb\xbf{}",
      "{}\xef\xbb\xbf",
      "\xef\xbb\xbf\xef\xbb\xbf"
      "1",
      "\xbb\xbf{}",
      "\xfe\xff{}",
      "\xff\xfe{}",
      // bytes a text should not hold
      "\x01",
      "[\x01]",
      "\x7f",
      "\xff",
      "\xc3\xa9",
  };
  // NUL bytes inside and after values
  for (const auto& [text, n] :
       std::vector<std::pair<const char*, std::size_t>>{{"\0", 1},
                                                        {"1\0", 2},
                                                        {"1\0x", 3},
                                                        {"{}\0garbage", 10},
                                                        {" \0", 2},
                                                        {"[\0]", 3},
                                                        {"[1\0]", 4},
                                                        {"\"a\0\"", 4},
                                                        {"tr\0e", 4},
                                                        {"{\"a\"\0:1}", 8},
                                                        {"1 \0", 3},
                                                        {"\0{}", 3},
                                                        {"{\"a\":1}\n\0", 9},
                                                        {"1\0\0", 3},
                                                        {"\"\\u0000\"\0", 9},
                                                        {"-\0", 2},
                                                        {"1.\0", 3},
                                                        {"\xef\xbb\xbf\0", 4},
                                                        {"\xef\0", 2},
                                                        {"{\"a\":\0}", 7}}) {
    rows.push_back(bytes(text, n));
  }
  // every control character inside a string, and escaped
  for (int c = 0; c < 0x20; ++c) {
    rows.push_back(std::string("\"a") + static_cast<char>(c) + "b\"");
    char escaped[16];
    std::snprintf(escaped, sizeof escaped, "\"\\u%04x\"", c);
    rows.push_back(escaped);
  }
  // hostile sizes: deep nesting, long numbers and strings
  constexpr std::size_t kDeep = 100'000;
  rows.push_back(repeated("[", kDeep) + repeated("]", kDeep));
  rows.push_back(repeated("[", kDeep));
  rows.push_back(repeated("[", kDeep) + repeated("]", kDeep - 1));
  rows.push_back(repeated("{\"a\":", kDeep) + "1" + repeated("}", kDeep));
  rows.push_back(repeated("{\"a\":[", kDeep / 2) + repeated("]}", kDeep / 2));
  rows.push_back(repeated("[{}],", kDeep) + "1");
  rows.push_back("[" + repeated("1,", kDeep) + "1]");
  rows.push_back(repeated("1", 100'000));
  rows.push_back("-" + repeated("9", 100'000));
  rows.push_back("0." + repeated("0", 100'000) + "1");
  rows.push_back("1e" + repeated("9", 1000));
  rows.push_back("1" + repeated("0", 308) + ".5");
  rows.push_back("\"" + repeated("x", 1 << 20) + "\"");
  rows.push_back("\"" + repeated("\\u00e9\\n\\ud83d\\ude00", 10'000) + "\"");
  rows.push_back("\"" + repeated("\xe2\x82\xac", 100'000) + "\"");
  rows.push_back("\"" + repeated("x", 100'000));
  rows.push_back("{" + repeated("\"k\":1,", 10'000) + "\"k\":2}");
  return rows;
}

TEST(SaxReader, ReadsAndRefusesAsNlohmannDoesOverTheTable) {
  for (const auto& text : table()) expect_same(text);
}

// Small changes to valid texts, byte by byte: insertions, deletions and replacements by bytes
// that matter to the grammar.
TEST(SaxReader, ReadsAndRefusesAsNlohmannDoesAfterMutations) {
  const std::vector<std::string> seeds = {
      "{\"a\":[1,-2.5e3,\"x\\u00e9\\ud83d\\ude00\",true,null],\"b\":{\"c\":\"\xc3\xa9\"}}",
      "[0,-0,18446744073709551615,-9223372036854775808,1e308,\"\\\"\\\\\"]",
      " \xef\xbb\xbf{\"k\" : [ [ ] , { } ] }\n",
  };
  const std::string alphabet =
      std::string("[]{}:,\" \\/u0189-+.eEtfnDdCc\n\xc3\xa9\xed\xf4\xff") + std::string(1, '\0');
  std::uint64_t state = 0x9e3779b97f4a7c15u;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (const auto& seed : seeds) {
    for (int round = 0; round < 3000; ++round) {
      std::string text = seed;
      for (int edits = 1 + static_cast<int>(next() % 3); edits > 0; --edits) {
        const std::size_t at = next() % (text.size() + 1);
        const char c = alphabet[next() % alphabet.size()];
        switch (next() % 3) {
          case 0:
            text.insert(at, 1, c);
            break;
          case 1:
            if (at < text.size()) text.erase(at, 1);
            break;
          default:
            if (at < text.size()) text[at] = c;
            break;
        }
      }
      expect_same(text);
      if (testing::Test::HasFailure()) return;
    }
  }
}

// The reader stops where its builder says so, as nlohmann's does.
TEST(SaxReader, StopsWhenTheBuilderRefuses) {
  struct Refusing : Recorder {
    bool start_array(std::size_t n) { return Recorder::start_array(n) && depth++ < 2; }
    int depth = 0;
  };
  const std::string text = "[[[[1]]]]";
  Refusing mine, reference;
  EXPECT_FALSE(sax_read(text, mine));
  EXPECT_FALSE(Json::sax_parse(text, &reference));
  EXPECT_EQ(mine.events, reference.events);
  EXPECT_FALSE(mine.errored);
}

// How far the reader has taken the text at each event, which Document positions come from.
TEST(SaxReader, TellsHowFarItHasRead) {
  struct Ends : Recorder {
    const std::size_t* read = nullptr;
    std::vector<std::size_t> at;
    bool null() { return mark(); }
    bool number_unsigned(Json::number_unsigned_t) { return mark(); }
    bool string(Json::string_t&) { return mark(); }
    bool key(Json::string_t&) { return mark(); }
    bool start_object(std::size_t) { return mark(); }
    bool end_object() { return mark(); }
    bool start_array(std::size_t) { return mark(); }
    bool end_array() { return mark(); }
    bool mark() {
      at.push_back(*read);
      return true;
    }
  };
  std::size_t read = 0;
  Ends ends;
  ends.read = &read;
  ASSERT_TRUE(sax_read(std::string_view(" {\"a\" : [12 , null, \"x\"] } "), ends, &read));
  // {, key, [, 12 (with one byte of look-ahead), null, "x", ], }
  EXPECT_EQ(ends.at, (std::vector<std::size_t>{2, 5, 9, 12, 18, 23, 24, 26}));
}

// A secret value leaves no copy in freed memory: not while it is read, nor once the tree that
// holds it is wiped and dropped. nlohmann's own lexer, checked the same way, does leave one.
TEST(SaxReader, LeavesNoCopyOfAStringInFreedMemory) {
  // Built in place: a temporary copy freed here would itself be found.
  constexpr const char* marker = "marcador-7781";
  const auto with_secrets = [](std::size_t extra) {
    std::string out;
    out.reserve(512 + extra);
    const auto secret = [&out] {
      for (const char* piece : {"segredo-cabeca-longa-", "marcador-", "7781-fim"}) out += piece;
    };
    out += "{\"cmd\":\"vault_unlock\",\"args\":{\"password\":\"";
    secret();
    out += "-";
    secret();
    out += "\",\"escaped\":\"\\u00e9";
    secret();
    out += "\\n\"},\"id\":7}";
    return out;
  };
  const std::string text = with_secrets(0);
  std::string cut = with_secrets(0);
  cut.resize(cut.find("-fim"));
  cut += "\x01";
  std::string trailing = with_secrets(2);
  trailing += " x";
  const auto freed_copies = [&](auto&& parse) {
    g_freed_with_marker = 0;
    g_marker = marker;
    parse();
    g_marker = nullptr;
    return g_freed_with_marker.load();
  };
  EXPECT_EQ(freed_copies([&] {
              auto doc = parse_document(text);
              ASSERT_TRUE(doc);
              doc->wipe_strings();
            }),
            0);
  EXPECT_EQ(freed_copies([&] {
              auto tree = parse_strict(text);
              ASSERT_TRUE(tree);
              wipe_strings(*tree);
            }),
            0);
  // Refused halfway through the secret: what was read of it is wiped too.
  EXPECT_EQ(freed_copies([&] { EXPECT_FALSE(parse_strict(cut)); }), 0);
  // Refused after the secret was read: the tree built so far is wiped.
  EXPECT_EQ(freed_copies([&] {
              EXPECT_FALSE(parse_document(trailing));
              EXPECT_FALSE(parse_strict(trailing));
            }),
            0);
  EXPECT_GT(freed_copies([&] {
              Json tree;
              nlohmann::detail::json_sax_dom_parser<Json> dom(tree, false);
              Json::sax_parse(text, &dom);
              wipe_strings(tree);
            }),
            0);
}

// Numbers are read as in the "C" locale whatever LC_NUMERIC says.
TEST(SaxReader, ReadsNumbersWhateverTheLocale) {
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  if (!std::setlocale(LC_NUMERIC, "pt_BR.UTF-8")) GTEST_SKIP() << "no pt_BR.UTF-8 locale";
  Recorder rec;
  const bool ok = sax_read(std::string_view("[1.5,-2.25e1]"), rec);
  std::setlocale(LC_NUMERIC, before.c_str());
  ASSERT_TRUE(ok);
  EXPECT_EQ(rec.events, "[,d3ff8000000000000,dc036800000000000,],");
}

}  // namespace
}  // namespace pallwyn::json
