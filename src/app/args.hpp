#pragma once
// Typed readers for the arguments of one command call. Each reads one key of the argument
// object; every failure is the untranslated text
// "invalid args `<key>` for command `<command>`: <reason>", where the reason is
// "command <command> missing required key <key>" for an absent required key and the JSON
// reader's description of the mismatch otherwise. A required key given as null is a mismatch;
// an optional key absent or null gives no value.
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app/app.hpp"
#include "app/channel.hpp"
#include "json/json.hpp"
#include "json/record.hpp"
#include "json/value.hpp"
#include "lib/error.hpp"

namespace pallwyn {

class Args {
 public:
  Args(std::string command, Json args, AppHandle app)
      : command_(std::move(command)), args_(std::move(args)), app_(std::move(app)) {}
  Args(const Args&) = default;
  Args(Args&&) = default;
  Args& operator=(const Args&) = default;
  Args& operator=(Args&&) = default;
  ~Args();

  // The arguments hold secrets: every text of them is overwritten when they are dropped.
  void wipe_when_dropped() { wipe_ = true; }
  const std::string& command() const { return command_; }
  const Json& json() const { return args_; }
  const AppHandle& app() const { return app_; }

  // Any type json::read<T> knows (strings, booleans, numbers of a width, Json, vectors...).
  template <class T>
  Result<T> get(std::string_view key) const {
    return record(key, json::Read<T>{});
  }
  template <class T>
  Result<std::optional<T>> get_optional(std::string_view key) const {
    return opt_record(key, json::Read<T>{});
  }

  Result<std::string> string(std::string_view key) const { return get<std::string>(key); }
  Result<std::optional<std::string>> opt_string(std::string_view key) const {
    return get_optional<std::string>(key);
  }
  // A password or key: read into a text that wipes itself, with no plain copy on the way.
  Result<SecretText> secret(std::string_view key) const { return get<SecretText>(key); }

  // Integers are checked against the width of T (u16 for a port...); floating point takes any
  // number.
  template <class T>
  requires(std::is_arithmetic_v<T> && !std::same_as<T, bool>) Result<T> number(std::string_view key)
  const { return get<T>(key); }
  template <class T>
  requires(std::is_arithmetic_v<T> &&
           !std::same_as<T, bool>) Result<std::optional<T>> opt_number(std::string_view key)
  const { return get_optional<T>(key); }

  Result<bool> boolean(std::string_view key) const { return get<bool>(key); }
  Result<std::optional<bool>> opt_boolean(std::string_view key) const {
    return get_optional<bool>(key);
  }

  // Any JSON value; a present null is a value here.
  Result<Json> value(std::string_view key) const { return get<Json>(key); }
  Result<std::optional<Json>> opt_value(std::string_view key) const {
    return get_optional<Json>(key);
  }

  Result<std::vector<std::string>> strings(std::string_view key) const {
    return get<std::vector<std::string>>(key);
  }
  Result<std::optional<std::vector<std::string>>> opt_strings(std::string_view key) const {
    return get_optional<std::vector<std::string>>(key);
  }

  // An array of byte values 0 to 255 (terminal input).
  Result<std::vector<std::uint8_t>> bytes(std::string_view key) const {
    return get<std::vector<std::uint8_t>>(key);
  }

  // The page passes {"__channel": <id>}; the id is resolved through the window shell.
  Result<ChannelPtr> channel(std::string_view key) const;

  // A record read by `reader` (a callable Result<R>(const json::Value&)).
  template <class Reader>
  auto record(std::string_view key, const Reader& reader) const
      -> Result<json::read_result_t<Reader>> {
    const Json* found = find(key);
    if (!found) return fail(missing(key));
    auto got = reader(json::Value(*found));
    if (!got) return fail(invalid(key, got.error()));
    return std::move(*got);
  }
  template <class Reader>
  auto opt_record(std::string_view key, const Reader& reader) const
      -> Result<std::optional<json::read_result_t<Reader>>> {
    const Json* found = find(key);
    if (!found || found->is_null()) return std::optional<json::read_result_t<Reader>>{};
    auto got = reader(json::Value(*found));
    if (!got) return fail(invalid(key, got.error()));
    return std::optional<json::read_result_t<Reader>>(std::move(*got));
  }

 private:
  const Json* find(std::string_view key) const;
  AppError missing(std::string_view key) const;
  AppError invalid(std::string_view key, const AppError& reason) const;

  std::string command_;
  Json args_;
  AppHandle app_;
  bool wipe_ = false;
};

}  // namespace pallwyn
