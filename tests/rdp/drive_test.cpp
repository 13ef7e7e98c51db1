// Drive redirection requests as the server sends them (request bodies built byte for byte),
// answered on a real temporary folder.
#include "rdp/drive.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "harness/temp_dir.hpp"

namespace pallwyn::rdp {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

struct B {
  Bytes b;
  B& u8(std::uint8_t v) {
    b.push_back(v);
    return *this;
  }
  B& u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  B& u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  B& zeros(std::size_t n) {
    b.insert(b.end(), n, 0);
    return *this;
  }
  B& utf16z(std::u16string_view s) {
    for (char16_t c : s) {
      b.push_back(static_cast<std::uint8_t>(c & 0xFF));
      b.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return u8(0).u8(0);
  }
  B& raw(const Bytes& x) {
    b.insert(b.end(), x.begin(), x.end());
    return *this;
  }
};

std::uint32_t le32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

constexpr std::uint32_t kRead = 0x00120089;  // FILE_GENERIC_READ
constexpr std::uint32_t kWriteData = 0x2;
constexpr std::uint32_t kDeleteOnClose = 0x1000;
constexpr std::uint32_t kDirFile = 0x1;

struct Drive {
  test::TempDir dir;
  fs::path share = dir.path() / "share";
  std::unique_ptr<DrivesBackend> backend;
  explicit Drive(bool read_only = false) {
    fs::create_directories(share);
    backend = std::make_unique<DrivesBackend>(
        std::vector<PlannedDrive>{{1, "home", share.string(), read_only}});
  }
  DriveResponse call(std::uint32_t major, const Bytes& body, std::uint32_t file_id = 0,
                     std::uint32_t minor = 0, std::uint32_t device = 1) {
    auto r = backend->handle({device, file_id, major, minor, body});
    return r ? *r : DriveResponse{0xFFFFFFFF, {}};
  }
  // Status and file id of a create.
  std::pair<std::uint32_t, std::uint32_t> create(std::u16string_view path, std::uint32_t access,
                                                 std::uint32_t disposition,
                                                 std::uint32_t options = 0,
                                                 std::uint8_t* info = nullptr) {
    B b;
    b.u32(access).u64(0).u32(0).u32(7).u32(disposition).u32(options);
    B name;
    name.utf16z(path);
    b.u32(static_cast<std::uint32_t>(name.b.size())).raw(name.b);
    auto r = call(irp::kCreate, b.b);
    if (info) *info = r.body.size() >= 5 ? r.body[4] : 0xFF;
    return {r.status, r.body.size() >= 4 ? le32(r.body, 0) : 0};
  }
  std::uint32_t write(std::uint32_t id, const std::string& data, std::uint64_t offset = 0) {
    B b;
    b.u32(static_cast<std::uint32_t>(data.size())).u64(offset).zeros(20);
    b.b.insert(b.b.end(), data.begin(), data.end());
    return call(irp::kWrite, b.b, id).status;
  }
  std::pair<std::uint32_t, std::string> read(std::uint32_t id, std::uint32_t length,
                                             std::uint64_t offset = 0) {
    B b;
    b.u32(length).u64(offset).zeros(20);
    auto r = call(irp::kRead, b.b, id);
    return {r.status, std::string(r.body.begin() + 4, r.body.end())};
  }
  void close(std::uint32_t id) { EXPECT_EQ(call(irp::kClose, B().zeros(32).b, id).status, 0u); }
  DriveResponse set_info(std::uint32_t id, std::uint32_t cls, const Bytes& info) {
    B b;
    b.u32(cls).u32(static_cast<std::uint32_t>(info.size())).zeros(24).raw(info);
    return call(irp::kSetInformation, b.b, id);
  }
  // Names of a directory listing, with the final status.
  std::vector<std::string> list(std::uint32_t id, std::u16string_view path, std::uint32_t cls,
                                std::uint32_t* last = nullptr) {
    std::vector<std::string> names;
    bool first = true;
    for (;;) {
      B b;
      B p;
      p.utf16z(path);
      b.u32(cls).u8(first ? 1 : 0).u32(static_cast<std::uint32_t>(p.b.size())).zeros(23).raw(p.b);
      auto r = call(irp::kDirectoryControl, b.b, id, irp::kMinorQueryDirectory);
      if (r.status != 0) {
        if (last) *last = r.status;
        return names;
      }
      const std::size_t name_at = cls == 12  ? 4 + 12
                                  : cls == 1 ? 4 + 64
                                  : cls == 2 ? 4 + 68
                                             : 4 + 94;
      const std::uint32_t len = le32(r.body, cls == 12 ? 4 + 8 : 4 + 60);
      std::string n;
      for (std::size_t i = 0; i < len; i += 2) n += static_cast<char>(r.body[name_at + i]);
      names.push_back(n);
      first = false;
    }
  }
};

TEST(RdpDrive, ServerPathsNeverLeaveTheShare) {
  struct Case {
    std::u16string path;
    std::optional<std::vector<std::string>> parts;
  } cases[] = {
      {u"", std::vector<std::string>{}},
      {u"\\", std::vector<std::string>{}},
      {u"\\.\\x", std::vector<std::string>{"x"}},
      {u"/a//b\\c", std::vector<std::string>{"a", "b", "c"}},
      {u"\\a\\..\\b", std::nullopt},
      {u"..", std::nullopt},
      {u"\\c:\\windows", std::nullopt},
      {u"a:stream", std::nullopt},
      {u"bad\u0001name", std::nullopt},
      {u"bad\u0085name", std::nullopt},
      // Absolute local paths are names below the share, never the local root.
      {u"/etc/passwd", std::vector<std::string>{"etc", "passwd"}},
      {u"\\\\server\\share\\f", std::vector<std::string>{"server", "share", "f"}},
      {u"\\a\\b\\..\\..\\..\\x", std::nullopt},
      {u"\\a\\..", std::nullopt},
      {u"\\\\?\\C:\\x", std::nullopt},
      {u"C:", std::nullopt},
      {u"\\f::$DATA", std::nullopt},
      {std::u16string(u"a\0b", 3), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_drive_path(c.path), c.parts);

  Drive d;
  fs::create_directories(d.dir.path() / "outside");
  test::write_file(d.dir.path() / "outside" / "secret", "s");
  fs::create_directory_symlink(d.dir.path() / "outside", d.share / "out");
  fs::create_symlink(d.dir.path() / "outside" / "secret", d.share / "secretlink");
  fs::create_directories(d.share / "in");
  test::write_file(d.share / "in" / "f", "inside");
  fs::create_symlink("in/f", d.share / "goodlink");
  fs::create_symlink("../outside/secret", d.share / "rellink");
  fs::create_directory_symlink("../..", d.share / "in" / "uplink");
  fs::create_directory_symlink("/", d.share / "root");
  struct Open {
    std::u16string path;
    std::uint32_t status;
  } opens[] = {
      {u"\\..\\outside\\secret", ntstatus::kAccessDenied},
      {u"\\c:\\x", ntstatus::kAccessDenied},
      {u"\\out\\secret", ntstatus::kNoSuchFile},  // a link out of the share is no name in it
      {u"\\secretlink", ntstatus::kNoSuchFile},
      {u"\\goodlink", ntstatus::kSuccess},      // links inside the share work
      {u"/etc/passwd", ntstatus::kNoSuchFile},  // looked up inside the share
      {u"\\in\\..\\..\\outside\\secret", ntstatus::kAccessDenied},
      {u"\\rellink", ntstatus::kNoSuchFile},
      {u"\\in\\uplink\\outside\\secret", ntstatus::kNoSuchFile},
      {u"\\root\\etc\\passwd", ntstatus::kNoSuchFile},
      {u"\\in\\f:secret", ntstatus::kAccessDenied},
  };
  for (const auto& o : opens)
    EXPECT_EQ(d.create(o.path, kRead, 1).first, o.status)
        << std::string(o.path.begin(), o.path.end());
  // Creating through a link that leads out fails and leaves the outside alone.
  EXPECT_NE(d.create(u"\\out\\new", kWriteData, 2).first, ntstatus::kSuccess);
  EXPECT_NE(d.create(u"\\secretlink", kWriteData, 5).first, ntstatus::kSuccess);
  EXPECT_EQ(test::read_file(d.dir.path() / "outside" / "secret"), "s");
  EXPECT_FALSE(fs::exists(d.dir.path() / "outside" / "new"));
  // A rename target outside is refused.
  auto [st, id] = d.create(u"\\in\\f", kRead | 0x10000, 1);
  ASSERT_EQ(st, 0u);
  B ren;
  B name;
  name.utf16z(u"\\..\\moved");
  ren.u8(0).u8(0).u32(static_cast<std::uint32_t>(name.b.size())).raw(name.b);
  EXPECT_EQ(d.set_info(id, 10, ren.b).status, ntstatus::kAccessDenied);
  B ren2;
  B name2;
  name2.utf16z(u"\\out\\moved");
  ren2.u8(0).u8(0).u32(static_cast<std::uint32_t>(name2.b.size())).raw(name2.b);
  EXPECT_EQ(d.set_info(id, 10, ren2.b).status, ntstatus::kAccessDenied);
  EXPECT_TRUE(fs::exists(d.share / "in" / "f"));
}

TEST(RdpDrive, CreateReadWriteRenameAndDelete) {
  Drive d;
  std::uint8_t info = 0;
  auto [st, id] = d.create(u"\\dir", 0x100000, 2, kDirFile, &info);
  EXPECT_EQ(st, 0u);
  EXPECT_EQ(id, 1u);
  EXPECT_EQ(info, 0);
  EXPECT_TRUE(fs::is_directory(d.share / "dir"));
  d.close(id);
  auto [st2, file] = d.create(u"\\dir\\a.txt", kWriteData, 5, 0, &info);
  ASSERT_EQ(st2, 0u);
  EXPECT_EQ(file, 2u);
  EXPECT_EQ(info, 0);
  EXPECT_EQ(d.write(file, "hello world"), 0u);
  EXPECT_EQ(d.read(file, 5, 6), (std::pair<std::uint32_t, std::string>{0, "world"}));
  EXPECT_EQ(d.set_info(file, 20, B().u64(5).b).status, 0u);
  EXPECT_EQ(test::read_file(d.share / "dir" / "a.txt"), "hello");
  EXPECT_EQ(d.create(u"\\dir\\a.txt", kRead, 2).first, ntstatus::kObjectNameCollision);
  EXPECT_EQ(d.create(u"\\dir\\a.txt", kRead, 1, kDirFile).first, ntstatus::kNotADirectory);
  EXPECT_EQ(d.create(u"\\dir", kRead, 1, 0x40).first, ntstatus::kUnsuccessful);
  EXPECT_EQ(d.create(u"\\nothing", kRead, 1).first, ntstatus::kNoSuchFile);

  // Rename onto an existing name needs ReplaceIfExists.
  test::write_file(d.share / "dir" / "b.txt", "other");
  B name;
  name.utf16z(u"\\dir\\b.txt");
  const auto rename = [&](bool replace) {
    B r;
    r.u8(replace ? 1 : 0).u8(0).u32(static_cast<std::uint32_t>(name.b.size())).raw(name.b);
    return d.set_info(file, 10, r.b).status;
  };
  EXPECT_EQ(rename(false), ntstatus::kObjectNameCollision);
  EXPECT_EQ(rename(true), 0u);
  EXPECT_EQ(test::read_file(d.share / "dir" / "b.txt"), "hello");
  EXPECT_FALSE(fs::exists(d.share / "dir" / "a.txt"));
  // The handle follows its file: a delete disposition removes it at close.
  EXPECT_EQ(d.set_info(file, 13, B().u8(1).b).status, 0u);
  d.close(file);
  EXPECT_FALSE(fs::exists(d.share / "dir" / "b.txt"));

  // A folder with entries refuses deletion; an empty one goes.
  test::write_file(d.share / "dir" / "c", "c");
  auto [st3, dirh] = d.create(u"\\dir", 0x10000, 1, kDirFile);
  ASSERT_EQ(st3, 0u);
  EXPECT_EQ(d.set_info(dirh, 13, B().u8(1).b).status, ntstatus::kDirectoryNotEmpty);
  fs::remove(d.share / "dir" / "c");
  EXPECT_EQ(d.set_info(dirh, 13, B().u8(1).b).status, 0u);
  d.close(dirh);
  EXPECT_FALSE(fs::exists(d.share / "dir"));
  // DELETE_ON_CLOSE at create.
  auto [st4, tmp] = d.create(u"\\tmp", kWriteData, 2, kDeleteOnClose);
  ASSERT_EQ(st4, 0u);
  EXPECT_TRUE(fs::exists(d.share / "tmp"));
  d.close(tmp);
  EXPECT_FALSE(fs::exists(d.share / "tmp"));
  // Unknown ids: close succeeds, read fails, device unknown is no such file.
  d.close(999);
  EXPECT_EQ(d.read(999, 1).first, ntstatus::kUnsuccessful);
  EXPECT_EQ(d.call(irp::kCreate, B().zeros(32).b, 0, 0, 7).status, ntstatus::kNoSuchFile);
  EXPECT_EQ(d.backend->open_handles(), 0u);
  // Ids are never reused.
  EXPECT_EQ(d.create(u"\\", kRead, 1).second, 5u);
}

TEST(RdpDrive, ReadOnlyShareRefusesEveryChange) {
  Drive d(true);
  test::write_file(d.share / "f", "data");
  struct Case {
    std::uint32_t access, disposition, options, status;
  } cases[] = {
      {kRead, 1, 0, ntstatus::kSuccess},
      {kWriteData, 1, 0, ntstatus::kAccessDenied},
      {kRead, 2, 0, ntstatus::kAccessDenied},
      {kRead, 5, 0, ntstatus::kAccessDenied},
      {kRead, 0, 0, ntstatus::kAccessDenied},
      {kRead, 3, 0, ntstatus::kAccessDenied},
      {kRead, 1, kDeleteOnClose, ntstatus::kAccessDenied},
      {0x40000000, 1, 0, ntstatus::kAccessDenied},  // GENERIC_WRITE
  };
  for (const auto& c : cases)
    EXPECT_EQ(d.create(u"\\f", c.access, c.disposition, c.options).first, c.status)
        << c.access << " " << c.disposition;
  auto [st, id] = d.create(u"\\f", kRead, 1);
  ASSERT_EQ(st, 0u);
  EXPECT_EQ(d.read(id, 100).second, "data");
  EXPECT_EQ(d.write(id, "x"), ntstatus::kAccessDenied);
  EXPECT_EQ(d.set_info(id, 20, B().u64(0).b).status, ntstatus::kAccessDenied);
  EXPECT_EQ(d.set_info(id, 13, B().u8(1).b).status, ntstatus::kAccessDenied);
  EXPECT_EQ(d.create(u"\\newdir", kRead, 2, kDirFile).first, ntstatus::kAccessDenied);
  d.close(id);
  EXPECT_EQ(test::read_file(d.share / "f"), "data");
  auto vol = d.call(irp::kQueryVolumeInformation, B().u32(5).u32(0).zeros(24).b);
  ASSERT_EQ(vol.status, 0u);
  EXPECT_EQ(le32(vol.body, 4), 0x80006u);
}

TEST(RdpDrive, ReadOnlyLocalFileOpensForReadingAndWritesFail) {
  Drive d;
  test::write_file(d.share / "locked", "x");
  fs::permissions(d.share / "locked", fs::perms::owner_read);
  if (::geteuid() == 0) GTEST_SKIP() << "root writes through any permission";
  auto [st, id] = d.create(u"\\locked", kWriteData, 1);
  ASSERT_EQ(st, 0u);
  EXPECT_EQ(d.write(id, "y"), ntstatus::kUnsuccessful);
}

// A FIFO planted in the share is refused without waiting for a writer: a blocking open would
// hold the session's thread. The writer here only releases an open that did block.
TEST(RdpDrive, FifoInTheShareIsRefusedAtOnce) {
  Drive d;
  const auto fifo = d.share / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::uint32_t access, disposition;
  } cases[] = {{kRead, 1 /* open */}, {kRead | kWriteData, 1}, {kWriteData, 5 /* overwrite-if */}};
  for (const auto& c : cases) {
    std::thread writer([&] {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    });
    auto [st, id] = d.create(u"\\pipe", c.access, c.disposition);
    const int release = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer.join();
    if (release >= 0) ::close(release);
    EXPECT_EQ(st, ntstatus::kAccessDenied) << c.access << " " << c.disposition;
    if (st == 0) d.close(id);
  }
}

TEST(RdpDrive, DirectoryQueriesAttributesAndVolume) {
  Drive d;
  fs::create_directories(d.share / "dir" / "sub");
  test::write_file(d.share / "dir" / "B.txt", "bb");
  test::write_file(d.share / "dir" / "a.txt", "a");
  test::write_file(d.share / "dir" / "c.doc", "c");
  test::write_file(d.share / "dir" / ".hidden", "h");
  auto [st, root] = d.create(u"\\", kRead, 1, kDirFile);
  ASSERT_EQ(st, 0u);
  std::uint32_t last = 0;
  for (std::uint32_t cls : {1u, 2u, 3u, 12u}) {
    EXPECT_EQ(d.list(root, u"\\dir\\*.TXT", cls, &last),
              (std::vector<std::string>{"a.txt", "B.txt"}))
        << cls;
    EXPECT_EQ(last, ntstatus::kNoMoreFiles);
  }
  EXPECT_EQ(d.list(root, u"\\dir\\*", 1),
            (std::vector<std::string>{".hidden", "a.txt", "B.txt", "c.doc", "sub"}));
  EXPECT_EQ(d.list(root, u"\\dir\\?.doc", 1), (std::vector<std::string>{"c.doc"}));
  EXPECT_TRUE(d.list(root, u"\\dir\\*.zip", 1, &last).empty());
  EXPECT_EQ(last, ntstatus::kNoSuchFile);
  EXPECT_TRUE(d.list(root, u"\\..\\*", 1, &last).empty());
  EXPECT_EQ(last, ntstatus::kAccessDenied);
  // A dangling link ends the listing at that entry.
  fs::create_symlink("missing", d.share / "dir" / "a0");
  EXPECT_EQ(d.list(root, u"\\dir\\*", 1, &last), (std::vector<std::string>{".hidden", "a.txt"}));

  // Attributes: hidden for dot names, read-only without write bits, directory for folders.
  const auto attributes = [&](std::u16string_view path) {
    auto [s, id] = d.create(path, kRead, 1);
    auto r = d.call(irp::kQueryInformation, B().u32(35).u32(0).zeros(24).b, id);
    d.close(id);
    return r.status == 0 ? le32(r.body, 4) : r.status;
  };
  fs::permissions(d.share / "dir" / "c.doc", fs::perms::owner_read);
  EXPECT_EQ(attributes(u"\\dir\\.hidden"), 0x22u);
  EXPECT_EQ(attributes(u"\\dir\\c.doc"), 0x21u);
  EXPECT_EQ(attributes(u"\\dir\\sub"), 0x10u);
  auto [s2, f] = d.create(u"\\dir\\B.txt", kRead, 1);
  auto std_info = d.call(irp::kQueryInformation, B().u32(5).u32(0).zeros(24).b, f);
  ASSERT_EQ(std_info.status, 0u);
  EXPECT_EQ(le32(std_info.body, 0), 22u);
  EXPECT_EQ(le32(std_info.body, 4 + 8), 2u);  // EndOfFile
  EXPECT_EQ(d.call(irp::kQueryInformation, B().u32(9).u32(0).zeros(24).b, f).status,
            ntstatus::kNotSupported);
  // A read asks for at most 16 MiB.
  EXPECT_EQ(d.read(f, 32u << 20).second, "bb");

  auto size = d.call(irp::kQueryVolumeInformation, B().u32(7).u32(0).zeros(24).b);
  ASSERT_EQ(size.status, 0u);
  EXPECT_EQ(le32(size.body, 0), 32u);
  EXPECT_EQ(le32(size.body, 4), 268435456u);
  auto volume = d.call(irp::kQueryVolumeInformation, B().u32(1).u32(0).zeros(24).b);
  ASSERT_EQ(volume.status, 0u);
  EXPECT_EQ(le32(volume.body, 4 + 8), kVolumeSerialNumber);
  EXPECT_EQ(le32(volume.body, 4 + 12), 8u);  // "home" in UTF-16
  EXPECT_EQ(d.call(irp::kQueryVolumeInformation, B().u32(1).u32(0).zeros(24).b, 0, 0, 9).status,
            ntstatus::kNoSuchFile);
  EXPECT_FALSE(
      d.backend->handle({1, root, irp::kDirectoryControl, irp::kMinorNotifyChangeDirectory, {}}));
}

}  // namespace
}  // namespace pallwyn::rdp
