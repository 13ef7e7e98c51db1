#pragma once
// Containment of the main view, and what the desktop opener may be handed.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

#include "lib/error.hpp"

namespace pallwyn::shell {

// Opens a URI with the desktop's default program; `done` gets the outcome (GUI thread).
using Opener = std::function<void(const std::string& uri, std::function<void(VoidResult)> done)>;
Opener desktop_opener();

enum class NavigationVerdict { Allow, Refuse, RefuseAndOpen };

// The main view stays on our origin (about:blank and about:srcdoc frames aside). Leaving it is
// refused; a link the user clicked goes to the opener when its scheme is one the opener takes.
NavigationVerdict judge_navigation(std::string_view uri, bool user_link_click);

// Schemes handed to the desktop from the page: web pages and mail.
bool opener_scheme_allowed(std::string_view uri);

// The URI for "shell:open": an absolute path or file: URI, or a web/mail address.
Result<std::string> opener_target_uri(std::string_view target);

// Connects the containment handlers to the main view; refused link clicks go to `opener`.
void contain_main_view(WebKitWebView* view, const Opener* opener);

}  // namespace pallwyn::shell
