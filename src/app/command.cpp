#include "app/command.hpp"

#include "i18n/translate.hpp"

namespace pallwyn {

std::string command_not_found_text(std::string_view name) {
  return fill_placeholders("Command {} not found", {name});
}

AppError command_not_found_error(std::string_view name) {
  return AppError::msg(command_not_found_text(name)).with_kind(ErrorKind::UnknownCommand);
}

}  // namespace pallwyn
