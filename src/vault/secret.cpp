#include "vault/secret.hpp"

#include <array>

#include "json/record.hpp"
#include "vault/secure.hpp"

namespace pallwyn::vault {
namespace {

constexpr std::array<std::string_view, 4> kSecretKeys = {"password", "passphrase", "privateKey",
                                                         "certificate"};

std::optional<SecretText>& member_at(Secret& s, std::size_t i) {
  switch (i) {
    case 0:
      return s.password;
    case 1:
      return s.passphrase;
    case 2:
      return s.private_key;
    default:
      return s.certificate;
  }
}

const std::optional<SecretText>& member_at(const Secret& s, std::size_t i) {
  return member_at(const_cast<Secret&>(s), i);
}

}  // namespace

Result<std::optional<Secret>> read_secret(const json::Value& value) {
  if (value.is_null()) return std::optional<Secret>();
  auto s = json::read_record<Secret>(value, "Secret", json::Form::ObjectOrArray,
                                     json::nullable("password", &Secret::password),
                                     json::nullable("passphrase", &Secret::passphrase),
                                     json::nullable("privateKey", &Secret::private_key),
                                     json::nullable("certificate", &Secret::certificate));
  if (!s) return fail(std::move(s.error()));
  return std::optional<Secret>(std::move(*s));
}

Result<SecretsMap> read_secrets_map(const json::Value& value) {
  if (!value.is_object()) return fail(json::invalid_type(value, "a map"));
  SecretsMap map;
  map.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const json::Value entry = value.member(i);
    if (entry.is_null()) return fail(json::invalid_type(entry, "struct Secret"));
    auto s = read_secret(entry);
    if (!s) return fail(std::move(s.error()));
    map.insert_or_assign(std::string(value.key(i)), std::move(**s));
  }
  return map;
}

Json secret_to_json(const Secret& secret) {
  Json j = Json::object();
  for (std::size_t i = 0; i < kSecretKeys.size(); ++i) {
    if (const auto& v = member_at(secret, i)) j[std::string(kSecretKeys[i])] = *v;
  }
  return j;
}

Json secrets_map_to_json(const SecretsMap& map) {
  Json j = Json::object();
  for (const auto& [key, secret] : map) j[key] = secret_to_json(secret);
  return j;
}

void write_secret(CompactJsonWriter& w, const Secret& secret) {
  w.begin_object();
  for (std::size_t i = 0; i < kSecretKeys.size(); ++i) {
    if (const auto& v = member_at(secret, i)) {
      w.key(kSecretKeys[i]);
      w.string(*v);
    }
  }
  w.end_object();
}

void write_secrets_map(CompactJsonWriter& w, const SecretsMap& map) {
  w.begin_object();
  for (const auto& [key, secret] : map) {
    w.key(key);
    write_secret(w, secret);
  }
  w.end_object();
}

std::optional<Secret> secrets_map_insert(SecretsMap& map, std::string key, Secret secret) {
  auto [it, inserted] = map.try_emplace(std::move(key));
  std::optional<Secret> before;
  if (!inserted) before = std::move(it->second);
  it->second = std::move(secret);
  return before;
}

Secret merge_secret(Secret stored, const std::optional<Secret>& passed) {
  if (!passed) return stored;
  for (std::size_t i = 0; i < kSecretKeys.size(); ++i) {
    if (const auto& v = member_at(*passed, i)) member_at(stored, i) = *v;
  }
  return stored;
}

}  // namespace pallwyn::vault
