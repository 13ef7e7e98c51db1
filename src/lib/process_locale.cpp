#include "lib/process_locale.hpp"

#include <clocale>

namespace pallwyn {

void use_environment_locale() {
  // An unknown locale name in the environment leaves the process in "C", as the toolkit would.
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
}

}  // namespace pallwyn
