// FTP control replies fed in two pieces, and the reply payloads the client reads.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ftp/reply.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pallwyn::ftp;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  ReplyParser parser;
  parser.feed(bytes.substr(0, cut));
  for (int round = 0; round < 2; ++round) {
    for (;;) {
      auto out = parser.next();
      if (out.status != ReplyParser::Status::Ready) break;
      const Reply& r = out.reply;
      if (r.code < 100 || r.code > 599) __builtin_trap();
      (void)r.text();
      (void)r.message();
      (void)parse_pasv(r);
      (void)parse_pwd(r);
      (void)features_offer_mlsd(parse_features(r));
      (void)parse_size(r);
    }
    parser.feed(bytes.substr(cut));
  }
  return 0;
}
