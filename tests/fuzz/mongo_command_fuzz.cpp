// parse_mongo_command on any bytes: every outcome is a command or a message.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "db/mongo_shell_command.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pallwyn::db;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto command = parse_mongo_command(text);
  if (!command) {
    (void)mongo_parse_error_text(command.error());
    return 0;
  }
  if (auto* call = std::get_if<MongoCollectionCall>(&*command)) {
    if (call->collection.empty() && call->method.empty()) __builtin_trap();
    for (const auto& a : call->args)
      (void)a.dump(-1, ' ', false, pallwyn::Json::error_handler_t::replace);
  }
  return 0;
}
