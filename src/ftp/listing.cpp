#include "ftp/listing.hpp"

#include <array>
#include <cctype>
#include <charconv>
#include <vector>

namespace pallwyn::ftp {
namespace {

struct Token {
  std::string_view text;
  std::size_t begin = 0;
  std::size_t end = 0;  // one past the last character
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::vector<Token> tokens_of(std::string_view line, std::size_t max_tokens) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < line.size() && out.size() < max_tokens) {
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i >= line.size()) break;
    const std::size_t begin = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    out.push_back({line.substr(begin, i - begin), begin, i});
  }
  return out;
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!is_digit(c)) return false;
  }
  return true;
}

template <class T>
std::optional<T> number(std::string_view s) {
  if (!all_digits(s)) return std::nullopt;
  T v{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(std::int64_t y, int m) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && leap(y)) return 29;
  return kDays[static_cast<std::size_t>(m - 1)];
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = (m + 9) % 12;
  const std::int64_t doy = (153 * mp + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::optional<std::int64_t> unix_time(std::int64_t y, int mon, int d, int h, int min, int s) {
  if (mon < 1 || mon > 12 || d < 1 || d > days_in_month(y, mon)) return std::nullopt;
  if (h < 0 || h > 23 || min < 0 || min > 59 || s < 0 || s > 60) return std::nullopt;
  return days_from_civil(y, mon, d) * 86400 + h * 3600 + min * 60 + s;
}

std::int64_t civil_year(std::int64_t unix_seconds) {
  // Inverse of days_from_civil, year only.
  std::int64_t z = (unix_seconds >= 0 ? unix_seconds : unix_seconds - 86399) / 86400 + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  return yoe + era * 400 + (m <= 2 ? 1 : 0);
}

std::optional<int> month_of(std::string_view s) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  if (s.size() != 3) return std::nullopt;
  char lower[3];
  for (int i = 0; i < 3; ++i) {
    lower[i] =
        static_cast<char>(std::tolower(static_cast<unsigned char>(s[static_cast<std::size_t>(i)])));
  }
  const std::string_view l(lower, 3);
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (kMonths[i] == l) return static_cast<int>(i + 1);
  }
  return std::nullopt;
}

// "H:MM" or "HH:MM".
bool clock_time(std::string_view s, int& h, int& m) {
  const auto colon = s.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 2 || s.size() != colon + 3) {
    return false;
  }
  auto hh = number<int>(s.substr(0, colon));
  auto mm = number<int>(s.substr(colon + 1));
  if (!hh || !mm || *hh > 23 || *mm > 59) return false;
  h = *hh;
  m = *mm;
  return true;
}

bool unix_mode(std::string_view s) {
  if (s.size() != 10 && s.size() != 11) return false;
  if (s[0] != '-' && s[0] != 'd' && s[0] != 'l') return false;
  for (std::size_t i = 1; i < 10; ++i) {
    if (std::string_view("-rwxsStT").find(s[i]) == std::string_view::npos) return false;
  }
  // ls marks extended attributes, access lists and security labels after the mode.
  return s.size() == 10 || std::string_view("+.@").find(s[10]) != std::string_view::npos;
}

bool safe_child_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\0\r\n", 4)) == std::string_view::npos;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::optional<std::uint32_t> mode_bits_of(std::string_view text) {
  if (text.size() < 10) return std::nullopt;
  std::uint32_t mode = 0;
  // Each triple: read, write, then execute with its special bit (s/S, s/S, t/T).
  static constexpr std::uint32_t kSpecial[3] = {04000, 02000, 01000};
  for (std::size_t who = 0; who < 3; ++who) {
    const std::string_view triple = text.substr(1 + who * 3, 3);
    const std::uint32_t shift = (2 - static_cast<std::uint32_t>(who)) * 3;
    if (triple[0] == 'r')
      mode |= 4u << shift;
    else if (triple[0] != '-')
      return std::nullopt;
    if (triple[1] == 'w')
      mode |= 2u << shift;
    else if (triple[1] != '-')
      return std::nullopt;
    switch (triple[2]) {
      case 'x':
        mode |= 1u << shift;
        break;
      case 's':
      case 't':
        mode |= (1u << shift) | kSpecial[who];
        break;
      case 'S':
      case 'T':
        mode |= kSpecial[who];
        break;
      case '-':
        break;
      default:
        return std::nullopt;
    }
  }
  return mode;
}

std::optional<ListedItem> parse_unix_line(std::string_view line,
                                          std::chrono::system_clock::time_point now) {
  const auto tokens = tokens_of(line, 12);
  if (tokens.size() < 8 || !unix_mode(tokens[0].text) || !all_digits(tokens[1].text)) {
    return std::nullopt;
  }
  // Owner and group sit between the link count and the size; some servers leave the group out.
  for (std::size_t i = 3; i + 3 < tokens.size() && i <= 4; ++i) {
    const auto size = number<std::uint64_t>(tokens[i].text);
    const auto month = month_of(tokens[i + 1].text);
    const auto day = number<int>(tokens[i + 2].text);
    if (!size || !month || !day || tokens[i + 2].text.size() > 2) continue;
    const Token& when = tokens[i + 3];
    const std::size_t name_at = when.end + 1;
    if (name_at >= line.size()) continue;
    int hour = 0, minute = 0;
    std::optional<std::int64_t> time;
    if (clock_time(when.text, hour, minute)) {
      const auto now_secs =
          std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
      const std::int64_t year = civil_year(now_secs);
      for (std::int64_t y = year; y > year - 8 && !time; --y) {
        const auto t = unix_time(y, *month, *day, hour, minute, 0);
        if (t && *t <= now_secs + 86400) time = t;
      }
    } else if (when.text.size() == 4) {
      const auto year = number<int>(when.text);
      if (year) time = unix_time(*year, *month, *day, 0, 0, 0);
    }
    if (!time) continue;
    ListedItem item;
    item.type = tokens[0].text[0] == 'd'   ? EntryType::Dir
                : tokens[0].text[0] == 'l' ? EntryType::Symlink
                                           : EntryType::File;
    item.size = *size;
    item.time = time;
    item.mode = mode_bits_of(tokens[0].text);
    item.links = number<std::uint32_t>(tokens[1].text);
    item.owner = std::string(tokens[2].text);
    if (i == 4) item.group = std::string(tokens[3].text);
    std::string_view name = line.substr(name_at);
    if (item.type == EntryType::Symlink) {
      const auto arrow = name.find(" -> ");
      if (arrow != std::string_view::npos) {
        item.link_target = std::string(name.substr(arrow + 4));
        name = name.substr(0, arrow);
      }
    }
    if (name.empty()) return std::nullopt;
    item.name = std::string(name);
    return item;
  }
  return std::nullopt;
}

std::optional<ListedItem> parse_dos_line(std::string_view line) {
  const auto tokens = tokens_of(line, 5);
  if (tokens.size() < 4) return std::nullopt;
  // Date: MM-DD-YY (or MM-DD-YYYY).
  const std::string_view date = tokens[0].text;
  if (date.size() != 8 && date.size() != 10) return std::nullopt;
  if (date[2] != '-' || date[5] != '-') return std::nullopt;
  const auto mon = number<int>(date.substr(0, 2));
  const auto day = number<int>(date.substr(3, 2));
  auto year = number<int>(date.substr(6));
  if (!mon || !day || !year) return std::nullopt;
  if (date.size() == 8) *year += *year < 70 ? 2000 : 1900;
  // Time: HH:MM with AM or PM attached or as its own word; a 24-hour clock without it.
  std::size_t kind_index = 2;
  std::string_view clock = tokens[1].text;
  std::string_view half;
  if (clock.size() > 2) {
    const auto tail = lower_ascii(clock.substr(clock.size() - 2));
    if (tail == "am" || tail == "pm") {
      half = clock.substr(clock.size() - 2);
      clock.remove_suffix(2);
    }
  }
  if (half.empty()) {
    const auto word = lower_ascii(tokens[2].text);
    if (word == "am" || word == "pm") {
      half = tokens[2].text;
      kind_index = 3;
    }
  }
  if (kind_index >= tokens.size()) return std::nullopt;
  int hour = 0, minute = 0;
  if (!clock_time(clock, hour, minute)) return std::nullopt;
  if (!half.empty()) {
    if (hour < 1 || hour > 12) return std::nullopt;
    const bool pm = std::tolower(static_cast<unsigned char>(half[0])) == 'p';
    hour = hour % 12 + (pm ? 12 : 0);
  }
  const Token& kind = tokens[kind_index];
  const std::size_t kind_end = kind.end;
  ListedItem item;
  if (kind.text == "<DIR>") {
    item.type = EntryType::Dir;
  } else {
    std::string digits;
    for (std::size_t i = 0; i < kind.text.size(); ++i) {
      const char c = kind.text[i];
      if (c == ',' && i > 0 && i + 1 < kind.text.size() && kind.text[i + 1] != ',') continue;
      if (!is_digit(c)) return std::nullopt;
      digits += c;
    }
    const auto size = number<std::uint64_t>(digits);
    if (!size) return std::nullopt;
    item.size = *size;
  }
  std::size_t name_at = kind_end;
  while (name_at < line.size() && is_blank(line[name_at])) ++name_at;
  if (name_at >= line.size()) return std::nullopt;
  item.name = std::string(line.substr(name_at));
  item.time = unix_time(*year, *mon, *day, hour, minute, 0);
  if (!item.time) return std::nullopt;
  return item;
}

std::optional<ListedItem> parse_mlsd_line(std::string_view line) {
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  std::string_view facts = line.substr(0, space);
  const std::string_view name = line.substr(space + 1);
  if (name.empty()) return std::nullopt;
  std::optional<std::string> type;
  std::optional<std::uint64_t> size;
  std::optional<std::int64_t> time;
  while (!facts.empty()) {
    const auto semi = facts.find(';');
    const std::string_view fact = facts.substr(0, semi);
    facts = semi == std::string_view::npos ? std::string_view{} : facts.substr(semi + 1);
    if (fact.empty()) continue;
    const auto eq = fact.find('=');
    if (eq == std::string_view::npos || eq == 0) return std::nullopt;
    const auto key = lower_ascii(fact.substr(0, eq));
    const std::string_view value = fact.substr(eq + 1);
    if (key == "type") {
      type = lower_ascii(value);
    } else if (key == "size") {
      size = number<std::uint64_t>(value);
    } else if (key == "modify") {
      std::string_view v = value;
      if (const auto dot = v.find('.'); dot != std::string_view::npos) {
        if (!all_digits(v.substr(dot + 1))) continue;
        v = v.substr(0, dot);
      }
      time.reset();
      if (v.size() != 14 || !all_digits(v)) continue;
      auto part = [&](std::size_t at, std::size_t n) { return *number<int>(v.substr(at, n)); };
      time = unix_time(part(0, 4), part(4, 2), part(6, 2), part(8, 2), part(10, 2), part(12, 2));
    }
  }
  if (!type) return std::nullopt;
  ListedItem item;
  if (*type == "file") {
    item.type = EntryType::File;
  } else if (*type == "dir") {
    item.type = EntryType::Dir;
  } else if (*type == "cdir" || *type == "pdir") {
    item.type = EntryType::Dir;
    item.names_listed_folder = true;
  } else if (*type == "link") {
    item.type = EntryType::Symlink;
  } else {
    return std::nullopt;
  }
  item.name = std::string(name);
  item.size = size.value_or(0);
  item.time = time;
  return item;
}

std::optional<ListedItem> parse_list_line(std::string_view line,
                                          std::chrono::system_clock::time_point now) {
  if (auto unix_form = parse_unix_line(line, now)) return unix_form;
  return parse_dos_line(line);
}

std::string join_path(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

std::optional<std::string> permissions_of_line(std::string_view line) {
  if (line.size() < 10) return std::nullopt;
  if (std::string_view("-dlbcps").find(line[0]) == std::string_view::npos) return std::nullopt;
  for (std::size_t i = 1; i < 10; ++i) {
    if (std::string_view("rwxsStT-").find(line[i]) == std::string_view::npos) return std::nullopt;
  }
  return std::string(line.substr(0, 10));
}

std::optional<FtpEntry> ftp_entry_from_line(std::string_view line, bool mlsd,
                                            std::string_view folder,
                                            std::chrono::system_clock::time_point now) {
  auto item = mlsd ? parse_mlsd_line(line) : parse_list_line(line, now);
  if (!item || item->names_listed_folder || !safe_child_name(item->name)) return std::nullopt;
  FtpEntry entry;
  entry.path = join_path(folder, item->name);
  entry.name = std::move(item->name);
  entry.type = item->type;
  entry.is_dir = item->type == EntryType::Dir;
  entry.size = item->size;
  if (item->time && *item->time > 0) entry.modified = static_cast<std::uint64_t>(*item->time);
  entry.permissions = permissions_of_line(line);
  return entry;
}

}  // namespace pallwyn::ftp
