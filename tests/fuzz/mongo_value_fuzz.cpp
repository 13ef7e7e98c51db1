// parse_mongo_value on any bytes, then the conversion of what it read into BSON: no crash, no
// hang, bounded depth; a value that parses must write out as JSON.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "db/mongo_document.hpp"
#include "db/mongo_shell_value.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pallwyn::db;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ShellState s{text, 0, 0};
  auto value = parse_mongo_value(s);
  if (!value) {
    (void)mongo_parse_error_text(value.error());
    if (value.error().position && *value.error().position > text.size()) __builtin_trap();
    return 0;
  }
  if (s.pos > text.size() || s.depth != 0) __builtin_trap();
  (void)value->dump(-1, ' ', false, pallwyn::Json::error_handler_t::replace);
  (void)mongo_value_to_document(*value);
  return 0;
}
