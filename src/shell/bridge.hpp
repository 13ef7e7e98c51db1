#pragma once
// The page bridge: the injected page API and the "ipc" script-message handler with reply.
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command.hpp"
#include "json/json.hpp"
#include "lib/error.hpp"
#include "shell/gobject.hpp"

namespace pallwyn::shell {

struct PageCall {
  std::string cmd;
  Json args;             // {} when the page sent none
  std::uint64_t id = 0;  // the call connection's number for the answer; 0 over the bridge
};

// A call as the page script posts it: the JSON text of {"cmd": name, "args": value}, and over
// the call connection {"id": number, "cmd": name, "args": value}.
Result<PageCall> parse_page_call(std::string_view text);

// Calls are served only from the main view while it shows our own origin.
bool sender_allowed(WebKitWebView* sender, WebKitWebView* main_view);

// The script that defines window.__PALLWYN__ at document start; byte channels connect to
// `bytes_url` + "<generation>/<channel>", and the commands named in `socket_calls` go over
// the call connection, `bytes_url` + "calls".
std::string bridge_script(std::string_view bytes_url,
                          const std::vector<std::string>& socket_calls = {});

// Answer text the page script decodes: "r" + JSON result, or "e" + the JSON object
// {"kind": error_kind_name, "message": text}, with "position" when the error has one.
std::string encode_resolve(const Json& value);
// The same for an answer written as text; without a copy when its buffer has room to spare.
std::string encode_resolve_text(JsonText answer);
std::string encode_reject(std::string_view text, ErrorKind kind = ErrorKind::Other,
                          std::optional<std::size_t> position = std::nullopt);
// encode_resolve for an answer that holds a secret: written through memory that is wiped, and
// the value's texts wiped after.
std::string encode_resolve_wiped(Json& value);

// An answer's bytes, handed over without a copy: a secret one's are wiped when the last holder
// lets them go, and the heap is trimmed once a large one has gone.
BytesPtr answer_bytes(std::string text, bool secret);

// A reply that answers in the page's encoding ("r…" / "e…", a secret one through wiped memory);
// the route its answer takes is the subclass's `deliver`. The subclass's destructor calls
// `reject_unanswered`, so that a reply dropped unanswered still rejects.
class EncodedReply : public Reply {
 public:
  void resolve(Json value) final {
    deliver(secret() ? encode_resolve_wiped(value) : encode_resolve(value));
  }
  // The text goes out as it is, behind the "r" its buffer keeps room for.
  void resolve_text(JsonText answer) final;
  void reject(std::string text) final { deliver(encode_reject(text)); }
  void reject_error(const AppError& error) final {
    deliver(encode_reject(error_text(error), error.kind(), error.position()));
  }
  void carry_secrets() final { secret_ = true; }

 protected:
  bool secret() const { return secret_; }
  void reject_unanswered();
  // Called once per answer; only the first should reach the page.
  virtual void deliver(std::string payload) = 0;

 private:
  std::atomic<bool> secret_{false};
};

class Bridge {
 public:
  using Handler = std::function<void(PageCall call, ReplyPtr reply)>;

  // Installs the page API and the "ipc" handler on the content manager of `view` (a content
  // manager of its own). `main_view` names the view whose calls are served; a call from any
  // other sender is refused without reaching `handler`.
  Bridge(WebKitWebView* view, std::function<WebKitWebView*()> main_view, Handler handler,
         std::string_view bytes_url, const std::vector<std::string>& socket_calls = {});
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

 private:
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  void handle(JSCValue* value, WebKitScriptMessageReply* reply);

  WebKitWebView* view_;  // borrowed: the shell keeps the view for the bridge's lifetime
  GRef<WebKitUserContentManager> manager_;
  std::function<WebKitWebView*()> main_view_;
  Handler handler_;
  gulong signal_ = 0;
};

}  // namespace pallwyn::shell
