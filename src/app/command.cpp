#include "app/command.hpp"

#include "i18n/translate.hpp"

namespace pallwyn {

void Reply::resolve_text(JsonText answer) {
  Json value = Json::parse(answer.text, nullptr, false);
  answer = {};
  if (value.is_discarded()) {
    reject("malformed answer");
    return;
  }
  resolve(std::move(value));
}

std::string command_not_found_text(std::string_view name) {
  return fill_placeholders("Command {} not found", {name});
}

AppError command_not_found_error(std::string_view name) {
  return AppError::msg(command_not_found_text(name)).with_kind(ErrorKind::UnknownCommand);
}

}  // namespace pallwyn
