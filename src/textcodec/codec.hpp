#pragma once
// The text editor's file codec: bytes of a file to a TextFile (encoding, line ends and BOM
// detected when no label is given) and the editor's text back to bytes. Pure functions, no
// state; safe on any thread. Texts are UTF-8 in std::string; file bytes travel as
// std::string_view / std::string holding raw octets.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.hpp"
#include "json/record.hpp"
#include "lib/error.hpp"

namespace pallwyn::textcodec {

// Line-ending style, read and written as "lf", "crlf", "cr".
enum class Eol { Lf, Crlf, Cr };

inline constexpr auto kEolTags =
    json::make_tags<Eol>("Eol", {{"lf", Eol::Lf}, {"crlf", Eol::Crlf}, {"cr", Eol::Cr}});

std::string_view eol_name(Eol eol);
std::optional<Eol> parse_eol(std::string_view text);

// The editor opens files up to this size; exactly this size is accepted.
inline constexpr std::uint64_t kMaxEditorBytes = 10'485'760;

struct TextFile {
  std::string text;      // line ends normalised to LF
  std::string encoding;  // the caller's label as passed, or the detected one
  Eol eol = Eol::Lf;
  std::optional<std::uint64_t> mtime;  // passed through unchanged
};

// {"text", "encoding", "eol", "mtime"} in that order; mtime null when absent.
Json to_json(const TextFile& file);

// An encoding of the Encoding Standard, as found by lookup_encoding. Instances are static
// and live for the process; compare by address or by name.
struct Encoding;
// The standard's name of the encoding ("windows-1252", "Shift_JIS", "UTF-8", ...).
std::string_view encoding_name(const Encoding& encoding);

// The standard's label lookup (ASCII whitespace trimmed, ASCII case ignored); an unknown
// label is the error "codificação desconhecida: {}" with the label as passed.
Result<const Encoding*> lookup_encoding(std::string_view label);

// Bytes to text. With a label the whole input is decoded with it and no binary check is
// made; without one a BOM, then a NUL in the first 8 KiB (refused as binary), then valid
// UTF-8, else Latin-1 decide. Errors are AppError::Msg, already translated.
Result<TextFile> decode_text_file(std::string_view bytes, std::optional<std::uint64_t> mtime,
                                  std::optional<std::string_view> label);

// Bytes to text with one label: the five own labels ("utf-8", "utf-8-bom", "utf-16le",
// "utf-16be", "latin1", matched exactly) or any label of the standard. Malformed input
// becomes U+FFFD, never an error; only an unknown label fails.
Result<std::string> decode_with_label(std::string_view bytes, std::string_view label);

// The editor's text (UTF-8, LF line ends) to the bytes of the file. A character that the
// encoding cannot hold fails with unmappable_char_error naming the first such character.
Result<std::string> encode_text_file(std::string_view text, std::string_view label, Eol eol);

AppError unmappable_char_error(char32_t ch, std::string_view label);
// Size shown in whole MiB rounded up, the maximum as 10.
AppError file_too_large_error(std::uint64_t size);
AppError binary_file_error();

}  // namespace pallwyn::textcodec
