// Remote paths, names and the browser's order: the pure parts of listings and operations.
#include "files/listing.hpp"

#include <gtest/gtest.h>

#include "files/operations.hpp"
#include "files/transfer.hpp"
#include "text/byte_names.hpp"

namespace pallwyn::files {
namespace {

TEST(RemotePaths, JoinPutsExactlyOneSlash) {
  struct Case {
    const char* folder;
    const char* want;
  };
  for (const Case c : {Case{"", "/a.txt"}, Case{"/", "/a.txt"}, Case{"/srv", "/srv/a.txt"},
                       Case{"/srv/", "/srv/a.txt"}, Case{"rel", "rel/a.txt"}}) {
    EXPECT_EQ(join_remote_path(c.folder, "a.txt"), c.want) << c.folder;
  }
}

TEST(RemotePaths, RootIsRefusedAfterTrimmingSpaceAndSlashes) {
  for (const char* root : {"", "   ", "/", "//", " / ", "\t/\n", "\xC2\xA0/\xE3\x80\x80"}) {
    auto r = check_not_root(root);
    ASSERT_FALSE(r) << root;
    EXPECT_EQ(error_text(r.error()), "operação recusada na raiz do sistema de arquivos");
  }
  for (const char* ok : {"/a", "a", " /a/ ", "./", "\xC3\xA9"})
    EXPECT_TRUE(check_not_root(ok)) << ok;
}

TEST(RemoteListingText, PermissionTextShowsTypeAndNineBitsOnly) {
  struct Case {
    std::uint32_t mode;
    const char* want;
  };
  for (const Case c :
       {Case{0104755, "-rwxr-xr-x"}, Case{040755, "drwxr-xr-x"}, Case{0120777, "lrwxrwxrwx"},
        Case{0100000, "----------"}, Case{0107777, "-rwxrwxrwx"}, Case{010644, "-rw-r--r--"},
        Case{0140600, "-rw-------"}}) {
    EXPECT_EQ(permissions_text(c.mode), c.want) << std::oct << c.mode;
  }
}

TEST(RemoteListingText, KindsFromAttributes) {
  struct Case {
    std::optional<std::uint32_t> mode;
    EntryKind kind;
    bool is_dir;
  };
  for (const Case c :
       {Case{040755, EntryKind::Dir, true}, Case{0100644, EntryKind::File, false},
        Case{0120777, EntryKind::Symlink, false}, Case{0140755, EntryKind::Other, false},
        Case{std::nullopt, EntryKind::Other, false}}) {
    sftp::Attrs a;
    a.permissions = c.mode;
    a.mtime = 0;
    const auto e = sftp_entry("/d", "n", a);
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.is_dir, c.is_dir);
    EXPECT_EQ(e.permissions.has_value(), c.mode.has_value());
    EXPECT_EQ(e.modified, 0u);
    EXPECT_EQ(e.path, "/d/n");
  }
}

std::vector<std::string> sorted(std::vector<std::pair<std::string, bool>> in) {
  std::vector<RemoteEntry> entries;
  for (auto& [name, dir] : in) {
    RemoteEntry e;
    e.name = name;
    e.is_dir = dir;
    entries.push_back(e);
  }
  sort_entries(entries);
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

// The page reads the answer as JSON: every name a server may send comes out as a valid string,
// members in the page's order, absent attributes as null.
TEST(RemoteListingText, AnswerParsesToTheEntriesWithTheirMembersInOrder) {
  struct Case {
    std::string name;
    std::string shown;  // the name as the page gets it
    std::string kept;   // the name in the entry's path, which the page hands back
  };
  const std::vector<Case> cases = {
      {"plain.txt", "plain.txt", "plain.txt"},
      {"quote\"back\\slash", "quote\"back\\slash", "quote\"back\\slash"},
      {"tab\tnew\nline\x01\x1f\x7f", "tab\tnew\nline\x01\x1f\x7f", "tab\tnew\nline\x01\x1f\x7f"},
      {"a\xC3\xA7\xC3\xA3o \xE2\x82\xAC \xF0\x9F\x98\x80",
       "a\xC3\xA7\xC3\xA3o \xE2\x82\xAC \xF0\x9F\x98\x80",
       "a\xC3\xA7\xC3\xA3o \xE2\x82\xAC \xF0\x9F\x98\x80"},
      // Not UTF-8: shown replaced, kept as the server's bytes (text/byte_names).
      {"bad\xFF\xC3(", "bad\xEF\xBF\xBD\xEF\xBF\xBD(", "bad\xF4\x8F\xBF\xBF\xF4\x8F\xBF\x83("},
  };
  RemoteListing listing{"/srv/\"x\"", {}};
  sftp::Attrs dir;
  dir.permissions = 040755;
  dir.size = 4096;
  dir.mtime = 4000000000u;
  listing.entries.push_back(sftp_entry(listing.path, "sub", dir));
  for (const auto& c : cases) listing.entries.push_back(sftp_entry(listing.path, c.name, {}));
  const Json got = Json::parse(listing_json_text(listing));
  ASSERT_EQ(got["path"], "/srv/\"x\"");
  ASSERT_EQ(got["entries"].size(), cases.size() + 1);
  EXPECT_EQ(got["entries"][0], Json({{"name", "sub"},
                                     {"path", "/srv/\"x\"/sub"},
                                     {"kind", "dir"},
                                     {"isDir", true},
                                     {"size", 4096},
                                     {"modified", 4000000000u},
                                     {"permissions", "drwxr-xr-x"}}));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Json& e = got["entries"][i + 1];
    std::vector<std::string> keys;
    for (const auto& [k, v] : e.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "path", "kind", "isDir", "size", "modified",
                                              "permissions"}));
    EXPECT_EQ(e["name"], cases[i].shown);
    EXPECT_EQ(e["path"], "/srv/\"x\"/" + cases[i].kept);
    EXPECT_EQ(byte_name_bytes(std::string(e["path"])), "/srv/\"x\"/" + cases[i].name);
    EXPECT_EQ(e["kind"], "other");
    EXPECT_TRUE(e["modified"].is_null());
    EXPECT_TRUE(e["permissions"].is_null());
  }
  EXPECT_EQ(Json::parse(listing_json_text({"/", {}})),
            Json({{"path", "/"}, {"entries", Json::array()}}));
}

TEST(RemoteListingOrder, FoldersFirstThenLowerCaseBytesStably) {
  EXPECT_EQ(sorted({{"a", false}, {"B", false}, {"Docs", true}}),
            (std::vector<std::string>{"Docs", "a", "B"}));
  EXPECT_EQ(sorted({{"ab", false}, {"a", false}}), (std::vector<std::string>{"a", "ab"}));
  EXPECT_EQ(sorted({{"readme", false}, {"README", false}, {"Readme", false}}),
            (std::vector<std::string>{"readme", "README", "Readme"}));
  // Non-ASCII names fold too: "Ébano" sorts with "ébano", after every ASCII letter.
  EXPECT_EQ(sorted({{"\xC3\x89"
                     "bano",
                     false},
                    {"zeta", false},
                    {"\xC3\xA9"
                     "bano",
                     false}}),
            (std::vector<std::string>{"zeta",
                                      "\xC3\x89"
                                      "bano",
                                      "\xC3\xA9"
                                      "bano"}));
  EXPECT_EQ(lower_case_name("\xC4\xB0stanbul"), "i\xCC\x87stanbul");
  EXPECT_EQ(lower_case_name("A\xFF"
                            "B"),
            "a\xFF"
            "b");  // bytes that are not UTF-8 stay

  RemoteEntry a, b;
  a.name = "x";
  b.name = "Y";
  EXPECT_TRUE(sort_entries_is_less(a, b));
  b.is_dir = true;
  EXPECT_TRUE(sort_entries_is_less(b, a));
}

TEST(LocalNames, FinalComponentOrRefusal) {
  EXPECT_EQ(local_file_name("/home/u/report.pdf").value(), "report.pdf");
  EXPECT_EQ(local_file_name("rel/a b/").value(), "a b");
  EXPECT_EQ(local_file_name("/tmp/./").value(), "tmp");
  for (const char* bad : {"", "/", ".", "/tmp/..", "/tmp/\xFF"}) {
    auto r = local_file_name(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(error_text(r.error()), "nome de arquivo local inválido");
  }
}

TEST(TransferRegistry, CancelReachesOnlyTheLatestHolderOfAnId) {
  EXPECT_FALSE(cancel_transfer("none"));
  auto first = register_transfer(std::string("t1"));
  auto second = register_transfer(std::string("t1"));
  auto anonymous = register_transfer(std::nullopt);
  EXPECT_TRUE(cancel_transfer("t1"));
  EXPECT_FALSE(first->cancelled());
  EXPECT_TRUE(second->cancelled());
  EXPECT_FALSE(anonymous->cancelled());
  first.reset();  // the first to end takes the entry with it
  EXPECT_FALSE(cancel_transfer("t1"));
}

}  // namespace
}  // namespace pallwyn::files
