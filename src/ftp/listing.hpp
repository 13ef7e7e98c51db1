#pragma once
// Folder listings as FTP servers send them: LIST lines in the Unix long form or the MS-DOS
// form, and MLSD machine-listing lines. Pure functions; a line that does not parse gives
// nothing.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pallwyn::ftp {

enum class EntryType { File, Dir, Symlink };

// What one listing line says.
struct ListedItem {
  std::string name;
  EntryType type = EntryType::File;
  std::uint64_t size = 0;
  std::optional<std::int64_t> time;  // Unix seconds (UTC); may be negative
  bool names_listed_folder = false;  // MLSD types cdir and pdir: the folder or its parent
  // What a Unix LIST line also says of the file's identity.
  std::optional<std::uint32_t> mode;  // permission bits with set-id and sticky bits
  std::optional<std::uint32_t> links;
  std::string owner;  // as the server shows them (a name or a number)
  std::string group;
  std::optional<std::string> link_target;  // after " -> "
};

// The bits of a mode text such as "-rwsr-x--T" (the nine after the type).
std::optional<std::uint32_t> mode_bits_of(std::string_view text);

// "drwxr-xr-x 2 u g 4096 Jan 01 2020 docs". Links keep the name before " -> ". A date without
// a year is placed in the latest year that does not put it more than a day after `now`.
std::optional<ListedItem> parse_unix_line(std::string_view line,
                                          std::chrono::system_clock::time_point now);
// "01-02-20  10:30AM  <DIR>  docs" and "01-02-20  10:30AM  1,234  a.txt".
std::optional<ListedItem> parse_dos_line(std::string_view line);
// "type=file;size=12;modify=20200101120000; a.txt" (RFC 3659 facts, then the name).
std::optional<ListedItem> parse_mlsd_line(std::string_view line);
// A LIST line in either form.
std::optional<ListedItem> parse_list_line(std::string_view line,
                                          std::chrono::system_clock::time_point now);

// One entry of a listed folder, in the form the file browser uses.
struct FtpEntry {
  std::string name;
  std::string path;  // join_path(folder, name)
  EntryType type = EntryType::File;
  bool is_dir = false;  // folders only: FTP does not say where a link leads
  std::uint64_t size = 0;
  std::optional<std::uint64_t> modified;   // Unix seconds; absent before or at the epoch
  std::optional<std::string> permissions;  // the line's first ten characters, when a mode
};

// The folder and the name with exactly one "/" between them ("/a" for an empty folder).
std::string join_path(std::string_view folder, std::string_view name);

// The first ten characters of a LIST line when they form a mode text such as "drwxr-xr-x".
std::optional<std::string> permissions_of_line(std::string_view line);

// A line of a listing of `folder`. Names that cannot be a child of the folder ("." and "..",
// empty, holding "/", NUL or a line break) give nothing, as do MLSD entries naming the folder
// itself or its parent (types cdir and pdir).
std::optional<FtpEntry> ftp_entry_from_line(
    std::string_view line, bool mlsd, std::string_view folder,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Splits listing bytes into lines (LF or CRLF ends; a last line without an end counts).
template <class F>
void for_each_line(std::string_view bytes, F&& f) {
  while (!bytes.empty()) {
    const auto end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) f(line);
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
}

}  // namespace pallwyn::ftp
