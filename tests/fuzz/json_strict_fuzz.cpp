// The strict JSON reader (files and records) on any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/strict_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto doc = pallwyn::json::parse_document(text)) {
    (void)doc->json().dump(-1, ' ', false, pallwyn::Json::error_handler_t::replace);
    doc->wipe_strings();
  }
  (void)pallwyn::json::parse_strict(text);
  return 0;
}
