#pragma once
// What an export reads inside the page's project documents: connection ids and the key files
// of key-authenticated SSH connections, found anywhere in the tree.
#include <optional>
#include <string>
#include <vector>

#include "json/json.hpp"

namespace pallwyn::projects {

// Every object with "kind": "connection" and a text "id", depth-first in document order,
// connections nested inside connections included; repeats kept.
std::vector<std::string> collect_connection_ids(const Json& values);

struct KeyFileRef {
  std::string connection_id;
  std::string key_path;                  // as written in the project
  std::optional<std::string> cert_path;  // as written; none when blank
  bool operator==(const KeyFileRef&) const = default;
};

// Connections whose "ssh"."auth"."method" is "privateKey", with a non-empty id and a key path
// that is not blank, in the same walk order.
std::vector<KeyFileRef> collect_key_files(const Json& values);

}  // namespace pallwyn::projects
