#include "shell/bridge.hpp"

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "i18n/translate.hpp"
#include "json/sax_reader.hpp"
#include "json/strict_reader.hpp"
#include "json/wipe.hpp"
#include "lib/gui_thread.hpp"
#include "lib/heap_trim.hpp"
#include "lib/system_error.hpp"
#include "lib/wiping.hpp"
#include "shell/assets.hpp"

namespace pallwyn::shell {
namespace {

// The WebKit side of one answer. Released on the GUI thread only.
struct ReplyTarget {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  ReplyTarget(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~ReplyTarget() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  ReplyTarget(const ReplyTarget&) = delete;
  ReplyTarget& operator=(const ReplyTarget&) = delete;

  void send(std::string& payload, bool secret) {
    BytesPtr bytes = answer_bytes(std::move(payload), secret);
    auto* value = jsc_value_new_string_from_bytes(context, bytes.get());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }
};

// Answers exactly once: later answers are dropped, and a reply dropped unanswered rejects.
class PageReply final : public EncodedReply {
 public:
  PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : target_(std::make_shared<ReplyTarget>(reply, context)) {}
  ~PageReply() override { reject_unanswered(); }

 private:
  void deliver(std::string payload) override {
    std::shared_ptr<ReplyTarget> target;
    {
      std::lock_guard lock(mutex_);
      target = std::move(target_);
    }
    if (!target) {
      if (secret()) wipe_string(payload);
      return;
    }
    const bool secret = this->secret();
    if (gui::on_gui_thread()) {
      target->send(payload, secret);
      if (secret) wipe_string(payload);
      return;
    }
    gui::post([target = std::move(target), payload = std::move(payload), secret]() mutable {
      target->send(payload, secret);
      if (secret) wipe_string(payload);
    });
  }

  std::mutex mutex_;
  std::shared_ptr<ReplyTarget> target_;
};

}  // namespace

void EncodedReply::resolve_text(JsonText answer) {
  if (!secret()) {
    deliver(encode_resolve_text(std::move(answer)));
    return;
  }
  // Grown in place it could leave a copy behind in freed memory.
  std::string payload;
  payload.reserve(answer.text.size() + 1);
  payload += 'r';
  payload += answer.text;
  wipe_string(answer.text);
  deliver(std::move(payload));
}

void EncodedReply::reject_unanswered() {
  deliver(encode_reject(tr("Chamada encerrada sem resposta")));
}

std::string encode_resolve(const Json& value) {
  std::string out = "r";
  out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
  return out;
}

BytesPtr answer_bytes(std::string text, bool secret) {
  struct Owned {
    std::string text;
    bool secret;
  };
  auto* owned = new Owned{std::move(text), secret};
  return BytesPtr(g_bytes_new_with_free_func(
      owned->text.data(), owned->text.size(),
      [](gpointer p) {
        auto* o = static_cast<Owned*>(p);
        const bool large = o->text.size() >= kTrimAfterBytes;
        if (o->secret) wipe_string(o->text);
        delete o;
        if (large) trim_heap_soon();
      },
      owned));
}

std::string encode_resolve_text(JsonText answer) {
  answer.text.insert(answer.text.begin(), 'r');
  return std::move(answer.text);
}

std::string encode_resolve_wiped(Json& value) {
  // Written into a buffer that wipes what it outgrows; the serialiser's own scratch space is on
  // this stack, scrubbed right after.
  std::string payload;
  {
    WipedBuffer text;
    text.text() = "r";
    nlohmann::detail::serializer<Json> writer(
        nlohmann::detail::output_adapter<char, WipedBuffer::String>(text.text()), ' ',
        Json::error_handler_t::replace);
    writer.dump(value, false, false, 0);
    payload.assign(text.text().data(), text.text().size());
  }
  scrub_stack();
  json::wipe_strings(value);
  return payload;
}

std::string encode_reject(std::string_view text, ErrorKind kind,
                          std::optional<std::size_t> position) {
  // Drivers write the C library's text (in the desktop's language) into their sentences.
  const std::string translated = with_system_texts_translated(std::string(text));
  CharPtr valid(g_utf8_make_valid(translated.data(), static_cast<gssize>(translated.size())));
  Json failure = Json::object();
  failure["kind"] = error_kind_name(kind);
  failure["message"] = valid.get();
  if (position) failure["position"] = *position;
  return "e" + failure.dump();
}

namespace {

// Builds the tree and refuses the first level past the limit there and then: a page cannot
// make us build (and then drop) an arbitrarily deep tree. Objects grow through
// make_room_wiped, so a secret member is never left behind in a freed copy.
class DepthLimitedBuilder {
 public:
  explicit DepthLimitedBuilder(Json& root) : root_(root) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return put(Json(v)); }
  // Moved out of the reader's buffer, which was sized once to the string and never grew.
  bool string(Json::string_t& v) { return put(Json(std::move(v))); }
  bool binary(Json::binary_t&) { return false; }
  bool key(Json::string_t& k) {
    key_ = k;
    return true;
  }
  bool start_object(std::size_t) { return deeper() && open(Json::object()); }
  bool start_array(std::size_t) { return deeper() && open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const Json::exception&) { return false; }

 private:
  bool deeper() { return stack_.size() < json::kMaxDepth; }
  bool open(Json container) {
    stack_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }
  bool put(Json value) {
    place(std::move(value));
    return true;
  }
  // Where a value goes: the root, the open array's end, or the open object's member (the last
  // of a repeated name wins, as nlohmann's own builder has it). A container on the stack only
  // grows while it is the innermost one, so the pointers kept there stay valid.
  Json* place(Json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& top = *stack_.back();
    if (top.is_array()) {
      auto& items = top.get_ref<Json::array_t&>();
      items.push_back(std::move(value));
      return &items.back();
    }
    auto& members = top.get_ref<Json::object_t&>();
    for (auto& [name, member] : members) {
      if (name == key_) {
        member = std::move(value);
        return &member;
      }
    }
    json::make_room_wiped(members);
    members.emplace_back(key_, std::move(value));
    return &members.back().second;
  }

  Json& root_;
  std::vector<Json*> stack_;
  std::string key_;
};

}  // namespace

Result<PageCall> parse_page_call(std::string_view text) {
  // Readers further on recurse per level (jump chains), so a page cannot send arbitrarily deep
  // arguments.
  Json message;
  bool ok = false;
  try {
    DepthLimitedBuilder builder(message);
    // Our reader, not nlohmann's: its lexer leaves the text's tokens in freed memory.
    ok = json::sax_read(text, builder);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok || !message.is_object()) {
    return fail(AppError::msg(tr("Mensagem inválida da página")));
  }
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) {
    return fail(AppError::msg(tr("Mensagem inválida da página")));
  }
  PageCall call{cmd->get<std::string>(), Json::object()};
  if (auto args = message.find("args"); args != message.end() && !args->is_null()) {
    call.args = std::move(*args);
  }
  if (auto id = message.find("id"); id != message.end() && id->is_number_unsigned()) {
    call.id = id->get<std::uint64_t>();
  }
  return call;
}

bool sender_allowed(WebKitWebView* sender, WebKitWebView* main_view) {
  if (!sender || sender != main_view) return false;
  const char* uri = webkit_web_view_get_uri(sender);
  return uri && is_app_uri(uri);
}

Bridge::Bridge(WebKitWebView* view, std::function<WebKitWebView*()> main_view, Handler handler,
               std::string_view bytes_url, const std::vector<std::string>& socket_calls)
    : view_(view),
      manager_(
          GRef<WebKitUserContentManager>::share(webkit_web_view_get_user_content_manager(view))),
      main_view_(std::move(main_view)),
      handler_(std::move(handler)) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager_.get(), "ipc",
                                                                         nullptr);
  signal_ = g_signal_connect(manager_.get(), "script-message-with-reply-received::ipc",
                             G_CALLBACK(on_message), this);
  const std::string source = bridge_script(bytes_url, socket_calls);
  const std::string pattern = std::string(kAppRoot) + "*";
  const char* const allow[] = {pattern.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(manager_.get(), script);
  webkit_user_script_unref(script);
}

Bridge::~Bridge() {
  if (signal_) g_signal_handler_disconnect(manager_.get(), signal_);
  webkit_user_content_manager_unregister_script_message_handler(manager_.get(), "ipc");
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* value,
                            WebKitScriptMessageReply* reply, gpointer self) {
  // Nothing may unwind into WebKit.
  try {
    static_cast<Bridge*>(self)->handle(value, reply);
  } catch (const std::exception& e) {
    g_warning("page call failed: %s", e.what());
  } catch (...) {
    g_warning("page call failed");
  }
  return TRUE;
}

void Bridge::handle(JSCValue* value, WebKitScriptMessageReply* reply) {
  auto answer = std::make_shared<PageReply>(reply, jsc_value_get_context(value));
  if (!sender_allowed(view_, main_view_ ? main_view_() : nullptr)) {
    answer->reject(tr("Chamada recusada: origem não permitida"));
    return;
  }
  CharPtr text(jsc_value_is_string(value) ? jsc_value_to_string(value)
                                          : jsc_value_to_json(value, 0));
  const std::string_view message = text ? std::string_view(text.get()) : std::string_view();
  auto call = parse_page_call(message);
  // The message may carry a password; its text is not left behind in freed memory, nor in the
  // frames of the parse below us on the stack.
  wipe_bytes(text.get(), message.size());
  scrub_stack();
  if (!call) {
    answer->reject(error_text(call.error()));
    return;
  }
  handler_(std::move(*call), std::move(answer));
  scrub_stack();
}

}  // namespace pallwyn::shell
