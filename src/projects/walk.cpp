#include "projects/walk.hpp"

#include <string_view>

#include "text/text.hpp"

namespace pallwyn::projects {
namespace {

bool is_connection(const Json& object) {
  const auto kind = object.find("kind");
  return kind != object.end() && kind->is_string() &&
         kind->get_ref<const std::string&>() == "connection";
}

const std::string* text_member(const Json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

const Json* object_member(const Json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_object()) return nullptr;
  return &*it;
}

bool blank(std::string_view s) { return trim_ascii_space(s).empty(); }

// Depth-first over arrays and object members; `visit` sees each object before its members.
template <class Visit>
void walk(const Json& value, const Visit& visit) {
  if (value.is_array()) {
    for (const auto& element : value) walk(element, visit);
  } else if (value.is_object()) {
    visit(value);
    for (const auto& member : value.items()) walk(member.value(), visit);
  }
}

}  // namespace

std::vector<std::string> collect_connection_ids(const Json& values) {
  std::vector<std::string> ids;
  walk(values, [&ids](const Json& object) {
    if (!is_connection(object)) return;
    if (const auto* id = text_member(object, "id")) ids.push_back(*id);
  });
  return ids;
}

std::vector<KeyFileRef> collect_key_files(const Json& values) {
  std::vector<KeyFileRef> refs;
  walk(values, [&refs](const Json& object) {
    if (!is_connection(object)) return;
    const Json* ssh = object_member(object, "ssh");
    const Json* auth = ssh ? object_member(*ssh, "auth") : nullptr;
    if (!auth) return;
    const auto* method = text_member(*auth, "method");
    if (!method || *method != "privateKey") return;
    const auto* id = text_member(object, "id");
    if (!id || id->empty()) return;
    const auto* key = text_member(*auth, "keyPath");
    if (!key || blank(*key)) return;
    KeyFileRef ref{*id, *key, std::nullopt};
    if (const auto* cert = text_member(*auth, "certPath"); cert && !blank(*cert)) {
      ref.cert_path = *cert;
    }
    refs.push_back(std::move(ref));
  });
  return refs;
}

}  // namespace pallwyn::projects
