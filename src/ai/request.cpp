#include "ai/request.hpp"

#include <utility>

#include "ai/http_post.hpp"
#include "app/state.hpp"
#include "i18n/translate.hpp"
#include "json/strict_reader.hpp"
#include "lib/wiping.hpp"
#include "runtime/cancellation.hpp"
#include "runtime/runtime.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"
#include "vault/connection_secrets.hpp"

namespace pallwyn::ai {
namespace {

// Wipes the key's copies when the call ends, however it ends.
struct KeyCopies {
  std::optional<std::string> key;
  Headers headers;
  ~KeyCopies() {
    if (key) wipe_string(*key);
    for (auto& [name, value] : headers) wipe_string(value);
  }
};

struct StoredKey {
  std::optional<std::string> key;
  std::optional<std::string> binding;
};

Result<StoredKey> read_stored_key(const VaultSlot& slot) {
  StoredKey out;
  auto secret = vault::vault_secret_get(slot, kKeyEntry);
  if (!secret) return fail(secret.error());
  if (*secret && (*secret)->password && !trim_white_space(*(*secret)->password).empty()) {
    out.key = *(*secret)->password;
  }
  auto binding = vault::vault_secret_get(slot, kKeyBindingEntry);
  if (!binding) return fail(binding.error());
  if (*binding && (*binding)->password) out.binding = *(*binding)->password;
  return out;
}

// A request's cancel token, listed under the page's request id while it runs.
struct InFlight {
  AppState& state;
  std::string id;
  std::shared_ptr<runtime::CancellationToken> token;
  InFlight(AppState& s, std::string request_id, std::shared_ptr<runtime::CancellationToken> t)
      : state(s), id(std::move(request_id)), token(std::move(t)) {
    if (id.empty()) return;
    if (auto old = state.ai_request_cancels.insert_or_replace(id, token); old && *old)
      (*old)->cancel();
  }
  ~InFlight() {
    if (!id.empty()) (void)state.ai_request_cancels.take_if(id, token);
  }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
};

AppError unreachable(std::string_view why) {
  return AppError::msg(tr("não foi possível falar com o provedor de IA: {}", why));
}

}  // namespace

asio::awaitable<Result<Json>> ai_request(AppHandle app, AiRequest request,
                                         AiRequestOptions options) {
  auto base = normalize_base_url(request.base_url);
  if (!base) co_return fail(base.error());
  const std::string endpoint = provider_endpoint(request.provider, *base);
  auto origin = origin_of(endpoint);
  if (!origin)
    co_return fail(AppError::msg(tr("endereço do provedor de IA inválido: {}", request.base_url)));

  KeyCopies copies;
  {
    VaultSlot& slot = app->state->vault;
    auto guard = co_await slot.mutex.lock();
    if (!slot.unlocked) co_return fail(AppError::vault_locked());
    auto stored = read_stored_key(slot);
    if (!stored) co_return fail(stored.error());
    copies.key = std::move(stored->key);
    // A key stored for another provider or origin never leaves for this one.
    if (copies.key && stored->binding != key_binding(request.provider, *origin)) {
      if (request.provider == AiProvider::Anthropic) {
        co_return fail(AppError::msg(
            tr("A chave de API guardada no cofre é de outro provedor ou endereço. Guarde a chave "
               "de novo em Configurações → IA para usar {}.",
               origin->text())));
      }
      wipe_string(*copies.key);
      copies.key.reset();  // openai: a local server needs none
    }
  }
  const bool openai = request.provider == AiProvider::OpenAi;
  if (!openai && !copies.key) {
    co_return fail(AppError::msg(tr("Informe a chave de API da Anthropic em Configurações → IA.")));
  }
  if (copies.key && origin->scheme == "http" && !is_loopback_host(origin->host)) {
    co_return fail(AppError::msg(
        tr("A chave de API só é enviada por https, ou por http a este computador: {}", endpoint)));
  }
  copies.headers = ai_provider_headers(openai, copies.key, openai ? std::nullopt : request.beta);
  if (auto name = bad_header(copies.headers)) {
    co_return fail(unreachable(tr("valor inválido no cabeçalho {}", *name)));
  }

  const std::string body = request.body.dump();
  PostOptions post_options;
  post_options.ca_file = std::move(options.ca_file);
  post_options.timeout = kReplyWhole;
  auto cancel = std::make_shared<runtime::CancellationToken>();
  InFlight in_flight{*app->state, request.request_id, cancel};
  post_options.cancelled = [cancel] { return cancel->is_cancelled(); };
  auto exchange = [&] {
    HttpPoster poster;
    return poster.post(endpoint, copies.headers, body, post_options);
  };
  auto in_lane = co_await app->runtime->run_ai(std::move(exchange));
  if (!in_lane) co_return fail(AppError::msg(tr("pedidos de IA demais ao mesmo tempo")));
  auto& reply = *in_lane;
  if (!reply && (reply.error().cancelled || cancel->is_cancelled()))
    co_return fail(AppError::msg(tr("pedido de IA cancelado")).with_kind(ErrorKind::Cancelled));
  if (!reply) {
    if (reply.error().too_large) {
      co_return fail(AppError::msg(tr("resposta do provedor de IA grande demais: mais de {} MB",
                                      post_options.max_reply_bytes >> 20)));
    }
    if (reply.error().answered) co_return fail(AppError::msg(reply.error().text));
    co_return fail(unreachable(reply.error().text));
  }
  const std::string text = utf8_lossy(reply->body);
  // Depth-limited: a reply nested without end must not take the stack down; and value-limited.
  json::ValueLimit limit{kMaxReplyValues};
  auto read = json::parse_strict(text, limit);
  Json parsed = read ? std::move(*read) : Json(nullptr);
  if (reply->status < 200 || reply->status > 299) {
    co_return fail(AppError::msg(
        tr("provedor de IA respondeu {}: {}", reply->status, error_detail(parsed, text))));
  }
  if (limit.reached) {
    co_return fail(AppError::msg(
        tr("resposta do provedor de IA com valores demais: mais de {}", kMaxReplyValues)));
  }
  if (parsed.is_null()) co_return fail(AppError::msg(tr("resposta inválida do provedor de IA")));
  co_return parsed;
}

void ai_cancel(AppState& state, const std::string& request_id) {
  if (auto token = state.ai_request_cancels.find(request_id); token && *token) (*token)->cancel();
}

void ai_cancel_all(AppState& state) {
  state.ai_request_cancels.visit([](const std::string&, const auto& token) { token->cancel(); });
}

asio::awaitable<VoidResult> ai_key_save(AppHandle app, AiProvider provider, std::string base_url,
                                        SecretText key) {
  auto base = normalize_base_url(base_url);
  if (!base) co_return fail(base.error());
  auto origin = origin_of(provider_endpoint(provider, *base));
  if (!origin) co_return fail(origin.error());
  vault::Secret secret;
  vault::Secret binding;
  const std::string_view trimmed = trim_white_space(key.str());
  if (!trimmed.empty()) {
    secret.password = std::string(trimmed);
    binding.password = key_binding(provider, *origin);
  }
  key.wipe();
  VaultSlot& slot = app->state->vault;
  auto guard = co_await slot.mutex.lock();
  if (!slot.unlocked) co_return fail(AppError::vault_locked());
  auto store = [&] {
    // Both entries change in memory even when a save fails, so a key never stands with a
    // binding that is not its own.
    auto first = vault::vault_secret_set(slot, std::string(kKeyBindingEntry), binding);
    auto second = vault::vault_secret_set(slot, std::string(kKeyEntry), std::move(secret));
    return first ? second : first;
  };
  co_return co_await app->runtime->run_blocking(std::move(store));
}

asio::awaitable<Result<KeyStatus>> ai_key_status(AppHandle app, AiProvider provider,
                                                 std::string base_url) {
  // An address being typed may not parse yet: the key's own binding is still worth telling.
  std::optional<std::string> wanted;
  if (auto base = normalize_base_url(base_url)) {
    if (auto origin = origin_of(provider_endpoint(provider, *base)))
      wanted = key_binding(provider, *origin);
  }
  VaultSlot& slot = app->state->vault;
  auto guard = co_await slot.mutex.lock();
  if (!slot.unlocked) co_return fail(AppError::vault_locked());
  auto stored = read_stored_key(slot);
  if (!stored) co_return fail(stored.error());
  KeyStatus out;
  out.stored = stored->key.has_value();
  if (stored->key) wipe_string(*stored->key);
  if (!out.stored || !stored->binding) co_return out;
  const std::string& binding = *stored->binding;
  const auto space = binding.find(' ');
  for (AiProvider p : {AiProvider::Anthropic, AiProvider::OpenAi}) {
    if (space != std::string::npos && binding.compare(0, space, provider_text(p)) == 0) {
      out.bound_provider = p;
      out.bound_origin = binding.substr(space + 1);
    }
  }
  out.matches = wanted && binding == *wanted;
  co_return out;
}

}  // namespace pallwyn::ai
