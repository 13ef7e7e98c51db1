#include "app/command.hpp"

#include "i18n/translate.hpp"

namespace pallwyn {

std::string command_not_found_text(std::string_view name) {
  return fill_placeholders("Command {} not found", {name});
}

}  // namespace pallwyn
