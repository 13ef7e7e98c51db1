// The MongoDB shell parsers: every construct and every message, with positions counted in
// characters, and hostile inputs (deep nesting, broken UTF-8, huge numbers).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "db/mongo_shell_command.hpp"
#include "db/mongo_shell_value.hpp"

namespace pallwyn::db {
namespace {

std::string compact(const Json& v) {
  return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The value as compact JSON, or the message the user would read.
std::string value_result(std::string_view text) {
  ShellState s{text, 0, 0};
  auto v = parse_mongo_value(s);
  return v ? compact(*v) : "! " + mongo_parse_error_text(v.error());
}

std::string args_text(const std::vector<Json>& args) {
  Json a = Json::array();
  for (const auto& v : args) a.push_back(v);
  return compact(a);
}

std::string command_result(std::string_view text) {
  auto c = parse_mongo_command(text);
  if (!c) return "! " + mongo_parse_error_text(c.error());
  struct Describe {
    std::string operator()(const MongoCollectionCall& c) const {
      return "call " + c.collection + "." + c.method + args_text(c.args) +
             (c.limit ? " limit=" + std::to_string(*c.limit) : "") +
             (c.skip ? " skip=" + std::to_string(*c.skip) : "") +
             (c.sort ? " sort=" + compact(*c.sort) : "");
    }
    std::string operator()(const MongoInternal& c) const { return "internal [" + c.name + "]"; }
    std::string operator()(const MongoCommandDocument& c) const {
      return "document " + compact(c.document);
    }
    std::string operator()(const MongoDatabaseCall& c) const {
      return "db " + c.method + args_text(c.args);
    }
  };
  return std::visit(Describe{}, *c);
}

struct Case {
  std::string input;
  std::string expected;
};

TEST(MongoShellValue, EveryConstructAndMessage) {
  const Case cases[] = {
      // objects, keys, trailing commas, repeated keys
      {"{name: 'Ana', 'e-mail': 'x', $or: [1, 2,],}", R"({"name":"Ana","e-mail":"x","$or":[1,2]})"},
      {"{a: 1, b: 2, a: 3}", R"({"a":3,"b":2})"},
      {"{}", "{}"},
      {"{ \"q\" : 1 , }", R"({"q":1})"},
      {"{: 1}", "! nome de campo esperado (posição 1)"},
      {"{,}", "! nome de campo esperado (posição 1)"},
      {"{é: 1}", "! nome de campo esperado (posição 1)"},
      {"{a 1}", "! faltou ':' (posição 3)"},
      {"{a: 1 b: 2}", "! esperava ',' ou '}' (posição 6)"},
      {"{a: 1", "! esperava ',' ou '}' (posição 5)"},
      {"{a:", "! faltou um valor (posição 3)"},
      {"{", "! nome de campo esperado (posição 1)"},
      // arrays and comments
      {"[1, /* two */ 2]", "[1,2]"},
      {"[ ]", "[]"},
      {"[1,]", "[1]"},
      {"[1 2]", "! esperava ',' ou ']' (posição 3)"},
      {"['é' 2]", "! esperava ',' ou ']' (posição 5)"},
      {"[,]", "! valor inesperado (posição 1)"},
      {"[1,", "! faltou um valor (posição 3)"},
      {"[", "! faltou um valor (posição 1)"},
      {"// line\n[1, // one\n 2] ", "[1,2]"},
      {"/* never closed", "! faltou um valor (posição 15)"},
      {"", "! faltou um valor (posição 0)"},
      {"   // only a comment", "! faltou um valor (posição 20)"},
      // strings
      {"'it\\'s'", R"("it's")"},
      {"\"it's\"", R"("it's")"},
      {"'say \"hi\"'", R"("say \"hi\"")"},
      {"\"\\u00e9\"", R"("é")"},
      {"\"\\ud83d\\ude00\"", R"("")"},
      {"\"\\uzzzz!\"", R"("!")"},
      {"\"\\u12\"", R"("u12")"},
      {"\"a\\nb\\tc\\\\d\\be\\r\"", R"("a\nb\tc\\dbe\r")"},
      {"\"line\nbreak\"", R"("line\nbreak")"},
      {"'abc", "! texto sem fechar aspas (posição 4)"},
      {"\"é", "! texto sem fechar aspas (posição 2)"},
      {"'ends in backslash\\", "! texto sem fechar aspas (posição 19)"},
      // numbers
      {"2147483648", "2147483648"},
      {"-5", "-5"},
      {"1.0", "1.0"},
      {"1e3", "1000.0"},
      {"-0", "-0.0"},
      {"1.5E-2", "0.015"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "1.8446744073709552e+19"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"-9223372036854775809", "-9.223372036854776e+18"},
      {"1e-999", "0.0"},
      {"01", "! número inválido (posição 2)"},
      {"1.", "! número inválido (posição 2)"},
      {"-", "! número inválido (posição 1)"},
      {"1+2", "! número inválido (posição 3)"},
      {"-Infinity", "! número inválido (posição 1)"},
      {"1e", "! número inválido (posição 2)"},
      {"+1", "! valor inesperado (posição 0)"},
      {".5", "! valor inesperado (posição 0)"},
      // regular expressions
      {"/^ab\\/c/gi", R"({"$regularExpression":{"pattern":"^ab\\/c","options":"gi"}})"},
      {"/abc", R"({"$regularExpression":{"pattern":"abc","options":""}})"},
      {"/a\\", R"({"$regularExpression":{"pattern":"a\\","options":""}})"},
      {"/x/i9", R"({"$regularExpression":{"pattern":"x","options":"i"}})"},
      // words
      {"true", "true"},
      {"false", "false"},
      {"null", "null"},
      {"undefined", "null"},
      {"NaN", "null"},
      {"Infinity", "null"},
      {"True", "! valor desconhecido: True (posição 4)"},
      {"foo", "! valor desconhecido: foo (posição 3)"},
      {"foo  /*c*/ x", "! valor desconhecido: foo (posição 11)"},
      {"\xff", "! valor inesperado (posição 0)"},
      // constructors
      {"ObjectId()", R"({"$oid":"null"})"},
      {"ObjectId ( 'abc' , )", R"({"$oid":"abc"})"},
      {"ObjectId({a: 1}, 'ignored')", R"({"$oid":"{\"a\":1}"})"},
      {"NumberLong(5)", R"({"$numberLong":"5"})"},
      {"NumberLong(\"5\")", R"({"$numberLong":"5"})"},
      {"NumberInt(\"7\")", R"("7")"},
      {"NumberInt()", "null"},
      {"NumberDecimal(1.5)", R"({"$numberDecimal":"1.5"})"},
      {"new ISODate('2024-01-02T03:04:05Z')", R"({"$date":"2024-01-02T03:04:05Z"})"},
      {"Date(5)", R"({"$date":"5"})"},
      {"new /* c */ Date()", R"({"$date":"null"})"},
      {"UUID('0123')", R"({"$uuid":"0123"})"},
      {"new 5", "5"},
      {"new", "! faltou um valor (posição 3)"},
      {"foo(1)", "! função desconhecida: foo (posição 6)"},
      {"ISODate(1 2)", "! esperava ',' ou ')' (posição 10)"},
      {"ISODate(", "! faltou um valor (posição 8)"},
      {"ISODate(x)", "! valor desconhecido: x (posição 9)"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_result(c.input), c.expected) << c.input;
}

TEST(MongoShellValue, NumberKindsAndTheStatesPosition) {
  ShellState s{"  -12 rest", 0, 0};
  auto v = parse_mongo_value(s);
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->is_number_integer() && !v->is_number_unsigned());
  EXPECT_EQ(s.pos, 5u);  // just after the value
  ShellState u{"12", 0, 0};
  EXPECT_TRUE(parse_mongo_value(u)->is_number_unsigned());
  ShellState huge{"1e999", 0, 0};
  auto inf = parse_mongo_value(huge);
  ASSERT_TRUE(inf && inf->is_number_float());
  EXPECT_TRUE(std::isinf(inf->get<double>()));

  ShellState id{"ab_$9(", 0, 0};
  EXPECT_EQ(read_shell_identifier(id), "ab_$9");
  ShellState none{"(x", 0, 0};
  EXPECT_EQ(read_shell_identifier(none), "");
  EXPECT_EQ(none.pos, 0u);
}

TEST(MongoShellValue, NestingIsBoundedWithAClearMessage) {
  const auto deep = [](std::size_t n, std::string_view open, std::string_view close) {
    std::string t;
    for (std::size_t i = 0; i < n; ++i) t += open;
    for (std::size_t i = 0; i < n; ++i) t += close;
    return t;
  };
  EXPECT_EQ(value_result(deep(kMaxMongoNesting, "[", "]")).substr(0, 2), "[[");
  EXPECT_EQ(value_result(deep(kMaxMongoNesting + 1, "[", "]")),
            "! valores aninhados demais: no máximo 100 níveis (posição 100)");
  EXPECT_EQ(value_result(deep(5000, "{a:", "}")),
            "! valores aninhados demais: no máximo 100 níveis (posição 300)");
  EXPECT_EQ(value_result(deep(5000, "NumberInt(", ")")).substr(0, 27),
            "! valores aninhados demais:");
  EXPECT_EQ(value_result(deep(5000, "new ", "")).substr(0, 27), "! valores aninhados demais:");
  // A million brackets end with the same message, in bounded depth.
  EXPECT_EQ(value_result(std::string(1'000'000, '[')).substr(0, 27), "! valores aninhados demais:");
}

TEST(MongoShellValue, ManyKeysKeepTheirOrderAndTheLastValue) {
  // 200,000 members (a search per key would make this quadratic), then the first key again.
  std::string text = "{";
  for (int i = 0; i < 200'000; ++i)
    text += "k" + std::to_string(i) + ": " + std::to_string(i) + ",";
  text += "k0: 'last'}";
  ShellState s{text, 0, 0};
  auto v = parse_mongo_value(s);
  ASSERT_TRUE(v);
  ASSERT_EQ(v->size(), 200'000u);
  EXPECT_EQ(v->begin().key(), "k0");
  EXPECT_EQ((*v)["k0"], "last");
  EXPECT_EQ((*v)["k199999"], 199999);
}

TEST(MongoShellCommand, EveryFormAndMessage) {
  const std::string usage =
      "! use db.<coleção>.find(…), db.<coleção>.aggregate([…]) ou um comando JSON como "
      "{\"ping\": 1}";
  const Case cases[] = {
      {"db.users.find({age: {$gt: 30}}).sort({name: 1}).limit(10);",
       R"(call users.find[{"age":{"$gt":30}}] limit=10 sort={"name":1})"},
      {"  SHOW DBS;;  ", "internal [databases]"},
      {"show databases", "internal [databases]"},
      {"Show Collections", "internal [collections]"},
      {"SHOW TABLES", "internal [collections]"},
      {"show dbs ; ;", usage},
      {"show  dbs", usage},
      {"// c\n{ping: 1}", R"(document {"ping":1})"},
      {"/* a */ {ping: 1} extra", R"(document {"ping":1})"},
      {"{", "! nome de campo esperado (posição 1)"},
      {"{ping: }", "! valor inesperado (posição 7)"},
      {"db.getCollection('my-coll').countDocuments({})", "call my-coll.countDocuments[{}]"},
      {"db.getCollection ( \"a.b\" , 7 ) . find ()", "call a.b.find[]"},
      {"db.getCollection(5).find()", "! getCollection(\"nome\") espera o nome da coleção"},
      {"db.getCollection().find()", "! getCollection(\"nome\") espera o nome da coleção"},
      {"db.getCollection('x')", "! faltou o método (ex.: .find()) (posição 18)"},
      {"db.runCommand({buildInfo: 1}).x", R"(db runCommand[{"buildInfo":1}])"},
      {"db.runCommand()", "db runCommand[]"},
      {"db.getCollectionNames()", "db getCollectionNames[]"},
      {"db.runCommand", "! faltou '(' (posição 10)"},
      {"db.stats()", "! faltou o método (ex.: .find()) (posição 5)"},
      {"db.c", "! faltou o método (ex.: .find()) (posição 1)"},
      {"db.c.", "! nome do método esperado (posição 2)"},
      {"db.c.find", "! faltou '(' (posição 6)"},
      {"db.c.find(1 2)", "! esperava ',' ou ')' (posição 9)"},
      {"db.c.find(\"é\" x)", "! esperava ',' ou ')' (posição 11)"},
      {"db.c.find({a:})", "! valor inesperado (posição 10)"},
      {"db.c.find().limit(5).limit()", "call c.find[]"},
      {"db.c.find().limit(-3)", "call c.find[] limit=-3"},
      {"db.c.find().limit(2.5)", "call c.find[]"},
      {"db.c.find().limit('5')", "call c.find[]"},
      {"db.c.find().limit(9223372036854775807)", "call c.find[] limit=9223372036854775807"},
      {"db.c.find().limit(9223372036854775808)", "call c.find[]"},
      {"db.c.find().skip(-1)", "call c.find[]"},
      {"db.c.find().skip(10, 20).skip(18446744073709551615)",
       "call c.find[] skip=18446744073709551615"},
      {"db.c.find().sort({a: -1}).sort()", "call c.find[]"},
      {"db.c.find().sort('x', 1)", R"(call c.find[] sort="x")"},
      {"db.c.find().count()",
       "! método encadeado não suportado: .count() (use .limit(), .skip() ou .sort())"},
      {"db.c.find().pretty().toArray().forEach(1)", "call c.find[]"},
      {"db.c.find() db.d.find()", "! texto sobrando depois do comando (posição 9)"},
      {"db.c.find(); db.d.find()", "call c.find[]"},
      {"db.c.find();;;", "call c.find[]"},
      {"db. c.find()", "! nome da coleção esperado"},
      {"db.", "! nome da coleção esperado"},
      {"db.c .find ( ) ", "call c.find[]"},
      {"db.c.find(/*x*/)", "call c.find[]"},
      {"db.c.find({}, {name: 1},)", R"(call c.find[{},{"name":1}])"},
      {"db.c.mapReduce(1)", "call c.mapReduce[1]"},
      {"db.c.find().x", "! faltou '(' (posição 10)"},
      {"@@fields  orders ", "internal [fields  orders]"},
      {"@@", "internal []"},
      {"x", usage},
      {"use test", usage},
      {"DB.c.find()", usage},
      {";;;", "! escreva um comando"},
      {" /* only */ ", "! escreva um comando"},
      {"", "! escreva um comando"},
  };
  for (const auto& c : cases) EXPECT_EQ(command_result(c.input), c.expected) << c.input;
}

TEST(MongoShellCommand, HostileInputsEndWithMessages) {
  std::string deep = "db.c.find(";
  for (int i = 0; i < 100'000; ++i) deep += "{a:[";
  EXPECT_EQ(command_result(deep).substr(0, 27), "! valores aninhados demais:");
  // Text after a finished command document is never read; a value inside one still is.
  EXPECT_EQ(command_result("{a: 1} \xff\xfe"), R"(document {"a":1})");
  EXPECT_EQ(command_result("{a: '\xff'}"), "document {\"a\":\"\xef\xbf\xbd\"}");
  EXPECT_EQ(command_result(std::string("db.c.find(\0)", 12)), "! valor inesperado (posição 7)");
}

}  // namespace
}  // namespace pallwyn::db
