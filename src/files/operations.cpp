#include "files/operations.hpp"

#include <algorithm>
#include <set>

#include "files/listing.hpp"
#include "files/session.hpp"
#include "i18n/translate.hpp"
#include "text/byte_names.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace pallwyn::files {
namespace {

// Files and links go at once; folders are emptied depth first and removed innermost first.
asio::awaitable<VoidResult> remove_tree(const FileSession::Sftp& client, std::string path) {
  auto attrs = co_await client->lstat(path);
  if (!attrs) co_return fail(attrs.error());
  if (!attrs->is_dir()) co_return co_await client->remove(path);
  std::vector<std::string> stack{path};
  std::vector<std::string> folders;
  while (!stack.empty()) {
    std::string folder = std::move(stack.back());
    stack.pop_back();
    auto entries = co_await client->read_dir(folder);
    if (!entries) co_return fail(entries.error());
    for (const auto& e : *entries) {
      std::string child = join_remote_path(folder, e.name);
      if (e.attrs.is_dir()) {
        stack.push_back(std::move(child));
      } else if (auto r = co_await client->remove(child); !r) {
        co_return fail(r.error());
      }
    }
    folders.push_back(std::move(folder));
  }
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    if (auto r = co_await client->rmdir(*it); !r) co_return fail(r.error());
  }
  co_return VoidResult{};
}

}  // namespace

VoidResult check_not_root(std::string_view path) {
  std::string_view rest = trim_white_space(path);
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  if (rest.empty())
    return fail(AppError::msg(tr("operação recusada na raiz do sistema de arquivos")));
  return {};
}

asio::awaitable<VoidResult> sftp_mkdir(AppHandle app, std::string session_id, std::string path) {
  auto session = co_await find_file_session(std::move(app), std::move(session_id));
  if (!session) co_return fail(session.error());
  if (const auto* f = session->ftp()) co_return co_await (*f)->mkdir(std::move(path));
  co_return co_await (*session->sftp())->mkdir(std::move(path));
}

asio::awaitable<VoidResult> sftp_rename(AppHandle app, std::string session_id, std::string from,
                                        std::string to) {
  if (auto root = check_not_root(from); !root) co_return fail(root.error());
  auto session = co_await find_file_session(std::move(app), std::move(session_id));
  if (!session) co_return fail(session.error());
  if (const auto* f = session->ftp()) {
    co_return co_await (*f)->rename(std::move(from), std::move(to));
  }
  co_return co_await (*session->sftp())->rename(std::move(from), std::move(to));
}

asio::awaitable<VoidResult> sftp_delete(AppHandle app, std::string session_id,
                                        std::vector<std::string> paths) {
  if (paths.empty()) co_return VoidResult{};
  auto session = co_await find_file_session(std::move(app), std::move(session_id));
  if (!session) co_return fail(session.error());
  for (auto& path : paths) {
    if (auto root = check_not_root(path); !root) co_return fail(root.error());
    // Over FTP each path is one operation: the session's lock is released between two paths.
    VoidResult r;
    if (session->ftp()) {
      r = co_await (*session->ftp())->remove(std::move(path));
    } else {
      r = co_await remove_tree(*session->sftp(), std::move(path));
    }
    if (!r) co_return fail(r.error());
  }
  co_return VoidResult{};
}

asio::awaitable<VoidResult> sftp_chmod(AppHandle app, std::string session_id,
                                       std::vector<std::string> paths, std::uint32_t mode) {
  if (paths.empty()) co_return VoidResult{};
  auto session = co_await find_file_session(std::move(app), std::move(session_id));
  if (!session) co_return fail(session.error());
  for (auto& path : paths) {
    if (auto root = check_not_root(path); !root) co_return fail(root.error());
    if (const auto* f = session->ftp()) {
      if (path.find_first_of("\r\n") != std::string::npos) {
        co_return fail(AppError::msg(tr("nome de arquivo inválido")));
      }
      if (auto r = co_await (*f)->chmod(std::move(path), mode & 07777); !r) {
        co_return fail(r.error());
      }
      continue;
    }
    sftp::Attrs attrs;
    attrs.permissions = mode & 07777;
    if (auto r = co_await (*session->sftp())->setstat(std::move(path), attrs); !r) {
      co_return fail(r.error());
    }
  }
  co_return VoidResult{};
}

Json to_json(const WalkEntry& e) {
  Json j = Json::object();
  // The path goes back to the server as its bytes; the relative name names a local copy.
  j["path"] = byte_name_text(e.path);
  j["rel"] = byte_name_text(e.rel);
  j["isDir"] = e.is_dir;
  j["size"] = e.size;
  if (e.renamed_from) j["renamedFrom"] = byte_name_text(*e.renamed_from);
  return j;
}

namespace {

// "<stem> (n)<extension>" in the last component of `rel`, for the n-th entry under one name.
std::string numbered_rel(std::string_view rel, std::size_t n) {
  const auto slash = rel.rfind('/');
  const auto name = rel.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == 0 || dot == std::string_view::npos) dot = name.size();
  std::string out(rel.substr(0, slash + 1));
  out.append(name.substr(0, dot));
  out.append(" (" + std::to_string(n) + ")");
  out.append(name.substr(dot));
  return out;
}

// A `rel` no earlier item has; `taken` holds them all.
std::string own_rel(std::string rel, std::set<std::string>& taken,
                    std::optional<std::string>& renamed_from) {
  if (taken.insert(rel).second) return rel;
  for (std::size_t n = 2;; ++n) {
    auto candidate = numbered_rel(rel, n);
    if (taken.insert(candidate).second) {
      renamed_from = std::move(rel);
      return candidate;
    }
  }
}

}  // namespace

asio::awaitable<Result<std::vector<WalkEntry>>> sftp_walk(AppHandle app, std::string session_id,
                                                          std::string path, std::string name) {
  if (auto root = check_not_root(path); !root) co_return fail(root.error());
  auto session = co_await find_file_session(std::move(app), std::move(session_id));
  if (!session) co_return fail(session.error());
  struct Pending {
    std::string path;
    std::string rel;
    std::size_t depth;
  };
  std::vector<WalkEntry> result{{path, name, true, 0, std::nullopt}};
  std::vector<Pending> stack{{path, name, 0}};
  std::set<std::string> taken{name};
  while (!stack.empty()) {
    Pending folder = std::move(stack.back());
    stack.pop_back();
    auto listing = co_await read_remote_dir(*session, folder.path);
    if (!listing) co_return fail(listing.error());
    for (auto& e : listing->entries) {
      if (result.size() >= kWalkMaxItems) {
        co_return fail(
            AppError::msg(tr("itens demais para baixar de uma vez (máximo {})", kWalkMaxItems)));
      }
      if (e.kind == EntryKind::Symlink || e.kind == EntryKind::Other) continue;
      std::optional<std::string> renamed_from;
      std::string rel = own_rel(folder.rel + "/" + e.name, taken, renamed_from);
      const bool is_dir = e.kind == EntryKind::Dir;
      result.push_back({e.path, rel, is_dir, e.size, std::move(renamed_from)});
      if (is_dir && folder.depth + 1 < kWalkMaxDepth) {
        stack.push_back({std::move(e.path), std::move(rel), folder.depth + 1});
      }
    }
  }
  std::stable_sort(result.begin(), result.end(), [](const WalkEntry& a, const WalkEntry& b) {
    return std::lexicographical_compare(
        a.rel.begin(), a.rel.end(), b.rel.begin(), b.rel.end(), [](char x, char y) {
          return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
  });
  co_return result;
}

}  // namespace pallwyn::files
