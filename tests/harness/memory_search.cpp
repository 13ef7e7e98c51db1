#include "harness/memory_search.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace pallwyn::test {
namespace {

struct Mapping {
  std::uintptr_t start = 0, end = 0;
  std::string name;
};

std::vector<Mapping> writable_mappings() {
  std::vector<Mapping> out;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream in(line);
    std::string range, perms, offset, dev, inode, name;
    in >> range >> perms >> offset >> dev >> inode;
    std::getline(in, name);
    if (perms.size() < 2 || perms[0] != 'r' || perms[1] != 'w') continue;
    if (name.find("[vvar") != std::string::npos) continue;
    Mapping m;
    std::sscanf(range.c_str(), "%lx-%lx", &m.start, &m.end);
    m.name = name.substr(std::min(name.find_first_not_of(' '), name.size()));
    out.push_back(m);
  }
  return out;
}

// The runs of resident pages of a mapping. WebKit reserves tens of gigabytes it never touches;
// reading those through /proc/self/mem would fault them all in.
std::vector<Mapping> resident_runs(const Mapping& m) {
  std::vector<Mapping> runs;
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  constexpr std::size_t kStep = 1 << 24;
  std::vector<unsigned char> in_core(kStep / page);
  for (std::uintptr_t at = m.start; at < m.end; at += kStep) {
    const std::size_t size = std::min<std::uintptr_t>(kStep, m.end - at);
    if (mincore(reinterpret_cast<void*>(at), size, in_core.data()) != 0) continue;
    for (std::size_t i = 0; i < size / page; ++i) {
      if (!(in_core[i] & 1)) continue;
      const std::uintptr_t p = at + i * page;
      if (!runs.empty() && runs.back().end == p) {
        runs.back().end = p + page;
      } else {
        runs.push_back({p, p + page, m.name});
      }
    }
  }
  return runs;
}

// Each thread's stack pointer and name, to tell which stack a copy is on and whether it is in
// a live frame (at or above the pointer) or below it, where frames returned from leave theirs.
struct ThreadStack {
  std::uintptr_t sp = 0;
  std::string name;
};

std::vector<ThreadStack> thread_stacks() {
  std::vector<ThreadStack> out;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream syscall(task.path() / "syscall"), comm(task.path() / "comm");
    std::string line, name;
    std::getline(syscall, line);
    std::getline(comm, name);
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string w; words >> w;) fields.push_back(w);
    // "<nr> <six arguments> <sp> <pc>"; a running thread gives "running".
    if (fields.size() != 9) continue;
    out.push_back({std::stoul(fields[7], nullptr, 16), name});
  }
  return out;
}

std::string printable(const char* p, std::size_t n) {
  std::string out;
  char hex[8];
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace

// Copies of head + tail in this process's writable memory, read through /proc/self/mem into a
// buffer of its own mapping (left out of the search).
std::vector<Copy> copies_found(const char* head, const char* tail) {
  const std::size_t head_len = std::strlen(head), tail_len = std::strlen(tail);
  const std::size_t len = head_len + tail_len;
  constexpr std::size_t kChunk = 1 << 20;
  constexpr std::size_t kAround = 64;
  std::vector<Copy> found;
  auto* buf = static_cast<char*>(
      mmap(nullptr, kChunk + len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  if (buf == MAP_FAILED) return {Copy{0, "(no buffer)", {}}};
  const auto own = reinterpret_cast<std::uintptr_t>(buf);
  const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  const auto stacks = thread_stacks();
  for (auto mapping : writable_mappings()) {
    if (own >= mapping.start && own < mapping.end) continue;
    const ThreadStack* stack = nullptr;
    for (const auto& t : stacks)
      if (t.sp >= mapping.start && t.sp < mapping.end) stack = &t;
    if (stack) mapping.name = "stack of " + stack->name;
    for (const auto& m : resident_runs(mapping)) {
      for (std::uintptr_t at = m.start; at < m.end; at += kChunk) {
        const std::size_t want = std::min<std::uintptr_t>(kChunk + len, m.end - at);
        const ssize_t got = ::pread(mem, buf, want, static_cast<off_t>(at));
        if (got <= 0) break;
        const auto n = static_cast<std::size_t>(got);
        // Matches that start in this chunk; the overlap catches one that crosses its end.
        const std::size_t starts = std::min(n, kChunk);
        for (std::size_t i = 0; i < starts;) {
          const void* hit = memmem(buf + i, n - i, head, head_len);
          if (!hit) break;
          const std::size_t pos = static_cast<std::size_t>(static_cast<const char*>(hit) - buf);
          if (pos >= starts) break;
          if (pos + len <= n && std::memcmp(buf + pos + head_len, tail, tail_len) == 0) {
            Copy copy{at + pos, m.name.empty() ? "(anonymous)" : m.name, {}};
            if (stack) {
              const auto where = static_cast<long>(at + pos - stack->sp);
              copy.mapping += (where >= 0 ? ", live, " : ", below the pointer, ") +
                              std::to_string(where) + " from it";
            }
            const std::size_t from = pos >= kAround ? pos - kAround : 0;
            const std::size_t to = std::min(n, pos + len + kAround);
            copy.around = printable(buf + from, pos - from) + "[HERE]" +
                          printable(buf + pos + len, to - pos - len);
            found.push_back(std::move(copy));
          }
          i = pos + 1;
        }
      }
    }
  }
  ::close(mem);
  munmap(buf, kChunk + len);
  return found;
}

int copies_of(const char* head, const char* tail) {
  return static_cast<int>(copies_found(head, tail).size());
}

std::string describe(const std::vector<Copy>& copies) {
  std::string out;
  char line[96];
  for (const Copy& c : copies) {
    std::snprintf(line, sizeof line, "\n  at 0x%lx in %s: ", static_cast<unsigned long>(c.address),
                  c.mapping.c_str());
    out += line;
    out += c.around;
  }
  return out;
}

}  // namespace pallwyn::test
