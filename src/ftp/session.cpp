#include "ftp/session.hpp"

#include <utility>

#include "lib/ids.hpp"

namespace pallwyn::ftp {
namespace {

bool blank(std::string_view s) {
  for (char c : s) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') return false;
  }
  return true;
}

std::pair<std::string, std::string> split_parent(std::string_view path) {
  std::string_view p = path;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  const auto slash = p.rfind('/');
  if (slash == std::string_view::npos) return {".", std::string(p)};
  const std::string parent = slash == 0 ? "/" : std::string(p.substr(0, slash));
  return {parent, std::string(p.substr(slash + 1))};
}

// `name` beside the last component of `path`, in the same folder.
std::string sibling_path(std::string_view path, std::string_view name) {
  const auto [parent, own] = split_parent(path);
  if (parent == ".") return std::string(name);
  return parent + (parent.ends_with('/') ? "" : "/") + std::string(name);
}

// LIST with the names that start with a dot (the temporaries): Unix servers take "-a" as ls
// does; others list without it.
constexpr std::string_view kListAll = "LIST -a";

// What the listing of the connection's folder (`LIST -a`) says of `name`; none when absent.
asio::awaitable<Result<std::optional<ListedItem>>> listed_facts(FtpConnection& c,
                                                                const std::string& folder,
                                                                const std::string& name) {
  if (auto entered = co_await c.cwd(folder); !entered) co_return fail(entered.error());
  auto bytes = co_await c.read_listing(kListAll);
  if (!bytes) co_return fail(bytes.error());
  std::optional<ListedItem> found;
  const auto now = std::chrono::system_clock::now();
  for_each_line(*bytes, [&](std::string_view line) {
    auto item = parse_list_line(line, now);
    if (item && item->name == name) found = std::move(item);
  });
  co_return found;
}

// All of `bytes` on a store's data connection, then the server's completion reply.
asio::awaitable<VoidResult> send_all(FtpConnection& c, DataChannel& data, std::string_view bytes) {
  const std::span<const std::uint8_t> all(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                          bytes.size());
  if (auto w = co_await data.write_all(all); !w) {
    data.close();
    co_return fail(w.error());
  }
  co_await data.finish_upload();
  co_return co_await c.finish_data();
}

}  // namespace

StoreNames store_names(std::string_view remote) {
  const std::string tag = "." + split_parent(remote).second + "." + random_uuid_v4().substr(0, 8);
  return {sibling_path(remote, tag + ".part"), sibling_path(remote, tag + ".old")};
}

asio::awaitable<VoidResult> put_in_place(FtpConnection& c, const std::string& part,
                                         const std::string& remote, const std::string& aside,
                                         bool* left_aside) {
  auto placed = co_await c.rename(part, remote);
  if (placed || !reply_code(placed.error()) || !c.usable()) co_return placed;
  if (auto stepped = co_await c.rename(remote, aside); !stepped) co_return placed;
  auto second = co_await c.rename(part, remote);
  if (!second) {
    if (auto back = co_await c.rename(aside, remote); !back && left_aside) *left_aside = true;
    co_return second;
  }
  (void)co_await c.dele(aside);
  co_return VoidResult{};
}

FtpSession::FtpSession(Executors executors, FtpSettings settings, SecretText password,
                       FtpTrust trust, Timeouts timeouts)
    : executors_(std::move(executors)),
      settings_(std::move(settings)),
      password_(std::move(password)),
      trust_(std::move(trust)),
      timeouts_(timeouts) {}

std::optional<std::string> FtpSession::home() const {
  std::lock_guard lock(state_mutex_);
  return home_;
}

bool FtpSession::mlsd() const {
  std::lock_guard lock(state_mutex_);
  return mlsd_;
}

void FtpSession::set_mlsd(bool on) {
  std::lock_guard lock(state_mutex_);
  mlsd_ = on;
}

asio::awaitable<VoidResult> FtpSession::connect_locked() {
  auto outcome = co_await connect_ftp(executors_.io, executors_.blocking, settings_, password_,
                                      trust_, !home().has_value(), timeouts_);
  if (!outcome) co_return fail(outcome.error());
  {
    std::lock_guard lock(state_mutex_);
    mlsd_ = outcome->mlsd;
    if (!home_ && outcome->home) home_ = std::move(outcome->home);
  }
  connection_ = std::move(outcome->connection);
  ++connects_;
  co_return VoidResult{};
}

asio::awaitable<VoidResult> FtpSession::open() {
  auto guard = co_await lock_.lock();
  connection_.reset();
  co_return co_await connect_locked();
}

asio::awaitable<void> FtpSession::close() {
  auto guard = co_await lock_.lock();
  if (connection_) {
    co_await connection_->quit();
    connection_.reset();
  }
}

asio::awaitable<Result<std::string>> FtpSession::current_dir() {
  if (auto h = home()) co_return std::move(*h);
  auto op = [](FtpConnection& c) -> asio::awaitable<Result<std::string>> {
    co_return co_await c.pwd();
  };
  co_return co_await run<std::string>(op);
}

asio::awaitable<Result<FtpListing>> FtpSession::list(std::string path) {
  std::string folder = path;
  if (blank(path) || path == ".") {
    auto current = co_await current_dir();
    if (!current) co_return fail(current.error());
    folder = std::move(*current);
  }
  const bool use_mlsd = mlsd();
  bool fell_back = false;
  auto op = [&folder, use_mlsd,
             &fell_back](FtpConnection& c) -> asio::awaitable<Result<FtpListing>> {
    if (auto moved = co_await c.cwd(folder); !moved) co_return fail(moved.error());
    auto where = co_await c.pwd();
    if (!where) co_return fail(where.error());
    bool from_mlsd = use_mlsd;
    Result<std::string> bytes;
    if (use_mlsd) bytes = co_await c.read_listing("MLSD");
    if (use_mlsd && !bytes) {
      // A refusal of MLSD itself (not a lost connection or a 421) falls back to LIST.
      const auto code = reply_code(bytes.error());
      if (!code || *code == 421 || !c.usable()) co_return fail(bytes.error());
      from_mlsd = false;
      fell_back = true;
    }
    if (!from_mlsd) bytes = co_await c.read_listing("LIST");
    if (!bytes) co_return fail(bytes.error());
    FtpListing listing;
    listing.path = std::move(*where);
    const auto now = std::chrono::system_clock::now();
    for_each_line(*bytes, [&](std::string_view line) {
      if (auto entry = ftp_entry_from_line(line, from_mlsd, listing.path, now)) {
        listing.entries.push_back(std::move(*entry));
      }
    });
    co_return listing;
  };
  auto result = co_await run<FtpListing>(op);
  if (fell_back) set_mlsd(false);
  co_return result;
}

asio::awaitable<VoidResult> FtpSession::mkdir(std::string path) {
  auto op = [&path](FtpConnection& c) -> asio::awaitable<VoidResult> {
    co_return co_await c.mkd(path);
  };
  co_return co_await run<void>(op);
}

asio::awaitable<VoidResult> FtpSession::rename(std::string from, std::string to) {
  auto op = [&from, &to](FtpConnection& c) -> asio::awaitable<VoidResult> {
    co_return co_await c.rename(from, to);
  };
  co_return co_await run<void>(op);
}

asio::awaitable<VoidResult> FtpSession::chmod(std::string path, std::uint32_t mode) {
  auto op = [&path, mode](FtpConnection& c) -> asio::awaitable<VoidResult> {
    co_return co_await c.site_chmod(mode, path);
  };
  co_return co_await run<void>(op);
}

asio::awaitable<VoidResult> FtpSession::remove(std::string path) {
  auto op = [&path](FtpConnection& c) -> asio::awaitable<VoidResult> {
    // A link to a folder would be entered by CWD like the folder itself; its parent's listing
    // tells a link apart, and a link is removed as a link.
    {
      const auto [parent, name] = split_parent(path);
      bool link = false;
      if (!name.empty() && name != "." && name != "..") {
        auto entered = co_await c.cwd(parent);
        if (!entered && !c.usable()) co_return fail(entered.error());
        if (entered) {
          auto bytes = co_await c.read_listing("LIST");
          if (!bytes && !c.usable()) co_return fail(bytes.error());
          if (bytes) {
            for_each_line(*bytes, [&](std::string_view line) {
              auto entry = ftp_entry_from_line(line, false, parent);
              if (entry && entry->name == name && entry->type == EntryType::Symlink) link = true;
            });
          }
        }
      }
      if (link) co_return co_await c.dele(path);
    }
    struct Item {
      std::string path;
      bool contents_done = false;
    };
    std::vector<Item> stack{{path, false}};
    while (!stack.empty()) {
      Item item = std::move(stack.back());
      stack.pop_back();
      if (item.contents_done) {
        if (auto r = co_await c.rmd(item.path); !r) co_return fail(r.error());
        continue;
      }
      auto entered = co_await c.cwd(item.path);
      if (!entered) {
        if (!c.usable()) co_return fail(entered.error());
        if (auto r = co_await c.dele(item.path); !r) co_return fail(r.error());
        continue;
      }
      stack.push_back({item.path, true});
      auto bytes = co_await c.read_listing("LIST");
      if (!bytes) co_return fail(bytes.error());
      std::vector<std::string> files;
      for_each_line(*bytes, [&](std::string_view line) {
        auto entry = ftp_entry_from_line(line, false, item.path);
        if (!entry) return;
        if (entry->type == EntryType::Dir) {
          stack.push_back({entry->path, false});
        } else {
          files.push_back(entry->path);
        }
      });
      for (const auto& file : files) {
        if (auto r = co_await c.dele(file); !r) co_return fail(r.error());
      }
    }
    co_return VoidResult{};
  };
  co_return co_await run<void>(op);
}

asio::awaitable<Result<FileRead>> FtpSession::read_file(std::string path, std::uint64_t limit) {
  auto op = [&path, limit](FtpConnection& c) -> asio::awaitable<Result<FileRead>> {
    FileRead out;
    if (auto size = co_await c.size(path); size && *size > limit) {
      out.too_large = *size;
      co_return out;
    }
    auto data = co_await c.open_data("RETR", path);
    if (!data) co_return fail(data.error());
    std::vector<std::uint8_t> buffer(64 * 1024);
    while (out.bytes.size() <= limit) {
      const auto room = static_cast<std::size_t>(
          std::min<std::uint64_t>(buffer.size(), limit + 1 - out.bytes.size()));
      auto got = co_await (*data)->read_some(std::span(buffer.data(), room));
      if (!got) co_return fail(got.error());
      if (*got == 0) break;
      out.bytes.append(reinterpret_cast<const char*>(buffer.data()), *got);
    }
    (*data)->close();
    const bool cut_short = out.bytes.size() > limit;
    if (auto done = co_await c.finish_data(); !done) {
      // Closing the data connection early makes the server answer 426/451 when the rest was
      // still unsent; that reply is the end of our own abort, not a failed read.
      if (!cut_short || !reply_code(done.error())) co_return fail(done.error());
    }
    if (cut_short) {
      out.too_large = out.bytes.size();
      out.bytes.clear();
    }
    co_return out;
  };
  co_return co_await run<FileRead>(op);
}

asio::awaitable<Result<std::optional<ListedItem>>> FtpSession::file_facts(std::string path) {
  const auto [parent, name] = split_parent(path);
  auto op = [&](FtpConnection& c) -> asio::awaitable<Result<std::optional<ListedItem>>> {
    co_return co_await listed_facts(c, parent, name);
  };
  co_return co_await run<std::optional<ListedItem>>(op);
}

asio::awaitable<Result<std::optional<FtpSession::NotPlaced>>> FtpSession::write_file(
    std::string path, std::string bytes, std::optional<ListedItem> keep) {
  // Stored as an upload is: under a hidden name, renamed over the file once the server
  // confirmed it whole.
  const StoreNames names = store_names(path);
  const std::string& part = names.part;
  const std::string& aside = names.aside;
  const auto [part_folder, part_name] = split_parent(part);
  std::optional<NotPlaced> not_placed;
  auto op = [&](FtpConnection& c) -> asio::awaitable<VoidResult> {
    not_placed.reset();
    auto data = co_await c.open_data("STOR", part);
    if (!data) co_return fail(data.error());
    if (auto sent = co_await send_all(c, **data, bytes); !sent) co_return sent;
    if (keep) {
      // The new file must be what the old one was before it takes its name.
      const auto identity = AppError::msg("owner, group or mode would change");
      auto listed = co_await listed_facts(c, part_folder, part_name);
      if (!listed) co_return fail(listed.error());
      const auto& stored = *listed;
      if (!stored || stored->owner != keep->owner || stored->group != keep->group) {
        not_placed = NotPlaced{NotPlaced::Why::Identity, identity, {}};
        co_return fail(identity);
      }
      if (keep->mode && stored->mode != keep->mode) {
        auto changed = co_await c.site_chmod(*keep->mode, part);
        if (!changed) {
          if (!c.usable()) co_return fail(changed.error());
          not_placed = NotPlaced{NotPlaced::Why::Identity, changed.error(), {}};
          co_return fail(changed.error());
        }
      }
    }
    bool left_aside = false;
    if (auto placed = co_await put_in_place(c, part, path, aside, &left_aside); !placed) {
      not_placed = NotPlaced{left_aside ? NotPlaced::Why::Moved : NotPlaced::Why::Refused,
                             placed.error(), left_aside ? aside : std::string()};
      co_return fail(placed.error());
    }
    co_return VoidResult{};
  };
  auto result = co_await run<void>(op);
  if (result) co_return std::optional<NotPlaced>();
  // Whatever failed, the temporary goes, over a new connection when this one was dropped.
  auto remove_part = [&part](FtpConnection& c) -> asio::awaitable<VoidResult> {
    co_return co_await c.dele(part);
  };
  (void)co_await run<void>(remove_part);
  if (not_placed) co_return std::move(not_placed);
  co_return fail(result.error());
}

asio::awaitable<std::optional<FtpSession::NotStored>> FtpSession::overwrite_file(
    std::string path, std::string bytes) {
  bool sent = false;  // STOR was accepted: the file may have been cut
  auto op = [&](FtpConnection& c) -> asio::awaitable<VoidResult> {
    auto data = co_await c.open_data("STOR", path);
    // A refusal in a reply comes before the server opens the file; a lost connection may not.
    if (!data && !reply_code(data.error())) sent = true;
    if (!data) co_return fail(data.error());
    sent = true;
    co_return co_await send_all(c, **data, bytes);
  };
  auto result = co_await run<void>(op);
  if (result) co_return std::nullopt;
  co_return NotStored{result.error(), sent};
}

}  // namespace pallwyn::ftp
