#pragma once
// Unicode lower-casing of host names and prompt texts (simple case mapping, per character).
#include <string>
#include <string_view>
#include <vector>

namespace pallwyn::hostkey {

// Invalid UTF-8 sequences are lower-cased as U+FFFD would be: they are kept as they are.
std::string lowercase_unicode(std::string_view utf8);

// The scalar values of valid UTF-8; each invalid byte becomes U+FFFD.
std::u32string decode_utf8(std::string_view utf8);

}  // namespace pallwyn::hostkey
