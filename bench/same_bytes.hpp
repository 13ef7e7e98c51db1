#pragma once
// Whether two files hold the same bytes, read in blocks: a transfer bench checks every byte it
// moved, on both sides, outside the timed part.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace pallwyn::bench {

inline bool same_bytes(const std::filesystem::path& a, const std::filesystem::path& b) {
  using File = std::unique_ptr<std::FILE, decltype(&std::fclose)>;
  File fa(std::fopen(a.c_str(), "rb"), &std::fclose);
  File fb(std::fopen(b.c_str(), "rb"), &std::fclose);
  if (!fa || !fb) return false;
  std::vector<char> ba(1 << 20), bb(1 << 20);
  for (;;) {
    const auto na = std::fread(ba.data(), 1, ba.size(), fa.get());
    const auto nb = std::fread(bb.data(), 1, bb.size(), fb.get());
    if (na != nb || std::memcmp(ba.data(), bb.data(), na) != 0) return false;
    if (na < ba.size()) return std::feof(fa.get()) && std::feof(fb.get());
  }
}

}  // namespace pallwyn::bench
