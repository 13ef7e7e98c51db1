// Our JSON reader against nlohmann's strict parse on any bytes: the same events, the same
// verdict, the same error and byte count. The one difference is a NUL byte after the value,
// which nlohmann takes for the end of the text and ours refuses.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/sax_reader.hpp"

namespace {

using pallwyn::Json;

struct Recorder {
  std::string events;
  int error_id = 0;
  std::size_t error_at = 0;

  bool null() { return put('n'); }
  bool boolean(bool v) { return put(v ? 't' : 'f'); }
  bool number_integer(Json::number_integer_t v) { return put('i') && put(std::to_string(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put('u') && put(std::to_string(v)); }
  bool number_float(Json::number_float_t v, const Json::string_t&) {
    return put('d') && put(std::to_string(std::bit_cast<std::uint64_t>(v)));
  }
  bool string(Json::string_t& v) { return put('s') && put(std::to_string(v.size())) && put(v); }
  bool binary(Json::binary_t&) { return put('b'); }
  bool start_object(std::size_t) { return put('{'); }
  bool key(Json::string_t& k) { return put('k') && put(std::to_string(k.size())) && put(k); }
  bool end_object() { return put('}'); }
  bool start_array(std::size_t) { return put('['); }
  bool end_array() { return put(']'); }
  bool parse_error(std::size_t position, const std::string&, const Json::exception& ex) {
    error_id = ex.id;
    error_at = position;
    return false;
  }

 private:
  bool put(char c) {
    events += c;
    return true;
  }
  bool put(const std::string& s) {
    events += s;
    events += ',';
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Recorder theirs, ours;
  bool their_ok = Json::sax_parse(text.data(), text.data() + text.size(), &theirs,
                                  Json::input_format_t::json, true);
  if (their_ok && text.find('\0') != std::string_view::npos) {
    their_ok = false;
    theirs.error_id = 101;
    theirs.error_at = text.find('\0') + 1;
  }
  const bool our_ok = pallwyn::json::sax_read(text, ours);
  if (our_ok != their_ok || ours.events != theirs.events || ours.error_id != theirs.error_id ||
      ours.error_at != theirs.error_at) {
    __builtin_trap();
  }
  return 0;
}
