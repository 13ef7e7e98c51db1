// Reading alert sound files: which names are accepted, the size cap, links, missing files and
// what is not a regular file.
#include "tools/sound_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "harness/temp_dir.hpp"
#include "tool_call.hpp"

namespace pallwyn::test {
namespace {

namespace fs = std::filesystem;

TEST(SoundFile, AcceptsTheAudioExtensionsOnly) {
  const std::vector<std::pair<const char*, bool>> names = {
      {"alert.WAV", true},  {"/a/b/alert.Opus", true}, {"x.mp3", true},    {"x.ogg", true},
      {"x.oga", true},      {"x.m4a", true},           {"x.aac", true},    {"x.flac", true},
      {"alert", false},     {".wav", false},           {"/d/.wav", false}, {"alert.mp4", false},
      {"dir.wav/x", false}, {"x.wav.txt", false},      {"x.", false},
  };
  for (auto [name, ok] : names) EXPECT_EQ(tools::is_sound_file_name(name), ok) << name;
}

TEST(SoundFile, ReadsUpToFiveMebibytesAsBase64) {
  TestApp t;
  TempDir d;
  auto write = [&](const char* name, std::size_t size) {
    std::ofstream(d.path() / name, std::ios::binary) << std::string(size, 'a');
    return (d.path() / name).string();
  };
  const auto exact = write("exact.wav", tools::kMaxSoundBytes);
  const auto over = write("over.wav", tools::kMaxSoundBytes + 1);
  const auto empty = write("empty.FLAC", 0);
  const auto small = write("small.bin", 3);
  fs::create_symlink(small, d.path() / "link.wav");

  auto read = [&](const std::string& path) {
    return call_tool(t, "tool_sound_read", {{"path", path}});
  };
  EXPECT_EQ(resolved(read(exact)).get<std::string>().size(), tools::kMaxSoundBytes / 3 * 4 + 4);
  EXPECT_EQ(rejection(read(over)), "o arquivo de som passa de 5 MB");
  EXPECT_EQ(resolved(read(empty)), Json(""));
  EXPECT_EQ(resolved(read((d.path() / "link.wav").string())), Json("YWFh"));
  EXPECT_EQ(rejection(read(small)),
            "formato de som não suportado (use WAV, MP3, OGG, M4A, AAC ou FLAC)");
  // The system's text for the error in the window's language, whatever the C library's locale.
  EXPECT_EQ(rejection(read("x.wav")), "não foi possível ler x.wav: Arquivo ou pasta inexistente");
}

// What is not a regular file is refused without reading it: a device never ends, a pipe waits
// for a writer, a folder has no bytes. A file over the cap is refused, nothing read.
TEST(SoundFile, OnlyRegularFilesWithinTheCapAreRead) {
  TestApp t;
  TempDir d;
  const std::string dir = d.path().string();
  fs::create_symlink("/dev/zero", d.path() / "zero.wav");
  ASSERT_EQ(mkfifo((dir + "/pipe.wav").c_str(), 0600), 0);
  fs::create_directory(d.path() / "folder.wav");
  std::ofstream(d.path() / "big.wav", std::ios::binary)
      << std::string(tools::kMaxSoundBytes + 1, 'a');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {dir + "/zero.wav", "não foi possível ler " + dir + "/zero.wav: não é um arquivo comum"},
      {dir + "/pipe.wav", "não foi possível ler " + dir + "/pipe.wav: não é um arquivo comum"},
      {dir + "/folder.wav", "não foi possível ler " + dir + "/folder.wav: É uma pasta"},
      {dir + "/big.wav", "o arquivo de som passa de 5 MB"},
  };
  for (const auto& [path, refusal] : cases) {
    EXPECT_EQ(rejection(call_tool(t, "tool_sound_read", {{"path", path}})), refusal) << path;
  }
}

}  // namespace
}  // namespace pallwyn::test
