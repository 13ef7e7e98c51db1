// FTP listings (LIST in Unix and DOS forms, MLSD) line by line.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ftp/listing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pallwyn::ftp;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
  for_each_line(bytes, [&](std::string_view line) {
    (void)ftp_entry_from_line(line, false, "/pasta", now);
    (void)ftp_entry_from_line(line, true, "/pasta", now);
    (void)permissions_of_line(line);
  });
  return 0;
}
