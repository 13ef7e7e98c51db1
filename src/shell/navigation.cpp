#include "shell/navigation.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "i18n/translate.hpp"
#include "shell/assets.hpp"
#include "shell/gobject.hpp"

namespace pallwyn::shell {
namespace {

std::string scheme_of(std::string_view uri) {
  CharPtr scheme(g_uri_parse_scheme(std::string(uri).c_str()));
  if (!scheme) return {};
  std::string out(scheme.get());
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool is_user_link_click(WebKitNavigationAction* action) {
  return webkit_navigation_action_get_navigation_type(action) ==
             WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
         webkit_navigation_action_is_user_gesture(action);
}

void hand_to_opener(const Opener* opener, const char* uri) {
  if (!opener || !*opener || !uri) return;
  (*opener)(uri, [uri = std::string(uri)](VoidResult r) {
    if (!r) g_warning("could not open %s: %s", uri.c_str(), display_app_error(r.error()).c_str());
  });
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  const auto* opener = static_cast<const Opener*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      const auto verdict = judge_navigation(uri ? uri : "", is_user_link_click(action));
      if (verdict == NavigationVerdict::Allow) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
        if (verdict == NavigationVerdict::RefuseAndOpen) hand_to_opener(opener, uri);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      // No second window ever; a link meant for one is still the user's wish to see it.
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      webkit_policy_decision_ignore(decision);
      if (uri && is_user_link_click(action) && opener_scheme_allowed(uri)) {
        hand_to_opener(opener, uri);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // Whatever the view cannot show would become a download; there are none.
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
  }
  return FALSE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

}  // namespace

NavigationVerdict judge_navigation(std::string_view uri, bool user_link_click) {
  if (is_app_uri(uri) || uri == "about:blank" || uri == "about:srcdoc") {
    return NavigationVerdict::Allow;
  }
  if (user_link_click && opener_scheme_allowed(uri)) return NavigationVerdict::RefuseAndOpen;
  return NavigationVerdict::Refuse;
}

bool opener_scheme_allowed(std::string_view uri) {
  const auto scheme = scheme_of(uri);
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

Result<std::string> opener_target_uri(std::string_view target) {
  if (target.starts_with('/')) {
    CharPtr uri(g_filename_to_uri(std::string(target).c_str(), nullptr, nullptr));
    if (uri) return std::string(uri.get());
  } else if (scheme_of(target) == "file" || opener_scheme_allowed(target)) {
    return std::string(target);
  }
  return fail(AppError::msg(tr("Endereço não permitido: {}", target)));
}

Opener desktop_opener() {
  return [](const std::string& uri, std::function<void(VoidResult)> done) {
    using Done = std::function<void(VoidResult)>;
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Done> done(static_cast<Done*>(data));
          GError* raw = nullptr;
          const bool ok = g_app_info_launch_default_for_uri_finish(result, &raw);
          ErrorPtr error(raw);
          if (ok) {
            (*done)({});
          } else {
            (*done)(fail(AppError::window_shell(error_message(error.get()))));
          }
        },
        new Done(std::move(done)));
  };
}

void contain_main_view(WebKitWebView* view, const Opener* opener) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy),
                   const_cast<Opener*>(opener));
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
}

}  // namespace pallwyn::shell
