#pragma once
// One remote folder as the file browser shows it.
#include <asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/session.hpp"
#include "ftp/listing.hpp"
#include "json/json.hpp"
#include "lib/error.hpp"
#include "sftp/wire.hpp"

namespace pallwyn::files {

enum class EntryKind { File, Dir, Symlink, Other };
std::string_view entry_kind_name(EntryKind kind);

struct RemoteEntry {
  std::string name;
  std::string path;
  EntryKind kind = EntryKind::Other;
  bool is_dir = false;
  std::uint64_t size = 0;
  std::optional<std::uint64_t> modified;
  std::optional<std::string> permissions;
};

struct RemoteListing {
  std::string path;
  std::vector<RemoteEntry> entries;
};

Json to_json(const RemoteEntry& entry);
// {"path", "entries": [entry as to_json writes it, ...]} as compact JSON text, written into one
// buffer sized up front with room to spare for the answer's framing. Malformed UTF-8 in a
// name becomes U+FFFD (the name is for showing); paths keep the server's bytes in the form of
// text/byte_names, which every command taking a remote path reads back.
std::string listing_json_text(const RemoteListing& listing);

// The folder and the name with exactly one "/" between them ("/a" for an empty folder).
std::string join_remote_path(std::string_view folder, std::string_view name);

// Folders first, then by the lower-case forms of the names, compared as UTF-8 bytes.
bool sort_entries_is_less(const RemoteEntry& a, const RemoteEntry& b);

// Stable sort by sort_entries_is_less.
void sort_entries(std::vector<RemoteEntry>& entries);

// The lower-case form used by the sort (full case mapping).
std::string lower_case_name(std::string_view name);

// "drwxr-xr-x" from SFTP permissions; special bits are not shown.
std::string permissions_text(std::uint32_t permissions);

// Kind and permissions of an entry from its SFTP attributes (isDir of links is left false).
RemoteEntry sftp_entry(std::string_view folder, std::string name, const sftp::Attrs& attrs);

// An entry of an FTP listing in the browser's form (FTP never says where a link leads).
RemoteEntry ftp_entry(ftp::FtpEntry entry);

// The canonical folder (SFTP) or PWD's folder (FTP) and its entries in the browser's order.
asio::awaitable<Result<RemoteListing>> read_remote_dir(FileSession session, std::string path);

}  // namespace pallwyn::files
