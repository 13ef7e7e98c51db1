#pragma once
// Reads one JSON text (RFC 8259) and reports it, value by value, to a builder with the SAX
// methods nlohmann's parser calls, accepting and refusing what its strict parse does, with one
// difference: a NUL byte after the value is refused (nlohmann stops reading there). Unlike
// nlohmann's lexer it leaves no copy of the text in freed memory: a string is written into a
// buffer sized once from its raw length, a number's text lives in wiped memory, and the error
// messages do not repeat the text read. Nesting is kept on an explicit stack: depth limits are
// the builder's.
#include <cstddef>
#include <string>
#include <string_view>

#include "json/json.hpp"

namespace pallwyn::json {

// What the reader tells a builder; SaxOf forwards it to a builder with the same methods.
// The string handed to string() and key() is wiped as soon as the call returns: a builder keeps
// it by moving or copying it. Errors carry the byte count nlohmann's lexer reports (one past
// the end of the text when it ran out) and a message of nlohmann's form.
class SaxEvents {
 public:
  virtual ~SaxEvents() = default;
  virtual bool null() = 0;
  virtual bool boolean(bool value) = 0;
  virtual bool number_integer(Json::number_integer_t value) = 0;
  virtual bool number_unsigned(Json::number_unsigned_t value) = 0;
  // The number's text is not handed on (always empty).
  virtual bool number_float(Json::number_float_t value, const Json::string_t& text) = 0;
  virtual bool string(Json::string_t& value) = 0;
  virtual bool start_object(std::size_t elements) = 0;
  virtual bool key(Json::string_t& name) = 0;
  virtual bool end_object() = 0;
  virtual bool start_array(std::size_t elements) = 0;
  virtual bool end_array() = 0;
  // `last_token` is always empty: the token may be part of a secret.
  virtual bool parse_error(std::size_t position, const std::string& last_token,
                           const Json::exception& error) = 0;
};

// True when the text is one value with white space around it and the builder accepted every
// event. When `read` is given it holds, at each event, how many bytes the reader has taken
// from the text: through the token just reported, and for a number one byte of look-ahead
// when there is one.
bool read_json_events(std::string_view text, SaxEvents& events, std::size_t* read = nullptr);

template <class Builder>
class SaxOf final : public SaxEvents {
 public:
  explicit SaxOf(Builder& builder) : b_(builder) {}
  bool null() override { return b_.null(); }
  bool boolean(bool v) override { return b_.boolean(v); }
  bool number_integer(Json::number_integer_t v) override { return b_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) override { return b_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& text) override {
    return b_.number_float(v, text);
  }
  bool string(Json::string_t& v) override { return b_.string(v); }
  bool start_object(std::size_t n) override { return b_.start_object(n); }
  bool key(Json::string_t& k) override { return b_.key(k); }
  bool end_object() override { return b_.end_object(); }
  bool start_array(std::size_t n) override { return b_.start_array(n); }
  bool end_array() override { return b_.end_array(); }
  bool parse_error(std::size_t position, const std::string& last_token,
                   const Json::exception& error) override {
    return b_.parse_error(position, last_token, error);
  }

 private:
  Builder& b_;
};

template <class Builder>
bool sax_read(std::string_view text, Builder& builder, std::size_t* read = nullptr) {
  SaxOf<Builder> events(builder);
  return read_json_events(text, events, read);
}

}  // namespace pallwyn::json
