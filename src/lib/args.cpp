#include "lib/args.hpp"

#include "i18n/translate.hpp"

namespace pallwyn {

Result<std::string> Args::string(std::string_view key) const {
  auto it = args_.is_object() ? args_.find(key) : args_.end();
  if (it == args_.end() || it->is_null()) {
    return fail(AppError::msg(fill_placeholders(
        "invalid args `{}` for command `{}`: {}",
        {key, command_, fill_placeholders("command {} missing required key {}", {command_, key})})));
  }
  if (!it->is_string()) {
    return fail(AppError::msg(fill_placeholders("invalid args `{}` for command `{}`: {}",
                                                {key, command_, "expected a string"})));
  }
  return it->get<std::string>();
}

}  // namespace pallwyn
