// The local file helpers and the external-editor copies: walks, pictures, saves and appends,
// safe copy names, and which paths the edit commands accept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "files/clipboard.hpp"
#include "files/edit.hpp"
#include "files/local.hpp"
#include "harness/temp_dir.hpp"

namespace pallwyn::test {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(LocalWalk, OrderLinksDepthAndLimit) {
  TempDir t;
  const fs::path d = t.path() / "D";
  fs::create_directories(d / "sub");
  write_file(d / "b.txt", "b");
  write_file(d / "A.txt", "a");
  write_file(d / "sub" / "c", "c");
  fs::create_symlink(d / "b.txt", d / "sub" / "link-to-file");
  fs::create_symlink(d, d / "sub" / "link-to-folder");
  fs::create_symlink(t.path() / "missing", d / "sub" / "dangling");
  auto items = files::local_walk({d.string(), "/", (t.path() / "nothing").string()});
  ASSERT_TRUE(items) << error_text(items.error());
  std::vector<std::tuple<std::string, std::string, bool>> got;
  for (const auto& i : *items) got.emplace_back(i.path, i.rel, i.is_dir);
  const std::vector<std::tuple<std::string, std::string, bool>> want = {
      {d.string(), "D", true},
      {(d / "A.txt").string(), "D/A.txt", false},
      {(d / "b.txt").string(), "D/b.txt", false},
      {(d / "sub").string(), "D/sub", true},
      {(d / "sub" / "c").string(), "D/sub/c", false},
      {(d / "sub" / "link-to-file").string(), "D/sub/link-to-file", false},
  };
  EXPECT_EQ(got, want);
  EXPECT_EQ(files::to_json((*items)[0]),
            (Json{{"path", d.string()}, {"rel", "D"}, {"isDir", true}}));

  // 40 nested folders: down to level 32, whose folder is an item without its contents.
  fs::path deep = t.path() / "deep";
  for (int i = 0; i < 40; ++i) deep /= "n";
  fs::create_directories(deep);
  auto nested = files::local_walk({(t.path() / "deep").string()});
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->size(), 33u);

  // Exactly 20,000 items pass; one more fails with the limit.
  const fs::path many = t.path() / "many";
  fs::create_directories(many);
  for (int i = 0; i < 19999; ++i) std::ofstream(many / std::to_string(i)).put('x');
  auto full = files::local_walk({many.string()});
  ASSERT_TRUE(full);
  EXPECT_EQ(full->size(), 20000u);
  std::ofstream(many / "one-more").put('x');
  auto over = files::local_walk({many.string()});
  ASSERT_FALSE(over);
  EXPECT_EQ(error_text(over.error()), "itens demais para enviar de uma vez (máximo 20000)");

  if (::geteuid() != 0) {  // root reads every folder
    const fs::path closed = t.path() / "closed";
    fs::create_directories(closed);
    fs::permissions(closed, fs::perms::none);
    auto unreadable = files::local_walk({closed.string()});
    fs::permissions(closed, fs::perms::owner_all);
    ASSERT_FALSE(unreadable);
    EXPECT_TRUE(unreadable.error().is<AppError::Io>());
  }
}

TEST(LocalFiles, PicturesSavesAppendsAndFolders) {
  TempDir t;
  // Extension table: case-blind, checked before the file is touched.
  for (const auto& [name, type] :
       std::vector<std::pair<std::string, std::string>>{{"photo.JPG", "image/jpeg"},
                                                        {"a.jpeg", "image/jpeg"},
                                                        {"a.png", "image/png"},
                                                        {"a.gif", "image/gif"},
                                                        {"a.svg", "image/svg+xml"},
                                                        {"a.ico", "image/x-icon"},
                                                        {"a.webp", "image/webp"},
                                                        {"a.Bmp", "image/bmp"},
                                                        {"a.tiff", ""},
                                                        {"noext", ""},
                                                        {".png", ""}}) {
    const auto got = files::image_mime_type(name);
    EXPECT_EQ(got ? std::string(*got) : std::string(), type) << name;
  }
  auto unsupported = files::read_image_file(t.path() / "missing.tiff");
  ASSERT_FALSE(unsupported);
  EXPECT_EQ(error_text(unsupported.error()),
            "formato não suportado (use PNG, JPG, SVG, ICO, GIF, WEBP ou BMP)");
  write_file(t.path() / "dot.png", "\x89PNG");
  auto url = files::read_image_file(t.path() / "dot.png");
  ASSERT_TRUE(url);
  EXPECT_EQ(*url, "data:image/png;base64,iVBORw==");
  write_file(t.path() / "max.png", std::string(files::kMaxImageBytes, 'x'));
  EXPECT_TRUE(files::read_image_file(t.path() / "max.png"));
  write_file(t.path() / "big.png", std::string(files::kMaxImageBytes + 1, 'x'));
  auto big = files::read_image_file(t.path() / "big.png");
  ASSERT_FALSE(big);
  EXPECT_EQ(error_text(big.error()), "imagem muito grande (máximo 5 MB)");

  // Base64 must be canonical; a bad text leaves the target as it was.
  const fs::path shot = t.path() / "shot.png";
  ASSERT_TRUE(files::save_binary_file(shot, "aGk="));
  EXPECT_EQ(slurp(shot), "hi");
  for (const char* bad : {"aGk", "aG\nk=", "a*k="}) {
    auto r = files::save_binary_file(shot, bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(error_text(r.error()), "conteúdo inválido");
    EXPECT_EQ(slurp(shot), "hi");
  }

  const fs::path out = t.path() / "out.html";
  ASSERT_TRUE(files::save_text_file(out, "<p>velho</p>"));
  ASSERT_TRUE(files::save_text_file(out, "<p>novo</p>"));
  EXPECT_EQ(slurp(out), "<p>novo</p>");
  auto no_folder = files::save_text_file(t.path() / "no" / "x.txt", "x");
  ASSERT_FALSE(no_folder);
  EXPECT_TRUE(no_folder.error().is<AppError::Io>());

  const fs::path rec = t.path() / "rec" / "deeper" / "session.log";
  // A recording holds terminal text: made for its owner alone, whatever the mask allows.
  const mode_t old_mask = ::umask(022);
  ASSERT_TRUE(files::append_text_file(rec, "one\n"));
  ::umask(old_mask);
  ASSERT_TRUE(files::append_text_file(rec, "two\n"));
  EXPECT_EQ(slurp(rec), "one\ntwo\n");
  struct stat made {};
  ASSERT_EQ(::stat(rec.c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 07777, 0600u);
  // A recording's name can be guessed: a planted link is not written through, a planted FIFO
  // does not make the write wait for a reader.
  const fs::path victim = t.path() / "victim";
  ASSERT_TRUE(files::save_text_file(victim, "victim"));
  fs::create_symlink(victim, t.path() / "linked.log");
  ASSERT_EQ(::mkfifo((t.path() / "fifo.log").c_str(), 0666), 0);
  // Nor is a second name of one of the user's files, nor a file of another account.
  fs::create_hard_link(victim, t.path() / "hard.log");
  std::vector<const char*> planted = {"linked.log", "fifo.log", "hard.log"};
  const fs::path foreign = t.path() / "foreign.log";
  ASSERT_TRUE(files::save_text_file(foreign, ""));
  ::chmod(foreign.c_str(), 0666);
  if (::geteuid() == 0 && ::chown(foreign.c_str(), 65534, 65534) == 0)
    planted.push_back("foreign.log");
  for (const char* name : planted) {
    auto r = files::append_text_file(t.path() / name, "terminal text\n");
    ASSERT_FALSE(r) << name;
    EXPECT_TRUE(r.error().is<AppError::Io>()) << name;
  }
  EXPECT_EQ(slurp(victim), "victim");
  EXPECT_EQ(slurp(foreign), "");

  ASSERT_TRUE(files::local_mkdir(t.path() / "m" / "n"));
  ASSERT_TRUE(files::local_mkdir(t.path() / "m" / "n"));
  auto under_file = files::local_mkdir(shot / "sub");
  ASSERT_FALSE(under_file);
  EXPECT_TRUE(under_file.error().is<AppError::Io>());
}

TEST(ClipboardFiles, FileUrisBecomePaths) {
  EXPECT_EQ(files::paths_of_uri_list(
                {"file:///home/u/a%20b.txt", "https://example.com/x", "file:///tmp/rel%C3%B3rio"}),
            (std::vector<std::string>{"/home/u/a b.txt", "/tmp/relório"}));
}

TEST(EditCopies, SafeNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"relatório.txt", "relatório.txt"},
      {"a:b", "a_b"},
      {"..env..", "env"},
      {"...", "arquivo"},
      {"", "arquivo"},
      {"a\tb", "a_b"},
      {" a ", " a "},
      {"<>:\"/\\|?*", "_________"},
      {"x\x7Fy", "x_y"},
      {"x\xC2\x85y", "x_y"},
      {"x\xC2\xA0y", "x\xC2\xA0y"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(files::safe_edit_name(in), want) << in;
}

// A private temporary folder for one test, as TMPDIR.
class EditFolder {
 public:
  EditFolder() {
    const char* old = std::getenv("TMPDIR");
    if (old) old_ = old;
    ::setenv("TMPDIR", tmp_.path().c_str(), 1);
  }
  ~EditFolder() {
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  const fs::path& tmp() const { return tmp_.path(); }

 private:
  TempDir tmp_;
  std::optional<std::string> old_;
};

TEST(EditCopies, PrepareMakesPrivateFoldersAndOnlyTheirCopiesAreAccepted) {
  EditFolder env;
  const fs::path folder = files::edit_folder_path();
  EXPECT_EQ(folder, env.tmp() / ("pallwyn-edit-" + std::to_string(::geteuid())));
  auto a = files::edit_prepare("nota.txt");
  auto b = files::edit_prepare("nota.txt");
  ASSERT_TRUE(a && b);
  EXPECT_NE(fs::path(*a).parent_path(), fs::path(*b).parent_path());
  EXPECT_EQ(fs::path(*a).filename(), "nota.txt");
  EXPECT_FALSE(fs::exists(*a)) << "the download makes the copy";
  struct stat st {};
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::lstat(fs::path(*a).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  write_file(*a, "copy");
  const fs::path per_copy = fs::path(*a).parent_path();
  fs::create_directories(per_copy / "inner");
  write_file(folder / "loose.txt", "x");
  write_file(env.tmp() / "outside.txt", "x");
  fs::create_symlink(env.tmp() / "outside.txt", per_copy / "link-out");
  fs::create_symlink(*a, per_copy / "link-in");

  // Path -> accepted (with the canonical path it resolves to).
  const std::vector<std::pair<std::string, std::optional<fs::path>>> table = {
      {*a, fs::canonical(*a)},
      {(per_copy / "inner" / ".." / "nota.txt").string(), fs::canonical(*a)},
      {(per_copy / "link-in").string(), fs::canonical(*a)},
      {(folder / "loose.txt").string(), fs::canonical(folder / "loose.txt")},
      {per_copy.string(), fs::canonical(per_copy)},
      {folder.string(), std::nullopt},
      {(folder / ".").string(), std::nullopt},
      {(per_copy / ".." / "..").string(), std::nullopt},
      {(per_copy / "link-out").string(), std::nullopt},
      {(per_copy / "missing.txt").string(), std::nullopt},
      {(env.tmp() / "outside.txt").string(), std::nullopt},
      {(folder.string() + "-other/x"), std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [path, want] : table) {
    auto got = files::check_edit_path(path);
    if (want) {
      ASSERT_TRUE(got) << path;
      EXPECT_EQ(*got, *want) << path;
    } else {
      ASSERT_FALSE(got) << path;
      EXPECT_EQ(error_text(got.error()), "arquivo fora da pasta de edição") << path;
      EXPECT_FALSE(files::edit_mtime(path)) << path;
    }
  }

  auto outside = files::edit_open("/etc/passwd", std::string("true"));
  ASSERT_FALSE(outside);
  EXPECT_EQ(error_text(outside.error()), "arquivo fora da pasta de edição");
  auto no_program = files::edit_open(*a, std::string("  pallwyn-no-such-editor  "));
  ASSERT_FALSE(no_program);
  EXPECT_TRUE(error_text(no_program.error()).starts_with("não foi possível abrir o editor: "));
  fs::permissions(*a, fs::perms::all);
  ASSERT_TRUE(files::edit_open(*a, std::string(" true ")));
  ASSERT_EQ(::stat(a->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the copy is made private when it is opened";

  const struct timespec times[2] = {{1700000000, 500000000}, {1700000000, 500999999}};
  ASSERT_EQ(::utimensat(AT_FDCWD, a->c_str(), times, 0), 0);
  EXPECT_EQ(files::edit_mtime(*a), 1700000000500u);

  // Cleanup removes the copy's own folder, nothing placed directly in the edit folder.
  files::edit_cleanup((folder / "loose.txt").string());
  EXPECT_TRUE(fs::exists(folder / "loose.txt"));
  files::edit_cleanup("/etc/passwd");
  files::edit_cleanup(*a);
  EXPECT_FALSE(fs::exists(per_copy));
  EXPECT_TRUE(fs::exists(fs::path(*b).parent_path()));
  EXPECT_FALSE(files::edit_mtime(*a));
  EXPECT_TRUE(fs::exists(env.tmp() / "outside.txt"));
}

TEST(EditCopies, AFolderThatIsNotOursOrIsALinkIsRefused) {
  EditFolder env;
  const fs::path folder = files::edit_folder_path();
  // A link planted under the folder's name (another user could do this in a shared /tmp).
  fs::create_directories(env.tmp() / "elsewhere");
  fs::create_symlink(env.tmp() / "elsewhere", folder);
  auto linked = files::edit_prepare("a.txt");
  ASSERT_FALSE(linked);
  EXPECT_TRUE(error_text(linked.error()).starts_with("a pasta de edição "))
      << error_text(linked.error());
  EXPECT_TRUE(fs::is_empty(env.tmp() / "elsewhere"));
  fs::create_directories(env.tmp() / "elsewhere" / "x");
  write_file(env.tmp() / "elsewhere" / "x" / "a.txt", "x");
  EXPECT_FALSE(files::check_edit_path((folder / "x" / "a.txt").string()));
  fs::remove(folder);

  // A folder of ours left open to others is closed again.
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::all);
  ASSERT_TRUE(files::edit_prepare("a.txt"));
  struct stat st {};
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  fs::remove_all(folder);

  if (::geteuid() == 0) {
    // Owned by another account: refused, and nothing is created in it.
    fs::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    auto foreign = files::edit_prepare("a.txt");
    ASSERT_FALSE(foreign);
    EXPECT_TRUE(fs::is_empty(folder));
  }
}

TEST(SaveTextFileKeepMode, TheFileAndItsBackupKeepTheOriginalsBits) {
  TempDir t;
  const fs::path config = t.path() / "config.json";
  const fs::path backup = t.path() / "config.json.backup";
  ASSERT_TRUE(files::save_text_file(config, "{\"keys\":\"other tool\"}"));
  fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write);
  // An older, wider backup is replaced with the original's bits.
  ASSERT_TRUE(files::save_text_file(backup, "older"));
  fs::permissions(backup, fs::perms::all);
  ASSERT_TRUE(files::save_text_file_keep_mode(backup, "{\"keys\":\"other tool\"}", config));
  ASSERT_TRUE(files::save_text_file_keep_mode(config, "{}\n", config));
  const auto owner_only = fs::perms::owner_read | fs::perms::owner_write;
  EXPECT_EQ(fs::status(config).permissions(), owner_only);
  EXPECT_EQ(fs::status(backup).permissions(), owner_only);
  EXPECT_EQ(slurp(config), "{}\n");
  EXPECT_EQ(slurp(backup), "{\"keys\":\"other tool\"}");
  // Without the file to copy from, owner-only.
  const fs::path fresh = t.path() / "fresh.json";
  ASSERT_TRUE(files::save_text_file_keep_mode(fresh, "{}", fresh));
  EXPECT_EQ(fs::status(fresh).permissions(), owner_only);
}

}  // namespace
}  // namespace pallwyn::test
