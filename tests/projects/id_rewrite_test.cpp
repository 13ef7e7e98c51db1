// Fresh ids and the references that follow them, with predictable new ids ("n1", "n2", ...).
#include "projects/id_rewrite.hpp"

#include <gtest/gtest.h>

namespace pallwyn::projects {
namespace {

struct Case {
  const char* what;
  const char* before;  // an array of projects
  const char* after;
};

TEST(ImportIds, RenewalAndReferenceTable) {
  const Case cases[] = {
      {"every text id, depth-first in document order, the id member itself not walked",
       R"([{"id": "p", "nodes": [{"id": "a", "children": [{"id": "b"}]}, {"id": "c"}]}])",
       R"([{"id": "n1", "nodes": [{"id": "n2", "children": [{"id": "n3"}]}, {"id": "n4"}]}])"},
      {"references across projects of one file follow, in either direction",
       R"([{"id": "p1", "tunnels": [{"id": "t", "sshConnectionId": "c2"}]},
           {"id": "p2", "nodes": [{"id": "c2", "jumpHostId": "t"}]}])",
       R"([{"id": "n1", "tunnels": [{"id": "n2", "sshConnectionId": "n4"}]},
           {"id": "n3", "nodes": [{"id": "n4", "jumpHostId": "n2"}]}])"},
      {"folder and parent references",
       R"([{"id": "p", "tunnelFolders": [{"id": "a"}, {"id": "b", "parentId": "a"}],
            "tunnels": [{"id": "t", "folderId": "b"}]}])",
       R"([{"id": "n1", "tunnelFolders": [{"id": "n2"}, {"id": "n3", "parentId": "n2"}],
            "tunnels": [{"id": "n4", "folderId": "n3"}]}])"},
      {"numeric ids stay and are not recorded; numbers under ...Id are not rewritten",
       R"([{"id": 5, "refId": 5, "otherId": "5", "x": {"id": "5"}}])",
       R"([{"id": 5, "refId": 5, "otherId": "n1", "x": {"id": "n1"}}])"},
      {"only keys ending in Id: not ID, not id, not lower case, not arrays of ids",
       R"([{"id": "a", "ownerID": "a", "hostid": "a", "connectionIds": ["a"], "note": "a",
            "list": ["a"], "deep": [{"aId": "a"}]}])",
       R"([{"id": "n1", "ownerID": "a", "hostid": "a", "connectionIds": ["a"], "note": "a",
            "list": ["a"], "deep": [{"aId": "n1"}]}])"},
      {"a reference to something outside the file keeps its text",
       R"([{"id": "p", "jumpHostId": "elsewhere", "Id": "p"}])",
       R"([{"id": "n1", "jumpHostId": "elsewhere", "Id": "n1"}])"},
      {"an old id seen twice: references take the latest new id",
       R"([{"id": "dup"}, {"id": "dup"}, {"linkId": "dup"}])",
       R"([{"id": "n1"}, {"id": "n2"}, {"linkId": "n2"}])"},
      {"null, booleans and scalars in place of projects are left alone",
       R"([null, true, "id", 3, {"id": null, "aId": null}])",
       R"([null, true, "id", 3, {"id": null, "aId": null}])"},
  };
  for (const auto& c : cases) {
    Json doc = Json::parse(c.before);
    int n = 0;
    IdMap ids;
    assign_new_ids(doc, ids, [&n] { return "n" + std::to_string(++n); });
    rewrite_id_references(doc, ids);
    EXPECT_EQ(doc, Json::parse(c.after)) << c.what << "\n" << doc.dump();
  }
}

TEST(ImportIds, MemberOrderIsKept) {
  Json doc = Json::parse(R"([{"z": 1, "id": "a", "b": {"y": 2, "id": "b", "a": 3}, "aId": "b"}])");
  IdMap ids;
  assign_new_ids(doc, ids);
  rewrite_id_references(doc, ids);
  EXPECT_EQ(doc[0].begin().key(), "z");
  std::vector<std::string> keys;
  for (const auto& m : doc[0]["b"].items()) keys.push_back(m.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"y", "id", "a"}));
  EXPECT_EQ(doc[0]["aId"], doc[0]["b"]["id"]);
  EXPECT_NE(doc[0]["id"], doc[0]["b"]["id"]);
}

}  // namespace
}  // namespace pallwyn::projects
