#pragma once
// Names as a server keeps them, in text the page can hold and hand back. A file name on a
// server is bytes, often not UTF-8 ("caf\xE9.txt" from an older system). Each byte that is not
// part of well-formed UTF-8 becomes the code point U+10FF00 + its value (the end of the last
// private-use plane), so the text stays valid and "/" stays "/": the page joins and cuts such
// paths like any other and hands them back unchanged. The same is done to the bytes of a real
// U+10FF00..U+10FFFF, so that every byte string comes back as it was. A name that is UTF-8 and
// holds none of those is its own text.
#include <string>
#include <string_view>

namespace pallwyn {

// True when `bytes` is its own text (well-formed UTF-8 without U+10FF00..U+10FFFF).
bool is_plain_byte_name(std::string_view bytes);

std::string byte_name_text(std::string_view bytes);
// The bytes back; text without such code points comes back as it is.
std::string byte_name_bytes(std::string_view text);

}  // namespace pallwyn
