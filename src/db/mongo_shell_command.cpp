#include "db/mongo_shell_command.hpp"

#include <limits>

#include "text/unicode.hpp"

namespace pallwyn::db {
namespace {

using Kind = MongoParseErrorKind;

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

MongoParseError without_position(Kind kind, std::string name = {}) {
  return MongoParseError{kind, std::nullopt, std::move(name)};
}

std::expected<std::vector<Json>, MongoParseError> read_arguments(ShellState& s) {
  ++s.pos;  // "("
  return read_value_list(s, ')', Kind::ExpectedCommaOrParen);
}

std::expected<std::vector<Json>, MongoParseError> open_and_read_arguments(ShellState& s) {
  skip_blanks_and_comments(s);
  if (s.at_end() || s.peek() != '(') return std::unexpected(s.fail(Kind::MissingParen));
  return read_arguments(s);
}

std::optional<std::int64_t> limit_of(const std::vector<Json>& args) {
  if (args.empty()) return std::nullopt;
  const Json& v = args[0];
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(u);
    return std::nullopt;
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::uint64_t> skip_of(const std::vector<Json>& args) {
  if (args.empty() || !args[0].is_number_unsigned()) return std::nullopt;
  return args[0].get<std::uint64_t>();
}

// The method chain after the collection's ".": the first call, then chained ones.
std::expected<MongoCommand, MongoParseError> read_chain(ShellState& s, std::string collection) {
  MongoCollectionCall call;
  call.collection = std::move(collection);
  bool first = true;
  for (;;) {
    skip_blanks_and_comments(s);
    const std::string_view name = read_shell_identifier(s);
    if (name.empty()) return std::unexpected(s.fail(Kind::MethodNameExpected));
    auto args = open_and_read_arguments(s);
    if (!args) return std::unexpected(std::move(args.error()));
    if (first) {
      call.method = std::string(name);
      call.args = std::move(*args);
      first = false;
    } else if (name == "limit") {
      call.limit = limit_of(*args);
    } else if (name == "skip") {
      call.skip = skip_of(*args);
    } else if (name == "sort") {
      call.sort = args->empty() ? std::nullopt : std::optional<Json>(std::move((*args)[0]));
    } else if (name != "pretty" && name != "toArray" && name != "forEach") {
      return std::unexpected(without_position(Kind::UnsupportedChain, std::string(name)));
    }
    skip_blanks_and_comments(s);
    if (!s.at_end() && s.peek() == '.') {
      ++s.pos;
      continue;
    }
    if (s.at_end() || s.peek() == ';') return call;
    return std::unexpected(s.fail(Kind::TrailingText));
  }
}

std::expected<MongoCommand, MongoParseError> expect_method(ShellState& s, std::string collection) {
  skip_blanks_and_comments(s);
  if (s.at_end() || s.peek() != '.') return std::unexpected(s.fail(Kind::MissingMethod));
  ++s.pos;
  return read_chain(s, std::move(collection));
}

// The text after "db."; positions count from its first character.
std::expected<MongoCommand, MongoParseError> parse_db_form(std::string_view text) {
  ShellState s{text, 0, 0};
  const std::string_view name = read_shell_identifier(s);
  if (name.empty()) return std::unexpected(without_position(Kind::CollectionNameExpected));
  if (name == "runCommand" || name == "getCollectionNames") {
    auto args = open_and_read_arguments(s);
    if (!args) return std::unexpected(std::move(args.error()));
    return MongoDatabaseCall{std::string(name), std::move(*args)};
  }
  if (name == "getCollection") {
    auto args = open_and_read_arguments(s);
    if (!args) return std::unexpected(std::move(args.error()));
    if (args->empty() || !(*args)[0].is_string())
      return std::unexpected(without_position(Kind::GetCollectionName));
    return expect_method(s, (*args)[0].get<std::string>());
  }
  return expect_method(s, std::string(name));
}

}  // namespace

std::expected<MongoCommand, MongoParseError> parse_mongo_command(std::string_view text) {
  std::string_view t = trim_white_space(text);
  while (t.ends_with(';')) t.remove_suffix(1);
  t = trim_white_space(t);
  ShellState lead{t, 0, 0};
  skip_blanks_and_comments(lead);
  const std::string_view command = t.substr(lead.pos);

  if (command.empty()) return std::unexpected(without_position(Kind::EmptyCommand));
  if (command.size() == 1 && command[0] != '{')
    return std::unexpected(without_position(Kind::Usage));
  if (command.starts_with("@@"))
    return MongoInternal{std::string(trim_white_space(command.substr(2)))};
  if (command.starts_with('{')) {
    ShellState s{command, 0, 0};
    auto doc = parse_mongo_value(s);
    if (!doc) return std::unexpected(std::move(doc.error()));
    return MongoCommandDocument{std::move(*doc)};
  }
  if (equals_ascii_nocase(command, "show collections") ||
      equals_ascii_nocase(command, "show tables"))
    return MongoInternal{"collections"};
  if (equals_ascii_nocase(command, "show dbs") || equals_ascii_nocase(command, "show databases"))
    return MongoInternal{"databases"};
  if (command.starts_with("db.")) return parse_db_form(command.substr(3));
  return std::unexpected(without_position(Kind::Usage));
}

}  // namespace pallwyn::db
