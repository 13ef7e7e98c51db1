#include "updater/manifest.hpp"

#include "i18n/translate.hpp"
#include "json/strict_reader.hpp"
#include "text/base64.hpp"
#include "updater/http_get.hpp"

namespace pallwyn::updater {
namespace {

AppError invalid(std::string_view why) {
  return AppError::msg(tr("manifesto de atualização inválido: {}", why));
}

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

Result<std::string> text_member(const Json& object, std::string_view key, bool required) {
  const auto it = object.find(key);
  if (it == object.end()) {
    if (required) return fail(invalid(tr("falta o campo {}", key)));
    return std::string();
  }
  if (!it->is_string()) return fail(invalid(tr("o campo {} não é texto", key)));
  return it->get<std::string>();
}

}  // namespace

Result<Release> read_manifest(std::string_view text, const PublicKey& key) {
  auto envelope = json::parse_strict(text);
  if (!envelope) return fail(invalid(display_app_error(envelope.error())));
  if (!envelope->is_object()) return fail(invalid(tr("não é um objeto JSON")));
  auto format = text_member(*envelope, "format", true);
  if (!format) return fail(format.error());
  if (*format != kManifestFormat) return fail(invalid(tr("formato desconhecido: {}", *format)));
  auto release_text = text_member(*envelope, "release", true);
  if (!release_text) return fail(release_text.error());
  auto signature_text = text_member(*envelope, "signature", true);
  if (!signature_text) return fail(signature_text.error());

  const auto signature = base64_decode(*signature_text);
  if (!signature || !key.verifies(bytes_of(*release_text), *signature)) {
    return fail(AppError::msg(tr("a assinatura do manifesto de atualização não confere")));
  }

  auto parsed = json::parse_strict(*release_text);
  if (!parsed) return fail(invalid(display_app_error(parsed.error())));
  if (!parsed->is_object()) return fail(invalid(tr("não é um objeto JSON")));
  Release release;
  auto version = text_member(*parsed, "version", true);
  if (!version) return fail(version.error());
  const auto v = parse_version(*version);
  if (!v) return fail(invalid(tr("versão inválida: {}", *version)));
  release.version = std::move(*version);
  release.parsed = *v;
  auto date = text_member(*parsed, "date", false);
  if (!date) return fail(date.error());
  release.date = std::move(*date);
  auto notes = text_member(*parsed, "notes", false);
  if (!notes) return fail(notes.error());
  release.notes = std::move(*notes);

  const auto package = parsed->find("package");
  if (package == parsed->end() || !package->is_object()) {
    return fail(invalid(tr("falta o campo {}", "package")));
  }
  auto url = text_member(*package, "url", true);
  if (!url) return fail(url.error());
  if (auto ok = check_https_url(*url); !ok) return fail(ok.error());
  const auto size = package->find("size");
  const bool positive =
      size != package->end() && size->is_number_integer() &&
      (size->is_number_unsigned() ? size->get<std::uint64_t>() > 0 : size->get<std::int64_t>() > 0);
  if (!positive || size->get<std::uint64_t>() > kMaxPackageSize) {
    return fail(invalid(tr("tamanho do pacote inválido")));
  }
  auto package_signature = text_member(*package, "signature", true);
  if (!package_signature) return fail(package_signature.error());
  auto decoded = base64_decode(*package_signature);
  if (!decoded || decoded->size() != 64) {
    return fail(invalid(tr("assinatura do pacote ilegível")));
  }
  release.package = {std::move(*url), size->get<std::uint64_t>(), std::move(*decoded)};
  return release;
}

}  // namespace pallwyn::updater
