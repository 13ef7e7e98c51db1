#pragma once
// Fresh identifiers for imported projects, and the references that follow them.
#include <functional>
#include <string>
#include <unordered_map>

#include "json/json.hpp"

namespace pallwyn::projects {

using IdMap = std::unordered_map<std::string, std::string>;  // old id → new id
using IdSource = std::function<std::string()>;

// Every object's text "id" gets a new one from `next` (a random UUID by default) and the pair
// goes into `ids` (a repeated old id keeps the latest new one). Depth-first, document order.
void assign_new_ids(Json& value, IdMap& ids, const IdSource& next);
void assign_new_ids(Json& value, IdMap& ids);

// Object members whose key ends with "Id" and whose text is an old id get the new one; array
// elements and every other text stay as they are.
void rewrite_id_references(Json& value, const IdMap& ids);

}  // namespace pallwyn::projects
