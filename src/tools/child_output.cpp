#include "tools/child_output.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "lib/unique_fd.hpp"

extern char** environ;

namespace pallwyn::tools {
namespace {

std::vector<std::string> environment_with(
    const std::vector<std::pair<std::string, std::string>>& over) {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    bool replaced = false;
    for (const auto& [name, value] : over)
      if (entry.starts_with(name + "=")) replaced = true;
    if (!replaced) out.emplace_back(entry);
  }
  for (const auto& [name, value] : over) out.push_back(name + "=" + value);
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

struct FileActions {
  posix_spawn_file_actions_t value;
  FileActions() { posix_spawn_file_actions_init(&value); }
  ~FileActions() { posix_spawn_file_actions_destroy(&value); }
};

}  // namespace

std::optional<std::string> system_program(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  for (const char* folder : kSystemProgramFolders) {
    std::string path = std::string(folder) + "/" + std::string(name);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0)
      return path;
  }
  return std::nullopt;
}

Result<std::string> run_for_output(const ProgramRun& run) {
  const auto program = system_program(run.program);
  if (!program) return fail(AppError::io_errno(ENOENT));
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(AppError::io_errno(errno));
  UniqueFd read_end(fds[0]);
  UniqueFd write_end(fds[1]);

  FileActions actions;
  posix_spawn_file_actions_addopen(&actions.value, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions.value, write_end.get(), 1);
  posix_spawn_file_actions_addopen(&actions.value, 2, "/dev/null", O_WRONLY, 0);
  // A second guard beside close-on-exec: nothing else of ours reaches the program.
  posix_spawn_file_actions_addclosefrom_np(&actions.value, 3);

  std::vector<std::string> argv_text{run.program};
  argv_text.insert(argv_text.end(), run.args.begin(), run.args.end());
  auto env_text = environment_with(run.env);
  auto argv = pointers(argv_text);
  auto envp = pointers(env_text);

  pid_t pid = 0;
  if (int rc =
          ::posix_spawn(&pid, program->c_str(), &actions.value, nullptr, argv.data(), envp.data());
      rc != 0) {
    return fail(AppError::io_errno(rc));
  }
  write_end.reset();

  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(read_end.get(), buf, sizeof buf);
    if (n > 0) {
      const auto room = kMaxProgramOutput - out.size();
      out.append(buf, std::min(room, static_cast<std::size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return out;
}

}  // namespace pallwyn::tools
