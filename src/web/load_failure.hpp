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

// The engine refuses some addresses (a port reserved to another service) without a failure:
// the load started for `started` commits an empty page instead. True for such a commit.
bool load_was_refused(std::string_view started, std::string_view committed);

// The reason shown for a refused load.
std::string load_refused_text();

}  // namespace pallwyn::web
