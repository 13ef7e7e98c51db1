#include "files/listing.hpp"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <charconv>
#include <iterator>

#include "text/byte_names.hpp"
#include "text/json_string.hpp"
#include "text/utf8.hpp"

namespace pallwyn::files {
namespace {

locale_t utf8_locale() {
  // Created once, never freed: a process-wide read-only table.
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

}  // namespace

std::string_view entry_kind_name(EntryKind kind) {
  switch (kind) {
    case EntryKind::File:
      return "file";
    case EntryKind::Dir:
      return "dir";
    case EntryKind::Symlink:
      return "symlink";
    case EntryKind::Other:
      break;
  }
  return "other";
}

Json to_json(const RemoteEntry& e) {
  Json j = Json::object();
  j["name"] = utf8_lossy(e.name);
  j["path"] = byte_name_text(e.path);
  j["kind"] = entry_kind_name(e.kind);
  j["isDir"] = e.is_dir;
  j["size"] = e.size;
  j["modified"] = e.modified ? Json(*e.modified) : Json(nullptr);
  j["permissions"] = e.permissions ? Json(*e.permissions) : Json(nullptr);
  return j;
}

namespace {

void append_number(std::string& out, std::uint64_t n) {
  char digits[24];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), n).ptr;
  out.append(digits, end);
}

// The members' punctuation and the longest kind, size and time.
constexpr std::size_t kEntryOverhead = 140;

// A path the page hands back: the server's bytes kept (text/byte_names).
void append_path(std::string& out, std::string_view path) {
  if (is_plain_byte_name(path)) {
    append_json_string(out, path);
  } else {
    append_json_string(out, byte_name_text(path));
  }
}

}  // namespace

std::string listing_json_text(const RemoteListing& listing) {
  std::size_t size = 40 + listing.path.size();
  for (const auto& e : listing.entries) size += kEntryOverhead + e.name.size() + e.path.size();
  std::string out;
  out.reserve(size + kAnswerFraming);
  out += "{\"path\":";
  append_path(out, listing.path);
  out += ",\"entries\":[";
  bool first = true;
  for (const auto& e : listing.entries) {
    out += first ? "{\"name\":" : ",{\"name\":";
    first = false;
    append_json_string(out, e.name);
    out += ",\"path\":";
    append_path(out, e.path);
    out += ",\"kind\":\"";
    out += entry_kind_name(e.kind);
    out += e.is_dir ? "\",\"isDir\":true,\"size\":" : "\",\"isDir\":false,\"size\":";
    append_number(out, e.size);
    out += ",\"modified\":";
    if (e.modified) {
      append_number(out, *e.modified);
    } else {
      out += "null";
    }
    out += ",\"permissions\":";
    if (e.permissions) {
      append_json_string(out, *e.permissions);
    } else {
      out += "null";
    }
    out += '}';
  }
  out += "]}";
  return out;
}

std::string join_remote_path(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string lower_case_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  const locale_t loc = utf8_locale();
  for (std::size_t i = 0; i < name.size();) {
    const Utf8Char c = decode_utf8_at(name, i);
    const char32_t cp = c.code_point;
    const std::size_t start = i;
    i += c.length;
    if (!c.valid) {
      out.append(name.substr(start, c.length));  // malformed bytes sort as themselves
      continue;
    }
    if (cp == 0x130) {  // the one full mapping that differs from the simple one
      out += "i\xCC\x87";
      continue;
    }
    const auto lower =
        loc ? towlower_l(static_cast<wint_t>(cp), loc)
            : static_cast<wint_t>(cp < 0x80 ? std::tolower(static_cast<int>(cp)) : cp);
    append_utf8(out, static_cast<char32_t>(lower));
  }
  return out;
}

bool sort_entries_is_less(const RemoteEntry& a, const RemoteEntry& b) {
  if (a.is_dir != b.is_dir) return a.is_dir;
  const std::string la = lower_case_name(a.name);
  const std::string lb = lower_case_name(b.name);
  return std::lexicographical_compare(
      la.begin(), la.end(), lb.begin(), lb.end(),
      [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
}

void sort_entries(std::vector<RemoteEntry>& entries) {
  // The same order as sort_entries_is_less, with each name lower-cased once.
  struct Keyed {
    std::string key;
    RemoteEntry entry;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(entries.size());
  for (auto& e : entries) keyed.push_back({lower_case_name(e.name), std::move(e)});
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.entry.is_dir != b.entry.is_dir) return a.entry.is_dir;
    return std::lexicographical_compare(
        a.key.begin(), a.key.end(), b.key.begin(), b.key.end(), [](char x, char y) {
          return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
  });
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i] = std::move(keyed[i].entry);
}

std::string permissions_text(std::uint32_t permissions) {
  std::string text(10, '-');
  const auto type = permissions & sftp::kTypeMask;
  if (type == sftp::kTypeDir) text[0] = 'd';
  if (type == sftp::kTypeLink) text[0] = 'l';
  static constexpr char kLetters[] = {'r', 'w', 'x'};
  for (int bit = 0; bit < 9; ++bit) {
    if (permissions & (0400u >> bit)) text[static_cast<std::size_t>(1 + bit)] = kLetters[bit % 3];
  }
  return text;
}

RemoteEntry sftp_entry(std::string_view folder, std::string name, const sftp::Attrs& attrs) {
  RemoteEntry e;
  e.path = join_remote_path(folder, name);
  e.name = std::move(name);
  e.size = attrs.size.value_or(0);
  if (attrs.mtime) e.modified = *attrs.mtime;
  if (attrs.permissions) {
    e.permissions = permissions_text(*attrs.permissions);
    switch (*attrs.type()) {
      case sftp::kTypeDir:
        e.kind = EntryKind::Dir;
        e.is_dir = true;
        break;
      case sftp::kTypeFile:
        e.kind = EntryKind::File;
        break;
      case sftp::kTypeLink:
        e.kind = EntryKind::Symlink;
        break;
      default:
        e.kind = EntryKind::Other;
    }
  }
  return e;
}

RemoteEntry ftp_entry(ftp::FtpEntry e) {
  RemoteEntry out;
  out.name = std::move(e.name);
  out.path = std::move(e.path);
  switch (e.type) {
    case ftp::EntryType::Dir:
      out.kind = EntryKind::Dir;
      break;
    case ftp::EntryType::File:
      out.kind = EntryKind::File;
      break;
    case ftp::EntryType::Symlink:
      out.kind = EntryKind::Symlink;
      break;
  }
  out.is_dir = e.type == ftp::EntryType::Dir;
  out.size = e.size;
  out.modified = e.modified;
  out.permissions = std::move(e.permissions);
  return out;
}

asio::awaitable<Result<RemoteListing>> read_remote_dir(FileSession session, std::string path) {
  if (const auto* ftp_session = session.ftp()) {
    auto listed = co_await (*ftp_session)->list(std::move(path));
    if (!listed) co_return fail(listed.error());
    RemoteListing listing{std::move(listed->path), {}};
    listing.entries.reserve(listed->entries.size());
    for (auto& e : listed->entries) listing.entries.push_back(ftp_entry(std::move(e)));
    sort_entries(listing.entries);
    co_return listing;
  }
  const auto* sftp_session = session.sftp();
  if (!sftp_session) co_return fail(unsupported_session());
  const auto& client = *sftp_session;
  auto canonical = co_await client->realpath(path);
  if (!canonical) co_return fail(canonical.error());
  auto raw = co_await client->read_dir(*canonical);
  if (!raw) co_return fail(raw.error());
  RemoteListing listing{*canonical, {}};
  listing.entries.reserve(raw->size());
  for (auto& d : *raw) {
    RemoteEntry e = sftp_entry(listing.path, std::move(d.name), d.attrs);
    if (e.kind == EntryKind::Symlink) {
      auto target = co_await client->stat(e.path);
      e.is_dir = target && target->is_dir();
    }
    listing.entries.push_back(std::move(e));
  }
  // The server's form goes before the sort adds its keys: one form at a time at the peak.
  *raw = {};
  sort_entries(listing.entries);
  co_return listing;
}

}  // namespace pallwyn::files
