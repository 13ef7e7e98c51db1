#include "ftp/reply.hpp"

#include <cctype>
#include <charconv>

#include "ftp/errors.hpp"
#include "i18n/translate.hpp"

namespace pallwyn::ftp {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The code of a line that starts a reply, when it does.
std::optional<int> line_code(std::string_view line) {
  if (line.size() < 3 || !is_digit(line[0]) || !is_digit(line[1]) || !is_digit(line[2])) {
    return std::nullopt;
  }
  if (line[0] < '1' || line[0] > '5') return std::nullopt;
  return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

std::string_view strip_cr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// True when `line` closes a multi-line reply opened with `code`: the code and a blank, or the
// code alone.
bool closes(std::string_view line, std::string_view code) {
  if (line.size() < 3 || line.substr(0, 3) != code) return false;
  return line.size() == 3 || line[3] == ' ';
}

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string Reply::text() const {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

std::string_view Reply::message() const {
  if (lines.empty()) return {};
  std::string_view first = lines.front();
  return first.size() > 4 ? first.substr(4) : std::string_view{};
}

ReplyParser::Outcome ReplyParser::next() {
  const std::string_view all = buffer_;
  const auto first_end = all.find('\n');
  if (first_end == std::string_view::npos) {
    if (all.size() > kMaxReplyLine) return {Status::Invalid, {}};
    return {};
  }
  if (first_end > kMaxReplyLine) return {Status::Invalid, {}};
  const std::string_view first = strip_cr(all.substr(0, first_end));
  const auto code = line_code(first);
  if (!code) return {Status::Invalid, {}};
  Reply reply;
  reply.code = *code;
  reply.lines.emplace_back(first);
  bool multi = false;
  if (first.size() > 3) {
    if (first[3] == '-') {
      multi = true;
    } else if (first[3] != ' ') {
      return {Status::Invalid, {}};
    }
  }
  std::size_t consumed = first_end + 1;
  if (multi) {
    const std::string_view code_text = first.substr(0, 3);
    for (;;) {
      const auto end = all.find('\n', consumed);
      if (end == std::string_view::npos) {
        if (all.size() - consumed > kMaxReplyLine || all.size() > kMaxReplyBytes) {
          return {Status::Invalid, {}};
        }
        return {};
      }
      if (end - consumed > kMaxReplyLine || end > kMaxReplyBytes) return {Status::Invalid, {}};
      const std::string_view line = strip_cr(all.substr(consumed, end - consumed));
      reply.lines.emplace_back(line);
      consumed = end + 1;
      if (closes(line, code_text)) break;
    }
  }
  buffer_.erase(0, consumed);
  return {Status::Ready, std::move(reply)};
}

Result<std::string> command_line(std::string_view verb, std::string_view arg) {
  auto unsafe = [](std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
  };
  if (verb.empty() || unsafe(verb) || unsafe(arg)) {
    return fail(client_refusal(tr("o comando contém uma quebra de linha e não foi enviado")));
  }
  // One allocation: a growing line would leave earlier copies of a password in freed blocks.
  std::string line;
  line.reserve(verb.size() + 1 + arg.size() + 2);
  line += verb;
  if (!arg.empty()) {
    line += ' ';
    line += arg;
  }
  line += "\r\n";
  return line;
}

std::optional<PassiveTarget> parse_pasv(const Reply& reply) {
  if (reply.code != 227) return std::nullopt;
  const std::string_view text = reply.message();
  // The six numbers may stand in parentheses or not; take the first run of them.
  for (std::size_t start = 0; start < text.size(); ++start) {
    if (!is_digit(text[start]) || (start > 0 && is_digit(text[start - 1]))) continue;
    unsigned values[6] = {};
    std::size_t pos = start;
    bool ok = true;
    for (int i = 0; i < 6 && ok; ++i) {
      const char* begin = text.data() + pos;
      const char* end = text.data() + text.size();
      const auto [stop, ec] = std::from_chars(begin, end, values[i]);
      if (ec != std::errc{} || stop == begin || values[i] > 255) {
        ok = false;
        break;
      }
      pos = static_cast<std::size_t>(stop - text.data());
      if (i < 5) {
        if (pos >= text.size() || text[pos] != ',') {
          ok = false;
          break;
        }
        ++pos;
      }
    }
    if (!ok) continue;
    PassiveTarget target;
    target.host = std::to_string(values[0]) + "." + std::to_string(values[1]) + "." +
                  std::to_string(values[2]) + "." + std::to_string(values[3]);
    target.port = static_cast<std::uint16_t>(values[4] * 256 + values[5]);
    if (target.port == 0) return std::nullopt;
    return target;
  }
  return std::nullopt;
}

std::optional<std::string> parse_pwd(const Reply& reply) {
  if (reply.code != 257) return std::nullopt;
  const std::string_view text = reply.message();
  const auto open = text.find('"');
  if (open == std::string_view::npos) return std::nullopt;
  std::string out;
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] != '"') {
      out += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '"') {
      out += '"';
      ++i;
      continue;
    }
    if (out.empty()) return std::nullopt;
    return out;
  }
  return std::nullopt;  // no closing quote
}

std::map<std::string, std::string> parse_features(const Reply& reply) {
  std::map<std::string, std::string> out;
  if (reply.code != 211) return out;
  // The first and the last line carry the code; the feature lines sit between them.
  for (std::size_t i = 1; i + 1 < reply.lines.size(); ++i) {
    std::string_view line = reply.lines[i];
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (line.empty()) continue;
    const auto space = line.find(' ');
    const auto name = line.substr(0, space);
    std::string params;
    if (space != std::string_view::npos) params = std::string(line.substr(space + 1));
    out.emplace(upper_ascii(name), std::move(params));
  }
  return out;
}

bool features_offer_mlsd(const std::map<std::string, std::string>& features) {
  return features.contains("MLSD") || features.contains("MLST");
}

std::optional<std::uint64_t> parse_size(const Reply& reply) {
  if (reply.code != 213) return std::nullopt;
  std::string_view text = reply.message();
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  std::uint64_t size = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), size);
  if (ec != std::errc{} || end == text.data()) return std::nullopt;
  if (end != text.data() + text.size() && *end != ' ') return std::nullopt;
  return size;
}

}  // namespace pallwyn::ftp
