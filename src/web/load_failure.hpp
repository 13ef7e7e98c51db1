#pragma once
// Why a page could not be loaded, in the interface's language, from the error's domain and
// code; and which ends of a load are no failure at all.
#include <glib.h>

#include <string>
#include <string_view>

namespace pallwyn::web {

// A load given up for another one, or handed to a download or a plug-in.
bool load_failure_is_silent(GQuark domain, int code);

// The reason to show; the error's own message (its system parts translated) when the table
// does not know the code.
std::string load_failure_text(GQuark domain, int code, std::string_view message);

}  // namespace pallwyn::web
