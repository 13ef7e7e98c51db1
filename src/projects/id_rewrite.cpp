#include "projects/id_rewrite.hpp"

#include <string_view>

#include "lib/ids.hpp"

namespace pallwyn::projects {

void assign_new_ids(Json& value, IdMap& ids, const IdSource& next) {
  if (value.is_array()) {
    for (auto& element : value) assign_new_ids(element, ids, next);
    return;
  }
  if (!value.is_object()) return;
  for (auto& member : value.items()) {
    if (member.key() == "id") {
      if (member.value().is_string()) {
        std::string fresh = next();
        ids.insert_or_assign(member.value().get<std::string>(), fresh);
        member.value() = std::move(fresh);
      }
      continue;  // the id itself is not walked
    }
    assign_new_ids(member.value(), ids, next);
  }
}

void assign_new_ids(Json& value, IdMap& ids) {
  assign_new_ids(value, ids, [] { return random_uuid_v4(); });
}

void rewrite_id_references(Json& value, const IdMap& ids) {
  if (value.is_array()) {
    for (auto& element : value) rewrite_id_references(element, ids);
    return;
  }
  if (!value.is_object()) return;
  for (auto& member : value.items()) {
    Json& v = member.value();
    const std::string_view key = member.key();
    if (v.is_string() && key.ends_with("Id")) {
      if (auto it = ids.find(v.get_ref<const std::string&>()); it != ids.end()) v = it->second;
      continue;
    }
    rewrite_id_references(v, ids);
  }
}

}  // namespace pallwyn::projects
