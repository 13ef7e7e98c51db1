#pragma once
// Overwriting every text of a parsed tree before it is dropped, for trees that held secrets
// (the arguments of the commands that carry secrets, a vault's plaintext).
#include "json/json.hpp"
#include "json/strict_reader.hpp"

namespace pallwyn::json {

// Wipes every string value and member name in place (capacity included); the tree keeps its
// shape with empty texts.
void wipe_strings(Json& tree);

// Makes room for one more member. An object's members are pairs with a const name, which a
// growing vector copies instead of moving, freeing the originals as they are: a secret value
// would stay behind in freed memory. Grown here instead, the values moved, the old names wiped.
void make_room_wiped(Json::object_t::Container& members);

// Wipes a tree when it goes out of scope.
class WipedTree {
 public:
  explicit WipedTree(Json& tree) : tree_(&tree) {}
  explicit WipedTree(Document& doc) : doc_(&doc) {}
  WipedTree(const WipedTree&) = delete;
  WipedTree& operator=(const WipedTree&) = delete;
  ~WipedTree();

 private:
  Json* tree_ = nullptr;
  Document* doc_ = nullptr;
};

}  // namespace pallwyn::json
