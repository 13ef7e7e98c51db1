#pragma once
// The MongoDB shell's relaxed value notation (bare keys, either quote, comments, trailing commas,
// /regex/ literals, constructors such as ObjectId("…")) read into JSON whose objects keep their
// order; shell-only forms become Extended JSON wrappers. No I/O, nesting bounded.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"

namespace pallwyn::db {

// Arrays, objects, constructor calls and "new" nested deeper than this are refused.
inline constexpr std::size_t kMaxMongoNesting = 100;

enum class MongoParseErrorKind {
  // values
  MissingValue,            // "faltou um valor"
  UnexpectedValue,         // "valor inesperado"
  BadNumber,               // "número inválido"
  UnclosedString,          // "texto sem fechar aspas"
  FieldNameExpected,       // "nome de campo esperado"
  MissingColon,            // "faltou ':'"
  ExpectedCommaOrBrace,    // "esperava ',' ou '}'"
  ExpectedCommaOrBracket,  // "esperava ',' ou ']'"
  ExpectedCommaOrParen,    // "esperava ',' ou ')'"
  UnknownFunction,         // "função desconhecida: {}"
  UnknownValue,            // "valor desconhecido: {}"
  TooDeep,                 // more than kMaxMongoNesting levels
  // commands
  EmptyCommand,            // "escreva um comando"
  Usage,                   // no accepted form
  CollectionNameExpected,  // nothing directly after "db."
  MissingParen,            // "faltou '('"
  GetCollectionName,       // getCollection without a string
  MissingMethod,           // "faltou o método (ex.: .find())"
  MethodNameExpected,      // "nome do método esperado"
  UnsupportedChain,        // an unknown chained call
  TrailingText,            // "texto sobrando depois do comando"
};

struct MongoParseError {
  MongoParseErrorKind kind = MongoParseErrorKind::Usage;
  // Characters (not bytes) before the point of failure, in the text being read; none for the
  // messages that carry no position.
  std::optional<std::size_t> position;
  std::string name;  // the function, word or chained method a message names
};

// The text the user sees: the message, then " (posição N)" when it has a position.
std::string mongo_parse_error_text(const MongoParseError& error);

// A text being read and a byte position in it. The command parser shares one with the values.
struct ShellState {
  std::string_view text;
  std::size_t pos = 0;
  std::size_t depth = 0;

  bool at_end() const { return pos >= text.size(); }
  char peek() const { return at_end() ? '\0' : text[pos]; }
  MongoParseError fail(MongoParseErrorKind kind, std::string name = {}) const;
};

// ASCII blanks, "//" line comments and "/* */" comments (an unclosed one runs to the end).
void skip_blanks_and_comments(ShellState& s);

// The longest run of ASCII letters, digits, "_" and "$"; empty (position unchanged) when none.
std::string_view read_shell_identifier(ShellState& s);

// A string in either quote; the state stands on the opening quote.
std::expected<std::string, MongoParseError> read_shell_string(ShellState& s);

// One value, after blanks and comments.
std::expected<Json, MongoParseError> parse_mongo_value(ShellState& s);

// After an opening "[" or "(": values separated by ",", a trailing "," allowed, up to `close`;
// anything else where a "," or `close` belongs fails with `missing`.
std::expected<std::vector<Json>, MongoParseError> read_value_list(ShellState& s, char close,
                                                                  MongoParseErrorKind missing);

}  // namespace pallwyn::db
