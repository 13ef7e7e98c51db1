#include "json/wipe.hpp"

#include <algorithm>

#include "lib/wiping.hpp"

namespace pallwyn::json {

void wipe_strings(Json& tree) {
  switch (tree.type()) {
    case Json::value_t::string:
      wipe_string(tree.get_ref<Json::string_t&>());
      break;
    case Json::value_t::array:
      for (auto& element : tree.get_ref<Json::array_t&>()) wipe_strings(element);
      break;
    case Json::value_t::object:
      for (auto& [key, value] : tree.get_ref<Json::object_t&>()) {
        wipe_strings(value);
        // Member names are const inside the map; the tree is dropped right after.
        wipe_string(const_cast<std::string&>(key));
      }
      break;
    default:
      break;
  }
}

WipedTree::~WipedTree() {
  if (tree_) wipe_strings(*tree_);
  if (doc_) doc_->wipe_strings();
}

void make_room_wiped(Json::object_t::Container& members) {
  if (members.size() < members.capacity()) return;
  Json::object_t::Container bigger;
  bigger.reserve(std::max<std::size_t>(4, 2 * members.capacity()));
  for (auto& [name, value] : members) bigger.emplace_back(name, std::move(value));
  for (auto& member : members) wipe_string(const_cast<std::string&>(member.first));
  members.swap(bigger);
}

}  // namespace pallwyn::json
