// The fuzz builds' stand-in for the message catalogue: messages stay in Portuguese, placeholders
// are filled as the real translate does. (The catalogue is embedded by the tree's own build.)
#include <string>
#include <string_view>

#include "i18n/translate.hpp"

namespace pallwyn {

void set_language(std::string_view) {}
bool language_is_english() { return false; }
std::string_view translate(std::string_view message) { return message; }
std::string_view catalogue_text() { return "{}"; }

std::string fill_placeholders(std::string_view tmpl,
                              std::initializer_list<std::string_view> values) {
  std::string out;
  auto next = values.begin();
  for (;;) {
    const auto at = tmpl.find("{}");
    if (at == std::string_view::npos) return out.append(tmpl);
    out.append(tmpl.substr(0, at));
    out.append(next != values.end() ? *next++ : std::string_view("{}"));
    tmpl.remove_prefix(at + 2);
  }
}

}  // namespace pallwyn
