#pragma once
// The process's C locale from the environment (texts, sorting, character classes), except for
// numbers: LC_NUMERIC stays "C", so that printf-style formats and strtod in every library (the
// workbook writer's cells among them) write and read "0.75" whatever the user's language. Called
// once at start, before any other thread runs; the window toolkit is told not to set it again.
namespace pallwyn {

void use_environment_locale();

}  // namespace pallwyn
