#pragma once
// System error texts in the interface's language, from the error number: the C library's own
// text follows its locale (the desktop's), which need not be the language the window speaks.
#include <string>
#include <string_view>

namespace pallwyn {

// The interface's text for an errno value; the C library's text in the "C" locale for a
// number the table does not know.
std::string system_error_text(int err);

// `text` with each system message the C library gives in its current locale (or in the "C"
// locale) for a number of the table replaced by the interface's text. A driver that wrote
// strerror into its own sentence is mended this way; the rest of its sentence stays as it is.
std::string with_system_texts_translated(std::string text);

}  // namespace pallwyn
