#pragma once
// Glob matching of host names against the patterns a host CA is trusted for.
#include <string_view>
#include <vector>

#include "app/trust_records.hpp"
#include "ssh/wire.hpp"

namespace pallwyn::hostca {

// Whole-text match: "*" any run (none included), "?" one character, anything else itself,
// compared per Unicode character and case-sensitively. Iterative with one backtrack point,
// so hostile patterns such as "*a*a*a*a*b" against long texts stay cheap.
bool wildcard_match(std::u32string_view pattern, std::u32string_view text);
bool wildcard_match(std::string_view pattern_utf8, std::string_view text_utf8);

// Both lower-cased, then wildcard_match.
bool host_pattern_matches(std::string_view pattern, std::string_view host);

// Whether a CA's "hosts" text covers `host`: pieces split at commas and spaces, "!" marks a
// negative pattern that excludes at once, at least one positive pattern must match.
bool hosts_apply(std::string_view hosts, std::string_view host);

// In list order, the SHA-256 key digest of each CA that applies to `host` and whose public key
// parses; a CA whose key does not parse is skipped.
std::vector<ssh::Bytes> applicable_ca_fingerprints(const std::vector<HostCa>& cas,
                                                   std::string_view host);

}  // namespace pallwyn::hostca
