#include "hostca/patterns.hpp"

#include "text/text.hpp"
#include "text/unicode.hpp"

namespace pallwyn::hostca {

bool wildcard_match(std::u32string_view pattern, std::u32string_view text) {
  std::size_t p = 0, t = 0;
  // Position after the last "*" seen and the text position it is currently matched up to.
  std::size_t star_p = std::u32string_view::npos, star_t = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == U'*') {
      star_p = ++p;
      star_t = t;
    } else if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (star_p != std::u32string_view::npos) {
      // Let the last "*" swallow one more character and retry from there. Earlier stars never
      // need revisiting: whatever they could absorb, the last one can absorb as well.
      p = star_p;
      t = ++star_t;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == U'*') ++p;
  return p == pattern.size();
}

bool wildcard_match(std::string_view pattern_utf8, std::string_view text_utf8) {
  return wildcard_match(decode_utf8(pattern_utf8), decode_utf8(text_utf8));
}

bool host_pattern_matches(std::string_view pattern, std::string_view host) {
  return wildcard_match(lowercase_unicode(pattern), lowercase_unicode(host));
}

bool hosts_apply(std::string_view hosts, std::string_view host) {
  bool positive = false;
  std::size_t i = 0;
  while (i <= hosts.size()) {
    const auto end = hosts.find_first_of(", ", i);
    const auto stop = end == std::string_view::npos ? hosts.size() : end;
    const auto piece = trim_ascii_space(hosts.substr(i, stop - i));
    i = stop + 1;
    if (piece.empty()) continue;
    if (piece.front() == '!') {
      if (host_pattern_matches(piece.substr(1), host)) return false;
    } else if (host_pattern_matches(piece, host)) {
      positive = true;
    }
  }
  return positive;
}

std::vector<ssh::Bytes> applicable_ca_fingerprints(const std::vector<HostCa>& cas,
                                                   std::string_view host) {
  std::vector<ssh::Bytes> out;
  for (const auto& ca : cas) {
    if (!hosts_apply(ca.hosts, host)) continue;
    auto line = ssh::split_public_key_line(trim_ascii_space(ca.public_key));
    if (!line) continue;
    out.push_back(ssh::sha256(line->blob));
  }
  return out;
}

}  // namespace pallwyn::hostca
